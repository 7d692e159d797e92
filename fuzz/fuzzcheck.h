// SPDX-License-Identifier: MIT
#pragma once

// What the fuzz targets share: a failed check stops the run with a message that libFuzzer keeps
// beside the input, and texts are handed to the code under test in buffers of exactly their
// length, so that AddressSanitizer sees a read past the end (a QString keeps a terminating zero
// there that would hide it).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace fuzzcheck {

// The text as code units, so that control characters and lone surrogates show.
inline QString describe(QStringView text)
{
    QString units;
    for (const QChar c : text)
        units += QString::number(c.unicode(), 16).rightJustified(4, u'0') + u' ';
    return QStringLiteral("\"%1\" [ %2]").arg(text, units);
}

inline QString hexOf(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex(' '));
}

// Bytes as UTF-16 code units, two bytes each, low byte first (an odd last byte is left out), so
// that lone surrogates and pairs come up.
inline QString utf16Of(const unsigned char *data, std::size_t size)
{
    QString units(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units[static_cast<qsizetype>(i / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
    return units;
}

// The code points of a UTF-16 text, a lone surrogate counted as one of its own.
inline std::vector<char32_t> codePoints(std::u16string_view units)
{
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        const bool high = c >= 0xD800 && c < 0xDC00;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            points.push_back(0x10000 + ((char32_t(c) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            points.push_back(c);
        }
    }
    return points;
}

[[noreturn]] inline void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "\nfuzz check failed: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

class ExactText
{
public:
    explicit ExactText(QStringView text)
        : m_units(std::make_unique<char16_t[]>(static_cast<std::size_t>(text.size())))
        , m_size(text.size())
    {
        std::copy(text.utf16(), text.utf16() + text.size(), m_units.get());
    }

    QStringView view() const { return QStringView(m_units.get(), m_size); }
    std::u16string_view units() const
    {
        return std::u16string_view(m_units.get(), static_cast<std::size_t>(m_size));
    }

private:
    std::unique_ptr<char16_t[]> m_units;
    qsizetype m_size = 0;
};

} // namespace fuzzcheck
