#include "applicationstart.h"

#include <QWidget>

namespace platform {

ApplicationStart::ApplicationStart(int &argc, char **argv)
    : m_application(argc, argv)
{
    m_fonts.wait();
    initialize();
}

int ApplicationStart::run(QWidget &window)
{
    window.show();
    return m_application.exec();
}

} // namespace platform
