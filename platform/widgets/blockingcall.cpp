// SPDX-License-Identifier: MIT
#include "blockingcall.h"

#include "platform/core/wakeup.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <pthread.h>

namespace platform {

namespace {

// While a BlockingCall lives, its application-wide event filter swallows input to one window and
// turns Escape or a close into requestCancel(). run() starts work on a thread and waits in a
// nested event loop, where that filter can start the cancel thread beside it. Each thread counts
// itself out of m_running and then signals a Wakeup, whose notifier quits the loop at zero.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

BlockingCall::BlockingCall(QWidget *window)
    : m_window(window)
{
    QCoreApplication::instance()->installEventFilter(this);
}

BlockingCall::~BlockingCall()
{
    QCoreApplication::instance()->removeEventFilter(this);
    // The zero timer fires from the event loop after this destructor has removed the filter, so
    // this close is not ignored as the first was.
    if (m_closeRequested)
        QTimer::singleShot(0, m_window, &QWidget::close);
}

bool BlockingCall::run(std::function<void()> work, std::function<void()> cancel)
{
    // The threads wake the window's thread through the kernel, so that nothing of theirs
    // passes through Qt's queues.
    Wakeup ended;
    m_ended = &ended;
    QEventLoop loop;
    QSocketNotifier endedNotifier(ended.descriptor(), QSocketNotifier::Read);
    connect(&endedNotifier, &QSocketNotifier::activated, &loop, [&loop, &ended, this] {
        ended.clear();
        if (m_running == 0)
            loop.quit();
    });
    m_loop = &loop;
    m_cancel = std::move(cancel);
    m_cancelRequested = false;
    start(m_worker, kWorkerName, std::move(work), m_workError);
    // A close noted before this run() found no loop to cancel, so the new work is cancelled at
    // once.
    if (m_closeRequested)
        requestCancel();
    if (m_running > 0)
        loop.exec();
    if (m_running > 0) {
        // The loop was ended from outside, the application quitting: wait without it.
        requestCancel();
    }
    // Joining comes before the locals go: a thread that has already counted itself out may still
    // be about to signal ended.
    m_worker.join();
    if (m_canceller.joinable())
        m_canceller.join();
    m_loop = nullptr;
    m_ended = nullptr;
    m_cancel = nullptr;
    if (m_workError)
        std::rethrow_exception(std::exchange(m_workError, nullptr));
    if (m_cancelError)
        std::rethrow_exception(std::exchange(m_cancelError, nullptr));
    return !m_closeRequested;
}

void BlockingCall::dropQueuedInput()
{
    // Input still goes to the filter, which drops it.
    QCoreApplication::processEvents();
}

void BlockingCall::start(
    std::thread &thread, const char *name, std::function<void()> call, std::exception_ptr &error)
{
    // Counted before the thread exists, since a quick call could otherwise take the count from 0
    // to -1.
    ++m_running;
    try {
        thread = std::thread([this, name, call = std::move(call), &error] {
            // A name that tests and debuggers can tell the call's threads by.
            [[maybe_unused]] const int named = ::pthread_setname_np(::pthread_self(), name);
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
            // The count drops before the signal; the other way round, the window's thread could
            // clear the signal, still read 1 and never quit the loop.
            --m_running;
            m_ended->signal();
        });
    } catch (...) {
        --m_running;
        throw;
    }
}

void BlockingCall::requestCancel()
{
    // Outside run() there is nothing to cancel: Escape is merely dropped, while a close stays
    // noted in m_closeRequested.
    if (!m_loop || m_cancelRequested)
        return;
    m_cancelRequested = true;
    start(m_canceller, kCancellerName, m_cancel, m_cancelError);
}

bool BlockingCall::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // Child widgets share the window and are filtered too; a dialog is its own window and keeps
    // its input.
    if (!widget || widget->window() != m_window)
        return false;
    if (event->type() == QEvent::Close && widget == m_window) {
        // The window closes once the handler is over.
        event->ignore();
        m_closeRequested = true;
        requestCancel();
        return true;
    }
    if (!isInput(event->type()))
        return false;
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        requestCancel();
    return true;
}

} // namespace platform
