// SPDX-License-Identifier: MIT
#include "escapeclick.h"
#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/fonts.h"
#include "testserver.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

using namespace kartimo;

// Faults of the server and the network, each against a server of the test's own that it may
// stop, kill and restart. After each fault the next click must work again.
class TestServerFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    // Declared after m_folder, which holds the server's files, so this object is destroyed before
    // the folder is removed.
    std::unique_ptr<TestServer> m_server;
    // One window serves all tests, so marks left on the picture by one test would spoil the next
    // one's comparison with bmpBackup.
    TForm1 *m_form = nullptr;

    QStringList search(const QString &statement)
    {
        m_form->memoSQL->setText(statement);
        // The catcher has to exist before the click, because the dialogs come up while click() is
        // still running.
        DialogCatcher catcher;
        m_form->btnStart->click();
        return catcher.texts();
    }

    // One place, one square: the window works.
    void expectWorkingClick()
    {
        // silentPeer leaves the settings pointing at its own port; this turns them back to the
        // test server.
        m_server->useTestUser();
        m_form->btnDeleteClick();
        // A failed check returns from this helper only: the calling test goes on, already marked
        // as failed.
        QCOMPARE(search(QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1")),
            QStringList());
        QVERIFY(m_form->picture() != m_form->bmpBackup);
        m_form->btnDeleteClick();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_server = TestServer::startOwn(m_folder.filePath(QStringLiteral("server")));
        QVERIFY(m_server);
        platform::registerFontSubstitutes();
        m_form = new TForm1;
        m_form->cbStadtname->setChecked(false);
    }

    void cleanupTestCase()
    {
        delete m_form;
        if (m_server)
            m_server->stop();
    }

    // Something accepts the connection and never answers: the connect time limit ends it.
    void silentPeer()
    {
        QTcpServer silent;
        // No port is given, so the system picks a free one. The system also completes the TCP
        // connection without any accept here, so the client connects and then waits for a greeting
        // that does not come.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        m_server->useSettings(m_server->settings("127.0.0.1", silent.serverPort()));
        QElapsedTimer clock;
        clock.start();
        const QStringList dialogs = search(QStringLiteral("SELECT 1"));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(dialogs.size(), 1);
        QVERIFY2(dialogs[0].startsWith(QStringLiteral("Fehler beim Verbinden: ")),
            qPrintable(dialogs[0]));
        QVERIFY(dialogs[0].size() > QStringLiteral("Fehler beim Verbinden: ").size());
        qInfo("silent peer gave up after %lld ms: %s", elapsed, qPrintable(dialogs[0]));
        // A wide bound that only shows that the click ends at all.
        QVERIFY(elapsed < 60000);
        QCOMPARE(m_form->picture(), m_form->bmpBackup);
        expectWorkingClick();
    }

    void serverStoppedBetweenClicks()
    {
        expectWorkingClick();
        m_server->stop();
        const QStringList dialogs = search(QStringLiteral("SELECT Name, Breite, Laenge FROM Ort"));
        // The expected error is one of connecting, not of the query: the click opens a connection
        // anew instead of going on with one from the click before.
        QCOMPARE(dialogs.size(), 1);
        QVERIFY2(dialogs[0].startsWith(
                     QStringLiteral("Fehler beim Verbinden: Can't connect to server on")),
            qPrintable(dialogs[0]));
        m_server->start();
        expectWorkingClick();
    }

    void serverKilledWhileSending()
    {
        m_server->useTestUser();
        // Far more than the server can send before it is killed.
        const QString huge = QStringLiteral(
            "SELECT CONCAT(REPEAT('x', 60), seq) AS Name, 50 AS Breite, 10 AS Laenge "
            "FROM seq_1_to_20000000");
        std::atomic<bool> done = false;
        // The click blocks this thread, so the kill comes from another. It waits up to 70 steps of
        // 10 ms and looks at done in each, so a click that ends early leaves the server running.
        std::thread killer([&] {
            for (int waited = 0; waited < 700 && !done; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!done)
                m_server->kill();
        });
        QElapsedTimer clock;
        clock.start();
        const QStringList dialogs = search(huge);
        qInfo("killed after %lld ms: %s", clock.elapsed(), qPrintable(dialogs.join('|')));
        // Both steps come before the first check: a failed check returns, and destroying a thread
        // that is still joinable ends the whole program.
        done = true;
        killer.join();
        QCOMPARE(dialogs.size(), 1);
        QVERIFY2(dialogs[0].startsWith(QStringLiteral("Query fehlgeschlagen: ")),
            qPrintable(dialogs[0]));
        QCOMPARE(m_form->picture(), m_form->bmpBackup);
        m_server->start();
        expectWorkingClick();
    }

    // The server stops (SIGSTOP) while the rows come: the second connection gets no answer
    // either, yet Escape frees the window within a second, and the dialog says that the
    // statement has not been ended.
    void escapeWithTheServerStopped()
    {
        m_server->useTestUser();
        qint64 keyToEnd = 0;
        const QStringList dialogs = clickAndEscape(*m_form,
            QStringLiteral("SELECT CONCAT(REPEAT('x', 60), seq) AS Name, 50 AS Breite, 10 AS "
                           "Laenge FROM seq_1_to_20000000"),
            1000, &keyToEnd, [&] { m_server->sendSignal(SIGSTOP); });
        // Sent before any check, since a failed one returns and would leave the server stopped for
        // the tests after it and for cleanupTestCase.
        m_server->sendSignal(SIGCONT);
        qInfo("Escape to the end of the click: %lld ms", keyToEnd);
        QVERIFY2(keyToEnd >= 0 && keyToEnd < 1000, qPrintable(QString::number(keyToEnd)));
        QCOMPARE(dialogs,
            QStringList { QStringLiteral(
                "Query fehlgeschlagen: Abbruch fehlgeschlagen: Der Server hat den "
                "Verbindungsaufbau nicht in 0,8 s abgeschlossen. Die Anweisung läuft auf dem "
                "Server bis zu ihrem Ende weiter.") });
        QCOMPARE(m_form->picture(), m_form->bmpBackup);
        expectWorkingClick();
    }

    void millionRows()
    {
        m_server->useTestUser();
        // Latitudes run from 34 to 71 and longitudes from -25 to 59. As 38 and 85 share no factor,
        // all 3230 pairs occur. The cast is needed because seq is unsigned: without it, 0 - 25
        // would be an out-of-range error.
        const QStringList dialogs = search(
            QStringLiteral("SELECT CONCAT('Ort', seq) AS Name, 34 + (seq MOD 38) AS Breite, "
                           "CAST(seq MOD 85 AS SIGNED) - 25 AS Laenge FROM seq_1_to_1000000"));
        QVERIFY2(dialogs.isEmpty(), qPrintable(dialogs.join('|')));
        // The corner of every grid point's square is lit.
        QCOMPARE(m_form->picture().pixel(0, 12), qRgb(255, 255, 255));
        // Longitude 0 falls on column 235 and latitude 35 on row 522, which is 536 - 14. The
        // square's corner lies 2 pixels left of and above that point, at (233, 520).
        QCOMPARE(m_form->picture().pixel(235 - 2, 536 - 14 - 2), qRgb(255, 255, 255));
        m_form->btnDeleteClick();
        expectWorkingClick();
    }
};

QTEST_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"
