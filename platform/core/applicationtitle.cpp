// SPDX-License-Identifier: MIT
#include "applicationtitle.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <unistd.h>

namespace platform {

namespace {

// Qt gives no path for a program in a folder whose name is not valid in the file-name
// encoding; the link the system keeps has the bytes, and the file name among them is enough.
QString executablePath()
{
    const QString path = QCoreApplication::applicationFilePath();
    if (!path.isEmpty())
        return path;
    char bytes[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", bytes, sizeof bytes);
    if (length <= 0 || length == sizeof bytes)
        return path;
    return QFile::decodeName(QByteArray(bytes, length));
}

} // namespace

QString titleFromExecutablePath(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle()
{
    static const QString title = titleFromExecutablePath(executablePath());
    return title;
}

} // namespace platform
