// SPDX-License-Identifier: MIT
#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>

namespace platform {

namespace {

// Turns argv into either a text and exit status that end the program, or the files and options it
// goes on with. parseCommandLine() decides and prints nothing; readCommandLine() prints the result
// and passes it to the caller. Words go through the parser with one character per byte, so values
// and file names turn back into the same bytes at the end. Only texts meant for messages are
// decoded with the locale's encoding.
constexpr int kUsageError = 2;

// The options documented for QGuiApplication and QApplication, read by the application itself
// from argv: taken here so that they are no error, and left out of the help.
QList<QCommandLineOption> applicationOptions()
{
    QList<QCommandLineOption> options;
    const auto add = [&](const char *name, bool takesValue) {
        QCommandLineOption option(QString::fromLatin1(name));
        // A value name is what makes the parser take a value for the option; the name itself stays
        // unseen, as the option is hidden.
        if (takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        options.append(option);
    };
    for (const char *name : { "platform", "platformpluginpath", "platformtheme", "plugin",
             "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry",
             "style", "stylesheet", "qmljsdebugger" })
        add(name, true);
    for (const char *name : { "reverse", "widgetcount" })
        add(name, false);
    return options;
}

// Bytes to text one for one, so that a file named in any encoding comes back as it was.
QString byteForByte(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// For messages only: bytes that are invalid in the locale's encoding do not survive this decoding,
// so file names and option values must not pass through it.
QString shown(const QString &byteForByteText)
{
    return QString::fromLocal8Bit(byteForByteText.toLatin1());
}

// The unknown option as it was written: -x, --xy, -xy (words of one dash are whole options).
QString written(const QStringList &words, const QString &name)
{
    // Skips the program's name, so words must not be empty; parseCommandLine() sees to that. After
    // "--" the words are files, even those that begin with a dash.
    for (const QString &word : words.sliced(1)) {
        if (word == QLatin1StringView("--"))
            break;
        // Cuts off a value: "-colour=red" is compared, and returned, as "-colour".
        const QString bare = word.section(u'=', 0, 0);
        if (bare == u'-' + name || bare == QStringLiteral("--") + name)
            return bare;
    }
    return QStringLiteral("--") + name;
}

QString helpText(const CommandLineProgram &program)
{
    const bool takesFile = !program.fileName.isEmpty();
    QString text = QStringLiteral("Aufruf: %1 [OPTION]").arg(program.name);
    if (takesFile)
        text += QStringLiteral(" [%1]").arg(program.fileName);
    text += u'\n' + program.summary + u'\n';
    if (takesFile)
        text += u'\n' + program.fileDescription + u'\n';
    text += QStringLiteral("\nOptionen:\n"
                           "  -h, --help     diese Hilfe zeigen und beenden\n"
                           "  -v, --version  die Version zeigen und beenden\n");
    for (const ProgramOption &option : program.options) {
        QString label = QStringLiteral("--") + option.name;
        if (!option.valueName.isEmpty())
            label += u' ' + option.valueName;
        // Two spaces, 14 columns and one space put the description in column 18, in line with
        // those of --help and --version above. A longer label is not cut but pushes its
        // description to the right.
        text += QStringLiteral("  %1 %2\n").arg(label.leftJustified(14), option.description);
    }
    if (takesFile)
        text += QStringLiteral("  --             was folgt, ist der Name der Datei\n");
    text += QStringLiteral("\nMehr in „man %1“.\n").arg(program.name);
    return text;
}

QString errorText(const CommandLineProgram &program, const QString &problem)
{
    // Both values go in with one arg() call, so a "%1" the user typed inside problem is not
    // replaced in turn.
    return QStringLiteral("%1: %2\n„%1 --help“ zeigt, was der Aufruf kennt.\n")
        .arg(program.name, problem);
}

} // namespace

// The first thing that applies decides: a parse error, then help, version, the program's own
// options and last the files. So --help beside an unknown option still ends with the usage error.
CommandLine parseCommandLine(const QList<QByteArray> &arguments, const CommandLineProgram &program)
{
    QCommandLineParser parser;
    // -platform, -display, ... as Qt's application writes them; -h and -v stay short options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption version(
        QStringList { QStringLiteral("v"), QStringLiteral("version") });
    parser.addOption(help);
    parser.addOption(version);
    parser.addOptions(applicationOptions());
    for (const ProgramOption &option : program.options) {
        QCommandLineOption own(option.name);
        if (!option.valueName.isEmpty())
            own.setValueName(option.valueName);
        parser.addOption(own);
    }

    QStringList words;
    for (const QByteArray &argument : arguments)
        words << byteForByte(argument);
    // With argc 0 there is no first word, yet the parser and written() both take the first one for
    // the program's name.
    if (words.isEmpty())
        words << program.name;

    CommandLine line;
    // Returns a copy of line, which may already hold options accepted before the failure;
    // exitStatus has to be looked at first.
    const auto fail = [&](const QString &problem) {
        line.err = errorText(program, problem).toLocal8Bit();
        line.exitStatus = kUsageError;
        return line;
    };
    if (!parser.parse(words)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString option = shown(written(words, unknown.first()));
            return fail(QStringLiteral("unbekannte Option „%1“").arg(option));
        }
        // Qt's words for an option of the application given without its value, or a switch
        // given one: "Missing value after '-platform'.", "Unexpected value after '--reverse'."
        const QString problem = parser.errorText();
        // First and last quote, so that a quote within the name stays part of it. Without a pair,
        // option stays empty and Qt's own text is shown below.
        const qsizetype open = problem.indexOf(u'\'');
        const qsizetype close = problem.lastIndexOf(u'\'');
        const QString option = open >= 0 && close > open
            ? shown(problem.mid(open + 1, close - open - 1))
            : QString();
        if (problem.startsWith(QLatin1StringView("Missing value")) && !option.isEmpty())
            return fail(QStringLiteral("„%1“ braucht einen Wert").arg(option));
        if (problem.startsWith(QLatin1StringView("Unexpected value")) && !option.isEmpty())
            return fail(QStringLiteral("„%1“ nimmt keinen Wert").arg(option));
        return fail(shown(problem));
    }
    if (parser.isSet(help)) {
        line.out = helpText(program).toLocal8Bit();
        line.exitStatus = 0;
        return line;
    }
    if (parser.isSet(version)) {
        line.out = QStringLiteral("%1 %2\n").arg(program.name, program.version).toLocal8Bit();
        line.exitStatus = 0;
        return line;
    }
    for (const ProgramOption &option : program.options) {
        if (!parser.isSet(option.name))
            continue;
        // needs has to name a declared option: isSet() is false for a name the parser does not
        // know, and the option would be refused each time.
        if (!option.needs.isEmpty() && !parser.isSet(option.needs))
            return fail(
                QStringLiteral("„--%1“ gilt nur mit „--%2“").arg(option.name, option.needs));
        // value() gives only the last of several values, so a repeat would silently drop the
        // others. A repeated switch loses nothing and passes.
        if (!option.valueName.isEmpty() && parser.values(option.name).size() > 1)
            return fail(QStringLiteral("„--%1“ darf nur einmal stehen").arg(option.name));
        // A switch is stored with an empty value, so its presence in the map is what counts.
        line.options.insert(option.name,
            option.valueName.isEmpty() ? QByteArray() : parser.value(option.name).toLatin1());
    }
    const QStringList files = parser.positionalArguments();
    if (program.fileName.isEmpty() && !files.isEmpty())
        return fail(QStringLiteral("nimmt keine Datei, auch nicht „%1“").arg(shown(files.first())));
    if (files.size() > 1)
        return fail(QStringLiteral("nimmt nur eine Datei, nicht %1").arg(files.size()));
    for (const QString &file : files)
        line.files << file.toLatin1();
    return line;
}

std::optional<int> readCommandLine(int argc, char **argv, const CommandLineProgram &program,
    QList<QByteArray> *files, QMap<QString, QByteArray> *options)
{
    const CommandLine line = parseCommandLine(QList<QByteArray>(argv, argv + argc), program);
    std::fputs(line.out.constData(), stdout);
    std::fputs(line.err.constData(), stderr);
    // Help sent where it cannot be written (a full disk, a closed pipe) is no success.
    if (std::fflush(stdout) != 0 && line.exitStatus == 0) {
        // Reached only after help or version: an unset status does not equal 0, and a usage error
        // keeps its 2.
        std::fprintf(stderr, "%s: die Ausgabe ließ sich nicht schreiben\n",
            program.name.toLocal8Bit().constData());
        return 1;
    }
    if (files)
        *files = line.files;
    if (options)
        *options = line.options;
    // Unset means that the program goes on.
    return line.exitStatus;
}

} // namespace platform
