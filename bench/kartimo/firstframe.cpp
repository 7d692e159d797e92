// SPDX-License-Identifier: MIT
#include "firstframe.h"

#include "benchsupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cinttypes>
#include <cstdio>

namespace bench {

FirstFrame::FirstFrame(
    QWidget *window, std::int64_t entered, std::int64_t ready, std::int64_t built)
    : m_window(window)
    , m_entered(entered)
    , m_ready(ready)
    , m_built(built)
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool FirstFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The paint events of one frame are sent one after the other, the window's first and then
    // each child's, and the frame is flushed to the screen after the last. A zero timer runs
    // once all that is done.
    if (m_firstPaint == 0 && event->type() == QEvent::Paint && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == m_window) {
        m_firstPaint = monotonicNanoseconds();
        QTimer::singleShot(0, this, &FirstFrame::report);
    }
    return false;
}

void FirstFrame::report()
{
    const std::int64_t shown = monotonicNanoseconds();
    std::printf("entered=%" PRId64 " ready=%" PRId64 " built=%" PRId64 " painting=%" PRId64
                " shown=%" PRId64 "\n",
        m_entered, m_ready, m_built, m_firstPaint, shown);
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

} // namespace bench
