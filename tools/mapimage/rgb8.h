// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// One 8-bit sRGB colour, as stored in the picture and its colour table.
struct Rgb8
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    // Packs into 0xRRGGBB so colours can be sorted and used as keys.
    std::uint32_t packed() const { return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b; }

    friend bool operator==(const Rgb8 &, const Rgb8 &) = default;
};
