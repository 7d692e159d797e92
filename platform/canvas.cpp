/*
 * Draws lines, rectangles and text into an image owned by the caller, which must outlive the
 * canvas. Shapes and glyphs all end in plot(), which drops points outside the image, so callers
 * may pass coordinates beyond its edges. The pen position is shared state: moveTo() sets it,
 * lineTo() starts from it, and both lineTo() and textOut() leave it at their end.
 */
#include "canvas.h"

#include <QFontMetrics>
#include <QPainter>

#include <cstdlib>
#include <unordered_map>

namespace platform {

// Each character is rendered once, without antialiasing, into a list of lit pixels relative to
// the top-left corner of its cell; drawing a text then only sets pixels. Drawing a hundred
// thousand place names stays cheap this way.
class GlyphCache
{
public:
    struct Glyph
    {
        int advance = 0;
        std::vector<QPoint> pixels;
    };

    explicit GlyphCache(const QFont &font)
        : m_font(font)
        , m_metrics(font)
    {
        m_font.setStyleStrategy(QFont::NoAntialias);
        m_font.setKerning(false);
        // The metrics are taken again because the strategy and kerning changed after the first
        // ones; advances have to match the font that render() draws with.
        m_metrics = QFontMetrics(m_font);
    }

    int height() const { return m_metrics.height(); }

    // Renders a character at its first use. The reference stays valid while further glyphs are
    // added, since unordered_map does not move its elements.
    const Glyph &glyph(char32_t c)
    {
        auto it = m_glyphs.find(c);
        if (it == m_glyphs.end())
            it = m_glyphs.emplace(c, render(c)).first;
        return it->second;
    }

private:
    Glyph render(char32_t c) const
    {
        const QString text = QString::fromUcs4(&c, 1);
        Glyph glyph;
        glyph.advance = m_metrics.horizontalAdvance(text);
        const int pad = m_metrics.height();
        // One text height of margin on every side catches strokes that overhang the cell. With
        // height 16 and advance 9 the mask is 57 by 48 and the cell starts at (16, 16), so stored
        // offsets can be negative.
        QImage mask(glyph.advance + 3 * pad, 3 * pad, QImage::Format_ARGB32);
        mask.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the mask's pixels are read.
            QPainter painter(&mask);
            painter.setRenderHint(QPainter::TextAntialiasing, false);
            painter.setFont(m_font);
            painter.setPen(Qt::black);
            painter.drawText(pad, pad + m_metrics.ascent(), text);
        }
        for (int y = 0; y < mask.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
            for (int x = 0; x < mask.width(); ++x) {
                if (qAlpha(line[x]) >= 128)
                    glyph.pixels.emplace_back(x - pad, y - pad);
            }
        }
        return glyph;
    }

    QFont m_font;
    QFontMetrics m_metrics;
    std::unordered_map<char32_t, Glyph> m_glyphs;
};

Canvas::Canvas(QImage *image)
    : m_image(image)
    , m_glyphs(std::make_unique<GlyphCache>(m_font))
{ }

Canvas::~Canvas() = default;

void Canvas::setFont(const QFont &font)
{
    m_font = font;
    // Cached glyphs belong to the old font, so the whole cache is replaced.
    m_glyphs = std::make_unique<GlyphCache>(m_font);
}

void Canvas::plot(int x, int y, QRgb color)
{
    if (x < 0 || y < 0 || x >= m_image->width() || y >= m_image->height())
        return;
    // The pixel is overwritten, alpha included, without blending.
    if (m_image->depth() == 32)
        reinterpret_cast<QRgb *>(m_image->scanLine(y))[x] = color;
    else
        m_image->setPixel(x, y, color);
}

void Canvas::fill(int left, int top, int right, int bottom, QRgb color)
{
    // Right and bottom are exclusive. Cutting the ranges first keeps a huge rectangle from looping
    // outside the image.
    for (int y = std::max(top, 0); y < std::min(bottom, m_image->height()); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, m_image->width()); ++x)
            plot(x, y, color);
    }
}

void Canvas::moveTo(int x, int y)
{
    m_penPos = QPoint(x, y);
}

