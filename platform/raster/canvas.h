// SPDX-License-Identifier: MIT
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

#include <initializer_list>
#include <memory>
#include <vector>

namespace platform {

class Bitmap;
class CanvasLayer;
class GlyphCache;

class Canvas
{
public:
    enum class PenStyle { Solid, Clear };
    enum class BrushStyle { Solid, Clear };

    explicit Canvas(Bitmap *bitmap);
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

    // The font that textOut() writes with.
    const QFont &font() const { return m_font; }

    // Drawing from several threads at once, for marks that all have one colour, so that the
    // finished picture does not depend on the order they were drawn in. Each thread draws into
    // a layer of its own; paint() then sets the pixels of the layers in that colour, as if each
    // drawing had been made here in it with the clear brush.
    CanvasLayer layer() const;
    // Pixels from one row to the next in the layers, for which glyphs are best made.
    qsizetype layerPitch() const;
    void paint(const std::vector<CanvasLayer> &layers, const QColor &color);

private:
    // Draws with draw(pixels) on the bitmap's marks when every colour of the drawing is the
    // marks' one, else on its pixels.
    template<typename Draw> void draw(std::initializer_list<QRgb> colors, Draw &&draw);

    Bitmap *m_bitmap = nullptr;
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

// A picture-sized record of the pixels that rectangles and texts set, one bit a pixel. Layers
// of one canvas may be drawn into on several threads at once, each by one thread, while the
// canvas itself is left alone.
class CanvasLayer
{
public:
    // As Canvas::rectangle with the solid pen and the clear brush.
    void rectangle(int left, int top, int right, int bottom);
    // As Canvas::textOut with the clear brush and the font of the glyphs, which are only looked
    // up: false, with the text drawn only up to it, when a character's glyph has not been made.
    // end, when given, is set to where the canvas would leave its pen.
    bool textOut(int x, int y, const QString &text, const GlyphCache &glyphs, int *end = nullptr);
    // Adds the pixels of another layer of the same canvas.
    void add(const CanvasLayer &other);

private:
    friend class Canvas;
    CanvasLayer(QSize size, qsizetype pitch);

    std::vector<quint64> m_bits;
    int m_width = 0;
    int m_height = 0;
    qsizetype m_pitch = 0;
};

} // namespace platform
