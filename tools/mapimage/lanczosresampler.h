// SPDX-License-Identifier: MIT
#pragma once

#include "rgb8.h"

#include <vector>

class GeoFrame;
class QImage;

// Cuts a geographic frame out of a whole-globe equirectangular image (longitude -180..180 left
// to right, latitude 90..-90 top to bottom) with a separable Lanczos filter.
class LanczosResampler
{
public:
    explicit LanczosResampler(int lobes = 3);

    // Returns frame.width() * frame.height() colours, top row first.
    std::vector<Rgb8> resample(const QImage &globe, const GeoFrame &frame) const;

private:
    struct Taps
    {
        int first = 0;
        std::vector<double> weights;
    };

    Taps tapsAround(double position) const;
    double kernel(double x) const;

    int m_lobes;
};
