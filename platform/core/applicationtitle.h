// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace platform {

// The executable's file name without folder and without everything from its first ".", its
// first character as it is and the rest in lower case.
QString titleFromExecutablePath(const QString &path);

// The title of the running program, from its executable's path.
QString applicationTitle();

} // namespace platform
