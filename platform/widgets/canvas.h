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

} // namespace platform
