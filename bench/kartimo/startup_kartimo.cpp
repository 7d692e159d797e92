// SPDX-License-Identifier: MIT
// Kartimo's own main() with the first frame reported: the same start, the same program up to the
// moment its window is on the screen.

#include "benchsupport.h"
#include "firstframe.h"
#include "mapviewer/tform1.h"
#include "platform/widgets/applicationstart.h"

int main(int argc, char *argv[])
{
    const std::int64_t entered = bench::monotonicNanoseconds();
    platform::ApplicationStart start(argc, argv);
    const std::int64_t ready = bench::monotonicNanoseconds();
    kartimo::TForm1 window;
    const std::int64_t built = bench::monotonicNanoseconds();
    bench::FirstFrame frame(&window, entered, ready, built);
    return start.run(window);
}
