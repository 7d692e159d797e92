// SPDX-License-Identifier: MIT
#pragma once

// Where a laid-out window opens. It keeps its laid-out position wherever its frame fits the
// screen's available area; where it does not (a small screen, a large scale), it moves up and
// left just enough, and never past the area's top-left corner. The frame is the window
// manager's: before the window is on the screen the laid-out frame stands in for it, and once
// the first frame is shown the window is placed again by its real frame, unless the window
// manager has placed it somewhere else itself.

#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

namespace platform {

// The frame's top-left corner for a frame of that size asking for position in area.
QPoint placedWithin(QPoint position, QSize frame, const QRect &area);

class WindowPlacement : public QObject
{
public:
    // Places window at position, by the laid-out frame now and by its real frame when it is
    // first shown; owned by window, whose size is set.
    WindowPlacement(QWidget *window, QPoint position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect availableArea() const;

    QWidget *m_window = nullptr;
    QPoint m_position;
    // Where the window was asked to go before it was shown.
    QPoint m_asked;
    bool m_shown = false;
};

} // namespace platform
