// SPDX-License-Identifier: MIT
#include "applicationstart.h"

#include "fonts.h"

#include <QWidget>

namespace platform {

// The font configuration used to be read on a thread of its own while the application connected
// to the display. Measured against this plain order (kartimo_startup_bench --runs 41 with both
// probes), it saved nothing: 42.7 against 43.0 ms offscreen, 111.6 against 108.6 ms under Xvfb,
// the same instructions; so the first text reads it, as in any Qt program.
ApplicationStart::ApplicationStart(int &argc, char **argv)
    : m_application(argc, argv)
{
    registerFontSubstitutes();
}

int ApplicationStart::run(QWidget &window)
{
    window.show();
    return m_application.exec();
}

} // namespace platform
