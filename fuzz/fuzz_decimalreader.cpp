// SPDX-License-Identifier: MIT
// kartimo::textToDouble against a model of its own: an independent reading of the grammar, and
// std::from_chars (correctly rounded) for the value of every text the grammar accepts. Each
// input is read as UTF-8 and as Latin-1, with "," and "." and a separator outside ASCII.

#include "fuzzcheck.h"
#include "mapviewer/core/decimalreader.h"
#include "platform/core/errors.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fuzzcheck::describe;
using fuzzcheck::fail;

struct Expected
{
    enum class Kind { Invalid, Value, Overflow };
    Kind kind = Kind::Invalid;
    double value = 0.0;
};

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The grammar read the other way round: cut the blanks off both ends, then what is left is sign,
// significand up to the first "E" or "e", exponent after it. Gives the text in the form that
// std::from_chars reads ("." as the point, no "+" before the significand), or nothing when the
// grammar rejects the text.
std::optional<std::string> plainForm(std::u16string_view text, char16_t separator)
{
    const auto first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos)
        return std::nullopt;
    std::u16string_view body = text.substr(first, text.find_last_not_of(u' ') - first + 1);

    std::string plain;
    if (body.front() == u'+' || body.front() == u'-') {
        if (body.front() == u'-')
            plain += '-';
        body.remove_prefix(1);
    }

    const auto exponentLetter = body.find_first_of(u"eE");
    int digits = 0;
    int separators = 0;
    for (const char16_t c : body.substr(0, exponentLetter)) {
        if (isAsciiDigit(c)) {
            ++digits;
            plain += static_cast<char>(c);
        } else if (c == separator) {
            ++separators;
            plain += '.';
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || separators > 1)
        return std::nullopt;

    if (exponentLetter != std::u16string_view::npos) {
        std::u16string_view exponent = body.substr(exponentLetter + 1);
        plain += 'e';
        if (!exponent.empty() && (exponent.front() == u'+' || exponent.front() == u'-')) {
            plain += static_cast<char>(exponent.front());
            exponent.remove_prefix(1);
        }
        if (exponent.empty())
            return std::nullopt;
        for (const char16_t c : exponent) {
            if (!isAsciiDigit(c))
                return std::nullopt;
            plain += static_cast<char>(c);
        }
    }
    return plain;
}

// For a plain form whose value from_chars finds out of range: whether it is too large (rather
// than too small). The decimal order of the first non-zero digit plus the exponent, which is
// capped far beyond the range of a double on either side.
bool beyondLargest(std::string_view plain)
{
    if (plain.front() == '-')
        plain.remove_prefix(1);
    const auto exponentLetter = plain.find('e');
    const std::string_view significand = plain.substr(0, exponentLetter);
    const auto point = std::min(significand.find('.'), significand.size());
    const auto firstNonZero = significand.find_first_of("123456789");
    std::int64_t order = firstNonZero < point ? std::int64_t(point - firstNonZero)
                                              : -std::int64_t(firstNonZero - point - 1);

    std::int64_t exponent = 0;
    if (exponentLetter != std::string_view::npos) {
        std::string_view digits = plain.substr(exponentLetter + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '-' || digits.front() == '+')
            digits.remove_prefix(1);
        for (const char c : digits)
            exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000'000);
        if (negative)
            exponent = -exponent;
    }
    return order + exponent > 0;
}

Expected expectedFor(std::u16string_view text, char16_t separator)
{
    const std::optional<std::string> plain = plainForm(text, separator);
    if (!plain)
        return {};
    const char *begin = plain->data();
    const char *end = begin + plain->size();
    double value = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc::result_out_of_range) {
        if (beyondLargest(*plain))
            return { Expected::Kind::Overflow };
        return { Expected::Kind::Value, plain->front() == '-' ? -0.0 : 0.0 };
    }
    if (error != std::errc() || stop != end)
        fail("the model's plain form does not read", QString::fromStdString(*plain));
    return { Expected::Kind::Value, value };
}

QString detailOf(std::u16string_view text, char16_t separator, const QString &got)
{
    return QStringLiteral("text %1\nseparator %2\ngot %3")
        .arg(describe(text), QString::number(separator, 16), got);
}

void checkOne(QStringView decoded, char16_t separator)
{
    const fuzzcheck::ExactText text(decoded);
    const Expected expected = expectedFor(text.units(), separator);
    try {
        const double value = kartimo::textToDouble(text.view(), QChar(separator));
        if (expected.kind != Expected::Kind::Value
            || std::bit_cast<std::uint64_t>(value)
                != std::bit_cast<std::uint64_t>(expected.value)) {
            fail(expected.kind == Expected::Kind::Value ? "wrong value" : "accepted",
                detailOf(text.units(), separator,
                    QString::number(value, 'g', 17) + QStringLiteral(" expected ")
                        + QString::number(expected.value, 'g', 17)));
        }
    } catch (const platform::ConvertError &error) {
        if (expected.kind != Expected::Kind::Invalid)
            fail("rejected", detailOf(text.units(), separator, error.message()));
        const QString message
            = u'\'' + decoded.toString() + QStringLiteral("' ist kein gültiger Gleitkommawert");
        if (error.message() != message)
            fail("wrong message", detailOf(text.units(), separator, error.message()));
    } catch (const platform::FloatError &error) {
        if (expected.kind != Expected::Kind::Overflow
            || error.kind() != platform::FloatError::Kind::Overflow) {
            fail("floating-point error", detailOf(text.units(), separator, error.message()));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto *chars = reinterpret_cast<const char *>(data);
    const auto length = static_cast<qsizetype>(size);
    for (const QString &decoded :
        { QString::fromUtf8(chars, length), QString::fromLatin1(chars, length) }) {
        for (const char16_t separator : { u',', u'.', u'\u066B' })
            checkOne(decoded, separator);
    }
    return 0;
}
