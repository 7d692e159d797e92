#include "canvas.h"

#include "glyphcache.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unordered_map>

namespace platform {

namespace {

// The picture's pixels as one drawing call sets them: its size and depth are read once, and the
// picture is detached only when the first pixel inside it is set, as scanLine() would do it.
// Everything outside the picture is cut off.
class Pixels
{
public:
    explicit Pixels(QImage *image)
        : m_image(image)
        , m_width(image->width())
        , m_height(image->height())
        , m_direct(image->depth() == 32)
    { }

    int width() const { return m_width; }
    int height() const { return m_height; }

    void set(long long x, long long y, QRgb color)
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return;
        if (m_direct)
            row(static_cast<int>(y))[x] = color;
        else
            m_image->setPixel(static_cast<int>(x), static_cast<int>(y), color);
    }

    // The pixels [left, right) of row y.
    void span(long long left, long long right, long long y, QRgb color)
    {
        if (y < 0 || y >= m_height)
            return;
        const int from = static_cast<int>(std::max(left, 0LL));
        const int to = static_cast<int>(std::min(right, static_cast<long long>(m_width)));
        if (from >= to)
            return;
        if (m_direct) {
            QRgb *line = row(static_cast<int>(y));
            std::fill(line + from, line + to, color);
        } else {
            for (int x = from; x < to; ++x)
                m_image->setPixel(x, static_cast<int>(y), color);
        }
    }

    // The rectangle [left, right) x [top, bottom).
    void fill(long long left, long long top, long long right, long long bottom, QRgb color)
    {
        const long long last = std::min(bottom, static_cast<long long>(m_height));
        for (long long y = std::max(top, 0LL); y < last; ++y)
            span(left, right, y, color);
    }

    // Whether [left, right) x [top, bottom) lies inside the picture and its pixels are set
    // directly; then row() may be used there without any check.
    bool holds(long long left, long long top, long long right, long long bottom) const
    {
        return m_direct && left >= 0 && top >= 0 && right <= m_width && bottom <= m_height;
    }

    QRgb *row(int y)
    {
        if (!m_bits) {
            m_bits = m_image->bits();
            m_stride = m_image->bytesPerLine();
        }
        return reinterpret_cast<QRgb *>(m_bits + static_cast<qsizetype>(y) * m_stride);
    }

    // Pixels from one row to the next; valid once row() has been called.
    qsizetype pitch() const { return m_stride / static_cast<qsizetype>(sizeof(QRgb)); }

private:
    QImage *m_image;
    int m_width;
    int m_height;
    bool m_direct;
    uchar *m_bits = nullptr;
    qsizetype m_stride = 0;
};

// The next character of a text, a pair of surrogates taken together and a lone surrogate read
// as the replacement character, as QString::toUcs4() reads them.
char32_t nextCharacter(const QChar *&pos, const QChar *end)
{
    const QChar current = *pos++;
    if (!current.isSurrogate())
        return current.unicode();
    if (current.isHighSurrogate() && pos != end && pos->isLowSurrogate())
        return QChar::surrogateToUcs4(current, *pos++);
    return QChar::ReplacementCharacter;
}

// Advancing the pen wraps around as plain int arithmetic does on this machine.
int advanced(int cursor, int advance)
{
    return static_cast<int>(static_cast<unsigned int>(cursor) + static_cast<unsigned int>(advance));
}

} // namespace

Canvas::Canvas(QImage *image)
    : m_image(image)
{ }

Canvas::~Canvas() = default;

// Made at the first text: measuring a font costs start-up time the window need not wait for.
GlyphCache &Canvas::glyphs()
{
    if (!m_glyphs)
        m_glyphs = std::make_unique<GlyphCache>(m_font);
    return *m_glyphs;
}

void Canvas::setFont(const QFont &font)
{
    m_font = font;
    m_glyphs.reset();
}

void Canvas::moveTo(int x, int y)
{
    m_penPos = QPoint(x, y);
}

