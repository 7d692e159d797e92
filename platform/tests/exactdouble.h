// SPDX-License-Identifier: MIT
#pragma once

// Doubles compared bit for bit. QCOMPARE on doubles is fuzzy: it lets the last bits differ and
// takes anything within 1e-12 of 0 for 0, which hides just the faults that a number reader or
// the map's arithmetic can have.

#include <QString>

#include <bit>
#include <cstdint>
#include <cstdio>

inline bool sameBits(double actual, double expected)
{
    return std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected);
}

inline QString bitsMessage(double actual, double expected)
{
    // QString::asprintf knows no %a.
    char text[160];
    std::snprintf(
        text, sizeof text, "%a (%.17g), expected %a (%.17g)", actual, actual, expected, expected);
    return QString::fromLatin1(text);
}
