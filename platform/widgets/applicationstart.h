// SPDX-License-Identifier: MIT
#pragma once

// The start of both programs: the application, then what it must hold before any window is
// made (the font substitutes), then the window, shown once it is built.
//
//     int main(int argc, char *argv[])
//     {
//         platform::ApplicationStart start(argc, argv);
//         TForm1 Form1;
//         return start.run(Form1);
//     }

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
    QApplication m_application;
};

} // namespace platform
