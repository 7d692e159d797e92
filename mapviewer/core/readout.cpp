// SPDX-License-Identifier: MIT
#include "readout.h"

#include <cmath>

namespace kartimo {

DegreesMinutes splitDegrees(double value)
{
    // Cutting toward zero gives both parts the value's sign: -17.5 becomes -17 and -30.
    const double whole = std::trunc(value);
    // v - trunc(v) is exact, and 60 times a double fits the 64-bit significand exactly.
    const long double sixtyFraction = 60.0L * static_cast<long double>(value - whole);
    DegreesMinutes result;
    result.degrees = static_cast<std::int32_t>(whole);
    // With no carry, 10.999 gives 59.94, so 10 degrees and 60 minutes.
    result.minutes = static_cast<std::int32_t>(llrintl(sixtyFraction));
    return result;
}

QString positionText(double latitude, double longitude)
{
    // Between -1 and 0 the degrees print as 0 and the minutes alone carry the sign: -0.5 shows as
    // 0 and -30.
    const DegreesMinutes lat = splitDegrees(latitude);
    const DegreesMinutes lon = splitDegrees(longitude);
    return QString::number(lat.degrees) + QStringLiteral("° ") + QString::number(lat.minutes)
        + QStringLiteral(" NS  ") + QString::number(lon.degrees) + QStringLiteral("° ")
        + QString::number(lon.minutes) + QStringLiteral(" WO");
}

} // namespace kartimo
