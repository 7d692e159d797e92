#include "decimalreader.h"

#include "errors.h"

#include <charconv>
#include <string>

namespace kartimo {

namespace {

[[noreturn]] void notANumber(QStringView text)
{
    throw platform::ConvertError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

double textToDouble(QStringView text, QChar decimalSeparator)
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
    if (digits.empty())
        return zero;

    const long long scale = pointPosition + exponent;
    if (scale > 400)
        throw platform::FloatError(platform::FloatError::Kind::Overflow);
    if (scale < -400)
        return zero;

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
        notANumber(text);
    return value;
}

} // namespace kartimo
