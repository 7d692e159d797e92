// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace platform {

// Tells the desktop which program this is: the name of its desktop entry (under Wayland the
// windows' app_id, which the desktop matches with the entry) and the windows' icon, the
// program's own: the PNGs in its resources under ":/icons/hicolor/SIZE/apps/ENTRY.png", the
// same files as the package installs into the icon theme.
void setDesktopIdentity(const QString &desktopEntry);

} // namespace platform
