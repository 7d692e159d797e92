// SPDX-License-Identifier: MIT
#include "windowplacement.h"

#include "form.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace platform {

// The upper bound is applied first, the area's corner last, so the corner wins when the frame is
// too large. In a 1024 by 768 area at (0, 0), an 800 wide frame asking for x = 300 gets 224; a
// 1200 wide one gets -176, then 0.
QPoint placedWithin(QPoint position, QSize frame, const QRect &area)
{
    const int left = std::min(position.x(), area.x() + area.width() - frame.width());
    const int top = std::min(position.y(), area.y() + area.height() - frame.height());
    return { std::max(area.x(), left), std::max(area.y(), top) };
}

WindowPlacement::WindowPlacement(QWidget *window, QPoint position)
    : QObject(window)
    , m_window(window)
    , m_position(position)
    , m_asked(position)
{
    if (const QRect area = availableArea(); !area.isEmpty())
        m_asked = placedWithin(position, window->size().grownBy(laidOutFrame()), area);
    window->move(m_asked);
    window->installEventFilter(this);
}

QRect WindowPlacement::availableArea() const
{
    // A laid-out position can lie on no screen at all; the primary screen then decides.
    const QScreen *screen = QGuiApplication::screenAt(m_position);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Show && !m_shown) {
        m_shown = true;
        // Expose events go to the native window, not to the widget, so the filter is installed
        // there too.
        if (QWindow *handle = m_window->windowHandle())
            handle->installEventFilter(this);
    } else if (watched == m_window->windowHandle() && event->type() == QEvent::Expose
        && m_window->windowHandle()->isExposed()) {
        // One correction is enough; with the filter still in place, later exposures would move the
        // window again.
        watched->removeEventFilter(this);
        const QRect frame = m_window->frameGeometry();
        const QRect area = availableArea();
        // Where the window manager has put the window elsewhere, it has its reasons.
        if (!area.isEmpty() && frame.topLeft() == m_asked) {
            // Starts from m_position, not m_asked, so a real frame smaller than the laid-out one
            // lets the window move back towards its intended place.
            const QPoint placed = placedWithin(m_position, frame.size(), area);
            if (placed != frame.topLeft())
                m_window->move(placed);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
