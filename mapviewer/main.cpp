#include "platform/widgets/application.h"
#include "tform1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    platform::FontConfigurationReader fonts;
    QApplication app(argc, argv);
    fonts.wait();
    platform::initialize();
    kartimo::TForm1 Form1;
    Form1.show();
    return app.exec();
}
