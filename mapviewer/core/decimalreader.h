// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kartimo {

// Reads a decimal number as the regional "text to number" conversion does, with the given
// separator: optional spaces, an optional sign, digits with at most one separator, an optional
// exponent, optional spaces; nothing else. The value is the correctly rounded double. A text
// that is not such a number throws "'%s' ist kein gültiger Gleitkommawert"; a value beyond the
// range of a double throws the overflow error.
double textToDouble(QStringView text, QChar decimalSeparator);

// A coordinate as the server sends it, with "." as its decimal point: the first "." becomes ","
// and the text is read with "," as the separator, whatever the host's locale says. A failure
// quotes the text after that replacement, its first 200 characters and "…" when it is longer.
double coordinateToDouble(const QString &text);

// The same reading of a coordinate straight from the bytes the server sent, for a short text of
// ASCII characters only, which are the same characters in every encoding the server may use:
// true with the value, or false, for any other text and for any that does not convert, which
// coordinateToDouble() then reads, with its error. Allocates nothing, for the rows by the
// million.
bool asciiCoordinateToDouble(QByteArrayView bytes, double &value) noexcept;

} // namespace kartimo
