// SPDX-License-Identifier: MIT
// lendaro::textToInteger against a straightforward reading of the population rules in 64-bit
// arithmetic. Each input is read as UTF-8 and as Latin-1.

#include "fuzzcheck.h"
#include "platform/core/errors.h"
#include "recordeditor/core/integerreader.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

using fuzzcheck::describe;
using fuzzcheck::fail;

int digitValue(char16_t c, int base)
{
    int value = base;
    if (c >= u'0' && c <= u'9')
        value = c - u'0';
    else if (c >= u'a' && c <= u'f')
        value = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        value = c - u'A' + 10;
    return value < base ? value : -1;
}

// The value the text stands for, or nothing when it is no valid population.
std::optional<std::int32_t> expectedFor(std::u16string_view text)
{
    const auto first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos)
        return std::nullopt;
    std::u16string_view rest = text.substr(first);

    bool negative = false;
    if (rest.front() == u'+' || rest.front() == u'-') {
        negative = rest.front() == u'-';
        rest.remove_prefix(1);
    }
    int base = 10;
    if (rest.starts_with(u"0x") || rest.starts_with(u"0X")) {
        base = 16;
        rest.remove_prefix(2);
    } else if (rest.starts_with(u'$') || rest.starts_with(u'x') || rest.starts_with(u'X')) {
        base = 16;
        rest.remove_prefix(1);
    }
    if (rest.empty())
        return std::nullopt;

    // Ten significant decimal digits already reach beyond 32 bits, eight hexadecimal ones fill
    // them; more of either is invalid, and the sum can never leave 64 bits.
    const int mostDigits = base == 16 ? 8 : 10;
    std::int64_t value = 0;
    int significant = 0;
    for (const char16_t c : rest) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        if (significant > 0 || digit > 0)
            ++significant;
        if (significant > mostDigits)
            return std::nullopt;
        value = value * base + digit;
    }

    constexpr std::int64_t twoTo31 = std::int64_t(1) << 31;
    if (base == 16) {
        if (value >= twoTo31)
            value -= 2 * twoTo31;
        if (negative)
            value = -value;
        // Minus the smallest value is one beyond the largest and wraps back to the smallest.
        if (value == twoTo31)
            value = -twoTo31;
        return static_cast<std::int32_t>(value);
    }
    if (negative)
        value = -value;
    if (value < -twoTo31 || value >= twoTo31)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

void checkOne(QStringView decoded)
{
    const fuzzcheck::ExactText text(decoded);
    const std::optional<std::int32_t> expected = expectedFor(text.units());
    try {
        const std::int32_t value = lendaro::textToInteger(text.view());
        if (expected != value) {
            const QString wanted
                = expected ? QString::number(*expected) : QStringLiteral("rejection");
            fail(expected ? "wrong value" : "accepted",
                describe(text.units())
                    + QStringLiteral(" gave %1 expected %2").arg(value).arg(wanted));
        }
    } catch (const platform::ConvertError &error) {
        if (expected)
            fail(
                "rejected", describe(text.units()) + QStringLiteral(" expected %1").arg(*expected));
        const QString message
            = u'\'' + decoded.toString() + QStringLiteral("' ist kein gültiger Integerwert");
        if (error.message() != message)
            fail("wrong message", describe(text.units()) + u' ' + error.message());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto *chars = reinterpret_cast<const char *>(data);
    const auto length = static_cast<qsizetype>(size);
    checkOne(QString::fromUtf8(chars, length));
    checkOne(QString::fromLatin1(chars, length));
    return 0;
}
