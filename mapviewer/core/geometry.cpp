// SPDX-License-Identifier: MIT
#include "geometry.h"

#include "mapframe.h"

#include "platform/core/errors.h"

#include <cmath>
#include <limits>

namespace kartimo {

static_assert(std::numeric_limits<long double>::digits == 64,
    "the map geometry needs the x87 extended format");

namespace {

using platform::FloatError;

constexpr long double kSouth = mapframe::south;
constexpr long double kWest = mapframe::west;
constexpr long double kEast = mapframe::east;
constexpr long double kLatitudeSpan = mapframe::latitudeSpan;
constexpr long double kLongitudeSpan = mapframe::longitudeSpan;

// Round half to even into a 64-bit integer; a value that has no such integer is an invalid
// operation, as the floating-point unit reports it.
std::int64_t roundToInt64(long double t)
{
    if (!(t >= -0x1p63L && t < 0x1p63L))
        throw FloatError(FloatError::Kind::InvalidOperation);
    return llrintl(t);
}

// Only the low 32 bits of the rounded value reach the caller, as an integer assignment does.
std::int32_t lowWord(std::int64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

long double checkedDivide(long double a, long double b)
{
    if (b == 0.0L)
        throw FloatError(
            a == 0.0L ? FloatError::Kind::InvalidOperation : FloatError::Kind::DivisionByZero);
    return a / b;
}

double toDouble(long double value)
{
    const double result = static_cast<double>(value);
    if (std::isinf(result) && !std::isinf(value))
        throw FloatError(FloatError::Kind::Overflow);
    return result;
}

} // namespace

std::int32_t latitudeToRow(double latitude, std::int32_t height)
{
    const long double h = height;
    const long double s = h / kLatitudeSpan;
    const long double d = static_cast<long double>(latitude) - kSouth;
    const long double t = s * d;
    return lowWord(static_cast<std::int64_t>(height) - roundToInt64(t));
}

std::int32_t longitudeToColumn(double longitude, std::int32_t width)
{
    const long double w = width;
    const long double d = static_cast<long double>(longitude) - kEast;
    const long double p = d * w;
    const long double t = p / -kLongitudeSpan;
    return lowWord(static_cast<std::int64_t>(width) - roundToInt64(t));
}

double columnToLongitude(std::int32_t x, std::int32_t width)
{
    const long double s = checkedDivide(kLongitudeSpan, static_cast<long double>(width));
    const long double p = s * static_cast<long double>(x);
    return toDouble(p + kWest);
}

double rowToLatitude(std::int32_t y, std::int32_t height)
{
    const long double s = checkedDivide(kLatitudeSpan, static_cast<long double>(height));
    // The row counted up from the bottom edge, a 32-bit subtraction that wraps.
    const auto n = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(height) - static_cast<std::uint32_t>(y));
    const long double p = s * static_cast<long double>(n);
    return toDouble(p + kSouth);
}

} // namespace kartimo
