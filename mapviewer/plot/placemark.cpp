// SPDX-License-Identifier: MIT
#include "placemark.h"

#include "platform/raster/canvas.h"

#include <QColor>

#include <algorithm>
#include <limits>

namespace kartimo {

// Draws the mark of a single place: drawPlace() sets brush and pen, then drawMark() works out the
// corners with markOffset() and draws through CanvasSurface.
int markOffset(int value, int delta)
{
    // Added in 64 bits, as the sum could overflow an int: INT_MAX + 2 is held at INT_MAX.
    const long long moved = static_cast<long long>(value) + delta;
    return static_cast<int>(std::clamp<long long>(
        moved, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

namespace {

// The canvas as drawMark() draws on it.
struct CanvasSurface
{
    platform::Canvas &canvas;
    const QColor &color;

    void rectangle(int left, int top, int right, int bottom)
    {
        canvas.rectangle(left, top, right, bottom);
    }
    void text(int x, int y, const QString &name)
    {
        // Set only when a name is written; a nameless mark leaves the font colour alone.
        canvas.setFontColor(color);
        canvas.textOut(x, y, name);
    }
};

} // namespace

void drawPlace(platform::Canvas &canvas, const QColor &color, int x, int y, const QString *name)
{
    canvas.setBrushStyle(platform::Canvas::BrushStyle::Clear);
    canvas.setPenColor(color);
    CanvasSurface surface { canvas, color };
    drawMark(surface, x, y, name);
}

} // namespace kartimo
