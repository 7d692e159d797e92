// SPDX-License-Identifier: MIT
#pragma once

// How an exception that ends an event handler is shown to the user.

#include <QString>

namespace platform {

// The message as the exception display shows it: a "." appended when the last character sorts
// after ".".
QString withFullStop(const QString &message);

// Releases any mouse capture and shows the message with a stop icon.
void showException(const QString &message);

// Shows the exception being handled, as the guard does; call it from a catch block only.
void showCurrentException() noexcept;

} // namespace platform
