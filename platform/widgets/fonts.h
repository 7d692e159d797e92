// SPDX-License-Identifier: MIT
#pragma once

// The stand-ins for the Windows fonts that both windows ask for by name.

#include <QString>

namespace platform {

// Registers the substitutes of "MS Sans Serif" and "Courier New". Call once after the
// QApplication exists, before the first window.
void registerFontSubstitutes();

// The family to ask for in place of family: itself where it is installed, else the first of its
// substitutes that is. Qt would come to the same face, but only after a fontconfig search for
// stand-ins of the missing family (bench/README.md, "fonts asked for by their installed name").
QString installedFamily(const QString &family);

} // namespace platform
