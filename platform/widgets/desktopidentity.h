// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace platform {

// Tells the desktop which program this is: the name of its desktop entry (under Wayland the
// windows' app_id, which the desktop matches with the entry) and the windows' icon, the one of
// that name in the icon theme, or the program's own where the theme has none. The program's own
// icon is the PNGs in its resources under ":/icons/hicolor/SIZE/apps/ENTRY.png", as the
// package installs them.
void setDesktopIdentity(const QString &desktopEntry);

} // namespace platform
