// SPDX-License-Identifier: MIT
#include "applicationstart.h"

#include "fonts.h"

#include <QWidget>

namespace platform {

ApplicationStart::ApplicationStart(int &argc, char **argv)
    : m_application(argc, argv)
{
    registerFontSubstitutes();
}

// The caller keeps ownership of the window, which must be destroyed before this object, since
// widgets need a living QApplication.
int ApplicationStart::run(QWidget &window)
{
    window.show();
    return m_application.exec();
}

} // namespace platform
