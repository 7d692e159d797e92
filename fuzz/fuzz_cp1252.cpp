// SPDX-License-Identifier: MIT
// platform::fromCp1252 and toCp1252 against the Windows-1252 code page written out here once
// more. The input is read twice: as bytes to decode, and as UTF-16 code units to encode.

#include "fuzzcheck.h"
#include "platform/core/cp1252.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

using fuzzcheck::describe;
using fuzzcheck::fail;
using fuzzcheck::hexOf;

// 0x80 to 0x9F; the five positions that Windows-1252 leaves unassigned keep their C1 control.
constexpr std::array<char16_t, 32> kWindows1252 = {
    u'\u20AC',
    u'\u0081',
    u'\u201A',
    u'\u0192',
    u'\u201E',
    u'\u2026',
    u'\u2020',
    u'\u2021',
    u'\u02C6',
    u'\u2030',
    u'\u0160',
    u'\u2039',
    u'\u0152',
    u'\u008D',
    u'\u017D',
    u'\u008F',
    u'\u0090',
    u'\u2018',
    u'\u2019',
    u'\u201C',
    u'\u201D',
    u'\u2022',
    u'\u2013',
    u'\u2014',
    u'\u02DC',
    u'\u2122',
    u'\u0161',
    u'\u203A',
    u'\u0153',
    u'\u009D',
    u'\u017E',
    u'\u0178',
};

// Outside 0x80 to 0x9F a byte is its own code point, so only that block goes through the table:
// 0x80 gives U+20AC, while 0xE4 stays U+00E4.
char16_t charOf(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kWindows1252[byte - 0x80] : char16_t(byte);
}

// Whether a character has a byte of its own. Of the C1 controls only the five in the table do:
// U+0081 counts, U+0080 does not, because U+20AC holds its place.
bool representable(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    return std::find(kWindows1252.begin(), kWindows1252.end(), c) != kWindows1252.end();
}

QString steps(const QStringList &forms)
{
    return forms.join(QStringLiteral(" -> "));
}

void checkBytes(QByteArrayView bytes)
{
    const QString text = platform::fromCp1252(bytes);
    // fail does not return, so past this check every index below bytes.size() is valid in text
    // too.
    if (text.size() != bytes.size())
        fail("decoded length", steps({ hexOf(bytes), describe(text) }));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (text[i].unicode() != charOf(static_cast<unsigned char>(bytes[i])))
            fail("decoded character", steps({ hexOf(bytes), describe(text) }));
    }
    const fuzzcheck::ExactText exact(text);
    const QByteArray back = platform::toCp1252(exact.view());
    // The comparison can be exact for any input because no two of the 256 byte values share a
    // character.
    if (back != bytes)
        fail("round trip", steps({ hexOf(bytes), describe(text), hexOf(back) }));
}

void checkText(const fuzzcheck::ExactText &text)
{
    const QByteArray bytes = platform::toCp1252(text.view());
    const std::vector<char32_t> points = fuzzcheck::codePoints(text.units());
    if (static_cast<std::size_t>(bytes.size()) > points.size())
        fail("encoded longer than the text", steps({ describe(text.units()), hexOf(bytes) }));
    // One byte for each code point, not each code unit: a surrogate pair is two units but must
    // give one byte. Equal counts also let the loop pair bytes[i] with points[i].
    if (static_cast<std::size_t>(bytes.size()) != points.size())
        fail("not one byte a character", steps({ describe(text.units()), hexOf(bytes) }));
    const QString decoded = platform::fromCp1252(bytes);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char32_t c = points[static_cast<std::size_t>(i)];
        const bool same = decoded[i].unicode() == c;
        // A question mark is accepted only in place of a character without a byte, such as U+0100
        // or a lone surrogate; for U+00E4 it is a finding. One that stands in the text itself
        // already counts as same.
        if (!same && !(bytes[i] == '?' && !representable(c)))
            fail("encoded character", steps({ describe(text.units()), hexOf(bytes) }));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkBytes(QByteArrayView(data, static_cast<qsizetype>(size)));

    checkText(fuzzcheck::ExactText(fuzzcheck::utf16Of(data, size)));
    return 0;
}
