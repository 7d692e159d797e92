// SPDX-License-Identifier: MIT
#include "canvas.h"

#include "bitmap.h"
#include "glyphcache.h"
#include "setbits.h"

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
        , m_pitch(image->bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb)))
        , m_direct(image->depth() == 32)
    {}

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

    // Whether [left, right) x [top, bottom) lies inside the picture and its pixels are set
    // directly; then stamp() may be used there.
    bool holds(long long left, long long top, long long right, long long bottom) const
    {
        return m_direct && left >= 0 && top >= 0 && right <= m_width && bottom <= m_height;
    }

    // Pixels from one row to the next.
    qsizetype pitch() const { return m_pitch; }

    // The pixels at these distances from (x, y), all inside the picture.
    void stamp(int x, int y, const std::vector<qsizetype> &offsets, QRgb color)
    {
        QRgb *const corner = row(y) + x;
        for (const qsizetype offset : offsets)
            corner[offset] = color;
    }

private:
    QRgb *row(int y)
    {
        if (!m_bits)
            m_bits = m_image->bits();
        return reinterpret_cast<QRgb *>(m_bits) + static_cast<qsizetype>(y) * m_pitch;
    }

    QImage *m_image;
    int m_width;
    int m_height;
    qsizetype m_pitch;
    bool m_direct;
    uchar *m_bits = nullptr;
};

// The same drawing into a layer, or into a bitmap's marks: one bit for each pixel that a drawing
// sets, whatever its colour.
class LayerPixels
{
public:
    LayerPixels(std::vector<quint64> &bits, int width, int height, qsizetype pitch)
        : m_bits(bits.data())
        , m_width(width)
        , m_height(height)
        , m_pitch(pitch)
    {}

    int width() const { return m_width; }
    int height() const { return m_height; }

    void set(long long x, long long y, QRgb)
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return;
        mark(y * m_pitch + x);
    }

    void span(long long left, long long right, long long y, QRgb)
    {
        if (y < 0 || y >= m_height)
            return;
        const long long from = std::max(left, 0LL);
        const long long to = std::min(right, static_cast<long long>(m_width));
        for (long long x = from; x < to; ++x)
            mark(y * m_pitch + x);
    }

    bool holds(long long left, long long top, long long right, long long bottom) const
    {
        return left >= 0 && top >= 0 && right <= m_width && bottom <= m_height;
    }

    qsizetype pitch() const { return m_pitch; }

    void stamp(int x, int y, const std::vector<qsizetype> &offsets, QRgb)
    {
        const qsizetype corner = static_cast<qsizetype>(y) * m_pitch + x;
        for (const qsizetype offset : offsets)
            mark(corner + offset);
    }

private:
    void mark(qsizetype index)
    {
        m_bits[static_cast<std::size_t>(index) >> 6] |= quint64(1) << (index & 63);
    }

    quint64 *m_bits;
    int m_width;
    int m_height;
    qsizetype m_pitch;
};

// The rectangle [left, right) x [top, bottom).
template<typename Surface>
void fill(
    Surface &pixels, long long left, long long top, long long right, long long bottom, QRgb color)
{
    const long long last = std::min(bottom, static_cast<long long>(pixels.height()));
    for (long long y = std::max(top, 0LL); y < last; ++y)
        pixels.span(left, right, y, color);
}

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

// The outline of a rectangle whose edges are already in order.
template<typename Surface>
void outline(Surface &pixels, int left, int top, int right, int bottom, QRgb color)
{
    if (right <= left || bottom <= top)
        return;
    // The four edges, each cut to the picture.
    pixels.span(left, right, top, color);
    pixels.span(left, right, static_cast<long long>(bottom) - 1, color);
    const long long y1 = std::min(bottom, pixels.height());
    for (long long y = std::max(top, 0); y < y1; ++y) {
        pixels.set(left, y, color);
        pixels.set(static_cast<long long>(right) - 1, y, color);
    }
}

// A text's glyphs without background, from its point on; glyphFor gives each character's glyph,
// or nullptr when there is none, which ends the text there. The cursor after the text, or after
// the glyphs drawn.
template<typename Surface, typename GlyphFor>
int glyphRuns(Surface &pixels, int x, int y, const QString &text, QRgb color, GlyphFor &&glyphFor,
    bool *complete = nullptr)
{
    int cursor = x;
    const QChar *pos = text.constData();
    const QChar *const end = pos + text.size();
    while (pos != end) {
        const GlyphCache::Glyph *glyph = glyphFor(cursor, nextCharacter(pos, end));
        if (!glyph) {
            if (complete)
                *complete = false;
            return cursor;
        }
        // Nothing reaches left of or above the text's point: the runs above the cell's top are
        // left out, and those left of x are cut.
        const long long origin = cursor;
        if (glyph->visibleRuns < glyph->runs.size() && origin + glyph->left >= x
            && glyph->pitch == pixels.pitch()
            && pixels.holds(origin + glyph->left, y, origin + glyph->right,
                static_cast<long long>(y) + glyph->bottom)) {
            // The usual case, wholly inside the picture: no run needs cutting.
            pixels.stamp(cursor, y, glyph->offsets, color);
        } else {
            for (std::size_t i = glyph->visibleRuns; i < glyph->runs.size(); ++i) {
                const GlyphCache::Run &run = glyph->runs[i];
                const long long left = origin + run.dx;
                pixels.span(std::max(left, static_cast<long long>(x)), left + run.length,
                    static_cast<long long>(y) + run.dy, color);
            }
        }
        cursor = advanced(cursor, glyph->advance);
    }
    if (complete)
        *complete = true;
    return cursor;
}

} // namespace

