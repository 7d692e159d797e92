// SPDX-License-Identifier: MIT
#include "decimalreader.h"

#include "platform/core/errors.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace kartimo {

namespace {

// A message quotes at most this many characters of a value, so that a giant one cannot give
// a dialog taller than the screen.
constexpr qsizetype kQuotedLength = 200;

[[noreturn]] void notANumber(QStringView quoted)
{
    throw platform::ConvertError(
        QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(quoted));
}

QString shortened(QStringView text)
{
    if (text.size() <= kQuotedLength)
        return text.toString();
    // Never half of a character pair.
    const qsizetype cut
        = text[kQuotedLength - 1].isHighSurrogate() ? kQuotedLength - 1 : kQuotedLength;
    return text.left(cut).toString() + u'…';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The reading of textToDouble; a failure quotes `quoted`.
double readDecimal(QStringView text, QChar decimalSeparator, QStringView quoted)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;

    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    // The significant digits without leading zeros, and where the decimal point falls among
    // them: value = 0.<digits> * 10^pointPosition. The first 19 are also kept as an integer.
    std::string digits;
    std::uint64_t mantissa = 0;
    long long pointPosition = 0;
    bool anyDigit = false;
    bool separatorSeen = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (isDigit(c)) {
            anyDigit = true;
            if (digits.empty() && c == u'0') {
                if (separatorSeen)
                    --pointPosition;
                continue;
            }
            digits += static_cast<char>(c.unicode());
            if (digits.size() <= 19)
                mantissa = mantissa * 10 + (c.unicode() - u'0');
            if (!separatorSeen)
                ++pointPosition;
        } else if (c == decimalSeparator && !separatorSeen) {
            separatorSeen = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        notANumber(quoted);

    long long exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            ++i;
        }
        if (i >= n || !isDigit(text[i]))
            notANumber(quoted);
        for (; i < n && isDigit(text[i]); ++i) {
            // Far beyond any double; saturating keeps the sum from overflowing.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    while (i < n && text[i] == u' ')
        ++i;
    if (i != n)
        notANumber(quoted);

    const double zero = negative ? -0.0 : 0.0;
    if (digits.empty())
        return zero;

    const long long scale = pointPosition + exponent;
    if (scale > 400)
        throw platform::FloatError(platform::FloatError::Kind::Overflow);
    if (scale < -400)
        return zero;

    // The coordinates, read by the million, are short: with at most 2^53 as the digits' integer
    // and at most 10^22 as the power of ten, both are exact doubles and one multiplication or
    // division rounds correctly, to the value the general way below gives.
    static constexpr double kPowersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };
    const long long power = scale - static_cast<long long>(digits.size());
    if (digits.size() <= 19 && mantissa <= (std::uint64_t(1) << 53) && power >= -22
        && power <= 22) {
        const double m = static_cast<double>(mantissa);
        const double magnitude = power >= 0 ? m * kPowersOfTen[power] : m / kPowersOfTen[-power];
        return negative ? -magnitude : magnitude;
    }

    std::string normal = negative ? "-0." : "0.";
    normal += digits;
    normal += 'e';
    normal += std::to_string(scale);
    double value = 0.0;
    const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (error == std::errc::result_out_of_range) {
        if (scale > 0)
            throw platform::FloatError(platform::FloatError::Kind::Overflow);
        return zero;
    }
    if (error != std::errc() || end != normal.data() + normal.size())
        notANumber(quoted);
    return value;
}

} // namespace

double textToDouble(QStringView text, QChar decimalSeparator)
{
    return readDecimal(text, decimalSeparator, text);
}

double coordinateToDouble(const QString &text)
{
    // The message quotes the text that was read: the value after the replacement.
    QString reading = text;
    const qsizetype point = reading.indexOf(u'.');
    if (point >= 0)
        reading[point] = u',';
    return readDecimal(reading, u',', shortened(reading));
}

bool asciiCoordinateToDouble(QByteArrayView bytes, double &value) noexcept
{
    constexpr qsizetype kShortText = 64;
    if (bytes.size() > kShortText)
        return false;
    char16_t reading[kShortText];
    bool pointSeen = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80)
            return false;
        // The first "." becomes ",", as coordinateToDouble() replaces it.
        const bool first = c == '.' && !pointSeen;
        pointSeen = pointSeen || first;
        reading[i] = first ? u',' : char16_t(c);
    }
    try {
        const QStringView text(reading, bytes.size());
        value = readDecimal(text, u',', text);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace kartimo
