// SPDX-License-Identifier: MIT
#include "platform/widgets/applicationstart.h"
#include "recordeditor/core/recordfile.h"
#include "tform1.h"

#include <QByteArray>
#include <QList>

int main(int argc, char *argv[])
{
    lendaro::keepFileSizeLimitFromEndingTheProgram();
    platform::ApplicationStart start(argc, argv);
    // What the application left of argv is ours, as the bytes the system passed.
    const QList<QByteArray> arguments(argv + 1, argv + argc);
    lendaro::TForm1 Form1(lendaro::chooseDataFilePath(
        arguments, lendaro::executableDirectory(), lendaro::systemEnvironment()));
    return start.run(Form1);
}
