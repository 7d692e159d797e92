// SPDX-License-Identifier: MIT
// The map from the command line, made by the real program with no display at all, against the
// picture of the same statement clicked in the window; its failures, and a signal during a slow
// statement.

#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/fonts.h"
#include "testserver.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace kartimo;

namespace {

// Many places of every part of the map and beyond it, with names of several scripts.
const QString kManyPlaces = QStringLiteral(
    "SELECT CONCAT(ELT(1 + seq % 4, 'Ort', 'Öhringen', 'Łódź', 'Ψ'), seq) AS Name,\n"
    "       -30 + (seq * 7919 % 9500) / 100 AS Laenge,\n"
    "       30 + (seq * 104729 % 4600) / 100 AS Breite\n"
    "  FROM seq_1_to_20000");

} // namespace

// Checks the program's --render mode by running the real executable as a child process and judging
// it from outside: exit status, standard error, the picture file and what is left in the folder.
// The in-process form supplies the reference picture, so a success row does the same work twice,
// once by clicks and once by arguments. The server and the form are shared by all rows, while
// init() gives each row a fresh folder, the usual settings and a cleared form. Child processes run
// inside that folder, so a relative output name ends up there.
class TestRender : public QObject
{
    Q_OBJECT

    TestServer m_server;
    // Made once in initTestCase() and reused by every row. What a row sets on it stays set, so a
    // row has to set the names box itself and not count on its default.
    std::unique_ptr<TForm1> m_form;
    // Replaced in init(). Dropping the old QTemporaryDir deletes its folder with all files in it,
    // so nothing may keep a path from an earlier row.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // The real program with no display and no platform asked for, the settings of the test.
    std::unique_ptr<QProcess> start(const QStringList &arguments)
    {
        // The caller gets a process that may still be starting. It has to write the input, close
        // the write channel and wait. If a check returns early, destroying the QProcess kills the
        // child, so none outlives its row.
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The test itself may run with a display or an offscreen platform set. Inherited by the
        // child, these variables would hide a program that cannot manage without them.
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            environment.remove(QString::fromLatin1(name));
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(m_dir->path());
        process->start(QStringLiteral(KARTIMO_EXECUTABLE), arguments);
        return process;
    }

