// SPDX-License-Identifier: MIT
#include "mappixels.h"

#include "mappixelsize.h"

// The pixels come straight from the file the build made, into read-only data of the program
// (.incbin: GNU as and clang's assembler). Decoding the bitmap at start instead took 3.7 million
// more instructions to the first frame (4.5 %, callgrind) and 2.8 ms more of the median offscreen
// (kartimo_startup_bench --runs 41, 45.5 against 42.7 ms).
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
