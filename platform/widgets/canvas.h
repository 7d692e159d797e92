#pragma once

// Drawing on a picture the way the programs were designed for: pen, brush and font are state,
// lines leave out their end point, rectangles have exclusive right and bottom edges, and text is
// drawn without antialiasing with the top-left corner of its first character cell at the point.
// Everything outside the picture is cut off.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>

#include <memory>
#include <vector>

namespace platform {

class ConcurrentCanvas;
class GlyphCache;

class Canvas
{
public:
    enum class PenStyle { Solid, Clear };
    enum class BrushStyle { Solid, Clear };

    explicit Canvas(QImage *image);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    void setPenColor(const QColor &color) { m_penColor = color.rgb(); }
    void setPenStyle(PenStyle style) { m_penStyle = style; }
    void setBrushColor(const QColor &color) { m_brushColor = color.rgb(); }
    void setBrushStyle(BrushStyle style) { m_brushStyle = style; }
    void setFont(const QFont &font);
    void setFontColor(const QColor &color) { m_fontColor = color.rgb(); }

    QPoint penPos() const { return m_penPos; }
    void moveTo(int x, int y);
    void lineTo(int x, int y);
    void rectangle(int left, int top, int right, int bottom);
    void textOut(int x, int y, const QString &text);
    int textWidth(const QString &text);

    // Drawing from several threads at once, for marks whose order does not matter because they
    // all have one colour: see ConcurrentCanvas. Its threads look glyphs up without making
    // them, so prepareGlyphs() makes those of the texts to come beforehand, on this thread.
    void prepareGlyphs(const std::vector<char32_t> &characters);
    // Detaches the picture; invalid for a picture of fewer than 32 bits a pixel or a solid
    // brush. Its texts find the glyphs made when it was made.
    ConcurrentCanvas concurrent();

private:
    QImage *m_image = nullptr;
    QRgb m_penColor = qRgb(0, 0, 0);
    PenStyle m_penStyle = PenStyle::Solid;
    QRgb m_brushColor = qRgb(255, 255, 255);
    BrushStyle m_brushStyle = BrushStyle::Solid;
    QFont m_font;
    QRgb m_fontColor = qRgb(0, 0, 0);
    QPoint m_penPos;
    GlyphCache &glyphs();

    std::unique_ptr<GlyphCache> m_glyphs;
};

// The canvas's picture as several threads draw on it at once: rectangles and texts as the
// canvas draws them with the clear brush, in its pen and font colours as they were when this
// was made, each pixel set with an atomic store. While threads draw, nothing else may use the
// canvas or its picture; the pen position is left alone.
class ConcurrentCanvas
{
public:
    bool isValid() const { return m_bits != nullptr; }
    void rectangle(int left, int top, int right, int bottom) const;
    // False, with the text drawn only up to it, when a character's glyph has not been made.
    bool textOut(int x, int y, const QString &text) const;

private:
    friend class Canvas;

    uchar *m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
    qsizetype m_pitch = 0;
    bool m_pen = true;
    QRgb m_penColor = 0;
    QRgb m_fontColor = 0;
    const GlyphCache *m_glyphs = nullptr;
};

} // namespace platform
