// SPDX-License-Identifier: MIT
#pragma once

#include "rgb8.h"

// Björn Ottosson's Oklab: distances there follow perceived colour differences far better than
// in sRGB, which is what a palette of only 256 entries needs to spend them well.
namespace oklab {

struct Lab
{
    double l = 0.0;
    double a = 0.0;
    double b = 0.0;
};

Lab fromRgb(Rgb8 colour);

// Out-of-gamut results are clamped to 0..255 per channel.
Rgb8 toRgb(const Lab &lab);

inline double distanceSquared(const Lab &x, const Lab &y)
{
    const double dl = x.l - y.l;
    const double da = x.a - y.a;
    const double db = x.b - y.b;
    return dl * dl + da * da + db * db;
}

} // namespace oklab
