// SPDX-License-Identifier: MIT
#include "geoframe.h"

GeoFrame::GeoFrame(
    int width, int height, double westLon, double eastLon, double northLat, double southLat)
    : m_width(width)
    , m_height(height)
    , m_westLon(westLon)
    , m_eastLon(eastLon)
    , m_northLat(northLat)
    , m_southLat(southLat)
{}

GeoFrame GeoFrame::europe()
{
    return GeoFrame(800, 536, -25.0, 60.0, 72.0, 34.0);
}

double GeoFrame::longitudeAtColumnCentre(int column) const
{
    // With europe(), one column spans 85 / 800 = 0.10625 degrees, so column 0 gives -25 + 0.053125
    // = -24.946875.
    return m_westLon + (m_eastLon - m_westLon) * (column + 0.5) / m_width;
}

double GeoFrame::latitudeAtRowCentre(int row) const
{
    // Subtracted because rows run southwards: in europe(), row 0 gives about 71.965 and row 535
    // about 34.035.
    return m_northLat - (m_northLat - m_southLat) * (row + 0.5) / m_height;
}
