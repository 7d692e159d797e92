// SPDX-License-Identifier: MIT
#pragma once

#include "rgb8.h"

#include <cstdint>
#include <string>
#include <vector>

// A picture of colour-table indices, top row first, as the BMP writer stores it.
struct IndexedImage
{
    int width = 0;
    int height = 0;
    std::vector<Rgb8> palette;
    std::vector<std::uint8_t> indices;

    // Empty when the picture has exactly `colours` distinct entries, all of them used, none
    // brighter than `brightest` in any channel; otherwise says what is wrong.
    std::string problem(int colours, Rgb8 brightest) const;
};
