// SPDX-License-Identifier: MIT
#include "platform/core/commandline.h"
#include "platform/widgets/applicationstart.h"
#include "tform1.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    const platform::CommandLineProgram program { QStringLiteral("kartimo"),
        QStringLiteral(KARTIMO_VERSION),
        QStringLiteral("Kartimo zeigt die Orte einer SQL-Abfrage auf einer Karte Europas. Die "
                       "Verbindung\nsteht in ~/.config/kartimo/kartimo.conf."),
        {}, {} };
    if (const auto status = platform::readCommandLine(argc, argv, program))
        return *status;
    // Each click holds the database password for a moment, in the client library's copies too,
    // not all of which can be wiped: as programs that hold secrets do (ssh-agent, gpg-agent),
    // the process leaves no core dump and other processes of the user cannot attach to it or
    // read its memory. The program reads nothing of its own from /proc but /proc/self/exe,
    // which stays readable to itself.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        std::fprintf(stderr, "kartimo: prctl(PR_SET_DUMPABLE): %s\n", std::strerror(errno));
    platform::ApplicationStart start(argc, argv);
    kartimo::TForm1 Form1;
    return start.run(Form1);
}