Canvas::Canvas(Bitmap *bitmap)
    : m_bitmap(bitmap)
{}

Canvas::~Canvas() = default;

// Made at the first text: measuring a font costs start-up time the window need not wait for.
GlyphCache &Canvas::glyphs()
{
    if (!m_glyphs)
        m_glyphs = std::make_unique<GlyphCache>(m_font);
    return *m_glyphs;
}

template<typename Draw> void Canvas::draw(std::initializer_list<QRgb> colors, Draw &&draw)
{
    const QRgb color = *colors.begin();
    if (std::all_of(colors.begin(), colors.end(), [&](QRgb c) { return c == color; })
        && m_bitmap->marksIn(color)) {
        const QSize size = m_bitmap->size();
        LayerPixels pixels(m_bitmap->marks(color), size.width(), size.height(), m_bitmap->pitch());
        draw(pixels);
    } else {
        Pixels pixels(&m_bitmap->pixels());
        draw(pixels);
    }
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

    draw({ m_penColor }, [&](auto &pixels) {
        if (from.y() == y || from.x() == x) {
            // Straight lines, the only ones the programs draw, are cut to the picture directly,
            // so a far-away end point costs nothing.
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
    });
}

void Canvas::rectangle(int left, int top, int right, int bottom)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    const bool brush = m_brushStyle == BrushStyle::Solid;
    const bool pen = m_penStyle == PenStyle::Solid;
    if (!brush && !pen)
        return;
    const auto shape = [&](auto &pixels) {
        if (brush)
            fill(pixels, left, top, right, bottom, m_brushColor);
        if (pen)
            outline(pixels, left, top, right, bottom, m_penColor);
    };
    if (brush && pen)
        draw({ m_brushColor, m_penColor }, shape);
    else
        draw({ brush ? m_brushColor : m_penColor }, shape);
}

void Canvas::textOut(int x, int y, const QString &text)
{
    GlyphCache &cache = glyphs();
    const int cellHeight = cache.height();
    const bool solid = m_brushStyle == BrushStyle::Solid;
    const qsizetype pitch = m_bitmap->pitch();
    const auto write = [&](auto &pixels) {
        return glyphRuns(pixels, x, y, text, m_fontColor,
            [&](int cursor, char32_t c) -> const GlyphCache::Glyph * {
                GlyphCache::Glyph &glyph = cache.glyph(c);
                glyph.offsetsFor(pitch);
                if (solid)
                    fill(pixels, cursor, y, static_cast<long long>(cursor) + glyph.advance,
                        static_cast<long long>(y) + cellHeight, m_brushColor);
                return &glyph;
            });
    };
    int end = x;
    if (solid)
        draw({ m_brushColor, m_fontColor }, [&](auto &pixels) { end = write(pixels); });
    else
        draw({ m_fontColor }, [&](auto &pixels) { end = write(pixels); });
    m_penPos = QPoint(end, y);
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

CanvasLayer Canvas::layer() const
{
    return CanvasLayer(m_bitmap->size(), m_bitmap->pitch());
}

qsizetype Canvas::layerPitch() const
{
    return m_bitmap->pitch();
}

void Canvas::paint(const std::vector<CanvasLayer> &layers, const QColor &color)
{
    if (layers.empty())
        return;
    const QRgb rgb = color.rgb();
    const std::size_t words = layers.front().m_bits.size();
    if (m_bitmap->marksIn(rgb)) {
        // The layers and the marks are laid out alike.
        std::vector<quint64> &marks = m_bitmap->marks(rgb);
        for (const CanvasLayer &layer : layers) {
            for (std::size_t word = 0; word < words; ++word)
                marks[word] |= layer.m_bits[word];
        }
        return;
    }
    Pixels pixels(&m_bitmap->pixels());
    const qsizetype pitch = layers.front().m_pitch;
    // The row of the word's first bit, followed from word to word without dividing.
    long long row = 0;
    qsizetype rowStart = 0;
    const auto layersOr = [&layers](std::size_t word) {
        quint64 bits = 0;
        for (const CanvasLayer &layer : layers)
            bits |= layer.m_bits[word];
        return bits;
    };
    forEachSetBit(0, words, layersOr, [&](qsizetype index) {
        while (index >= rowStart + pitch) {
            ++row;
            rowStart += pitch;
        }
        pixels.set(index - rowStart, row, rgb);
    });
}

CanvasLayer::CanvasLayer(QSize size, qsizetype pitch)
    : m_bits(static_cast<std::size_t>((pitch * size.height() + 63) / 64))
    , m_width(size.width())
    , m_height(size.height())
    , m_pitch(pitch)
{}

void CanvasLayer::rectangle(int left, int top, int right, int bottom)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    LayerPixels pixels(m_bits, m_width, m_height, m_pitch);
    outline(pixels, left, top, right, bottom, 0);
}

bool CanvasLayer::textOut(int x, int y, const QString &text, const GlyphCache &glyphs, int *end)
{
    LayerPixels pixels(m_bits, m_width, m_height, m_pitch);
    bool complete = true;
    const int cursor = glyphRuns(
        pixels, x, y, text, 0, [&glyphs](int, char32_t c) { return glyphs.find(c); }, &complete);
    if (end)
        *end = cursor;
    return complete;
}

void CanvasLayer::add(const CanvasLayer &other)
{
    for (std::size_t word = 0; word < m_bits.size(); ++word)
        m_bits[word] |= other.m_bits[word];
}

} // namespace platform
