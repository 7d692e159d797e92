// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

namespace kartimo {

// The map picture as the window draws on it, 32 bits a pixel, decoded from the stored bitmap
// when the program was built.
QImage storedMapPicture();

} // namespace kartimo