void Canvas::lineTo(int x, int y)
{
    const QPoint from = m_penPos;
    m_penPos = QPoint(x, y);
    if (m_penStyle == PenStyle::Clear)
        return;

    Pixels pixels(m_image);
    if (from.y() == y || from.x() == x) {
        // Straight lines, the only ones the programs draw, are cut to the picture directly, so a
        // far-away end point costs nothing.
        const bool horizontal = from.y() == y;
        const long long a = horizontal ? from.x() : from.y();
        const long long b = horizontal ? x : y;
        const long long limit = horizontal ? pixels.width() : pixels.height();
        // The end point b is left out: the covered range is [a, b) or (b, a].
        long long low = a < b ? a : b + 1;
        long long high = a < b ? b - 1 : a;
        low = std::max(low, 0LL);
        high = std::min(high, limit - 1);
        if (horizontal) {
            pixels.span(low, high + 1, y, m_penColor);
        } else {
            for (long long i = low; i <= high; ++i)
                pixels.set(x, i, m_penColor);
        }
        return;
    }

    // Bresenham from the start point up to, not including, the end point.
    long long x0 = from.x(), y0 = from.y();
    const long long dx = std::llabs(x - x0), dy = -std::llabs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    long long error = dx + dy;
    while (x0 != x || y0 != y) {
        pixels.set(x0, y0, m_penColor);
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
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    Pixels pixels(m_image);
    if (m_brushStyle == BrushStyle::Solid)
        pixels.fill(left, top, right, bottom, m_brushColor);
    if (m_penStyle == PenStyle::Clear || right <= left || bottom <= top)
        return;
    // The outline's four edges, each cut to the picture.
    pixels.span(left, right, top, m_penColor);
    pixels.span(left, right, static_cast<long long>(bottom) - 1, m_penColor);
    const long long y1 = std::min(bottom, pixels.height());
    for (long long y = std::max(top, 0); y < y1; ++y) {
        pixels.set(left, y, m_penColor);
        pixels.set(static_cast<long long>(right) - 1, y, m_penColor);
    }
}

void Canvas::textOut(int x, int y, const QString &text)
{
    Pixels pixels(m_image);
    int cursor = x;
    const int cellHeight = glyphs().height();
    const QChar *pos = text.constData();
    const QChar *const end = pos + text.size();
    while (pos != end) {
        GlyphCache::Glyph &glyph = glyphs().glyph(nextCharacter(pos, end));
        if (m_brushStyle == BrushStyle::Solid)
            pixels.fill(cursor, y, static_cast<long long>(cursor) + glyph.advance,
                static_cast<long long>(y) + cellHeight, m_brushColor);
        // Nothing reaches left of or above the text's point: the runs above the cell's top are
        // left out, and those left of x are cut.
        const long long origin = cursor;
        if (glyph.visibleRuns < glyph.runs.size() && origin + glyph.left >= x
            && pixels.holds(origin + glyph.left, y, origin + glyph.right,
                static_cast<long long>(y) + glyph.bottom)) {
            // The usual case, wholly inside the picture: no run needs cutting.
            QRgb *const corner = pixels.row(y) + cursor;
            const QRgb color = m_fontColor;
            for (const qsizetype offset : glyph.offsetsFor(pixels.pitch()))
                corner[offset] = color;
        } else {
            for (std::size_t i = glyph.visibleRuns; i < glyph.runs.size(); ++i) {
                const GlyphCache::Run &run = glyph.runs[i];
                const long long left = origin + run.dx;
                pixels.span(std::max(left, static_cast<long long>(x)), left + run.length,
                    static_cast<long long>(y) + run.dy, m_fontColor);
            }
        }
        cursor = advanced(cursor, glyph.advance);
    }
    m_penPos = QPoint(cursor, y);
}

int Canvas::textWidth(const QString &text)
{
    int width = 0;
    const QChar *pos = text.constData();
    const QChar *const end = pos + text.size();
    while (pos != end)
        width += glyphs().glyph(nextCharacter(pos, end)).advance;
    return width;
}

} // namespace platform
