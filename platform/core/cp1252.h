// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

// Texts are stored and transferred as Windows-1252 bytes and shown as Unicode.
QString fromCp1252(QByteArrayView bytes);

// A character that Windows-1252 cannot hold becomes one "?".
QByteArray toCp1252(QStringView text);

} // namespace platform
