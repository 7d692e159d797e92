#pragma once

// What the programs expect of their application object: the title taken from the executable's
// name, the substitutes for the Windows fonts, and the one guard through which every event
// handler runs, so that an exception is shown to the user instead of ending the program.

#include <QObject>
#include <QString>

#include <thread>

namespace platform {

// Reads the system's font configuration on a thread of its own, from construction until wait()
// or destruction. Made before the QApplication, it lets the application's connection to the
// display and the reading of some fifty configuration files overlap; the first text shown then
// finds the configuration read.
class FontConfigurationReader
{
public:
    FontConfigurationReader();
    ~FontConfigurationReader();
    FontConfigurationReader(const FontConfigurationReader &) = delete;
    FontConfigurationReader &operator=(const FontConfigurationReader &) = delete;

    void wait();

private:
    std::thread m_thread;
};

// Registers the font substitutes. Call once after the QApplication exists.
void initialize();

// The family to ask for in place of family: itself where it is installed, else the first of its
// substitutes that is. Qt would come to the same face, but only after a fontconfig search for
// stand-ins of the missing family (some 2 ms for the two Windows fonts at start-up).
QString installedFamily(const QString &family);

// The message as the exception display shows it: a "." appended when the last character sorts
// after ".".
QString withFullStop(const QString &message);

// Releases any mouse capture and shows the message with a stop icon.
void showException(const QString &message);

// Shows the exception being handled, as the guard does; call it from a catch block only.
void showCurrentException() noexcept;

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
