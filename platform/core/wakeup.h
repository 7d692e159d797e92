// SPDX-License-Identifier: MIT
#pragma once

// A kernel descriptor that one thread makes readable to wake another out of poll() or an event
// loop (a QSocketNotifier), without the two sharing anything but the kernel's counter. The
// threads of a click hand over through these rather than through Qt's queued signals: Qt is not
// built with ThreadSanitizer, so an order made inside Qt would be invisible to it, and every
// handover between our threads would read as a race (or hide one).

namespace platform {

class Wakeup
{
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    int descriptor() const { return m_descriptor; }
    // From any thread: readable from now on, until clear().
    void signal();
    void clear();

private:
    int m_descriptor = -1;
};

} // namespace platform
