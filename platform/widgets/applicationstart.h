#pragma once

// The start of both programs, in the one order that works: the font configuration is read on a
// thread while the QApplication connects to the display, the application is ready (fonts read,
// substitutes registered) before any window is made, and run() shows the window and enters the
// event loop.
//
//     int main(int argc, char *argv[])
//     {
//         platform::ApplicationStart start(argc, argv);
//         TForm1 Form1;
//         return start.run(Form1);
//     }

#include "application.h"

#include <QApplication>

class QWidget;

namespace platform {

class ApplicationStart
{
public:
    // QApplication takes its own options (-platform, ...) out of argc and argv.
    ApplicationStart(int &argc, char **argv);
    ApplicationStart(const ApplicationStart &) = delete;
    ApplicationStart &operator=(const ApplicationStart &) = delete;

    // Shows the window and runs the event loop; returns the program's exit status.
    int run(QWidget &window);

private:
    // Declared in this order so that the reader is running before the application starts.
    FontConfigurationReader m_fonts;
    QApplication m_application;
};

} // namespace platform
