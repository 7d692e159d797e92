// SPDX-License-Identifier: MIT
#include "platform/core/commandline.h"
#include "platform/widgets/applicationstart.h"
#include "recordeditor/core/recordfile.h"
#include "tform1.h"

#include <QByteArray>
#include <QList>

int main(int argc, char *argv[])
{
    lendaro::keepFileSizeLimitFromEndingTheProgram();
    const platform::CommandLineProgram program { QStringLiteral("lendaro"),
        QStringLiteral(KARTIMO_VERSION),
        QStringLiteral("Lendaro zeigt die Länderdatensätze einer Datei und hängt neue an."),
        QStringLiteral("DATEI"),
        QStringLiteral("DATEI ist die Datendatei, die angelegt wird, wo sie fehlt; ohne DATEI "
                       "die übliche\n(siehe „man lendaro“)."),
        {} };
    // The file named, as the bytes the system passed.
    QList<QByteArray> files;
    // A status here ends the run before a window or a data file path exists; it becomes the exit
    // code.
    if (const auto status = platform::readCommandLine(argc, argv, program, &files))
        return *status;
    platform::ApplicationStart start(argc, argv);
    // An empty list leaves the choice to the executable's folder and the environment. Form1 is
    // declared after start, so it is destroyed first, while start still exists.
    lendaro::TForm1 Form1(lendaro::chooseDataFilePath(
        files, lendaro::executableDirectory(), lendaro::systemEnvironment()));
    return start.run(Form1);
}
