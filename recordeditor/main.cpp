#include "application.h"
#include "tform1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::initialize(app);
    lendaro::TForm1 window;
    window.show();
    return app.exec();
}
