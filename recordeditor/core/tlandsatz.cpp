// SPDX-License-Identifier: MIT
#include "tlandsatz.h"

#include "platform/core/cp1252.h"

#include <algorithm>

namespace lendaro {

namespace {

// Turns a record into its 52 file bytes and back. Each text is a length byte followed by 20 bytes
// of room, and the population is four bytes, lowest first. encode and decode share these offsets
// and the two text helpers, so both directions change together. Bytes 21 to 23 and 49 to 51 belong
// to no field.
constexpr int kLandOffset = 0;
constexpr int kEinwohnerOffset = 24;
constexpr int kHauptstadtOffset = 28;

void putText(TLandSatz::Bytes &bytes, int offset, const QByteArray &text)
{
    // A text of 25 bytes is stored as length 20 and its first 20 bytes, so it cannot run into the
    // next field.
    const int length = static_cast<int>(std::min<qsizetype>(text.size(), TLandSatz::textCapacity));
    bytes[offset] = static_cast<unsigned char>(length);
    for (int i = 0; i < length; ++i)
        bytes[offset + 1 + i] = static_cast<unsigned char>(text[i]);
}

QByteArray takeText(const TLandSatz::Bytes &bytes, int offset)
{
    const int length = std::min<int>(bytes[offset], TLandSatz::textCapacity);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()) + offset + 1, length);
}

} // namespace

TLandSatz::Bytes TLandSatz::encode() const
{
    Bytes bytes {};
    putText(bytes, kLandOffset, Land);
    // Shifting the unsigned form gives the same bytes on every machine: -2 is 0xFFFFFFFE and is
    // stored as FE FF FF FF.
    const auto population = static_cast<std::uint32_t>(Einwohner);
    for (int i = 0; i < 4; ++i)
        bytes[kEinwohnerOffset + i] = static_cast<unsigned char>(population >> (8 * i));
    putText(bytes, kHauptstadtOffset, Hauptstadt);
    return bytes;
}

TLandSatz TLandSatz::decode(const Bytes &bytes)
{
    TLandSatz record;
    record.Land = takeText(bytes, kLandOffset);
    std::uint32_t population = 0;
    for (int i = 0; i < 4; ++i)
        population |= std::uint32_t(bytes[kEinwohnerOffset + i]) << (8 * i);
    record.Einwohner = static_cast<std::int32_t>(population);
    record.Hauptstadt = takeText(bytes, kHauptstadtOffset);
    return record;
}

QByteArray TLandSatz::textOf(QStringView text)
{
    // Windows-1252 holds every character in one byte (a pair of surrogates becomes one "?"),
    // so the first 20 bytes are the first 20 characters.
    return platform::toCp1252(text).left(textCapacity);
}

QString TLandSatz::textFrom(QByteArrayView stored)
{
    return platform::fromCp1252(stored);
}

} // namespace lendaro
