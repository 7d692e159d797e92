// SPDX-License-Identifier: MIT
#include "escapeclick.h"
#include "mapviewer/mappicture.h"
#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/core/applicationtitle.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/blockingcall.h"
#include "platform/widgets/fonts.h"
#include "storedclick.h"
#include "testserver.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <QMouseEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace kartimo;

namespace {

// The user's own cancel, honoured: a plain message, no error.
const QString kCancelled = QStringLiteral("Abfrage abgebrochen.");

// The dialogs are plain messages, titled with the application's title, without an icon.
void expectPlainMessages(const QList<CaughtDialog> &dialogs)
{
    for (const CaughtDialog &dialog : dialogs) {
        QCOMPARE(dialog.icon, QMessageBox::NoIcon);
        QCOMPARE(dialog.title, platform::applicationTitle());
    }
}

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The time stamps of the presses that reach a widget.
class ClickWatch : public QObject
{
public:
    explicit ClickWatch(QWidget *widget) { widget->installEventFilter(this); }
    QList<quint64> pressed;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            pressed << static_cast<QMouseEvent *>(event)->timestamp();
        return false;
    }
};

// The threads of a click still there: those of the call and of its cancel, by their names.
QStringList clickThreads()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name == QLatin1StringView(platform::BlockingCall::kWorkerName)
            || name == QLatin1StringView(platform::BlockingCall::kCancellerName))
            names << name;
    }
    names.sort();
    return names;
}

// A login of this test's own, so that the connections of tests running beside it do not count.
const QString kUser = QStringLiteral("abbrechend");

} // namespace

// A click on "Suche Städte" that waits for the server: the window goes on painting, takes no
// other input, and Escape or closing the window ends the statement at the server.
class TestCancel : public QObject
{
    Q_OBJECT

    TestServer m_server;
    std::unique_ptr<TForm1> m_form;

