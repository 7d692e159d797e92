// SPDX-License-Identifier: MIT
#include "platform/core/commandline.h"
#include "platform/widgets/applicationstart.h"
#include "tform1.h"

int main(int argc, char *argv[])
{
    const platform::CommandLineProgram program { QStringLiteral("kartimo"),
        QStringLiteral(KARTIMO_VERSION),
        QStringLiteral("Kartimo zeigt die Orte einer SQL-Abfrage auf einer Karte Europas. Die "
                       "Verbindung\nsteht in ~/.config/kartimo/kartimo.conf."),
        {}, {} };
    if (const auto status = platform::readCommandLine(argc, argv, program))
        return *status;
    platform::ApplicationStart start(argc, argv);
    kartimo::TForm1 Form1;
    return start.run(Form1);
}
