// SPDX-License-Identifier: MIT
#pragma once

// A rectangle of the globe mapped linearly onto a pixel grid (equirectangular).
// Column 0 starts at the western edge and column width() would start at the eastern edge;
// row 0 starts at the northern edge, row height() would start at the southern edge.
class GeoFrame
{
public:
    GeoFrame(
        int width, int height, double westLon, double eastLon, double northLat, double southLat);

    // The picture the map viewer shows: 25 W to 60 E, 72 N to 34 N, 800 x 536 pixels.
    static GeoFrame europe();

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Sampling at pixel centres keeps the picture symmetric about the frame.
    double longitudeAtColumnCentre(int column) const;
    double latitudeAtRowCentre(int row) const;

private:
    int m_width;
    int m_height;
    double m_westLon;
    double m_eastLon;
    double m_northLat;
    double m_southLat;
};
