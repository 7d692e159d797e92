// SPDX-License-Identifier: MIT
#pragma once

// The map picture's frame in degrees: 72° N at the top edge, 34° N at the bottom edge, 25° W at
// the left edge and 60° E at the right edge. The geometry, the bound labels and the grid all
// use these numbers.

namespace kartimo::mapframe {

constexpr int north = 72;
constexpr int south = 34;
constexpr int west = -25;
constexpr int east = 60;

constexpr int latitudeSpan = north - south;
constexpr int longitudeSpan = east - west;

} // namespace kartimo::mapframe
