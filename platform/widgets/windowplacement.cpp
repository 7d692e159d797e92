// SPDX-License-Identifier: MIT
#include "windowplacement.h"

#include "form.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// The room left for a desktop's panel that the platform does not report.
constexpr int kUnknownPanel = 48;

} // namespace

// The upper bound is applied first, the area's corner last, so the corner wins when the frame is
// too large. In a 1024 by 768 area at (0, 0), an 800 wide frame asking for x = 300 gets 224; a
// 1200 wide one gets -176, then 0.
QPoint placedWithin(QPoint position, QSize frame, const QRect &area)
{
    const int left = std::min(position.x(), area.x() + area.width() - frame.width());
    const int top = std::min(position.y(), area.y() + area.height() - frame.height());
    return { std::max(area.x(), left), std::max(area.y(), top) };
}

QSize fittedClientSize(QSize designed, QSize room, int scrollBarExtent)
{
    bool vertical = designed.height() > room.height();
    bool horizontal = designed.width() > room.width();
    // A bar one way narrows the view the other way, which may then need its bar too.
    if (vertical && !horizontal)
        horizontal = designed.width() + scrollBarExtent > room.width();
    if (horizontal && !vertical)
        vertical = designed.height() + scrollBarExtent > room.height();
    const int width = designed.width() + (vertical ? scrollBarExtent : 0);
    const int height = designed.height() + (horizontal ? scrollBarExtent : 0);
    return { std::max(1, std::min(width, room.width())),
        std::max(1, std::min(height, room.height())) };
}

WindowPlacement::WindowPlacement(QWidget *window, QPoint position)
    : QObject(window)
    , m_window(window)
    , m_position(position)
    , m_designed(window->size())
    , m_asked(position)
{
    if (const QRect area = availableArea(); !area.isEmpty())
        m_asked = placedWithin(position, fit(area, laidOutFrame()), area);
    window->move(m_asked);
    window->installEventFilter(this);
}

QSize WindowPlacement::fit(const QRect &area, QMargins frame)
{
    // At a scale of 1.5, say, the window's pixels and its frame's round to the screen's either
    // way: a pixel more of frame on every side keeps the whole inside the area.
    const qreal ratio = m_window->devicePixelRatioF();
    if (ratio != std::floor(ratio))
        frame += QMargins(1, 1, 1, 1);
    const QSize client = fittedClientSize(m_designed, area.size().shrunkBy(frame),
        m_window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_window));
    if (client != m_window->size())
        m_window->resize(client);
    return client.grownBy(frame);
}

QRect windowArea(const QScreen *screen)
{
    if (!screen)
        return {};
    QRect area = screen->availableGeometry();
    // A Wayland compositor does not tell a program where its panels are, and places the window
    // below a top bar: room is left for one as tall as the common desktops' (GNOME's 32
    // pixels, KDE Plasma's 44).
    if (QGuiApplication::platformName().startsWith(QLatin1StringView("wayland"))
        && area == screen->geometry())
        area.setTop(area.top() + kUnknownPanel);
    return area;
}

QRect WindowPlacement::availableArea() const
{
    const QScreen *screen = QGuiApplication::screenAt(m_position);
    return windowArea(screen ? screen : QGuiApplication::primaryScreen());
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Show && !m_shown) {
        m_shown = true;
        if (QWindow *handle = m_window->windowHandle())
            handle->installEventFilter(this);
    } else if (watched == m_window->windowHandle() && event->type() == QEvent::Expose
        && m_window->windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        const QRect frame = m_window->frameGeometry();
        const QRect inner = m_window->geometry();
        const QRect area = availableArea();
        if (area.isEmpty())
            return QObject::eventFilter(watched, event);
        const QSize outer = fit(area,
            QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                frame.right() - inner.right(), frame.bottom() - inner.bottom()));
        // Where the window manager has put the window elsewhere, it has its reasons.
        if (frame.topLeft() == m_asked) {
            const QPoint placed = placedWithin(m_position, outer, area);
            if (placed != frame.topLeft())
                m_window->move(placed);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
