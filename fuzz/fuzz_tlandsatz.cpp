// SPDX-License-Identifier: MIT
// lendaro::TLandSatz against the 52-byte layout written out here: the first 52 bytes of the
// input are decoded as a stored record (from a buffer of exactly 52 bytes, so that a read past it
// shows), the rest gives a record to encode (texts of up to 25 bytes, so that the cut to 20 comes
// up) and a text for textOf.

#include "fuzzcheck.h"
#include "platform/core/cp1252.h"
#include "recordeditor/core/tlandsatz.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using fuzzcheck::describe;
using fuzzcheck::fail;
using fuzzcheck::hexOf;
using lendaro::TLandSatz;

// Offsets into the record. Each text is a length byte and room for 20 bytes, so the first takes 0
// to 20 and the second 28 to 48; the number takes 24 to 27. Bytes 21 to 23 and 49 to 51 belong to
// no field.
constexpr int kLandLength = 0;
constexpr int kEinwohner = 24;
constexpr int kHauptstadtLength = 28;

QString recordOf(const TLandSatz &record)
{
    return QStringLiteral("Land [%1] Einwohner %2 Hauptstadt [%3]")
        .arg(hexOf(record.Land))
        .arg(record.Einwohner)
        .arg(hexOf(record.Hauptstadt));
}

QByteArrayView viewOf(const TLandSatz::Bytes &bytes)
{
    return QByteArrayView(bytes.data(), TLandSatz::size);
}

// A stored length above 20 is read as 20: a length byte of 200 at offset 28 gives bytes 29 to 48,
// still inside the record.
QByteArray storedText(const TLandSatz::Bytes &bytes, int lengthOffset)
{
    const int length = std::min<int>(bytes[static_cast<std::size_t>(lengthOffset)], 20);
    return viewOf(bytes).sliced(lengthOffset + 1, length).toByteArray();
}

// Puts the number together from its highest byte down, lowest byte stored first, so the result
// does not depend on the byte order of the machine: 01 00 00 00 gives 1, FF FF FF FF gives -1.
std::int32_t storedPopulation(const TLandSatz::Bytes &bytes)
{
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = bits << 8 | bytes[static_cast<std::size_t>(kEinwohner + i)];
    return static_cast<std::int32_t>(bits);
}

void checkDecode(const TLandSatz::Bytes &stored)
{
    const auto exact = std::make_unique<TLandSatz::Bytes>(stored);
    const TLandSatz record = TLandSatz::decode(*exact);
    if (record.Land.size() > 20 || record.Hauptstadt.size() > 20)
        fail("text longer than 20", hexOf(viewOf(stored)) + u'\n' + recordOf(record));
    // Only the fields are compared, so stray values in the gaps or behind a short text must not
    // change what decode gives.
    if (record.Land != storedText(stored, kLandLength)
        || record.Einwohner != storedPopulation(stored)
        || record.Hauptstadt != storedText(stored, kHauptstadtLength)) {
        fail("decoded fields", hexOf(viewOf(stored)) + u'\n' + recordOf(record));
    }
}

// The 52 bytes the record must give: each text cut to 20, everything without meaning zero.
TLandSatz::Bytes layoutOf(const TLandSatz &record)
{
    // Starting from zeros settles the gaps and the room behind a short text; putText writes only
    // the length and the bytes kept.
    TLandSatz::Bytes bytes {};
    const auto putText = [&bytes](int lengthOffset, const QByteArray &text) {
        const QByteArray kept = text.left(20);
        // The length stored is that of the cut text: 25 bytes are recorded as 20.
        bytes[static_cast<std::size_t>(lengthOffset)] = static_cast<unsigned char>(kept.size());
        std::copy(kept.begin(), kept.end(), bytes.begin() + lengthOffset + 1);
    };
    putText(kLandLength, record.Land);
    putText(kHauptstadtLength, record.Hauptstadt);
    const auto bits = static_cast<std::uint32_t>(record.Einwohner);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(kEinwohner + i)] = static_cast<unsigned char>(bits >> 8 * i);
    return bytes;
}

void checkEncode(const TLandSatz &record)
{
    const TLandSatz::Bytes bytes = record.encode();
    if (bytes != layoutOf(record))
        fail("encoded layout", recordOf(record) + u'\n' + hexOf(viewOf(bytes)));
    // The way back gives the cut texts, not the originals, so the comparison cuts the record's
    // texts as well.
    const TLandSatz back = TLandSatz::decode(bytes);
    if (back.Land != record.Land.left(20) || back.Einwohner != record.Einwohner
        || back.Hauptstadt != record.Hauptstadt.left(20)) {
        fail("decode(encode(r))", recordOf(record) + u'\n' + recordOf(back));
    }
}

// The cut to 20 counts characters, not code units. With 19 plain characters and then a surrogate
// pair, kept is 20 and units is 21, so the prefix encoded for comparison never ends inside a pair.
void checkTextOf(const fuzzcheck::ExactText &text)
{
    const std::vector<char32_t> points = fuzzcheck::codePoints(text.units());
    const std::size_t kept = std::min<std::size_t>(points.size(), 20);
    std::size_t units = 0;
    for (std::size_t i = 0; i < kept; ++i)
        units += points[i] > 0xFFFF ? 2 : 1;
    const QByteArray bytes = TLandSatz::textOf(text.view());
    const fuzzcheck::ExactText first(text.view().first(static_cast<qsizetype>(units)));
    if (bytes.size() != static_cast<qsizetype>(kept) || bytes != platform::toCp1252(first.view()))
        fail("textOf", describe(text.units()) + u'\n' + hexOf(bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size >= TLandSatz::size) {
        TLandSatz::Bytes stored;
        std::copy(data, data + TLandSatz::size, stored.begin());
        checkDecode(stored);
    }

    // The provider starts again at the beginning of the input, so inputs shorter than a record
    // still reach the two checks below.
    FuzzedDataProvider provider(data, size);
    TLandSatz record;
    // The provider takes numbers from the end of the input and strings from the front, and gives
    // shorter strings once the data runs out.
    record.Land = QByteArray::fromStdString(
        provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<std::size_t>(0, 25)));
    record.Einwohner = provider.ConsumeIntegral<std::int32_t>();
    record.Hauptstadt = QByteArray::fromStdString(
        provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<std::size_t>(0, 25)));
    checkEncode(record);

    const std::vector<std::uint8_t> rest = provider.ConsumeRemainingBytes<std::uint8_t>();
    checkTextOf(fuzzcheck::ExactText(fuzzcheck::utf16Of(rest.data(), rest.size())));
    return 0;
}
