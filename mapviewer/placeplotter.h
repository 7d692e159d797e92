#pragma once

// Plotting a whole result at once: the same picture as calling ZeichneOrt for each row in
// turn, made on several threads. Every mark and every name is white, so the finished picture
// does not depend on the order in which the places are drawn: the rows are split into stretches
// that threads first convert, to find the first row that fails, and then draw, the rows before
// that one, into layers of their own, which are then set into the picture. A row whose coordinates
// do not convert or cannot be placed ends the plot as the row loop ends it: the rows before it are
// drawn, none after, and its error is thrown.

#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {
class Canvas;
}

namespace kartimo {

class TMysqlResult;

// A mark's corner a few pixels from the place: a place far outside the picture must not
// overflow.
int markOffset(int value, int delta);

// The square of a place at column x, row y, and with names its name, drawn with the white pen
// and font and the clear brush, the canvas left set so.
void drawPlace(platform::Canvas &canvas, int x, int y, const QString *name);

// Plots the rows of the result on the canvas, placing them by the size of the picture control
// (control), with their names when names is set. Returns the number of rows drawn; throws the
// error of the first row that could not be drawn after drawing the rows before it. rowsRead
// is called once the rows have been read for the last time, before the picture is drawn on,
// so that the result's memory can be given back before the marks are set into the picture.
std::uint64_t plotPlaces(const TMysqlResult &result, platform::Canvas &canvas, QSize control,
    bool names, const std::function<void()> &rowsRead = {});

} // namespace kartimo