void Canvas::lineTo(int x, int y)
{
    const QPoint from = m_penPos;
    // The position moves even with a clear pen, so that the next line starts in the right place.
    m_penPos = QPoint(x, y);
    if (m_penStyle == PenStyle::Clear)
        return;

    const int width = m_image->width(), height = m_image->height();
    if (from.y() == y || from.x() == x) {
        // Straight lines, the only ones the programs draw, are cut to the picture directly, so a
        // far-away end point costs nothing.
        const bool horizontal = from.y() == y;
        const long long a = horizontal ? from.x() : from.y();
        const long long b = horizontal ? x : y;
        const long long limit = horizontal ? width : height;
        // The end point b is left out: the covered range is [a, b) or (b, a].
        long long low = a < b ? a : b + 1;
        // From 2 to 6 this covers 2 to 5, from 6 to 2 it covers 3 to 6. Equal ends give an empty
        // range, and the wide type keeps b + 1 from overflowing.
        long long high = a < b ? b - 1 : a;
        low = std::max(low, 0LL);
        high = std::min(high, limit - 1);
        for (long long i = low; i <= high; ++i) {
            if (horizontal)
                plot(static_cast<int>(i), y, m_penColor);
            else
                plot(x, static_cast<int>(i), m_penColor);
        }
        return;
    }

    // Bresenham from the start point up to, not including, the end point.
    long long x0 = from.x(), y0 = from.y();
    // dy is kept negative, so error weighs both directions in one sum. From (0, 0) to (3, 1) dx is
    // 3, dy is -1 and error starts at 2; the points set are (0, 0), (1, 0) and (2, 1).
    const long long dx = std::llabs(x - x0), dy = -std::llabs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    long long error = dx + dy;
    while (x0 != x || y0 != y) {
        plot(static_cast<int>(x0), static_cast<int>(y0), m_penColor);
        // Both tests use the value from before either step, which lets one pass move diagonally.
        const long long doubled = 2 * error;
        if (doubled >= dy) {
            error += dy;
            x0 += sx;
        }
        if (doubled <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void Canvas::rectangle(int left, int top, int right, int bottom)
{
    // Corners may come in either order; after the swaps right and bottom are the exclusive sides.
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    if (m_brushStyle == BrushStyle::Solid)
        fill(left, top, right, bottom, m_brushColor);
    // The outline is drawn after the fill and lies inside the same area: for (0, 0, 4, 3) it runs
    // along columns 0 and 3 and rows 0 and 2.
    if (m_penStyle == PenStyle::Clear || right <= left || bottom <= top)
        return;
    // The outline's four edges, each cut to the picture before it is walked.
    const int x0 = std::max(left, 0), x1 = std::min(right, m_image->width());
    const int y0 = std::max(top, 0), y1 = std::min(bottom, m_image->height());
    for (int x = x0; x < x1; ++x) {
        // The edge itself is passed uncut, so one that lies outside the picture vanishes instead
        // of moving to its border.
        plot(x, top, m_penColor);
        plot(x, bottom - 1, m_penColor);
    }
    for (int y = y0; y < y1; ++y) {
        plot(left, y, m_penColor);
        plot(right - 1, y, m_penColor);
    }
}

void Canvas::textOut(int x, int y, const QString &text)
{
    int cursor = x;
    const int cellHeight = m_glyphs->height();
    for (char32_t c : text.toUcs4()) {
        const GlyphCache::Glyph &glyph = m_glyphs->glyph(c);
        // With a solid brush each cell's background is painted just before its glyph; otherwise
        // the picture shows through.
        if (m_brushStyle == BrushStyle::Solid)
            fill(cursor, y, cursor + glyph.advance, y + cellHeight, m_brushColor);
        for (const QPoint &p : glyph.pixels) {
            // Nothing reaches left of or above the text's point.
            if (cursor + p.x() >= x && p.y() >= 0)
                plot(cursor + p.x(), y + p.y(), m_fontColor);
        }
        cursor += glyph.advance;
    }
    m_penPos = QPoint(cursor, y);
}

// Adds the same advances as textOut(), so a text drawn at x leaves the pen at x plus this width.
// Measuring also fills the glyph cache.
int Canvas::textWidth(const QString &text)
{
    int width = 0;
    for (char32_t c : text.toUcs4())
        width += m_glyphs->glyph(c).advance;
    return width;
}

int Canvas::textHeight()
{
    return m_glyphs->height();
}

} // namespace platform
