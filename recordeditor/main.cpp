#include "platform/widgets/application.h"
#include "recordeditor/core/recordfile.h"
#include "tform1.h"

#include <QApplication>
#include <QByteArray>
#include <QList>

int main(int argc, char *argv[])
{
    lendaro::keepFileSizeLimitFromEndingTheProgram();
    // QApplication takes its own options (-platform, ...) out of argv; the rest is ours, as the
    // bytes the system passed.
    platform::FontConfigurationReader fonts;
    QApplication app(argc, argv);
    fonts.wait();
    platform::initialize();
    const QList<QByteArray> arguments(argv + 1, argv + argc);
    lendaro::TForm1 Form1(lendaro::chooseDataFilePath(
        arguments, lendaro::executableDirectory(), lendaro::systemEnvironment()));
    Form1.show();
    return app.exec();
}
