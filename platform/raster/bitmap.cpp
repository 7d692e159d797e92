// SPDX-License-Identifier: MIT
#include "bitmap.h"

#include "setbits.h"

#include <QPainter>

#include <algorithm>

namespace platform {

namespace {

// Rows of the picture set together into a strip for painting: small enough that painting a
// marked picture costs no copy of it.
constexpr int kPaintRows = 16;

// Calls set(index) for every mark in [begin, end).
template<typename Set>
void forEachMark(const std::vector<quint64> &marks, qsizetype begin, qsizetype end, Set &&set)
{
    if (begin >= end)
        return;
    const auto first = static_cast<std::size_t>(begin) >> 6;
    const auto last = static_cast<std::size_t>(end - 1) >> 6;
    const auto inRange = [&](std::size_t word) {
        quint64 bits = marks[word];
        if (word == first)
            bits &= ~quint64(0) << (begin & 63);
        if (word == last)
            bits &= ~quint64(0) >> (63 - ((end - 1) & 63));
        return bits;
    };
    forEachSetBit(first, last + 1, inRange, set);
}

// Clips the painter to a rectangle while it lives, where asked to.
class ClipTo
{
public:
    ClipTo(QPainter &painter, const QRect &rect, bool clip)
        : m_painter(clip ? &painter : nullptr)
    {
        if (m_painter) {
            m_painter->save();
            m_painter->setClipRect(rect, Qt::IntersectClip);
        }
    }
    ~ClipTo()
    {
        if (m_painter)
            m_painter->restore();
    }
    ClipTo(const ClipTo &) = delete;
    ClipTo &operator=(const ClipTo &) = delete;

private:
    QPainter *m_painter = nullptr;
};

} // namespace

Bitmap &Bitmap::operator=(const QImage &image)
{
    m_image = image;
    m_marks = {};
    m_own = false;
    return *this;
}

QImage Bitmap::toImage() const
{
    if (m_marks.empty())
        return m_image;
    QImage image = m_image.copy();
    setMarks(image, image.rect());
    return image;
}

void Bitmap::paint(QPainter &painter, const QRect &area) const
{
    const QRect inside = area & m_image.rect();
    if (inside.isEmpty())
        return;
    // Filtered scaling reads the pixels around each one it draws: they come along, one more on
    // every side, and a clip keeps them from being drawn themselves.
    const bool filtered = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    const auto sourceOf = [&](const QRect &part) {
        return filtered ? part.adjusted(-1, -1, 1, 1) & m_image.rect() : part;
    };
    if (m_marks.empty()) {
        const ClipTo clip(painter, inside, filtered);
        const QRect source = sourceOf(inside);
        painter.drawImage(source.topLeft(), m_image, source);
        return;
    }
    for (int top = inside.top(); top <= inside.bottom(); top += kPaintRows) {
        const QRect strip(
            inside.left(), top, inside.width(), std::min(kPaintRows, inside.bottom() + 1 - top));
        const ClipTo clip(painter, strip, filtered);
        const QRect source = sourceOf(strip);
        QImage pixels = m_image.copy(source);
        setMarks(pixels, source);
        painter.drawImage(source.topLeft(), pixels);
    }
}

bool Bitmap::marksIn(QRgb color) const
{
    if (m_own || m_image.depth() != 32)
        return false;
    return m_marks.empty() || color == m_markColor;
}

std::vector<quint64> &Bitmap::marks(QRgb color)
{
    if (m_marks.empty()) {
        m_marks.assign(static_cast<std::size_t>((pitch() * m_image.height() + 63) / 64), 0);
        m_markColor = color;
    }
    return m_marks;
}

QImage &Bitmap::pixels()
{
    if (!m_own) {
        if (!m_marks.empty()) {
            QImage own = m_image.copy();
            setMarks(own, own.rect());
            m_image = own;
            m_marks = {};
        }
        m_own = true;
    }
    return m_image;
}

void Bitmap::setMarks(QImage &target, const QRect &area) const
{
    const qsizetype rowPitch = pitch();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(target.scanLine(y - area.top()));
        const qsizetype rowStart = static_cast<qsizetype>(y) * rowPitch;
        forEachMark(m_marks, rowStart + area.left(), rowStart + area.right() + 1,
            [&](qsizetype index) { row[index - rowStart - area.left()] = m_markColor; });
    }
}

} // namespace platform
