// SPDX-License-Identifier: MIT
#pragma once

// What the client's files share about a run: the state that stream() and a cancel() from another
// thread share, the time limits, and the deadline that gives a run up.

#include "mapviewer/client/rowstream.h"
#include "mapviewer/client/tmysqlclient.h"
#include "platform/core/wakeup.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace kartimo {

// What a cancel has done by the end of a run.
struct CancelEnd
{
    bool cancelled = false;
    // The run was given up: its waits failed from then on.
    bool gaveUp = false;
    // Why KILL QUERY did not reach the statement; empty when it did.
    QString failure;
    // Not 0 when it was the read limit of so many seconds that cancelled the run.
    unsigned int readLimitSeconds = 0;
};

// What the user sees of a cancel: the outcome's status and error as the cancel leaves them.
// errorNumber is the library's for the run's failure: a statement ended by our KILL QUERY fails
// with ER_QUERY_INTERRUPTED.
void tellCancel(const CancelEnd &cancel, QueryOutcome &outcome, unsigned int errorNumber);

// What stream() and a cancel() from another thread share. The connection stays stream()'s alone:
// the other side learns only its thread id at the server and the run's mark, and can wake
// stream()'s waits or shut its socket down.
class RunControl
{
public:
    RunControl();
    ~RunControl() { releaseSocket(); }

    // A comment that leads the run's statement: "/* kartimo-click " and 32 random hexadecimal
    // digits, " */ ". Only this process knows it, so a session whose statement begins with it
    // on whatever server is this run's session; the cancel looks for it before it kills.
    const QByteArray &mark() const { return m_mark; }
    // The name of a lock that the run's session takes at its server before the statement
    // ("kartimo-click-" and the same digits): inside a stored routine the server shows the
    // routine's current statement instead of the marked one, and the lock names the session
    // there too.
    QByteArray lockName() const;

    int wakeDescriptor() const { return m_wake.descriptor(); }

    // stream(), connected; false when a cancel came first, which then has given up the run.
    bool connected(unsigned long threadId)
    {
        const std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return false;
        m_threadId = threadId;
        return true;
    }

    // The connection's socket, as soon as it is known. A copy of the descriptor is kept, so
    // that shutting it down from another thread never meets a number the library has closed
    // and the process has given to something else meanwhile.
    void useSocket(int socket)
    {
        const std::lock_guard lock(m_mutex);
        if (m_socket >= 0 || socket < 0)
            return;
        m_socket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        // Known only now: a cancel while connecting, or the deadline, has come before.
        if (m_cancelled || m_gaveUp || m_expired)
            shutDownSocket();
    }

    // stream(), once the library has closed the connection.
    void releaseSocket()
    {
        const std::lock_guard lock(m_mutex);
        if (m_socket < 0)
            return;
        // Linux releases the descriptor whatever close() returns; there is nothing to redo.
        [[maybe_unused]] const int closed = ::close(m_socket);
        m_socket = -1;
    }

    // cancel(): 0 when there is nothing to do; also 0 while connecting, having given up.
    unsigned long beginCancel()
    {
        const std::lock_guard lock(m_mutex);
        if (m_cancelled || m_finished)
            return 0;
        m_cancelled = true;
        if (m_onCancel)
            m_onCancel();
        if (m_threadId == 0) {
            m_wake.signal();
            shutDownSocket();
        }
        return m_threadId;
    }

    bool waitUntilFinished(std::chrono::steady_clock::time_point until)
    {
        std::unique_lock lock(m_mutex);
        return m_finishedChanged.wait_until(lock, until, [this] { return m_finished; });
    }

    // Gives the run up: from now on each of its waits fails at once, and a read that waits in
    // the kernel (under TLS the library waits there, not in its wait function) ends as well.
    void giveUp(const QString &failure)
    {
        const std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_gaveUp = true;
        m_cancelFailure = failure;
        m_wake.signal();
        shutDownSocket();
    }

    // The time for the work under way is over: it is given up as by giveUp().
    void expire()
    {
        const std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_expired = true;
        m_wake.signal();
        shutDownSocket();
    }

    // A connect given up at one host, before the next is tried: false when a cancel has come.
    bool nextAttempt()
    {
        const std::lock_guard lock(m_mutex);
        if (m_socket >= 0) {
            [[maybe_unused]] const int closed = ::close(m_socket);
            m_socket = -1;
        }
        if (m_cancelled || m_gaveUp)
            return false;
        // The deadline of the host before has woken the waits.
        m_expired = false;
        m_wake.clear();
        return true;
    }

