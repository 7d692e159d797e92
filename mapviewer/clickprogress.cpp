// SPDX-License-Identifier: MIT
#include "clickprogress.h"

#include "mappicture.h"
#include "mapviewer/plot/placeplotter.h"
#include "platform/raster/canvas.h"

#include <QLocale>
#include <QWidget>

namespace kartimo {

// While a click runs, a timer puts the count of arrived places and the seconds into the window
// title and shows the places drawn so far over a copy of the picture; the destructor undoes both.
// Ticks come only while this thread's event loop runs. Picture and plotter are held by reference
// and must outlive this object.
ClickProgress::ClickProgress(
    QWidget *window, MapPicture *control, const platform::Bitmap &picture, PlacePlotter &plotter)
    : m_window(window)
    , m_control(control)
    , m_picture(picture)
    , m_plotter(plotter)
    , m_windowTitle(window->windowTitle())
{
    m_clock.start();
    m_timer.setInterval(kInterval);
    connect(&m_timer, &QTimer::timeout, this, &ClickProgress::tick);
    m_timer.start();
}

ClickProgress::~ClickProgress()
{
    // The members still exist here, so the control lets go of m_preview before it is destroyed.
    if (m_control->shownPicture() != &m_picture)
        m_control->setPicture(&m_picture);
    if (m_window->windowTitle() != m_windowTitle)
        m_window->setWindowTitle(m_windowTitle);
}

QString ClickProgress::title(const QString &windowTitle, std::uint64_t places, qint64 seconds)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // One arg() call fills all four markers together, so a "%1" in the window's own title stays
    // untouched.
    return QStringLiteral("%1 %2, %3 s – Esc bricht ab – %4")
        .arg(german.toString(static_cast<qulonglong>(places)),
            places == 1 ? QStringLiteral("Ort") : QStringLiteral("Orte"), german.toString(seconds),
            windowTitle);
}

void ClickProgress::tick()
{
    m_window->setWindowTitle(
        title(m_windowTitle, m_plotter.rowsArrived(), m_clock.elapsed() / 1000));
    // The picture as it is, and over it the places drawn so far, but only when there are more.
    platform::Bitmap preview = m_picture;
    platform::Canvas canvas(&preview);
    const std::uint64_t drawn = m_plotter.paintSoFar(canvas);
    // m_shown starts at 0, so until a first place is drawn only the title changes.
    if (drawn == m_shown)
        return;
    m_shown = drawn;
    m_preview = std::move(preview);
    m_control->setPicture(&m_preview);
}

} // namespace kartimo
