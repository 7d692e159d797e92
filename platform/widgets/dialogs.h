// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace platform {

// What the boxes put into a word too wide for them, after each of its characters, so that it
// wraps: a zero-width space, no part of the text.
inline constexpr QChar kBreakHint = u'\u200B';

// The error dialog: title "Fehler", stop icon, one "OK" that answers Enter and Escape.
void showErrorDialog(const QString &text);

// The plain message dialog: no icon, the application title as caption.
void showMessageDialog(const QString &text);

// How an exception that leaves a handler is shown: stop icon, the application title as caption.
void showExceptionDialog(const QString &text);

} // namespace platform
