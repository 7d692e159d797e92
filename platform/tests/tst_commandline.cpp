// SPDX-License-Identifier: MIT
// The command line of the real programs, run without any display: what they print, their exit
// status, and that no option makes a file or opens a window.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Runs the two built programs as child processes and judges them by output, exit status and the
// files they leave behind. init() gives each test, and each row of a table, a fresh temporary
// folder; start() launches a program with its home and working folder inside it, and made() then
// lists what appeared there. The table test waits for the program to end before it reads anything.
// The other test expects the program to keep running, so it has to kill it itself.
class TestCommandLine : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Both paths are built from m_dir, so they may be asked for only after init() has set it. The
    // runtime folder made in start() lies beside these two, so made() does not count what Qt puts
    // there.
    QString work() const { return m_dir->filePath(QStringLiteral("work")); }
    QString home() const { return m_dir->filePath(QStringLiteral("home")); }

    // Everything below the test's folder, so that a file made anywhere there is seen.
    QStringList made() const
    {
        // The listing does not go into subfolders and need not: init() makes both folders empty,
        // so a file such as home/.config/x already shows through its topmost folder .config.
        QStringList entries;
        for (const QString &folder : { work(), home() }) {
            // Settings usually lie under names with a leading dot, which are listed only with
            // Hidden. System adds entries that are neither plain files nor folders, such as
            // sockets and broken links.
            for (const QFileInfo &entry : QDir(folder).entryInfoList(
                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                entries << entry.filePath();
        }
        return entries;
    }

    // No display, no platform asked for: a program that made its application would fail. A
    // program that is to make its application gets a session's runtime folder of its own,
    // where Qt keeps what it needs (without one Qt makes a folder in the temporary folder).
    QProcess *start(const QString &program, const QStringList &arguments, bool session = false)
    {
        // The test object owns the process, so it is cleaned up even when a failed check leaves
        // the test function early.
        auto *process = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With the XDG folders unset, programs fall back to places below HOME, which is set to
        // home() next. If one of them stayed set, a file could be written outside the folders that
        // made() looks into.
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                 "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" })
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), home());
        if (session) {
            // mkpath() also succeeds when the folder exists, so a test may start several programs
            // with a session. Qt expects this folder to be open to its owner alone, hence the
            // permissions.
            const QString runtime = m_dir->filePath(QStringLiteral("runtime"));
            if (QDir().mkpath(runtime))
                QFile::setPermissions(runtime,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        }
        process->setProcessEnvironment(environment);
        // Relative names such as a.png are resolved here, so an image written by mistake would
        // turn up in made(). The environment and the folder must be set before start(), as a
        // running process no longer takes them over.
        process->setWorkingDirectory(work());
        // This does not wait, and a program that cannot be started is not reported here. Callers
        // find out through waitForStarted() or waitForFinished().
        process->start(program, arguments);
        return process;
    }

