// Kartimo's own main(), line for line, with the first frame reported: the same program up to the
// moment its window is on the screen.

#include "benchsupport.h"
#include "firstframe.h"
#include "mapviewer/tform1.h"
#include "platform/widgets/application.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    const std::int64_t entered = bench::monotonicNanoseconds();
    platform::FontConfigurationReader fonts;
    QApplication app(argc, argv);
    fonts.wait();
    platform::initialize();
    const std::int64_t ready = bench::monotonicNanoseconds();
    kartimo::TForm1 window;
    const std::int64_t built = bench::monotonicNanoseconds();
    bench::FirstFrame frame(&window, entered, ready, built);
    window.show();
    return app.exec();
}
