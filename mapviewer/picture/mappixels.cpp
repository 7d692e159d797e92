// SPDX-License-Identifier: MIT
#include "mappixels.h"

#include "mappixelsize.h"

// The pixels come straight from the file the build made, into read-only data of the program
// (.incbin: GNU as and clang's assembler), so that the start decodes no bitmap (bench/README.md,
// "map pixels decoded at build time").
asm(".section .rodata\n"
    ".balign 64\n"
    "kartimoMapPixels:\n"
    ".incbin \"" KARTIMO_MAP_PIXELS "\"\n"
    ".previous\n");
extern "C" const uchar kartimoMapPixels[];

namespace kartimo {

QImage storedMapPicture()
{
    // Over the program's own data, never written: what is drawn in white is kept beside these
    // pixels, and anything else would be drawn on a copy.
    return QImage(kartimoMapPixels, mappixels::width, mappixels::height, mappixels::width * 4,
        QImage::Format_RGB32);
}

} // namespace kartimo