private slots:
    void init()
    {
        // Assigning the new folder destroys the previous one and removes it with its content, so
        // nothing carries over from one row to the next.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Both folders must exist: a process cannot start in a missing working folder, and made()
        // would list a missing folder as empty and so prove nothing.
        QVERIFY(QDir().mkpath(work()) && QDir().mkpath(home()));
    }

    void optionsPrintAndEnd_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        // The patterns are searched for, not matched against the whole text, so a row sets ^ and $
        // itself where it needs them. Without the multiline option ^ is the start of the whole
        // output, not of a line.
        QTest::addColumn<QString>("out"); // a pattern for the standard output
        QTest::addColumn<QString>("err"); // and for the standard error

        const QString kartimo = QStringLiteral(KARTIMO_EXECUTABLE);
        const QString lendaro = QStringLiteral(LENDARO_EXECUTABLE);
        const QString version = QStringLiteral(PROJECT_VERSION);
        // %1 is the program's name and %2 its file argument, already escaped for the pattern. For
        // lendaro this gives "Aufruf: lendaro [OPTION] [DATEI]" as the first line. A dot does not
        // match a line break, so (.|\n)* is what spans the lines up to --version.
        const QString help = QStringLiteral("^Aufruf: %1 \\[OPTION\\]%2\n(.|\n)*--version");
        // It begins with the line break that ends the message before it, so rows append it
        // directly. The closing $ lets nothing follow the hint.
        const QString hint = QStringLiteral("\n„%1 --help“ zeigt, was der Aufruf kennt.\n$");
        struct Program
        {
            const char *name;
            QString path;
            QString fileWord;
        };
        // kartimo's empty file word leaves its usage line without a file argument.
        for (const Program &p : { Program { "kartimo", kartimo, QString() },
                 Program { "lendaro", lendaro, QStringLiteral(" \\[DATEI\\]") } }) {
            const QString name = QString::fromLatin1(p.name);
            // addRow() returns a reference to row data that cannot be copied, so the lambda hands
            // out its address and the callers dereference it. The path is already streamed as the
            // first column; each row adds the other four in the order of the columns.
            const auto row
                = [&](const char *tag) { return &(QTest::addRow("%s %s", p.name, tag) << p.path); };
            *row("--help") << QStringList { QStringLiteral("--help") } << 0
                           << help.arg(name, p.fileWord) << QStringLiteral("^$");
            *row("-h") << QStringList { QStringLiteral("-h") } << 0 << help.arg(name, p.fileWord)
                       << QStringLiteral("^$");
            *row("--version")
                << QStringList { QStringLiteral("--version") } << 0
                << QStringLiteral("^%1 %2\n$").arg(name, QRegularExpression::escape(version))
                << QStringLiteral("^$");
            *row("-v") << QStringList { QStringLiteral("-v") } << 0
                       << QStringLiteral("^%1 %2\n$").arg(name, QRegularExpression::escape(version))
                       << QStringLiteral("^$");
            // The application's own options are let through to it, also before --help.
            *row("-platform offscreen --help")
                << QStringList { QStringLiteral("-platform"), QStringLiteral("offscreen"),
                       QStringLiteral("--help") }
                << 0 << help.arg(name, p.fileWord) << QStringLiteral("^$");
            *row("unknown option")
                << QStringList { QStringLiteral("--hilfe") } << 2 << QStringLiteral("^$")
                << QStringLiteral("^%1: unbekannte Option „--hilfe“").arg(name) + hint.arg(name);
            *row("unknown short option")
                << QStringList { QStringLiteral("-x") } << 2 << QStringLiteral("^$")
                << QStringLiteral("^%1: unbekannte Option „-x“").arg(name) + hint.arg(name);
            // Before --help, so that the help is not printed either.
            *row("unknown option and --help")
                << QStringList { QStringLiteral("--hilfe"), QStringLiteral("--help") } << 2
                << QStringLiteral("^$")
                << QStringLiteral("^%1: unbekannte Option „--hilfe“").arg(name) + hint.arg(name);
            *row("application option without its value")
                << QStringList { QStringLiteral("-platform") } << 2 << QStringLiteral("^$")
                << QStringLiteral("^%1: „-platform“ braucht einen Wert").arg(name) + hint.arg(name);
        }
        // Status 2 stands in every row for a call that is refused, with the message on standard
        // error and nothing on standard output.
        QTest::newRow("kartimo with a file")
            << kartimo << QStringList { QStringLiteral("orte.dat") } << 2 << QStringLiteral("^$")
            << QStringLiteral("^kartimo: nimmt keine Datei, auch nicht „orte.dat“")
                + hint.arg(QStringLiteral("kartimo"));
        // The options must come in this order, each indented by two spaces and followed by at
        // least two, so the pattern finds the list entries and not a mention in running text.
        QTest::newRow("kartimo --help shows --render with an example")
            << kartimo << QStringList { QStringLiteral("--help") } << 0
            << QStringLiteral("\n  kartimo --render cities\\.png --names --sql cities\\.sql\n"
                              "(.|\n)*\n  --render BILD  (.|\n)*\n  --grid  (.|\n)*\n  --names  "
                              "(.|\n)*\n  --sql DATEI\\|-  ")
            << QStringLiteral("^$");
        // Checked before anything is run, so that no window opens and no file is made.
        QTest::newRow("kartimo --grid without --render")
            << kartimo << QStringList { QStringLiteral("--grid") } << 2 << QStringLiteral("^$")
            << QStringLiteral("^kartimo: „--grid“ gilt nur mit „--render“")
                + hint.arg(QStringLiteral("kartimo"));
        // The "-" gives --sql its value, so that the missing --render is the only thing left to
        // complain about.
        QTest::newRow("kartimo --sql without --render")
            << kartimo << QStringList { QStringLiteral("--sql"), QStringLiteral("-") } << 2
            << QStringLiteral("^$")
            << QStringLiteral("^kartimo: „--sql“ gilt nur mit „--render“")
                + hint.arg(QStringLiteral("kartimo"));
        QTest::newRow("kartimo --render without its file")
            << kartimo << QStringList { QStringLiteral("--render") } << 2 << QStringLiteral("^$")
            << QStringLiteral("^kartimo: „--render“ braucht einen Wert")
                + hint.arg(QStringLiteral("kartimo"));
        // Both have a value, so the repetition alone is refused.
        QTest::newRow("kartimo --render twice")
            << kartimo
            << QStringList { QStringLiteral("--render"), QStringLiteral("a.png"),
                   QStringLiteral("--render"), QStringLiteral("b.png") }
            << 2 << QStringLiteral("^$")
            << QStringLiteral("^kartimo: „--render“ darf nur einmal stehen")
                + hint.arg(QStringLiteral("kartimo"));
        // a.png alone would be an acceptable file for lendaro; the row shows that the unknown
        // option is reported and not skipped.
        QTest::newRow("lendaro has no --render")
            << lendaro << QStringList { QStringLiteral("--render"), QStringLiteral("a.png") } << 2
            << QStringLiteral("^$")
            << QStringLiteral("^lendaro: unbekannte Option „--render“")
                + hint.arg(QStringLiteral("lendaro"));
        QTest::newRow("lendaro with two files")
            << lendaro << QStringList { QStringLiteral("a"), QStringLiteral("b") } << 2
            << QStringLiteral("^$")
            << QStringLiteral("^lendaro: nimmt nur eine Datei, nicht 2")
                + hint.arg(QStringLiteral("lendaro"));
        // After "--" even --help is a file name. Together with b that makes two files, so the
        // count is refused and no help appears.
        QTest::newRow("lendaro with two files after --")
            << lendaro
            << QStringList { QStringLiteral("--"), QStringLiteral("--help"), QStringLiteral("b") }
            << 2 << QStringLiteral("^$")
            << QStringLiteral("^lendaro: nimmt nur eine Datei, nicht 2")
                + hint.arg(QStringLiteral("lendaro"));
        // The file a does not exist in the fresh working folder, yet the status is 0: help is
        // given without needing the file.
        QTest::newRow("lendaro --help with a file")
            << lendaro << QStringList { QStringLiteral("a"), QStringLiteral("--help") } << 0
            << help.arg(QStringLiteral("lendaro"), QStringLiteral(" \\[DATEI\\]"))
            << QStringLiteral("^$");
    }

    void optionsPrintAndEnd()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);

        QProcess *process = start(program, arguments);
        // This is also false when the program could not be started, and errorString() then says
        // why.
        QVERIFY2(process->waitForFinished(30000), qPrintable(process->errorString()));
        const QString printed = QString::fromUtf8(process->readAllStandardOutput());
        const QString complained = QString::fromUtf8(process->readAllStandardError());
        // The exit code means something only after a normal exit, so a crash has to be ruled out
        // before it is compared.
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        const QString ended = QStringLiteral("status %1, standard error: %2")
                                  .arg(process->exitCode())
                                  .arg(complained);
        // The message carries the standard error as well, since two differing numbers would not
        // tell why the program refused.
        QVERIFY2(process->exitCode() == status, qPrintable(ended));
        QVERIFY2(QRegularExpression(out).match(printed).hasMatch(), qPrintable(printed));
        QVERIFY2(QRegularExpression(err).match(complained).hasMatch(), qPrintable(complained));
        QCOMPARE(made(), QStringList());
    }

    // Without an option the program makes its application: with no display that fails, and
    // with the platform named on the command line it runs.
    void withoutAnOptionTheApplicationStarts()
    {
        QProcess *process = start(QStringLiteral(KARTIMO_EXECUTABLE),
            { QStringLiteral("-platform"), QStringLiteral("offscreen") }, true);
        QVERIFY(process->waitForStarted());
        // Here a timeout is the success: a program still alive after three seconds has got past
        // its start. If it ended early, its standard error is shown.
        QVERIFY2(!process->waitForFinished(3000),
            qPrintable(QString::fromUtf8(process->readAllStandardError())));
        process->kill();
        // Waiting after kill() makes sure the first program is gone before the second uses the
        // same folders.
        QVERIFY(process->waitForFinished());

        process = start(QStringLiteral(KARTIMO_EXECUTABLE), {}, true);
        QVERIFY(process->waitForFinished(30000));
        // Qt aborts when it finds no usable platform, which counts as a crash, while another
        // failure may end with a status. Both are accepted, but not a normal end with 0.
        QVERIFY(process->exitStatus() == QProcess::CrashExit || process->exitCode() != 0);
    }
};

// This main makes only a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
