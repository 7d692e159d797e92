// SPDX-License-Identifier: MIT
#include "installedicon.h"

#include <QImage>
#include <QPixmap>

// Compares the icon, rendered at three sizes, pixel by pixel with the installed PNG files, both
// brought to one pixel format first; a file that is missing or unreadable counts as a difference.
bool showsInstalledIcon(const QIcon &icon, const QString &desktopEntry)
{
    for (const int size : { 16, 48, 256 }) {
        const QString file = QStringLiteral(PACKAGED_ICONS "/hicolor/%1x%1/apps/%2.png")
                                 .arg(size)
                                 .arg(desktopEntry);
        const QImage installed(file);
        if (installed.isNull()
            || icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)
                != installed.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            return false;
    }
    return true;
}
