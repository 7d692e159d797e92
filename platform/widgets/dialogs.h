// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace platform {

// The error dialog: title "Fehler", stop icon, one "OK" that answers Enter and Escape.
void showErrorDialog(const QString &text);

// The plain message dialog: no icon, the application title as caption.
void showMessageDialog(const QString &text);

// How an exception that leaves a handler is shown: stop icon, the application title as caption.
void showExceptionDialog(const QString &text);

} // namespace platform
