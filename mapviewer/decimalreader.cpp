/*
 * Turns decimal text with a given separator into the nearest double, in two stages. A fast pass
 * settles short numbers with integer arithmetic and one floating-point operation; if it declines,
 * it has written nothing, and textToDouble parses the same text again from the start and lets
 * std::from_chars round. Malformed text ends in a ConvertError, a value too large in a FloatError,
 * and one too small in a zero that keeps its sign. Both stages read the same grammar, so a change
 * to one has to be made in the other.
 */
#include "decimalreader.h"

#include "errors.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace kartimo {

namespace {

[[noreturn]] void notANumber(QStringView text)
{
    throw platform::ConvertError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
}

bool isDigit(QChar c)
{
    // ASCII digits alone count: QChar's own isDigit also accepts other scripts, for which
    // subtracting '0' gives no digit value.
    return c >= u'0' && c <= u'9';
}

// The texts the program reads by the million, such as "13.4" or "-0.5e3", in one pass without
// building a string: when the significant digits form an integer of at most 2^53 and the power
// of ten is at most 10^22, both are exact doubles and one multiplication or division rounds
// correctly, to the same value as the general way. Everything else, errors included, is left to
// the general way: false then.
bool readShortDecimal(QStringView text, QChar decimalSeparator, double &value)
{
    static constexpr double kPowersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };
    constexpr std::uint64_t kExactLimit = std::uint64_t(1) << 53;

    const QChar *p = text.data();
    const QChar *const end = p + text.size();
    while (p != end && *p == u' ')
        ++p;
    bool negative = false;
    if (p != end && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    std::uint64_t mantissa = 0;
    int significant = 0;
    int pointPosition = 0;
    bool anyDigit = false;
    bool separatorSeen = false;
    for (; p != end; ++p) {
        if (isDigit(*p)) {
            anyDigit = true;
            const unsigned digit = p->unicode() - u'0';
            // Leading zeros are not significant, but those after the separator move the point
            // left: "0.05" ends with mantissa 5, one significant digit and pointPosition -1.
            if (significant == 0 && digit == 0) {
                if (separatorSeen)
                    --pointPosition;
                continue;
            }
            // Nineteen digits stay below 10^19 and so fit 64 bits; a twentieth could overflow the
            // mantissa.
            if (++significant > 19)
                return false;
            mantissa = mantissa * 10 + digit;
            if (!separatorSeen)
                ++pointPosition;
        } else if (*p == decimalSeparator && !separatorSeen) {
            separatorSeen = true;
        } else {
            break;
        }
        if (pointPosition < -400)
            return false;
    }
    if (!anyDigit)
        return false;
    int exponent = 0;
    if (p != end && (*p == u'e' || *p == u'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == u'+' || *p == u'-')) {
            negativeExponent = *p == u'-';
            ++p;
        }
        if (p == end || !isDigit(*p))
            return false;
        for (; p != end && isDigit(*p); ++p) {
            exponent = exponent * 10 + (p->unicode() - u'0');
            // Tested after each digit, so exponent never exceeds 4009 and the int cannot overflow.
            if (exponent > 400)
                return false;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    while (p != end && *p == u' ')
        ++p;
    if (p != end)
        return false;

    // A zero mantissa makes the exponent irrelevant, and the sign is kept as -0.0.
    if (significant == 0) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    // value = mantissa * 10^power
    const int power = pointPosition + exponent - significant;
    // "13.4" has mantissa 134, point position 2 and three digits, so power is -1 and the result
    // 134 / 10. "-0.5e3" has mantissa 5 and power 0 + 3 - 1 = 2, giving -500. The range test also
    // keeps the table index valid.
    if (mantissa > kExactLimit || power < -22 || power > 22)
        return false;
    const double m = static_cast<double>(mantissa);
    // Negative powers divide because 10^-1 and the like are not exact doubles; multiplying by them
    // would round twice.
    const double magnitude = power >= 0 ? m * kPowersOfTen[power] : m / kPowersOfTen[-power];
    value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

double textToDouble(QStringView text, QChar decimalSeparator)
{
    double value = 0.0;
    if (readShortDecimal(text, decimalSeparator, value))
        return value;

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
    // them: value = 0.<digits> * 10^pointPosition.
    std::string digits;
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
            // Digits are kept without limit, since even a distant one can decide which way a value
            // near a halfway point rounds.
            digits += static_cast<char>(c.unicode());
            if (!separatorSeen)
                ++pointPosition;
        } else if (c == decimalSeparator && !separatorSeen) {
            separatorSeen = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        notANumber(text);

    long long exponent = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            negativeExponent = text[i] == u'-';
            ++i;
        }
        if (i >= n || !isDigit(text[i]))
            notANumber(text);
        // Digits past the saturation point are still consumed, so that text after the exponent is
        // still found and rejected.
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
        notANumber(text);

    const double zero = negative ? -0.0 : 0.0;
    // Tested before the scale, so that "0e999" is zero and not an overflow.
    if (digits.empty())
        return zero;

    // The first digit is not zero, so the magnitude lies from 10^(scale-1) up to 10^scale. Doubles
    // end near 1.8e308 and 4.9e-324, so beyond 400 either way the outcome is certain without
    // parsing.
    const long long scale = pointPosition + exponent;
    if (scale > 400)
        throw platform::FloatError(platform::FloatError::Kind::Overflow);
    if (scale < -400)
        return zero;

    // std::from_chars knows only '.' as the separator and takes no leading plus, so the number is
    // rebuilt: "+13,4" read with a comma becomes "0.134e2".
    std::string normal = negative ? "-0." : "0.";
    normal += digits;
    normal += 'e';
    normal += std::to_string(scale);
    const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // This one error covers both too large and too small and leaves value unchanged; the sign of
    // scale tells them apart.
    if (error == std::errc::result_out_of_range) {
        if (scale > 0)
            throw platform::FloatError(platform::FloatError::Kind::Overflow);
        return zero;
    }
    if (error != std::errc() || end != normal.data() + normal.size())
        notANumber(text);
    return value;
}

} // namespace kartimo
