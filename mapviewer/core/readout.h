// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>

namespace kartimo {

struct DegreesMinutes
{
    std::int32_t degrees = 0;
    std::int32_t minutes = 0;
};

// Degrees cut toward zero; minutes from the exact fraction, rounded half to even, no carry, so
// 60 and -60 minutes can occur.
DegreesMinutes splitDegrees(double value);

// "53° 0 NS  17° 30 WO": the hemisphere shows only in the signs.
QString positionText(double latitude, double longitude);

} // namespace kartimo
