// SPDX-License-Identifier: MIT
#include "escapeclick.h"
#include "mapviewer/client/tmysqlclient.h"
#include "mapviewer/mappicture.h"
#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/widgets/fonts.h"
#include "storedclick.h"
#include "tcpproxy.h"
#include "testserver.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <thread>
#include <vector>

using namespace kartimo;

namespace {

// An Escape the server honoured is no failure: a plain message.
const QString kInterrupted = QStringLiteral("Abfrage abgebrochen.");
const QString kGoesOn = QStringLiteral(
    "Query fehlgeschlagen: Abbruch fehlgeschlagen: Die Anweisung ist auf dem Server, den die "
    "zweite Verbindung erreicht hat, nicht zu finden. Die Anweisung läuft auf dem Server bis zu "
    "ihrem Ende weiter.");

ConnectionSettings directly(const TestServer &server)
{
    ConnectionSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port;
    settings.user = server.user;
    // A copy of its own: the client wipes its password in place, through every copy that shares
    // it, when it goes.
    settings.password = QString(server.password.constData(), server.password.size());
    settings.database = server.database;
    return settings;
}

// A session of the test user at the server that asks for its own id and ends.
unsigned long sessionId(const TestServer &server)
{
    TMysqlClient client(directly(server));
    StoredRows stored;
    client.stream(QStringLiteral("SELECT CONNECTION_ID() AS id"), { "id" }, stored);
    if (stored.sets.empty() || stored.sets[0].empty())
        return 0;
    return stored.sets[0][0]->text(0, 0).toULong();
}

} // namespace

// Two servers behind one address, as behind a load balancer, a virtual address or a name with
// several addresses: connection ids are each server's own. With KARTIMO_GALERA_CLUSTER naming the
// folder of a running Galera cluster (tools/galera-private.sh), the same on its three nodes.
class TestCluster : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folders;
    std::vector<std::unique_ptr<TestServer>> m_servers;
    std::unique_ptr<TForm1> m_form;
    const QString m_galera = qEnvironmentVariable("KARTIMO_GALERA_CLUSTER");

    // The node's status variable, as SHOW reports it even where the node refuses statements.
    static QString status(const TestServer &node, const char *name)
    {
        return QString::fromUtf8(
            node.sql(QStringLiteral("SHOW GLOBAL STATUS LIKE '%1'").arg(QLatin1StringView(name))))
            .section(QLatin1Char('\t'), 1)
            .trimmed();
    }

    unsigned int runningAt(const TestServer &server, const QString &condition) const
    {
        return server
            .sql(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ")
                + condition + QStringLiteral(" AND ID <> CONNECTION_ID()"))
            .trimmed()
            .toUInt();
    }

