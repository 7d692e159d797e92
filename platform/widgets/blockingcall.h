// SPDX-License-Identifier: MIT
#pragma once

// A handler that has to wait for something slow (a connect, a statement, a fetch) keeps its
// window alive with this: the slow call runs on a thread of its own while the window's thread
// goes on painting and answering the desktop, as under a modal progress window. For the whole
// handler the busy pointer shows and input to the window is dropped, so that nothing the user
// clicks or types meanwhile is acted on, then or later; only Escape and closing the window
// count: both cancel the call. What comes while the handler goes on after the call stays queued
// until the handler drops it with dropQueuedInput(), as its last step.

#include "busycursor.h"

#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class QEventLoop;
class QWidget;

namespace platform {

class Wakeup;

class BlockingCall : public QObject
{
public:
    // From now on the busy pointer shows and input to the window is dropped.
    explicit BlockingCall(QWidget *window);
    // Lets input through again. A close of the window asked for meanwhile is carried out after
    // the handler.
    ~BlockingCall() override;
    BlockingCall(const BlockingCall &) = delete;
    BlockingCall &operator=(const BlockingCall &) = delete;

    // Runs work on a thread of its own and returns when it has ended, the window alive
    // meanwhile. Escape or closing the window calls cancel once, on a thread of its own, and
    // work is expected to end soon after; cancel must not wait for work. What work or cancel
    // throws is thrown here. Returns false when the window is to close: the handler should then
    // show nothing more.
    bool run(std::function<void()> work, std::function<void()> cancel);

    // Drops the clicks and keys that came while the handler went on after run() (drawing what
    // the call brought), so that none of them is acted on later: the handler's last step, as it
    // runs the window's events once. A handler that ends in a dialog needs none: what is queued
    // goes by while the dialog shows, and the window takes no input then.
    void dropQueuedInput();

    // The names of the threads of work and of cancel (at most 15 characters, as Linux keeps).
    static constexpr const char *kWorkerName = "blockingcall";
    static constexpr const char *kCancellerName = "blockingcancel";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void requestCancel();
    void start(std::thread &thread, const char *name, std::function<void()> call,
        std::exception_ptr &error);

    QWidget *m_window = nullptr;
    BusyCursor m_busy;
    QEventLoop *m_loop = nullptr;
    Wakeup *m_ended = nullptr;
    std::function<void()> m_cancel;
    std::thread m_worker;
    std::thread m_canceller;
    std::exception_ptr m_workError;
    std::exception_ptr m_cancelError;
    // Threads of run() still going; only they count it down.
    std::atomic<int> m_running = 0;
    bool m_cancelRequested = false;
    bool m_closeRequested = false;
};

} // namespace platform
