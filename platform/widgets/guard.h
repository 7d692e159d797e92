// SPDX-License-Identifier: MIT
#pragma once

// The one guard through which every event handler runs, so that an exception is shown to the
// user instead of ending the program.

#include "exceptiondisplay.h"

#include <QObject>

namespace platform {

// Runs the handler and shows what it throws; nothing escapes.
template<typename Handler> void guard(Handler &&handler) noexcept
{
    try {
        handler();
    } catch (...) {
        showCurrentException();
    }
}

// connect() for event handlers: the slot runs inside the guard.
template<typename Sender, typename Signal, typename Receiver, typename... Args>
QMetaObject::Connection connectHandler(
    Sender *sender, Signal signal, Receiver *receiver, void (Receiver::*handler)(Args...))
{
    return QObject::connect(sender, signal, receiver,
        [receiver, handler](Args... args) { guard([&] { (receiver->*handler)(args...); }); });
}

} // namespace platform
