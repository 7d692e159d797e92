// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QString>

// Whether the icon shows, at 16, 48 and 256 pixels, the PNGs that the package installs for the
// desktop entry (packaging/icons/hicolor/SIZE/apps/ENTRY.png).
bool showsInstalledIcon(const QIcon &icon, const QString &desktopEntry);
