// SPDX-License-Identifier: MIT
#pragma once

// Conversions between geographic coordinates and points of the map picture. The picture's
// top-left corner is 72° N, 25° W, its far edges 34° N and 60° E, linear on both axes.
// Every step is carried out in x87 extended precision in exactly the order below, because the
// order decides the last bits and so, near a rounding boundary, the pixel or the minute.

#include <cstdint>

namespace kartimo {

// The size of the picture control is passed in; the window's BreiteZuY, LaengeZuX, XZuLaenge
// and YZuBreite pass the current size of Image1.
std::int32_t latitudeToRow(double latitude, std::int32_t height);
std::int32_t longitudeToColumn(double longitude, std::int32_t width);
double columnToLongitude(std::int32_t x, std::int32_t width);
double rowToLatitude(std::int32_t y, std::int32_t height);

} // namespace kartimo