    // The folder's entries, to see that nothing was left in it.
    QStringList entries(const QString &folder) const
    {
        // Hidden entries count too, otherwise a temporary file with a leading dot would go
        // unnoticed. QDir sorts by name by default, so two lists of the same folder can be
        // compared directly.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    int running(const QString &word) const
    {
        // arg() replaces only the %1, so the outer percent signs remain as wildcards: the word
        // Unterbrochen2 gives LIKE '%Unterbrochen2%'. The query's own text contains the word as
        // well, hence the exclusion of its own connection, without which the count would never be
        // 0.
        const QString count = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                             "WHERE INFO LIKE '%%1%' AND ID <> CONNECTION_ID()");
        return m_server.sql(count.arg(word)).trimmed().toInt();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.port != 0, "the TestServer fixture is not running");
        // Comes before the form is made, so that its widgets already find the substitutes.
        platform::registerFontSubstitutes();
        m_form = std::make_unique<TForm1>();
        // The changed delimiter keeps the semicolons inside the body from ending the CREATE. The
        // procedure delivers a complete, plottable set and only then raises its error, which
        // failures() uses. Accounts are separate for each host, so the grant is given to both.
        m_server.sql("DELIMITER //\nCREATE OR REPLACE PROCEDURE SpaeterFehler() BEGIN "
                     "SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1; "
                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'Kein Ort mehr'; END//\n"
                     "DELIMITER ;\n"
                     "GRANT EXECUTE ON PROCEDURE velmora_test.SpaeterFehler TO "
                     "'kartimo'@'localhost';"
                     "GRANT EXECUTE ON PROCEDURE velmora_test.SpaeterFehler TO "
                     "'kartimo'@'127.0.0.1';");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Puts the usual connection back, since failures() installs settings that are unusable on
        // purpose.
        m_server.useTestUser();
        m_form->btnDeleteClick();
    }

    void renderEqualsTheClick_data()
    {
        QTest::addColumn<QString>("statement"); // empty: the box's start text
        QTest::addColumn<QString>("from"); // "", "file" or "stdin"
        QTest::addColumn<bool>("grid");
        QTest::addColumn<bool>("names");

        // Without a statement the child gets no --sql at all, so these two rows also compare the
        // program's own start text with what btnMioCities puts into the box.
        QTest::newRow("start text, names") << QString() << "" << false << true;
        QTest::newRow("start text, grid, no names") << QString() << "" << true << false;
        // For seq = 1 the statement gives the name Öhringen1, the longitude -30 + 79.19 = 49.19
        // and the latitude 30 + 35.29 = 65.29.
        QTest::newRow("many places from a file, names") << kManyPlaces << "file" << false << true;
        QTest::newRow("many places from a file, grid and names")
            << kManyPlaces << "file" << true << true;
        QTest::newRow("many places from the standard input, grid")
            << kManyPlaces << "stdin" << true << false;
        // The statement lacks Breite and Laenge, yet it has to succeed: with no row there is no
        // value to read, and the picture shows the grid alone.
        QTest::newRow("no rows, grid") << QStringLiteral("SELECT 1 AS Name FROM seq_1_to_2 "
                                                         "WHERE seq < 0")
                                       << "stdin" << true << true;
    }

    // The same picture pixel for pixel as the window's after its grid and its click.
    void renderEqualsTheClick()
    {
        QFETCH(QString, statement);
        QFETCH(QString, from);
        QFETCH(bool, grid);
        QFETCH(bool, names);

        if (grid)
            m_form->btnGitter->click();
        m_form->cbStadtname->setChecked(names);
        if (!statement.isEmpty())
            m_form->memoSQL->setText(statement);
        else
            m_form->btnMioCities->click();
        // Has to exist before the click, because the dialogs to be caught open during it.
        DialogCatcher catcher;
        m_form->btnStart->click();
        QCOMPARE(catcher.texts(), QStringList());
        const QImage clicked = m_form->picture();
        // Two untouched maps would be equal as well. Where the start text or the grid must have
        // drawn something, this makes sure that the reference isn't just the background.
        if (statement.isEmpty() || grid)
            QVERIFY(clicked != m_form->bmpBackup);

        QStringList arguments { QStringLiteral("--render"), QStringLiteral("karte.png") };
        if (grid)
            arguments << QStringLiteral("--grid");
        if (names)
            arguments << QStringLiteral("--names");
        if (from == QLatin1StringView("file")) {
            QFile file(path(QStringLiteral("orte.sql")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(statement.toUtf8());
            // Closing flushes the text to disk before the child opens the file.
            file.close();
            arguments << QStringLiteral("--sql") << file.fileName();
        } else if (from == QLatin1StringView("stdin")) {
            arguments << QStringLiteral("--sql") << QStringLiteral("-");
        }
        const std::unique_ptr<QProcess> process = start(arguments);
        // QProcess buffers what is written while the child is still starting, so there is no need
        // to wait for the start.
        if (from == QLatin1StringView("stdin"))
            process->write(statement.toUtf8());
        // Gives the child the end of its input once the buffered text is through. Reading up to
        // the end would otherwise block until the time limit.
        process->closeWriteChannel();
        QVERIFY(process->waitForFinished(60000));
        const QByteArray err = process->readAllStandardError();
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, err.constData());
        QCOMPARE(process->readAllStandardOutput(), QByteArray());

        QImage rendered(path(QStringLiteral("karte.png")));
        // A missing or unreadable file loads as a null image of size 0 x 0, so it fails here with
        // a clear message.
        QCOMPARE(rendered.size(), QSize(800, 536));
        // QImage's comparison also looks at the format, and a loaded PNG need not have that of the
        // window's picture. Both are brought to the same one, so only the colours decide.
        QCOMPARE(rendered.convertToFormat(QImage::Format_RGB32),
            clicked.convertToFormat(QImage::Format_RGB32));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("settings"); // the settings file's text
        QTest::addColumn<QString>("statement"); // on the standard input
        QTest::addColumn<QString>("output"); // relative to the test's folder
        QTest::addColumn<QString>("message"); // the standard error, without "kartimo: "

        const QString fine = m_server.settings();
        // FIELD() fixes the order 1, 2, 8, 3, which puts the place with the NULL latitude third:
        // two good rows come before it and one after it.
        const QString rows = QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR IN "
                                            "(1, 2, 8, 3) ORDER BY FIELD(ONR, 1, 2, 8, 3)");
        QTest::newRow("settings that cannot be used")
            << QStringLiteral("[connection]\nport=viele\n") << rows << "karte.png"
            << "Fehler beim Verbinden: *";
        QTest::newRow("nothing listens")
            << m_server.settings("127.0.0.1", int(closedPort())) << rows << "karte.png"
            << "Fehler beim Verbinden: Can't connect to server on '127.0.0.1' (*)";
        QTest::newRow("wrong password")
            << m_server.settings({}, -1, {}, "falsch") << rows << "karte.png"
            << "Fehler beim Verbinden: Access denied for user 'kartimo'@'localhost' (using "
               "password: YES)";
        QTest::newRow("syntax error") << fine << "SELEKT 1"
                                      << "karte.png"
                                      << "Query fehlgeschlagen: You have an error in your SQL "
                                         "syntax; check the manual that corresponds to your "
                                         "MariaDB server version for the right syntax to use "
                                         "near 'SELEKT 1' at line 1";
        QTest::newRow("empty statement") << fine << ""
                                         << "karte.png"
                                         << "Query fehlgeschlagen: ";
        QTest::newRow("NULL latitude in the third row") << fine << rows << "karte.png"
                                                        << "'' ist kein gültiger Gleitkommawert.";
        // The first set alone would make a complete picture. The row demands that an error
        // arriving after it still prevents the file.
        QTest::newRow("a procedure that fails after its first set")
            << fine << "CALL SpaeterFehler()"
            << "karte.png"
            << "Query fehlgeschlagen: Kein Ort mehr";
        // The statement is the one that stops at its NULL latitude when the output is fine.
        // Expecting the message about saving therefore means that the output is tried before that
        // row is reached.
        QTest::newRow("folder missing") << fine << rows << "fehlt/karte.png"
                                        << "Das Bild ließ sich nicht als „*“ speichern: *";
        // failures() creates "datei" as an ordinary file, so it cannot serve as a folder.
        QTest::newRow("under a file") << fine << rows << "datei/karte.png"
                                      << "Das Bild ließ sich nicht als „*“ speichern: *";
    }

    // Status 1, the message, and no file: also an old one stays as it was.
    void failures()
    {
        QFETCH(QString, settings);
        QFETCH(QString, statement);
        QFETCH(QString, output);
        QFETCH(QString, message);

        m_server.useSettings(settings);
        QFile plain(path(QStringLiteral("datei")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // An earlier picture at the place of the output. Its three bytes show afterwards whether a
        // failed run truncated or replaced it.
        QFile old(path(QStringLiteral("karte.png")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("alt");
        old.close();
        // Taken after both files are made and before the child starts, so any difference later
        // comes from the child.
        const QStringList before = entries(m_dir->path());

        const std::unique_ptr<QProcess> process = start(
            { QStringLiteral("--render"), output, QStringLiteral("--sql"), QStringLiteral("-") });
        process->write(statement.toUtf8());
        process->closeWriteChannel();
        QVERIFY(process->waitForFinished(60000));
        const QString err = QString::fromUtf8(process->readAllStandardError());
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 1);
        // "*" stands for any text.
        QString pattern = QRegularExpression::escape(QStringLiteral("kartimo: ") + message + u'\n');
        // escape() has turned each star of the message into \*, and just these become .* again;
        // the rest stays literal. Thus "(*)" ends up as \(.*\) and matches any text in
        // parentheses.
        pattern.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
        // The dot does not match a line end, so a star cannot swallow a further line. With both
        // ends anchored, another message before or after the expected one fails the row.
        QVERIFY2(QRegularExpression(u'^' + pattern + u'$').match(err).hasMatch(), qPrintable(err));
        QCOMPARE(entries(m_dir->path()), before);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("alt"));
    }

    void signalEndsTheStatement_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }

    // Gone from the server within a second, no file, and the program ended by the signal.
    void signalEndsTheStatement()
    {
        QFETCH(int, signal);

        // The signal's number makes the word differ between the rows, so a statement left over
        // from one is not counted in the other.
        const QString word = QStringLiteral("Unterbrochen%1").arg(signal);
        const std::unique_ptr<QProcess> process = start({ QStringLiteral("--render"),
            QStringLiteral("karte.png"), QStringLiteral("--sql"), QStringLiteral("-") });
        // The alias carries the word into the statement's text, where running() finds it in the
        // process list.
        const QString sleeping
            = QStringLiteral("SELECT SLEEP(30) AS %1, 'x' AS Name, 10 AS Laenge, 50 AS Breite");
        process->write(sleeping.arg(word).toUtf8());
        process->closeWriteChannel();
        QVERIFY(process->waitForStarted());
        QElapsedTimer waiting;
        waiting.start();
        // The signal may go out only when the server is really executing the statement; sent
        // earlier, it would meet the program while it reads or connects.
        while (running(word) == 0) {
            QVERIFY2(waiting.elapsed() < 20000, "the statement never ran");
            // Stops at once if the child has ended by itself. qWait() below runs the event loop,
            // which keeps state() up to date.
            QVERIFY(process->state() == QProcess::Running);
            QTest::qWait(20);
        }
        QElapsedTimer sent;
        sent.start();
        // Sent with the system call, since QProcess itself offers only terminate() and kill(), and
        // so no SIGINT.
        QCOMPARE(::kill(static_cast<pid_t>(process->processId()), signal), 0);
        while (running(word) != 0)
            QVERIFY2(sent.elapsed() < 1000, "the statement still runs at the server");
        QVERIFY(process->waitForFinished(5000));
        // QProcess reports death by a signal as CrashExit, with the signal's number as the exit
        // code. A program that caught the signal and then left through exit() would show
        // NormalExit and fail here.
        QCOMPARE(process->exitStatus(), QProcess::CrashExit);
        QCOMPARE(process->exitCode(), signal);
        QCOMPARE(entries(m_dir->path()), QStringList());
    }
};

QTEST_MAIN(TestRender)
#include "tst_render.moc"
