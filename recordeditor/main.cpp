#include "platform/widgets/application.h"
#include "tform1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::initialize();
    lendaro::TForm1 Form1;
    Form1.show();
    return app.exec();
}
