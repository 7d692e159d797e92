#pragma once

// What the programs expect of their application object: the title taken from the executable's
// name, the substitutes for the Windows fonts, and the one guard through which every event
// handler runs, so that an exception is shown to the user instead of ending the program.

#include <QObject>
#include <QString>

#include <utility>

class QApplication;

namespace platform {

// Registers the font substitutes and works out the application title. Call once after the
// QApplication exists.
void initialize(const QApplication &app);

// The executable's file name without folder and without everything from its first ".", its
// first character as it is and the rest in lower case.
QString titleFromExecutablePath(const QString &path);
QString applicationTitle();

// The message as the exception display shows it: a "." appended when the last character sorts
// after ".".
QString withFullStop(const QString &message);

// Releases any mouse capture and shows the message with a stop icon.
void showException(const QString &message);

// Runs the handler and shows what it throws; nothing escapes.
void runGuarded(void (*call)(void *), void *context) noexcept;

template<typename Handler> void guard(Handler &&handler) noexcept
{
    runGuarded([](void *h) { (*static_cast<std::remove_reference_t<Handler> *>(h))(); },
        static_cast<void *>(&handler));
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