private slots:
    void initTestCase()
    {
        platform::registerFontSubstitutes();
        QVERIFY(m_folders.isValid());
        if (!m_galera.isEmpty()) {
            for (int node = 1; node <= 3; ++node) {
                qputenv("KARTIMO_TEST_SERVER",
                    (m_galera + QStringLiteral("/%1").arg(node)).toLocal8Bit());
                m_servers.push_back(std::make_unique<TestServer>());
                QVERIFY(m_servers.back()->port != 0);
                QCOMPARE(status(*m_servers.back(), "wsrep_local_state_comment"),
                    QStringLiteral("Synced"));
            }
        } else {
            for (int i = 0; i < 2; ++i) {
                m_servers.push_back(TestServer::startOwn(m_folders.filePath(QString::number(i))));
                QVERIFY(m_servers.back());
            }
            // The same user with the same password on both, as on the nodes of a cluster.
            TestServer &second = *m_servers[1];
            second.password = m_servers[0]->password;
            const QString alterUser
                = QStringLiteral("ALTER USER 'kartimo'@'%1' IDENTIFIED BY '%2'");
            for (const char *host : { "localhost", "127.0.0.1" })
                second.sql(alterUser.arg(QLatin1StringView(host), second.password));
        }
        m_form = std::make_unique<TForm1>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void cleanupTestCase()
    {
        m_form.reset();
        // The cluster's nodes are the fixture's to stop.
        for (const std::unique_ptr<TestServer> &server : m_servers) {
            if (server && m_galera.isEmpty())
                server->stop();
        }
    }

    // Escape during a statement behind a proxy that sends each new connection to the next
    // server, while the other server has a session of the same user with the statement's id:
    // that session is never touched, and the dialog says what became of the statement.
    void escapeLeavesTheSameIdOnAnotherServerAlone_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("address") << QStringLiteral("127.0.0.1");
        QTest::newRow("name") << QStringLiteral("localhost");
    }

    void escapeLeavesTheSameIdOnAnotherServerAlone()
    {
        QFETCH(QString, host);
        TcpProxy proxy({ m_servers[0]->port, m_servers[1]->port });
        QVERIFY(proxy.port != 0);
        m_servers[0]->useSettings(m_servers[0]->settings(host, int(proxy.port)));
        int interrupted = 0;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int next = proxy.connections();
            const TestServer &statementServer = *m_servers[std::size_t(next % 2)];
            const TestServer &other = *m_servers[std::size_t((next + 1) % 2)];
            // The statement's server ahead in its ids, so that the other can be brought to the
            // statement's id.
            const unsigned long otherId = sessionId(other);
            while (sessionId(statementServer) < otherId + 3) {}

            unsigned long statementId = 0;
            std::thread sameId;
            QueryOutcome sameIdOutcome;
            m_form->btnDeleteClick();
            qint64 keyToEnd = 0;
            const QStringList dialogs = clickAndEscape(*m_form,
                QStringLiteral("SELECT SLEEP(30) AS Schlafend, 'x' AS Name, '10.0' AS Laenge, "
                               "'50.0' AS Breite"),
                300, &keyToEnd, [&] {
                    statementId = statementServer
                                      .sql(QStringLiteral(
                                          "SELECT ID FROM information_schema.PROCESSLIST WHERE "
                                          "INFO LIKE '%Schlafend%' AND ID <> CONNECTION_ID()"))
                                      .trimmed()
                                      .toULong();
                    unsigned long id = 0;
                    while (statementId > 1 && (id = sessionId(other)) + 1 < statementId) {}
                    if (id + 1 != statementId)
                        return;
                    sameId = std::thread([&] {
                        TMysqlClient client(directly(other));
                        StoredRows stored;
                        sameIdOutcome = client.stream(
                            QStringLiteral("SELECT SLEEP(30) AS Fremd"), {}, stored);
                    });
                    QTRY_COMPARE(
                        runningAt(other,
                            QStringLiteral("ID = %1 AND INFO LIKE '%Fremd%'").arg(statementId)),
                        1u);
                });
            QVERIFY2(sameId.joinable(), qPrintable(QString::number(statementId)));
            QVERIFY2(dialogs == QStringList { kInterrupted } || dialogs == QStringList { kGoesOn },
                qPrintable(dialogs.join(QLatin1Char('|'))));
            QVERIFY2(keyToEnd >= 0 && keyToEnd < 1000, qPrintable(QString::number(keyToEnd)));
            // Still sleeping on the other server, a while after the click.
            QTest::qWait(100);
            QCOMPARE(runningAt(
                         other, QStringLiteral("ID = %1 AND INFO LIKE '%Fremd%'").arg(statementId)),
                1u);
            other.sql(QStringLiteral("KILL QUERY %1").arg(statementId));
            sameId.join();
            QCOMPARE(sameIdOutcome.error, QStringLiteral("Query execution was interrupted"));
            // What the dialog said of the statement is what became of it.
            if (dialogs == QStringList { kInterrupted }) {
                ++interrupted;
                QTRY_COMPARE(
                    runningAt(statementServer, QStringLiteral("INFO LIKE '%Schlafend%'")), 0u);
            } else {
                QCOMPARE(runningAt(statementServer, QStringLiteral("INFO LIKE '%Schlafend%'")), 1u);
                statementServer.sql(QStringLiteral("KILL QUERY %1").arg(statementId));
            }
        }
        qInfo("statements ended by Escape: %d of 20", interrupted);
    }

    // A host list: a host that takes the connection and never answers is left for the next
    // within its share of the connect limit, and the rows come from the next.
    void silentHostIsPassedOver()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const TestServer &server = *m_servers[0];
        const QString hosts = QStringLiteral("127.0.0.1:%1, 127.0.0.1:%2");
        m_servers[0]->useSettings(server.settings(hosts.arg(silent.serverPort()).arg(server.port)));
        m_form->btnDeleteClick();
        m_form->memoSQL->setText(
            QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1"));
        DialogCatcher catcher;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        const qint64 elapsed = clock.elapsed();
        qInfo("click to its end: %lld ms", elapsed);
        QCOMPARE(catcher.texts().join(QLatin1Char('|')), QString());
        QVERIFY(m_form->picture() != m_form->bmpBackup);
        QVERIFY2(elapsed >= 4900 && elapsed < 10000, qPrintable(QString::number(elapsed)));
    }

    // With a read limit, a statement whose server sends nothing for that long is ended: at the
    // server where it still answers, else given up, and the dialog says which.
    void readLimitEndsASilentStatement_data()
    {
        QTest::addColumn<bool>("stopServer");
        QTest::addColumn<QString>("dialog");
        const QString limit
            = QStringLiteral("Query fehlgeschlagen: Der Server hat 2 s lang nichts "
                             "gesendet (read-timeout); die Abfrage ist abgebrochen");
        QTest::newRow("a statement that sends nothing") << false << limit;
        QTest::newRow("a stopped server") << true
                                          << limit
                + QStringLiteral(", der Abbruch auf dem Server fehlgeschlagen: Der Server hat den "
                                 "Verbindungsaufbau nicht in 0,8 s abgeschlossen. Die Anweisung "
                                 "läuft auf dem Server bis zu ihrem Ende weiter.");
    }

    void readLimitEndsASilentStatement()
    {
        QFETCH(bool, stopServer);
        QFETCH(QString, dialog);
        // On the cluster a node that the others give up for stopped: one not used after.
        TestServer &server = *m_servers.back();
        server.useSettings(server.settings() + QStringLiteral("read-timeout=2\n"));
        m_form->btnDeleteClick();
        m_form->memoSQL->setText(QStringLiteral(
            "SELECT SLEEP(20) AS Still, 'x' AS Name, '10.0' AS Laenge, '50.0' AS Breite"));
        if (stopServer)
            QTimer::singleShot(500, m_form.get(), [&] { server.sendSignal(SIGSTOP); });
        DialogCatcher catcher;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        const qint64 elapsed = clock.elapsed();
        if (stopServer)
            server.sendSignal(SIGCONT);
        qInfo("click to its end: %lld ms", elapsed);
        QCOMPARE(catcher.texts(), QStringList { dialog });
        QVERIFY2(elapsed >= 2000 && elapsed < 4000, qPrintable(QString::number(elapsed)));
        QCOMPARE(m_form->picture(), m_form->bmpBackup);
        if (stopServer)
            server.sql(QStringLiteral("KILL QUERY (SELECT ID FROM information_schema.PROCESSLIST "
                                      "WHERE INFO LIKE '%AS Still%' AND ID <> CONNECTION_ID())"));
        QTRY_COMPARE(runningAt(server, QStringLiteral("INFO LIKE '%AS Still%'")), 0u);
        // A node stopped for longer than the cluster waits was left out of it: the next click
        // once it is back in.
        if (!m_galera.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(status(server, "wsrep_local_state_comment")
                    + status(server, "wsrep_cluster_status"),
                QStringLiteral("SyncedPrimary"), 30000);
        // A statement that answers within the limit is not touched, and the next click works.
        m_form->memoSQL->setText(
            QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1 AND SLEEP(1) = 0"));
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        QCOMPARE(catcher.texts(), QStringList { dialog });
        QVERIFY(m_form->picture() != m_form->bmpBackup);
    }

    // A host list whose first node is not synced (desynced, as while it donates its state) or
    // is cut off from the primary component: the next host serves the statement, and the first
    // never runs it.
    void nodeThatCannotServeIsPassedOver_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("repair");
        QTest::newRow("not synced")
            << 0 << QStringLiteral("SET GLOBAL wsrep_desync = ON")
            << QStringLiteral("wsrep_local_state_comment") << QStringLiteral("Donor/Desynced")
            << QStringLiteral("SET GLOBAL wsrep_desync = OFF");
        QTest::newRow("outside the primary component")
            << 2 << QStringLiteral("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=1'")
            << QStringLiteral("wsrep_cluster_status") << QStringLiteral("non-Primary")
            << QStringLiteral("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=0'");
    }

    void nodeThatCannotServeIsPassedOver()
    {
        if (m_galera.isEmpty())
            QSKIP("needs a Galera cluster (KARTIMO_GALERA_CLUSTER)");
        QFETCH(int, node);
        QFETCH(QString, fault);
        QFETCH(QString, variable);
        QFETCH(QString, state);
        QFETCH(QString, repair);
        TestServer &bad = *m_servers[std::size_t(node)];
        const TestServer &good = *m_servers[1];
        // MariaDB 11 loads Galera as a plugin of its own, whose options cannot be changed while
        // it runs: there no node can be cut off from the primary component by a statement.
        const QByteArray providerPlugin
            = bad.sql(QStringLiteral("SELECT COUNT(*) FROM information_schema.PLUGINS WHERE "
                                     "PLUGIN_NAME LIKE 'wsrep%provider'"));
        if (fault.contains(QLatin1StringView("gmcast.isolate")) && providerPlugin.trimmed() != "0")
            QSKIP("the server's Galera options are fixed while it runs (MariaDB 11)");
        // A node refuses to desync while the cluster settles after an earlier test's stopped
        // node: again until it takes.
        QTRY_VERIFY_WITH_TIMEOUT(
            (bad.sql(fault), status(bad, variable.toLatin1().constData()) == state), 20000);
        bad.useSettings(bad.settings(
            QStringLiteral("127.0.0.1:%1, 127.0.0.1:%2").arg(bad.port).arg(good.port)));
        m_form->btnDeleteClick();
        // Rows only where the statement runs on the good node.
        m_form->memoSQL->setText(
            QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1 AND @@port = %1")
                .arg(good.port));
        DialogCatcher catcher;
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        bad.sql(repair);
        QCOMPARE(catcher.texts().join(QLatin1Char('|')), QString());
        QVERIFY(m_form->picture() != m_form->bmpBackup);
    }

    // A host list whose first server is killed while its rows come: one dialog, nothing
    // plotted, and the next click is served by the next host.
    void serverKilledWhileSendingAndTheNextHost()
    {
        TestServer &first = *m_servers[0];
        first.useSettings(first.settings(
            QStringLiteral("127.0.0.1:%1, 127.0.0.1:%2").arg(first.port).arg(m_servers[1]->port)));
        m_form->btnDeleteClick();
        // Far more than the server can send before it is killed.
        m_form->memoSQL->setText(
            QStringLiteral("SELECT CONCAT(REPEAT('x', 60), seq) AS Name, 50 AS Breite, 10 AS "
                           "Laenge FROM seq_1_to_20000000"));
        QTimer::singleShot(700, m_form.get(), [&] { first.kill(); });
        DialogCatcher catcher;
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        const QStringList dialogs = catcher.texts();
        QCOMPARE(dialogs.size(), 1);
        QVERIFY2(dialogs[0].startsWith(QStringLiteral("Query fehlgeschlagen: ")),
            qPrintable(dialogs[0]));
        QCOMPARE(m_form->picture(), m_form->bmpBackup);

        // A cluster takes its few seconds to notice the node gone: until then the others are
        // not Primary, and the client passes them over as it should.
        if (!m_galera.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(status(*m_servers[1], "wsrep_cluster_size") == u"2"
                    && status(*m_servers[1], "wsrep_cluster_status") == u"Primary"
                    && status(*m_servers[1], "wsrep_local_state_comment") == u"Synced",
                30000);
        m_form->memoSQL->setText(
            QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1"));
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        QCOMPARE(catcher.texts(), dialogs);
        QVERIFY(m_form->picture() != m_form->bmpBackup);
        // A node comes back only with the cluster's own options, which the fixture's next run
        // gives it.
        if (m_galera.isEmpty())
            first.start();
    }

    // Where no host of the list takes the connection, the dialog names each one and why.
    void everyHostTriedIsNamed()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const unsigned int closed = closedPort();
        const TestServer &server = *m_servers[0];
        const QString hosts = QStringLiteral("127.0.0.1:%1, [::1]:%1,127.0.0.1:%2");
        m_servers[0]->useSettings(server.settings(hosts.arg(closed).arg(silent.serverPort())));
        m_form->memoSQL->setText(QStringLiteral("SELECT 1"));
        DialogCatcher catcher;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        const qint64 elapsed = clock.elapsed();
        // The library's error number after the text is its own affair.
        QStringList texts = catcher.texts();
        texts.replaceInStrings(
            QRegularExpression(QStringLiteral("\\(\\d+\\)")), QStringLiteral("(*)"));
        // The last host has what is left of the 10 s: a little less.
        texts.replaceInStrings(QRegularExpression(QStringLiteral("nicht in (9,\\d+|10) s")),
            QStringLiteral("nicht in 10 s"));
        const QString expected = QStringLiteral(
            "Fehler beim Verbinden: Keiner der Server nimmt die Verbindung an: "
            "„127.0.0.1:%1“: Can't connect to server on '127.0.0.1' (*); „[::1]:%1“: "
            "Can't connect to server on '::1' (*); „127.0.0.1:%2“: Der Server hat den "
            "Verbindungsaufbau nicht in %3 abgeschlossen");
        QCOMPARE(texts,
            QStringList {
                expected.arg(closed).arg(silent.serverPort()).arg(QStringLiteral("10 s")) });
        QVERIFY2(elapsed >= 9900 && elapsed < 10500, qPrintable(QString::number(elapsed)));
    }
};

QTEST_MAIN(TestCluster)
#include "tst_cluster.moc"
