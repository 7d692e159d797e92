// SPDX-License-Identifier: MIT
#pragma once

// The command line of both programs, read before the application exists: --help and --version
// print and end the program without a display, an unknown option or a word too many ends it
// with status 2. The options that Qt's application reads itself (-platform, -display, -style,
// ...) are let through to it.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// An option of the program's own: a switch, or one that takes a value when valueName is set.
struct ProgramOption
{
    QString name; // without the dashes: "render" for --render
    QString valueName; // as the help shows it, "BILD"; empty for a switch
    QString description; // one line of the help
    // The option that must be given too, for one that means nothing without it; empty for none.
    QString needs;
};

struct CommandLineProgram
{
    QString name; // the executable's name, as the usage line shows it
    QString version;
    QString summary; // one line on what the program is
    // The name of the one file the program takes, as the usage line shows it; empty for none.
    QString fileName;
    QString fileDescription;
    // The program's own options, in the order the help lists them.
    QList<ProgramOption> options;
};

struct CommandLine
{
    // Set when the program ends here with this status, having printed out and err.
    std::optional<int> exitStatus;
    QByteArray out;
    QByteArray err;
    // The file named (one at most), as the bytes the system passed.
    QList<QByteArray> files;
    // The program's own options given, by name: the value as the bytes the system passed,
    // empty for a switch.
    QMap<QString, QByteArray> options;
};

// arguments are argv, the program's name first.
CommandLine parseCommandLine(const QList<QByteArray> &arguments, const CommandLineProgram &program);

// Parses argv; when the program ends here, prints what it has to say and returns the status.
std::optional<int> readCommandLine(int argc, char **argv, const CommandLineProgram &program,
    QList<QByteArray> *files = nullptr, QMap<QString, QByteArray> *options = nullptr);

} // namespace platform
