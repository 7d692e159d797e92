// SPDX-License-Identifier: MIT
#pragma once

// A picture that a canvas draws on. Made from an image, it shares that image's pixels; what is
// then drawn on it in one colour is kept beside them, one bit a pixel, instead of in a copy of
// its own. A map drawn on in white costs a 32nd of its pixels that way (bench/README.md, "marks
// beside the picture"). The first drawing in
// another colour sets the marked pixels into a copy, which is drawn on directly from then on.
// Either way it behaves as a picture of its own: the image it was made from never changes.

#include <QImage>
#include <QRect>

#include <vector>

class QPainter;

namespace platform {

class Bitmap
{
public:
    Bitmap() = default;
    explicit Bitmap(const QImage &image)
        : m_image(image)
    { }

    // Makes the content a copy of the image's (size, format, colour table and pixels), as when
    // the bitmap was made from it.
    Bitmap &operator=(const QImage &image);

    QSize size() const { return m_image.size(); }

    // The pixels as they are now.
    QImage toImage() const;

    // Draws the part of the picture inside area, with the picture's top-left corner at the
    // painter's origin.
    void paint(QPainter &painter, const QRect &area) const;

private:
    friend class Canvas;

    // Pixels from one row to the next, for the pixels and the marks alike.
    qsizetype pitch() const { return m_image.bytesPerLine() / 4; }
    // Whether drawing in this colour goes into the marks.
    bool marksIn(QRgb color) const;
    // The marks, one bit for each pixel drawn in color, for which marksIn() holds.
    std::vector<quint64> &marks(QRgb color);
    // The pixels to draw on directly, the marked ones set in.
    QImage &pixels();
    // Sets the marked pixels of area into target, whose top-left pixel is the area's.
    void setMarks(QImage &target, const QRect &area) const;

    QImage m_image;
    std::vector<quint64> m_marks;
    QRgb m_markColor = 0;
    // Set once the pixels are a copy of the bitmap's own, drawn on directly.
    bool m_own = false;
};

} // namespace platform
