// SPDX-License-Identifier: MIT
#pragma once

// What the window and the map made from the command line draw alike: the canvas set up as the
// window sets up its own, and the grid.

#include <QColor>
#include <QSize>

namespace platform {
class Canvas;
}

namespace kartimo {

// Every mark and every name of a plot.
QColor plotColor();

// The white pen, white font and clear brush that everything on the map is drawn with.
void setMapPens(platform::Canvas &canvas);

// The grid of every fifth degree over a picture of that size, each line with its number at
// its start.
void drawGrid(platform::Canvas &canvas, QSize picture);

} // namespace kartimo
