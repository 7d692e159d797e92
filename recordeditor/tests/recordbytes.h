// SPDX-License-Identifier: MIT
#pragma once

// Data files of the record editor's tests, built and read byte by byte.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

namespace fixture {

// One record laid out by hand: length byte and name at 0, population at 24, capital at 28.
QByteArray record(QByteArrayView land, qint32 population, QByteArrayView capital);

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
void appendToFile(const QString &path, const QByteArray &bytes);

// Removes the folder with all it holds, by the bytes of the names: Qt reads every file name as
// UTF-8, so QTemporaryDir leaves behind what a name that is not UTF-8 holds.
bool removeTree(const QByteArray &path);

// A new runtime folder (XDG_RUNTIME_DIR) of mode 700 for a child that runs as OWNER, or empty.
// Without one Qt makes /tmp/runtime-USER and leaves it there.
QByteArray makeRuntimeFolder(uid_t owner);

} // namespace fixture