    // Each read of the run's connection, from the thread that reads.
    void noteRead()
    {
        m_lastRead.store(
            std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
    std::chrono::steady_clock::time_point lastRead() const
    {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(m_lastRead.load(std::memory_order_relaxed)));
    }
    // The server has sent nothing for the limit: the cancel that follows is the limit's.
    void readLimitReached(unsigned int seconds)
    {
        const std::lock_guard lock(m_mutex);
        m_readLimitSeconds = seconds;
    }

    bool expired()
    {
        const std::lock_guard lock(m_mutex);
        return m_expired;
    }

    // stream(), at its end: from now on a cancel has nothing to do. What a cancel has done by then,
    // the first time; nothing after.
    CancelEnd finish()
    {
        const std::lock_guard lock(m_mutex);
        if (m_finished)
            return {};
        m_finished = true;
        m_finishedChanged.notify_all();
        return { m_cancelled, m_gaveUp, m_cancelFailure, m_cancelled ? m_readLimitSeconds : 0 };
    }

private:
    void shutDownSocket()
    {
        if (m_socket < 0)
            return;
        // ENOTCONN: the peer has gone already, which is all that is wanted.
        [[maybe_unused]] const int shut = ::shutdown(m_socket, SHUT_RDWR);
    }

    // Once signalled, every wait of the run fails at once.
    platform::Wakeup m_wake;
    std::mutex m_mutex;
    std::condition_variable m_finishedChanged;
    const QByteArray m_mark;
    unsigned long m_threadId = 0;
    int m_socket = -1;
    bool m_cancelled = false;
    bool m_gaveUp = false;
    bool m_expired = false;
    bool m_finished = false;
    QString m_cancelFailure;
    unsigned int m_readLimitSeconds = 0;
    std::atomic<std::chrono::steady_clock::rep> m_lastRead { 0 };

public:
    // stream(), before it starts: told, under the same lock, when a cancel takes effect.
    void onCancel(std::function<void()> told)
    {
        const std::lock_guard lock(m_mutex);
        m_onCancel = std::move(told);
    }

private:
    std::function<void()> m_onCancel;
};

// Our own choice, so that an unreachable host does not freeze the window for minutes; it holds
// for the whole connect, TLS and login included, not for each packet.
inline constexpr std::chrono::seconds kConnectLimit(10);
inline constexpr unsigned int kConnectTimeoutSeconds = kConnectLimit.count();
// From Escape until the run is given up, whatever the second connection has managed by then:
// the window is to be free within a second.
inline constexpr std::chrono::milliseconds kCancelLimit(800);
// How long a KILL QUERY is given to end the statement before it is asked again.
inline constexpr std::chrono::milliseconds kKillAnswerWait(300);

// The stream() going on in this thread, whose waits a cancel may wake.
inline thread_local RunControl *t_running = nullptr;
// The rows of the set arriving in this thread, while it reads them.
inline thread_local RowGatherer *t_gathering = nullptr;

// Gives the work of a run up at a point in time, unless it has ended before: a thread of its
// own, as the library may wait inside the kernel (TLS reads block there) where only shutting
// the socket down reaches it.
class Deadline
{
public:
    static constexpr const char *kThreadName = "deadline";

    Deadline(RunControl &control, std::chrono::steady_clock::time_point at)
        : m_thread([this, &control, at] {
            [[maybe_unused]] const int named = ::pthread_setname_np(::pthread_self(), kThreadName);
            std::unique_lock lock(m_mutex);
            if (!m_ended.wait_until(lock, at, [this] { return m_over; }))
                control.expire();
        })
    {}
    ~Deadline()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_over = false;
    std::thread m_thread;
};

// Cancels a statement whose server has sent nothing for the limit, as Escape would: a thread of
// its own that looks at the time of the connection's last read a few times a second.
class ReadLimit
{
public:
    static constexpr const char *kThreadName = "readlimit";

    ReadLimit(TMysqlClient &client, RunControl &control, unsigned int seconds)
        : m_thread([this, &client, &control, seconds] {
            [[maybe_unused]] const int named = ::pthread_setname_np(::pthread_self(), kThreadName);
            const std::chrono::seconds limit(seconds);
            const auto step = std::min<std::chrono::milliseconds>(limit / 4, kReadLimitStep);
            std::unique_lock lock(m_mutex);
            while (!m_ended.wait_for(lock, step, [this] { return m_over; })) {
                if (std::chrono::steady_clock::now() - control.lastRead() < limit)
                    continue;
                lock.unlock();
                control.readLimitReached(seconds);
                client.cancel();
                return;
            }
        })
    {}
    ~ReadLimit()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    ReadLimit(const ReadLimit &) = delete;
    ReadLimit &operator=(const ReadLimit &) = delete;

private:
    // How often at most the time of the last read is looked at.
    static constexpr std::chrono::milliseconds kReadLimitStep { 250 };
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_over = false;
    std::thread m_thread;
};

inline QString limitText(std::chrono::milliseconds limit)
{
    return QLocale(QLocale::German).toString(static_cast<double>(limit.count()) / 1000.0, 'g', 3)
        + QStringLiteral(" s");
}

class RunningHere
{
public:
    explicit RunningHere(RunControl *control)
        : m_control(control)
    {
        t_running = control;
    }
    ~RunningHere()
    {
        t_running = nullptr;
        // Where the run has ended without an outcome, by an exception.
        m_control->finish();
    }
    RunningHere(const RunningHere &) = delete;
    RunningHere &operator=(const RunningHere &) = delete;

private:
    RunControl *m_control;
};

} // namespace kartimo
