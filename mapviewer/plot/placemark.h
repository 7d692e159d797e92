// SPDX-License-Identifier: MIT
#pragma once

// What a place looks like on the map, said once for every way a place is drawn: the single
// place on the window's canvas, and the places of a plot in its workers' layers.

#include <QString>

namespace platform {
class Canvas;
}
class QColor;

namespace kartimo {

// A mark's corner a few pixels from the place: a place far outside the picture must not
// overflow.
int markOffset(int value, int delta);

// The mark of the place at column x, row y on surface, which draws as a canvas does with a
// one-pixel pen and the clear brush (rectangle() with exclusive right and bottom edges,
// text() with the top-left corner of the first character cell at the point): the hollow
// square of 4 x 4 pixels from (x - 2, y - 2), and with a name the name with its cell's
// corner at (x + 3, y).
template<typename Surface> void drawMark(Surface &surface, int x, int y, const QString *name)
{
    surface.rectangle(markOffset(x, -2), markOffset(y, -2), markOffset(x, 2), markOffset(y, 2));
    if (name)
        surface.text(markOffset(x, 3), y, *name);
}

// The mark of one place on the canvas, in the colour with the clear brush, the canvas left set
// so; without a name when name is null.
void drawPlace(platform::Canvas &canvas, const QColor &color, int x, int y, const QString *name);

} // namespace kartimo
