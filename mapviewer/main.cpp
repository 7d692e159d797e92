// SPDX-License-Identifier: MIT
#include "platform/core/commandline.h"
#include "platform/widgets/applicationstart.h"
#include "render/maprender.h"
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
                       "Verbindung\nsteht in ~/.config/kartimo/kartimo.conf. Mit --render "
                       "schreibt es die Karte ohne\nFenster als PNG-Bild, etwa:\n"
                       "  kartimo --render cities.png --names --sql cities.sql"),
        {}, {},
        { { QStringLiteral("render"), QStringLiteral("BILD"),
              QStringLiteral("die Karte ohne Fenster als PNG-Bild schreiben und beenden"), {} },
            { QStringLiteral("grid"), {}, QStringLiteral("mit --render: zuerst das Gitter"),
                QStringLiteral("render") },
            { QStringLiteral("names"), {}, QStringLiteral("mit --render: mit den Stadtnamen"),
                QStringLiteral("render") },
            { QStringLiteral("sql"), QStringLiteral("DATEI|-"),
                QStringLiteral("mit --render: die SQL-Anweisung aus DATEI, - liest sie von der "
                               "Standardeingabe"),
                QStringLiteral("render") } } };
    QMap<QString, QByteArray> options;
    if (const auto status = platform::readCommandLine(argc, argv, program, nullptr, &options))
        return *status;
    // Each click holds the database password for a moment, in the client library's copies too,
    // not all of which can be wiped: as programs that hold secrets do (ssh-agent, gpg-agent),
    // the process leaves no core dump and other processes of the user cannot attach to it or
    // read its memory. The program reads nothing of its own from /proc but /proc/self/exe,
    // which stays readable to itself.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        std::fprintf(stderr, "kartimo: prctl(PR_SET_DUMPABLE): %s\n", std::strerror(errno));
    kartimo::RenderRequest request;
    if (kartimo::renderRequested(options, request))
        return kartimo::renderMap(argc, argv, request);
    platform::ApplicationStart start(argc, argv);
    kartimo::TForm1 Form1;
    return start.run(Form1);
}
