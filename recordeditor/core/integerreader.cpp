// SPDX-License-Identifier: MIT
#include "integerreader.h"

#include "platform/core/errors.h"

#include <limits>

namespace lendaro {

namespace {

// Quotes the whole text, skipped blanks and sign included.
[[noreturn]] void reject(QStringView text)
{
    throw platform::ConvertError(
        u'\'' + text.toString() + QStringLiteral("' ist kein gültiger Integerwert"));
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool isHexPrefix(char16_t c)
{
    return c == u'$' || c == u'x' || c == u'X';
}

} // namespace

// Reads leading blanks, one optional sign, an optional hexadecimal prefix and then digits up to
// the end. A trailing blank is rejected like any other character that is no digit.
std::int32_t textToInteger(QStringView text)
{
    const qsizetype end = text.size();
    qsizetype i = 0;
    while (i < end && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hexadecimal = false;
    if (i < end && isHexPrefix(text[i].unicode())) {
        hexadecimal = true;
        ++i;
    } else if (i + 1 < end && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hexadecimal = true;
        i += 2;
    }
    // Nothing is left to read: the text was empty, blank, or just a sign or prefix such as "-" or
    // "0x".
    if (i == end)
        reject(text);

    if (hexadecimal) {
        std::uint32_t bits = 0;
        int significantDigits = 0;
        for (; i < end; ++i) {
            const int digit = hexDigit(text[i].unicode());
            if (digit < 0)
                reject(text);
            // Leading zeros don't count, so "$0000000001" is 1, while a ninth significant digit
            // would push bits out of the 32.
            if (significantDigits > 0 || digit > 0)
                ++significantDigits;
            if (significantDigits > 8)
                reject(text);
            bits = bits << 4 | static_cast<std::uint32_t>(digit);
        }
        // The 32 bits wrap: "-$80000000" stays the smallest value.
        if (negative)
            bits = 0u - bits;
        // The top bit becomes the sign: "$FFFFFFFF" gives -1 and "-$1" gives the same.
        return static_cast<std::int32_t>(bits);
    }

    // One past the largest magnitude, so that the loop stops before it can overflow.
    constexpr std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    std::int64_t magnitude = 0;
    for (; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            reject(text);
        // The magnitude is at most 2147483648 here, so ten times that plus a digit fits easily in
        // 64 bits.
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit)
            reject(text);
    }
    // 2147483648 is in range only with a minus sign.
    if (!negative && magnitude == limit)
        reject(text);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

} // namespace lendaro
