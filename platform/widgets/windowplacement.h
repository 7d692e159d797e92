// SPDX-License-Identifier: MIT
#pragma once

// Where a laid-out window opens, and how large. It keeps its laid-out size and position wherever
// its frame fits the screen's available area (the desktop's panels left out); where it does not
// (a small screen, a large scale or font), it opens as large as the area allows, its content
// scrolling inside it, and moves up and left just enough, never past the area's top-left
// corner. The frame is the window manager's: before the window is on the screen the laid-out
// frame stands in for it, and once the first frame is shown the window is sized again by its
// real frame, and placed again unless the window manager has placed it somewhere else itself.

#include <QObject>
#include <QPoint>
#include <QRect>

class QScreen;
class QWidget;

namespace platform {

// The frame's top-left corner for a frame of that size asking for position in area.
QPoint placedWithin(QPoint position, QSize frame, const QRect &area);

// The area of the screen a window may take: its available area, the desktop's panels left
// out; under Wayland, which does not report them, less room for a top bar.
QRect windowArea(const QScreen *screen);

// The client size for content of the designed size in the room the area leaves inside the
// frame: the designed size where it fits; else as much as fits, and where scrolling one way
// takes a scroll bar's breadth from the other way, that breadth added back as far as there is
// room.
QSize fittedClientSize(QSize designed, QSize room, int scrollBarExtent);

class WindowPlacement : public QObject
{
public:
    // Sizes and places window at position, by the laid-out frame now and by its real frame when
    // it is first shown; owned by window, whose size is set to its designed client size.
    WindowPlacement(QWidget *window, QPoint position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect availableArea() const;
    // Resizes the window to fit the area inside a frame of those margins; the new outer size.
    QSize fit(const QRect &area, QMargins frame);

    QWidget *m_window = nullptr;
    QPoint m_position;
    QSize m_designed;
    // Where the window was asked to go before it was shown.
    QPoint m_asked;
    bool m_shown = false;
};

} // namespace platform
