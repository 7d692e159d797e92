// SPDX-License-Identifier: MIT
#pragma once

// One country record as it lies in the data file: 52 bytes, coded field by field so that the
// layout does not depend on how the compiler lays out a struct.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace lendaro {

struct TLandSatz
{
    static constexpr int size = 52;
    static constexpr int textCapacity = 20;
    using Bytes = std::array<unsigned char, size>;

    QByteArray Land; // Windows-1252, at most 20 bytes
    std::int32_t Einwohner = 0;
    QByteArray Hauptstadt; // Windows-1252, at most 20 bytes

    // Texts longer than 20 bytes are cut; the bytes that carry no meaning are zeros.
    Bytes encode() const;
    // A length byte above 20 counts as 20.
    static TLandSatz decode(const Bytes &bytes);

    // What a record keeps of a field's text: its first 20 characters, one byte each.
    static QByteArray textOf(QStringView text);
    // A stored text as the fields show it.
    static QString textFrom(QByteArrayView stored);
};

} // namespace lendaro
