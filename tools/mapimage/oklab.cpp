// SPDX-License-Identifier: MIT
#include "oklab.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace oklab {

namespace {

// Converts colours between 8-bit sRGB and Oklab. fromRgb makes the channels linear through a
// table, mixes them with one matrix, takes cube roots and mixes again; toRgb runs the inverse
// steps in reverse order and ends in toByte, which clamps and rounds.
double srgbToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double v)
{
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// A channel has only 256 possible values, so the power function runs once for each, on the first
// call, and later calls just look the result up.
const std::array<double, 256> &linearTable()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t {};
        for (int i = 0; i < 256; ++i)
            t[i] = srgbToLinear(i / 255.0);
        return t;
    }();
    return table;
}

std::uint8_t toByte(double linear)
{
    const double v = linearToSrgb(std::clamp(linear, 0.0, 1.0)) * 255.0;
    return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

Lab fromRgb(Rgb8 colour)
{
    const auto &lin = linearTable();
    const double r = lin[colour.r];
    const double g = lin[colour.g];
    const double b = lin[colour.b];
    // The weights in each row add up to 1, so a grey with r = g = b gives equal l, m and s, and a
    // and b come out as practically 0.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return Lab { 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
        1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
        0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s };
}

Rgb8 toRgb(const Lab &lab)
{
    // Undoes the second matrix of fromRgb; cubing then undoes the cube roots.
    const double l = lab.l + 0.3963377774 * lab.a + 0.2158037573 * lab.b;
    const double m = lab.l - 0.1055613458 * lab.a - 0.0638541728 * lab.b;
    const double s = lab.l - 0.0894841775 * lab.a - 1.2914855480 * lab.b;
    const double l3 = l * l * l;
    const double m3 = m * m * m;
    const double s3 = s * s * s;
    return Rgb8 { toByte(4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3),
        toByte(-1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3),
        toByte(-0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3) };
}

} // namespace oklab
