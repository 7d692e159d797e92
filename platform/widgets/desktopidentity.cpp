// SPDX-License-Identifier: MIT
#include "desktopidentity.h"

#include <QApplication>
#include <QDirIterator>
#include <QGuiApplication>
#include <QIcon>

namespace platform {

void setDesktopIdentity(const QString &desktopEntry)
{
    QGuiApplication::setDesktopFileName(desktopEntry);
    QIcon own;
    QDirIterator sizes(QStringLiteral(":/icons/hicolor"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (sizes.hasNext()) {
        const QString file
            = sizes.next() + QStringLiteral("/apps/") + desktopEntry + QStringLiteral(".png");
        if (QFile::exists(file))
            own.addFile(file);
    }
    QApplication::setWindowIcon(QIcon::fromTheme(desktopEntry, own));
}

} // namespace platform
