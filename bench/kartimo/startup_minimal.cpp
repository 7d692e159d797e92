// SPDX-License-Identifier: MIT
// The yardsticks for the start-up benchmark, started and timed exactly as the Kartimo probe is:
// a Qt Widgets program that shows one empty window and, built with STARTUP_WITH_LABEL, the same
// window with one label in it, to show what drawing any text at all costs at start-up (the
// font configuration is read then).

#include "benchsupport.h"
#include "firstframe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    const std::int64_t entered = bench::monotonicNanoseconds();
    QApplication app(argc, argv);
    const std::int64_t ready = bench::monotonicNanoseconds();
    QWidget window;
    window.resize(816, 716); // Kartimo's client size
#ifdef STARTUP_WITH_LABEL
    auto *label = new QLabel(QStringLiteral("Stadtnamen zeigen"), &window);
    label->move(8, 8);
#endif
    const std::int64_t built = bench::monotonicNanoseconds();
    bench::FirstFrame frame(&window, entered, ready, built);
    window.show();
    return app.exec();
}