    // Statements of the test user still running at the server, found by a word of their text.
    int runningStatements(const QString &word) const
    {
        const QString count = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                             "WHERE INFO LIKE '%%1%' AND ID <> CONNECTION_ID()");
        return m_server.sql(count.arg(word)).trimmed().toInt();
    }

    int testUserConnections() const
    {
        const QString count = QStringLiteral(
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '%1'");
        return m_server.sql(count.arg(kUser)).trimmed().toInt();
    }

    // Clicks "Suche Städte" with the statement, or makes the stored click, and presses Escape
    // after the delay.
    QStringList clickAndEscape(const QString &statement, int delay, qint64 *keyToEnd,
        bool stored = false, QList<CaughtDialog> *caught = nullptr)
    {
        return ::clickAndEscape(*m_form, statement, delay, keyToEnd, {}, {},
            stored ? std::function<void()>([this] { storedClick(*m_form); })
                   : std::function<void()>(),
            caught);
    }

    void expectWorkingClick()
    {
        useOwnUser();
        m_form->btnDeleteClick();
        m_form->memoSQL->setText(
            QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1"));
        DialogCatcher catcher;
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        QCOMPARE(catcher.texts(), QStringList());
        QVERIFY(m_form->picture() != m_form->bmpBackup);
    }

    void useOwnUser() { m_server.useSettings(m_server.settings("127.0.0.1", -1, kUser)); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.port != 0, "the TestServer fixture is not running");
        platform::registerFontSubstitutes();
        const QString setUp
            = QStringLiteral("CREATE TABLE IF NOT EXISTS Klicks (n INT);"
                             "CREATE USER IF NOT EXISTS '%1'@'127.0.0.1' IDENTIFIED BY '%2';"
                             "GRANT SELECT, INSERT ON velmora_test.* TO '%1'@'127.0.0.1';"
                             "GRANT EXECUTE ON velmora_test.* TO '%1'@'127.0.0.1'");
        m_server.sql(setUp.arg(kUser, m_server.password));
        // A procedure of two result sets, the second a long one.
        m_server.sql(QStringLiteral(
            "DELIMITER //\nCREATE OR REPLACE PROCEDURE ZweiMengen() SQL SECURITY INVOKER BEGIN "
            "SELECT 'Erste' AS Name, '10.0' AS Laenge, '50.0' AS Breite; SELECT SLEEP(40) AS "
            "Zweite, 'x' AS Name, '11.0' AS Laenge, '51.0' AS Breite; END//\nDELIMITER ;\n"));
        // A procedure that runs long before its first set.
        m_server.sql(QStringLiteral(
            "CREATE OR REPLACE PROCEDURE Rechnend() SQL SECURITY INVOKER SELECT SLEEP(40) AS "
            "Rechnend, 'x' AS Name, '11.0' AS Laenge, '51.0' AS Breite"));
    }

    void init()
    {
        useOwnUser();
        m_form = std::make_unique<TForm1>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void cleanup() { m_form.reset(); }

    void escapeEndsTheStatementAtTheServer_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("dialogs");

        QTest::newRow("sleeping statement")
            << QStringLiteral("SELECT SLEEP(40) AS Schlafend, 'Langsam' AS Name, '10.0' AS Laenge, "
                              "'50.0' AS Breite")
            << QStringLiteral("Schlafend") << QStringList { kCancelled };
        // Five million rows take many seconds to arrive; after one they are still coming.
        QTest::newRow("rows arriving")
            << QStringLiteral("SELECT CONCAT('Ort', seq) AS Name, '10.0' AS Laenge, "
                              "'50.0' AS Breite, 'Ankommend' AS w FROM seq_1_to_5000000")
            << QStringLiteral("Ankommend") << QStringList { kCancelled };
        // The first set has arrived whole, the second is ended at the server: the first is
        // not drawn either.
        QTest::newRow("a procedure's second set")
            << QStringLiteral("CALL ZweiMengen()") << QStringLiteral("Zweite")
            << QStringList { kCancelled };
        // The server shows the routine's statement, not the marked CALL.
        QTest::newRow("a procedure before its first set")
            << QStringLiteral("CALL Rechnend()") << QStringLiteral("Rechnend")
            << QStringList { kCancelled };
    }

    void escapeEndsTheStatementAtTheServer()
    {
        QFETCH(QString, statement);
        QFETCH(QString, word);
        QFETCH(QStringList, dialogs);

        // Places drawn before the click stay, and nothing of the cancelled one is added.
        m_form->btnDeleteClick();
        m_form->btnGitterClick();
        const QImage before = m_form->picture();
        qint64 keyToEnd = 0;
        QList<CaughtDialog> caught;
        QCOMPARE(clickAndEscape(statement, 1000, &keyToEnd, false, &caught), dialogs);
        expectPlainMessages(caught);
        qInfo("Escape to the end of the click: %lld ms", keyToEnd);
        QVERIFY2(keyToEnd >= 0 && keyToEnd < 1000, qPrintable(QString::number(keyToEnd)));
        QCOMPARE(m_form->picture(), before);
        QTRY_COMPARE_WITH_TIMEOUT(runningStatements(word), 0, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(testUserConnections(), 0, 2000);
        // The same as the click that held the whole result before drawing: for rows arriving,
        // Escape comes between two chunks of them drawn.
        QCOMPARE(clickAndEscape(statement, 1000, &keyToEnd, true, &caught), dialogs);
        expectPlainMessages(caught);
        QCOMPARE(m_form->picture(), before);
        QTRY_COMPARE_WITH_TIMEOUT(testUserConnections(), 0, 2000);
        expectWorkingClick();
    }

    // A failed statement's dialog shows while its connection is still open, which closes once
    // the dialog is closed; a row that does not convert ends the click, which closes the
    // connection before its message shows.
    void failureDialogsAndTheConnection_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("connectionsMeanwhile");
        QTest::newRow("syntax error")
            << "SELEKT 1"
            << "Query fehlgeschlagen: You have an error in your SQL syntax; check the manual "
               "that corresponds to your MariaDB server version for the right syntax to use "
               "near 'SELEKT 1' at line 1"
            << 1;
        QTest::newRow("empty box") << ""
                                   << "Query fehlgeschlagen: " << 1;
        QTest::newRow("an error in the middle of the rows")
            << "SELECT 'Ort' AS Name, IF(seq = 90000, (SELECT seq FROM seq_1_to_2), 10) AS "
               "Laenge, 50 AS Breite FROM seq_1_to_100000"
            << "Query fehlgeschlagen: Subquery returns more than 1 row" << 1;
        QTest::newRow("a row that does not convert")
            << "SELECT 'Ort' AS Name, '48.1.2' AS Laenge, 50 AS Breite"
            << "'48,1.2' ist kein gültiger Gleitkommawert." << 0;
    }

    void failureDialogsAndTheConnection()
    {
        QFETCH(QString, statement);
        QFETCH(QString, dialog);
        QFETCH(int, connectionsMeanwhile);
        m_form->memoSQL->setText(statement);
        int meanwhile = -1;
        DialogCatcher catcher;
        catcher.whileOpen = [&](const CaughtDialog &) { meanwhile = testUserConnections(); };
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        QCOMPARE(catcher.texts(), QStringList { dialog });
        QCOMPARE(meanwhile, connectionsMeanwhile);
        QTRY_COMPARE_WITH_TIMEOUT(testUserConnections(), 0, 2000);
    }

    // KILL QUERY does not reach the statement: the second connection is refused (the password
    // changed meanwhile, one connection is all the user may have), or the second connection
    // cannot see the click's statement at the server and so sends no KILL (the statement runs
    // in a routine as its definer). The click ends within a second all the same, and the
    // dialog says that the statement goes on at the server, which it does.
    void refusedCancelIsReported_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("changePassword");
        QTest::addColumn<QString>("refusal");

        const QString sleeping = QStringLiteral(
            "SELECT SLEEP(40) AS Unbeendet, 'x' AS Name, '10.0' AS Laenge, '50.0' AS Breite");
        QTest::newRow("password changed")
            << kUser << sleeping << true
            << QStringLiteral("Access denied for user '%1'").arg(kUser);
        QTest::newRow("max_user_connections")
            << QStringLiteral("einzeln") << sleeping << false
            << QStringLiteral("User 'einzeln' has exceeded the 'max_user_connections' resource");
        QTest::newRow("routine of another definer")
            << kUser << QStringLiteral("CALL UnbeendetAlsRoot()") << false
            << QStringLiteral("Die Anweisung ist auf dem Server, den die zweite Verbindung "
                              "erreicht hat, nicht zu finden");
    }

    void refusedCancelIsReported()
    {
        QFETCH(QString, user);
        QFETCH(QString, statement);
        QFETCH(bool, changePassword);
        QFETCH(QString, refusal);
        const QString setUp = QStringLiteral(
            "CREATE USER IF NOT EXISTS 'einzeln'@'127.0.0.1' IDENTIFIED BY '%1' WITH "
            "MAX_USER_CONNECTIONS 1; GRANT SELECT ON velmora_test.* TO 'einzeln'@'127.0.0.1';"
            "CREATE OR REPLACE DEFINER = root@localhost PROCEDURE UnbeendetAlsRoot() SQL "
            "SECURITY DEFINER SELECT SLEEP(40) AS Unbeendet, 'x' AS Name, '10.0' AS Laenge, "
            "'50.0' AS Breite; GRANT EXECUTE ON PROCEDURE velmora_test.UnbeendetAlsRoot TO "
            "'%2'@'127.0.0.1'");
        m_server.sql(setUp.arg(m_server.password, kUser));
        m_server.useSettings(m_server.settings("127.0.0.1", -1, user));

        qint64 keyToEnd = 0;
        QList<CaughtDialog> caught;
        const QStringList dialogs = ::clickAndEscape(
            *m_form, statement, 1000, &keyToEnd,
            [&] {
                if (changePassword)
                    m_server.sql(
                        QStringLiteral("ALTER USER '%1'@'127.0.0.1' IDENTIFIED BY 'anders'")
                            .arg(user));
            },
            {}, {}, &caught);
        const QString passwordBack
            = QStringLiteral("ALTER USER '%1'@'127.0.0.1' IDENTIFIED BY '%2'");
        m_server.sql(passwordBack.arg(user, m_server.password));
        QCOMPARE(runningStatements(QStringLiteral("Unbeendet")), 1);
        m_server.sql(QStringLiteral("SELECT GROUP_CONCAT(CONCAT('KILL QUERY ', ID, ';') "
                                    "SEPARATOR '') FROM information_schema.PROCESSLIST WHERE "
                                    "INFO LIKE '%Unbeendet%' AND ID <> CONNECTION_ID() "
                                    "INTO @kill; EXECUTE IMMEDIATE @kill"));
        QTRY_COMPARE_WITH_TIMEOUT(runningStatements(QStringLiteral("Unbeendet")), 0, 2000);

        QCOMPARE(dialogs.size(), 1);
        // A cancel that did not reach the statement is a failure, and the dialog says so.
        QCOMPARE(caught[0].icon, QMessageBox::Critical);
        QCOMPARE(caught[0].title, QStringLiteral("Fehler"));
        const QString start = QStringLiteral("Query fehlgeschlagen: Abbruch fehlgeschlagen: ");
        const QString end
            = QStringLiteral(". Die Anweisung läuft auf dem Server bis zu ihrem Ende weiter.");
        QVERIFY2(dialogs[0].startsWith(start + refusal) && dialogs[0].endsWith(end),
            qPrintable(dialogs[0]));
        qInfo("Escape to the end of the click: %lld ms", keyToEnd);
        QVERIFY2(keyToEnd >= 0 && keyToEnd < 1000, qPrintable(QString::number(keyToEnd)));
        QCOMPARE(m_form->picture(), m_form->bmpBackup);
        expectWorkingClick();
    }

    // Something accepts the connection and never answers: Escape gives up the attempt.
    void escapeDuringTheConnect()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        m_server.useSettings(m_server.settings("127.0.0.1", silent.serverPort()));
        m_form->btnDeleteClick();
        qint64 keyToEnd = 0;
        QList<CaughtDialog> caught;
        QCOMPARE(clickAndEscape(QStringLiteral("SELECT 1"), 1000, &keyToEnd, false, &caught),
            QStringList { QStringLiteral("Verbindungsaufbau abgebrochen.") });
        expectPlainMessages(caught);
        qInfo("Escape to the end of the click: %lld ms", keyToEnd);
        QVERIFY2(keyToEnd >= 0 && keyToEnd < 1000, qPrintable(QString::number(keyToEnd)));
        QCOMPARE(m_form->picture(), m_form->bmpBackup);
        expectWorkingClick();
    }

    // During a statement of a few seconds the window's thread runs its timers and paints, the
    // busy pointer shows, and clicks and typing on the window are dropped, not kept for later.
    void windowStaysAliveAndTakesNoInput()
    {
        m_server.sql(QStringLiteral("DELETE FROM Klicks"));
        expectWorkingClick();
        const QImage plotted = m_form->picture();
        const QString statement = QStringLiteral("INSERT INTO Klicks (n) SELECT SLEEP(4)");
        m_form->memoSQL->setText(statement);

        QElapsedTimer clock;
        qint64 lastTick = -1, longestGap = 0;
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, m_form.get(), [&] {
            const qint64 now = clock.elapsed();
            if (lastTick >= 0)
                longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
            ++ticks;
        });
        bool busyPointer = false;
        PaintCounter painted(m_form->Image1);
        int paintsAsked = -1;
        int paintsDone = -1;
        QTimer::singleShot(1000, m_form.get(), [&] {
            busyPointer = QGuiApplication::overrideCursor()
                && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
            for (int i = 0; i < 3; ++i)
                QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
            QTest::keyClicks(m_form->memoSQL, QStringLiteral("xyz"));
            QTest::keyClick(m_form->memoSQL, Qt::Key_Return);
            QTest::mouseClick(m_form->btnDelete, Qt::LeftButton);
            QTest::mouseClick(m_form->cbStadtname, Qt::LeftButton);
        });
        QTimer::singleShot(2000, m_form.get(), [&] {
            // A repaint asked for now is done before the statement ends.
            paintsAsked = painted.paints;
            m_form->Image1->update();
        });
        // Half a second before the statement's end: on a loaded machine the repaint may take
        // longer than a frame or two.
        QTimer::singleShot(3500, m_form.get(), [&] { paintsDone = painted.paints; });

        DialogCatcher catcher;
        clock.start();
        ticker.start();
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        const qint64 clickTime = clock.elapsed();
        ticker.stop();
        QCoreApplication::processEvents();

        QCOMPARE(catcher.texts(), QStringList());
        QVERIFY2(clickTime >= 3900, qPrintable(QString::number(clickTime)));
        qInfo("%d timer ticks during the click, longest gap %lld ms", ticks, longestGap);
        QVERIFY(ticks > 100);
        QVERIFY2(longestGap < 100, qPrintable(QString::number(longestGap)));
        QVERIFY(busyPointer);
        QVERIFY(paintsAsked >= 0);
        QVERIFY2(paintsDone > paintsAsked, qPrintable(QString::number(paintsDone)));
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(m_form->memoSQL->text(), statement);
        QVERIFY(m_form->cbStadtname->isChecked());
        QCOMPARE(m_form->picture(), plotted);
        QCOMPARE(m_server.sql(QStringLiteral("SELECT COUNT(*) FROM Klicks")).trimmed(), "1");
    }

    // While the rows are drawn the window's thread takes no events, so clicks wait in the queue
    // meanwhile; they are dropped with the rest, not acted on once the click is over. The clicks
    // on "Bild Löschen" are posted from another thread all through the click, each with its
    // number as its time stamp.
    void clicksWhileTheRowsAreDrawnAreDropped()
    {
        m_form->btnDeleteClick();
        m_form->memoSQL->setText(QStringLiteral(
            "SELECT CONCAT('Ort', seq) AS Name, CAST(seq % 85 AS SIGNED) - 25 AS Laenge, "
            "34 + seq % 38 AS Breite FROM seq_1_to_300000"));
        constexpr int kClicks = 5000;
        std::vector<std::pair<QMouseEvent *, QMouseEvent *>> clicks;
        const QPointF inside(5, 5);
        const QPointF global = m_form->btnDelete->mapToGlobal(inside);
        for (int i = 0; i < kClicks; ++i) {
            auto *press = new QMouseEvent(QEvent::MouseButtonPress, inside, global, Qt::LeftButton,
                Qt::LeftButton, Qt::NoModifier);
            auto *release = new QMouseEvent(QEvent::MouseButtonRelease, inside, global,
                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            press->setTimestamp(i);
            release->setTimestamp(i);
            clicks.emplace_back(press, release);
        }
        using Clock = std::chrono::steady_clock;
        std::vector<Clock::time_point> postedAt(kClicks);
        std::atomic<int> posted = 0;
        std::atomic<bool> stop = false;
        QPushButton *target = m_form->btnDelete;
        std::thread poster([&] {
            for (int i = 0; i < kClicks && !stop; ++i) {
                postedAt[i] = Clock::now();
                QCoreApplication::postEvent(target, clicks[i].first);
                QCoreApplication::postEvent(target, clicks[i].second);
                posted = i + 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

        DialogCatcher catcher;
        // Connected after the window's own handler, so called right after it has returned: the
        // clicks posted until then came while the handler was still running.
        int postedDuringHandler = 0;
        const QMetaObject::Connection handlerOver = connect(
            m_form->btnStart, &QPushButton::clicked, this, [&] { postedDuringHandler = posted; });
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        disconnect(handlerOver);
        const int postedDuringClick = posted;
        stop = true;
        poster.join();
        for (int i = posted; i < kClicks; ++i) {
            delete clicks[i].first;
            delete clicks[i].second;
        }
        QVERIFY2(catcher.texts().isEmpty(), qPrintable(catcher.texts().join('|')));
        QVERIFY(m_form->picture() != m_form->bmpBackup);
        QVERIFY2(postedDuringHandler > 100, qPrintable(QString::number(postedDuringHandler)));

        ClickWatch watch(target);
        QCoreApplication::processEvents();
        // Those of the handler's last moments may have come after the input was let through
        // again: the handler's end drops the clicks queued until then, and what is posted while
        // it drops them (some 1400 under ThreadSanitizer, tens of milliseconds) waits for the
        // next pass. Leave out what was posted in its last 200 ms.
        const Clock::time_point lastPostedInHandler = postedAt[postedDuringHandler - 1];
        const auto early
            = std::count_if(watch.pressed.cbegin(), watch.pressed.cend(), [&](quint64 stamp) {
                  return postedAt[stamp] < lastPostedInHandler - std::chrono::milliseconds(200);
              });
        qInfo("%d clicks posted during the click, %d after it, %lld of them acted on",
            postedDuringClick, int(posted) - postedDuringClick, static_cast<long long>(early));
        QCOMPARE(early, 0);
    }

    // Closing the window during a statement ends the program's loop at once; the statement
    // ends at the server and no thread of the click is left.
    void closingTheWindowEndsTheProgram()
    {
        m_form->memoSQL->setText(QStringLiteral("SELECT SLEEP(40) AS Schliessend, 'Langsam' AS "
                                                "Name, '10.0' AS Laenge, '50.0' AS Breite"));
        DialogCatcher catcher;
        QTimer::singleShot(
            0, m_form.get(), [&] { QTest::mouseClick(m_form->btnStart, Qt::LeftButton); });
        QElapsedTimer sinceClose;
        QStringList threadsDuringClick;
        QTimer::singleShot(1000, m_form.get(), [&] {
            threadsDuringClick = clickThreads();
            sinceClose.start();
            m_form->close();
        });
        // Should the loop not end by itself.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, qApp, &QCoreApplication::quit);
        watchdog.start(15000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(sinceClose.isValid());
        const qint64 closeToEnd = sinceClose.elapsed();
        qInfo("close to the end of the loop: %lld ms", closeToEnd);
        QVERIFY2(closeToEnd < 1000, qPrintable(QString::number(closeToEnd)));
        QVERIFY(!m_form->isVisible());
        QCOMPARE(catcher.texts(), QStringList());
        QCOMPARE(m_form->picture(), m_form->bmpBackup);
        // Other threads (Qt's, the desktop's) may come and go meanwhile: only the click's count.
        QCOMPARE(threadsDuringClick,
            QStringList { QLatin1StringView(platform::BlockingCall::kWorkerName) });
        // A joined thread may take a moment to leave the list.
        QTRY_COMPARE_WITH_TIMEOUT(clickThreads(), QStringList(), 500);
        QTRY_COMPARE_WITH_TIMEOUT(runningStatements(QStringLiteral("Schliessend")), 0, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(testUserConnections(), 0, 2000);
    }
};

QTEST_MAIN(TestCancel)
#include "tst_cancel.moc"
