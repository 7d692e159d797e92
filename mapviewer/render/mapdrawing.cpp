// SPDX-License-Identifier: MIT
#include "mapdrawing.h"

#include "mapviewer/core/geometry.h"
#include "mapviewer/core/mapframe.h"
#include "platform/raster/canvas.h"

#include <QString>

namespace kartimo {

// Prepares a canvas for the map and draws its labelled grid; drawGrid() sets no colours or pen
// itself, so setMapPens() has to run before it for white lines.
QColor plotColor()
{
    return Qt::white;
}

void setMapPens(platform::Canvas &canvas)
{
    canvas.setPenColor(Qt::white);
    canvas.setFontColor(Qt::white);
    canvas.setBrushStyle(platform::Canvas::BrushStyle::Clear);
    canvas.setPenStyle(platform::Canvas::PenStyle::Solid);
}

void drawGrid(platform::Canvas &canvas, QSize picture)
{
    const int width = picture.width();
    const int height = picture.height();
    for (int i = mapframe::west; i <= mapframe::east; ++i) {
        // The degree itself is tested, not its distance from the edge: from 47 the first line is
        // at 50.
        if (i % 5 != 0)
            continue;
        const int x = longitudeToColumn(i, width);
        canvas.moveTo(x, 0);
        canvas.lineTo(x, height);
        canvas.textOut(x, 0, QString::number(i));
    }
    for (int j = mapframe::south; j <= mapframe::north; ++j) {
        if (j % 5 != 0)
            continue;
        // The same conversion places the plotted rows, so marks and lines agree for equal sizes.
        const int y = latitudeToRow(j, height);
        canvas.moveTo(0, y);
        canvas.lineTo(width, y);
        canvas.textOut(0, y, QString::number(j));
    }
}

} // namespace kartimo
