// SPDX-License-Identifier: MIT
#include "escapeclick.h"
#include "mapviewer/core/connectionsettings.h"
#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/fonts.h"
#include "tcpproxy.h"
#include "testserver.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace kartimo;

// Chooses the server for a row of connections(): the shared one without TLS, the one whose
// certificate names localhost, or the one whose certificate holds only 127.0.0.1. Rows carry this
// value instead of a pointer, and connections() turns it into the TestServer. It then writes that
// server's settings plus the row's tls lines, clicks the form's start button and judges the
// dialogs, the picture and the server's own log of logins. The other tests use the localhost
// server, directly or through a TcpProxy that tampers with the traffic.
enum class Server { Plain, Named, Addressed };
Q_DECLARE_METATYPE(Server)

// The tls setting against servers of the test's own that offer TLS with a certificate made
// here, one for the name "localhost", one for the address 127.0.0.1, and against the shared
// server, which offers none.
class TestTls : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    TestServer m_plain;
    // Null until startTlsServer() succeeds. The tests dereference it unchecked, which holds
    // because a failed initTestCase() keeps them from running.
    std::unique_ptr<TestServer> m_tls;
    std::unique_ptr<TestServer> m_tlsAddress;
    // Created last in initTestCase(), so it is still null if a certificate or a server fails
    // before; deleting null in cleanupTestCase() does no harm.
    TForm1 *m_form = nullptr;

    QString path(const char *name) const { return m_folder.filePath(QLatin1StringView(name)); }

    // A self-signed certificate for the name (an address: "IP:" and the address), usable as its
    // own authority.
    static bool makeCertificate(const QString &key, const QString &certificate, const QString &name)
    {
        const bool address = name.startsWith(QLatin1StringView("IP:"));
        const QString commonName = address ? name.mid(3) : name;
        const QString entry = address ? name : "DNS:" + name;
        QProcess openssl;
        // Lets openssl's complaints appear in the test's own error output; the caller gets nothing
        // but true or false.
        openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -nodes the key has no passphrase, so the server can load it unattended. Two days of
        // validity are enough, as the certificates are made anew in each run.
        openssl.start(QStringLiteral("openssl"),
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", key, "-out",
                certificate, "-subj", "/CN=" + commonName, "-addext", "subjectAltName=" + entry });
        // waitForFinished() is also false if openssl cannot be started, so a machine without it
        // fails here and not later in a TLS test.
        return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
    }

    // A server of the test's own with the certificate and key of that name, and its accounts;
    // it listens on 127.0.0.1 and ::1.
    std::unique_ptr<TestServer> startTlsServer(const char *folder, const QString &certificate)
    {
        // startOwn() takes no server options, so they travel through the environment. The
        // certificate's base name has to match the files of makeCertificate(): "server" stands for
        // server.pem and server-key.pem.
        qputenv("MARIADB_PRIVATE_EXTRA_OPTIONS",
            QFile::encodeName("--ssl-cert=" + m_folder.filePath(certificate + ".pem")
                + " --ssl-key=" + m_folder.filePath(certificate + "-key.pem")
                + " --bind-address=127.0.0.1,::1"));
        std::unique_ptr<TestServer> server = TestServer::startOwn(path(folder));
        // Removed at once, before any return, so that no server or program started later inherits
        // these options.
        qunsetenv("MARIADB_PRIVATE_EXTRA_OPTIONS");
        // A server can come up without usable TLS. Returning null makes initTestCase() fail,
        // instead of every row failing with a misleading message.
        if (!server || server->sql("SELECT @@have_ssl").trimmed() != "YES")
            return nullptr;
        // Every login that reaches the server, taken in or refused, is a row of its log.
        server->sql("SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1");
        // An account belongs to a user and a host together, and how the server sees the client
        // depends on the address used, so each user is created for all three.
        for (const char *host : { "localhost", "127.0.0.1", "::1" }) {
            // 'sicher' can log in only over TLS, so its success proves encryption. 'offen' has no
            // such demand, which strippedTlsOffer() needs for a login in clear text. The
            // two-argument arg() replaces both markers in one pass, so a percent sign in the
            // password is not taken for a marker.
            const QString users
                = QStringLiteral("CREATE USER 'sicher'@'%1' IDENTIFIED BY '%2' REQUIRE SSL;"
                                 "GRANT SELECT ON velmora_test.* TO 'sicher'@'%1';"
                                 "CREATE USER 'offen'@'%1' IDENTIFIED BY '%2';"
                                 "GRANT SELECT ON velmora_test.* TO 'offen'@'%1';");
            server->sql(users.arg(QLatin1StringView(host), server->password));
        }
        return server;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_plain.port != 0, "the TestServer fixture is not running");
        QVERIFY(m_folder.isValid());
        QVERIFY(makeCertificate(path("server-key.pem"), path("server.pem"), "localhost"));
        // The same name as the first certificate but another key: a refusal with this one as the
        // authority can come only from the authority, not from the name.
        QVERIFY(makeCertificate(path("other-key.pem"), path("other.pem"), "localhost"));
        QVERIFY(makeCertificate(path("address-key.pem"), path("address.pem"), "IP:127.0.0.1"));
        m_tls = startTlsServer("server", "server");
        QVERIFY(m_tls);
        m_tlsAddress = startTlsServer("address-server", "address");
        QVERIFY(m_tlsAddress);
        // The rows that expect a refusal for want of TLS mean something only if the shared server
        // really offers none.
        QCOMPARE(m_plain.sql("SELECT @@have_ssl").trimmed(), QByteArray("DISABLED"));
        platform::registerFontSubstitutes();
        m_form = new TForm1;
        m_form->cbStadtname->setChecked(false);
    }

    void cleanupTestCase()
    {
        // The form goes before the servers it may have been connected to are stopped.
        delete m_form;
        if (m_tls)
            m_tls->stop();
        if (m_tlsAddress)
            m_tlsAddress->stop();
    }

    // A relative tls-ca is the file beside the settings, not one of that name in the working
    // folder, which holds another authority here.
    void relativeAuthorityFile()
    {
        // Written first, because the next steps put the authority file beside these settings, and
        // mkdir() creates just the last folder of a path.
        m_tls->useSettings(
            m_tls->settings("localhost", -1, "sicher") + "tls=verify\ntls-ca=ca/server.pem\n");
        const QString settingsFolder = QFileInfo(connectionSettingsPath()).path();
        QVERIFY(QDir(settingsFolder).mkdir("ca"));
        QVERIFY(QFile::copy(path("server.pem"), settingsFolder + "/ca/server.pem"));
        QTemporaryDir working;
        QVERIFY(QDir(working.path()).mkdir("ca"));
        // The decoy: same relative path, wrong authority. If tls-ca were resolved against the
        // working folder, the file would be found but verification would fail and a dialog would
        // appear.
        QVERIFY(QFile::copy(path("other.pem"), working.filePath("ca/server.pem")));
        const QString started = QDir::currentPath();
        QVERIFY(QDir::setCurrent(working.path()));

        m_form->btnDeleteClick();
        m_form->memoSQL->setText(
            QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1"));
        DialogCatcher catcher;
        m_form->btnStart->click();
        // Restored before the first comparison, since a failing one returns from the function.
        // Otherwise later tests would run in a folder that is deleted along with "working".
        QVERIFY(QDir::setCurrent(started));
        QCOMPARE(catcher.texts(), QStringList());
        QVERIFY(m_form->picture() != m_form->bmpBackup);
    }

    void connections_data()
    {
        // Which server: the one without TLS, the one for "localhost", the one for 127.0.0.1.
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        // Appended as they are to the settings of the server, so each line needs its own line end;
        // empty leaves the setting at its default.
        QTest::addColumn<QString>("tlsLines");
        // Empty: the place is plotted; else the start of the one dialog.
        QTest::addColumn<QString>("failure");

        const QString right = "tls=verify\ntls-ca=" + path("server.pem") + "\n";
        const QString wrong = "tls=verify\ntls-ca=" + path("other.pem") + "\n";
        const QString refused = QStringLiteral("Fehler beim Verbinden: ");
        QTest::newRow("by default an account that needs TLS gets it")
            << Server::Named << "127.0.0.1"
            << "sicher"
            << ""
            << "";
        QTest::newRow("by default a server without TLS is still used")
            << Server::Plain << "127.0.0.1"
            << "kartimo"
            << ""
            << "";
        QTest::newRow("required gets TLS") << Server::Named << "127.0.0.1"
                                           << "sicher"
                                           << "tls=required\n"
                                           << "";
        QTest::newRow("required refuses a server without TLS") << Server::Plain << "127.0.0.1"
                                                               << "kartimo"
                                                               << "tls=required\n"
                                                               << refused
                + "Der Server bietet keine verschlüsselte Verbindung (TLS) an, die Einstellung "
                  "tls=required verlangt sie";
        QTest::newRow("verify with the right authority and name") << Server::Named << "localhost"
                                                                  << "sicher" << right << "";
        // The host matches the certificate's name here, so the authority alone is at fault.
        QTest::newRow("verify with another authority")
            << Server::Named << "localhost"
            << "sicher" << wrong << refused + "TLS/SSL error: self-signed certificate";
        // Without tls-ca the system's authorities decide, and these don't know a certificate made
        // a moment ago. Only the start of the message is fixed, as the rest depends on the TLS
        // library.
        QTest::newRow("verify with the system's authorities") << Server::Named << "localhost"
                                                              << "sicher"
                                                              << "tls=verify\n"
                                                              << refused + "TLS/SSL error: ";
        // The counterpart of the row before last: the authority is right, but the certificate has
        // DNS:localhost and the connection goes to 127.0.0.1.
        QTest::newRow("verify with a name the certificate lacks") << Server::Named << "127.0.0.1"
                                                                  << "sicher" << right
                                                                  << refused
                + "TLS/SSL error: Validation of SSL server certificate failed: Das Zertifikat "
                  "des Servers gilt nicht für den Namen „127.0.0.1“";
        const QString address = "tls=verify\ntls-ca=" + path("address.pem") + "\n";
        QTest::newRow("verify with the address the certificate is made out for")
            << Server::Addressed << "127.0.0.1"
            << "sicher" << address << "";
        QTest::newRow("verify with a name where the certificate has only the address")
            << Server::Addressed << "localhost"
            << "sicher" << address
            << refused
                + "TLS/SSL error: Validation of SSL server certificate failed: Das Zertifikat "
                  "des Servers gilt nicht für den Namen „localhost“";
        // The server listens on ::1 too, so the connection is made and the refusal comes from
        // comparing the address with the certificate.
        QTest::newRow("verify with an address the certificate lacks") << Server::Addressed << "::1"
                                                                      << "sicher" << address
                                                                      << refused
                + "TLS/SSL error: Validation of SSL server certificate failed: Das Zertifikat "
                  "des Servers gilt nicht für den Namen „::1“";
        QTest::newRow("verify with an authority file that is missing")
            << Server::Named << "localhost"
            << "sicher"
            << "tls=verify\ntls-ca=" + path("nixda.pem") + "\n"
            << refused + "Die Einstellungsdatei %settings, Zeile 8: die Datei tls-ca „"
                + path("nixda.pem") + "“ gibt es nicht";
        QTest::newRow("verify refuses a server without TLS") << Server::Plain << "localhost"
                                                             << "kartimo" << right
                                                             << refused
                + "Der Server bietet keine verschlüsselte Verbindung (TLS) an, die Einstellung "
                  "tls=verify verlangt sie";
    }

    void connections()
    {
        QFETCH(Server, server);
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, tlsLines);
        QFETCH(QString, failure);
        // The row's server by reference, as everything below has to act on the running fixture
        // itself.
        TestServer &peer = server == Server::Plain ? m_plain
            : server == Server::Named              ? *m_tls
                                                   : *m_tlsAddress;
        peer.useSettings(peer.settings(host, -1, user) + tlsLines);
        // Done after the settings are written, so the message is compared with the path in use at
        // the time of the click.
        failure.replace(QStringLiteral("%settings"), connectionSettingsPath());

        // Counts the logins by the account under test; the prefix "sicher@" leaves out those of
        // other users. The general log is switched on only in startTlsServer(), so for the shared
        // server both counts are empty and the comparison says nothing there.
        const auto logins = [&] {
            return server == Server::Plain ? QByteArray()
                                           : peer.sql("SELECT COUNT(*) FROM mysql.general_log "
                                                      "WHERE command_type = 'Connect' AND "
                                                      "argument LIKE '"
                                                     + user + "@%'")
                                                 .trimmed();
        };
        // Has to be read before the click, as the log keeps the logins of earlier rows and only
        // the difference counts.
        const QByteArray loginsBefore = logins();

        m_form->btnDeleteClick();
        m_form->memoSQL->setText(
            QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1"));
        DialogCatcher catcher;
        m_form->btnStart->click();
        const QStringList dialogs = catcher.texts();
        if (failure.isEmpty()) {
            QCOMPARE(dialogs, QStringList());
            QVERIFY(m_form->picture() != m_form->bmpBackup);
            // The log sees the logins.
            QVERIFY(server == Server::Plain || logins() != loginsBefore);
        } else {
            // The rows compare just the start of the message, so the full text goes into the
            // test's output.
            qInfo("%s", qPrintable(dialogs.join(" | ")));
            QCOMPARE(dialogs.size(), 1);
            QVERIFY2(dialogs[0].startsWith(failure), qPrintable(dialogs[0]));
            // The picture equals the bare map, so a refused connection has left nothing plotted.
            QCOMPARE(m_form->picture(), m_form->bmpBackup);
            // Refused before anything of the login went out.
            QCOMPARE(logins(), loginsBefore);
        }
    }

    // Someone on the path clears the server's offer of TLS from its greeting. With required and
    // verify nothing of the login (user, database, the password's scramble) reaches them; with
    // preferred the login goes out in clear text and works, as the README warns.
    void strippedTlsOffer_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("tlsLines");
        QTest::addColumn<QString>("failure");

        const QString refused = QStringLiteral(
            "Fehler beim Verbinden: Der Server bietet keine verschlüsselte Verbindung (TLS) an, "
            "die Einstellung tls=%1 verlangt sie");
        // Expects success: without a tls line, a missing offer of TLS is accepted and the login
        // carries on unencrypted.
        QTest::newRow("preferred") << "127.0.0.1"
                                   << ""
                                   << "";
        QTest::newRow("required") << "127.0.0.1"
                                  << "tls=required\n"
                                  << refused.arg("required");
        // Uses localhost because the certificate is made out for it, so the missing offer is the
        // one thing that can be refused.
        QTest::newRow("verify") << "localhost"
                                << "tls=verify\ntls-ca=" + path("server.pem") + "\n"
                                << refused.arg("verify");
    }

    void strippedTlsOffer()
    {
        QFETCH(QString, host);
        QFETCH(QString, tlsLines);
        QFETCH(QString, failure);
        TcpProxy proxy(m_tls->port);
        QVERIFY(proxy.port != 0);
        // Set before the click, since it has to be in force when the server's greeting passes
        // through.
        proxy.stripTls = true;
        // The settings name the proxy's port instead of the server's. The account is 'offen',
        // because 'sicher' would be turned away without TLS and the preferred row could not
        // succeed.
        m_tls->useSettings(m_tls->settings(host, int(proxy.port), "offen") + tlsLines);

        m_form->btnDeleteClick();
        m_form->memoSQL->setText(
            QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1"));
        DialogCatcher catcher;
        m_form->btnStart->click();
        // Exactly one connection: the program must not try again in another way after a refusal.
        // It also makes sure that there is a first connection for sentBy(0) to report on.
        QCOMPARE(proxy.connections(), 1);
        const QByteArray login = proxy.sentBy(0);
        if (failure.isEmpty()) {
            QCOMPARE(catcher.texts(), QStringList());
            QVERIFY(m_form->picture() != m_form->bmpBackup);
            // Shows that the proxy records the login in readable form; without this, the empty
            // record expected in the other rows would prove little.
            QVERIFY2(login.contains("offen") && login.contains("velmora_test"), login.toHex());
        } else {
            QCOMPARE(catcher.texts(), QStringList { failure });
            QCOMPARE(m_form->picture(), m_form->bmpBackup);
            // Stricter than looking for the user's name: the client may not send a single byte
            // after a greeting without TLS.
            QVERIFY2(login.isEmpty(), login.toHex());
        }
    }

    // The server goes silent over TLS while a statement runs (the proxy passes nothing more of
    // its answer on): KILL QUERY ends the statement at the server, but its answer does not
    // come. Escape, or closing the window, frees it within a second all the same.
    void wayOutWhenTheServerFallsSilent_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::newRow("Escape") << false;
        QTest::newRow("closing the window") << true;
    }

    void wayOutWhenTheServerFallsSilent()
    {
        QFETCH(bool, closing);
        TcpProxy proxy(m_tls->port);
        QVERIFY(proxy.port != 0);
        m_tls->useSettings(
            m_tls->settings("127.0.0.1", int(proxy.port), "sicher") + "tls=required\n");
        m_form->btnDeleteClick();
        qint64 keyToEnd = 0;
        // The proxy silences only the first connection, the one that runs the statement, so a
        // second can still carry the KILL QUERY. When "closing" is set, the callback closes the
        // window; otherwise it is null and Escape is used.
        const QStringList dialogs = clickAndEscape(
            *m_form,
            QStringLiteral("SELECT SLEEP(40) AS Verstummt, 'x' AS Name, 1 AS Laenge, 50 AS Breite"),
            1000, &keyToEnd, [&] { proxy.silenceFirst = true; },
            closing ? std::function<void()>([&] { m_form->close(); }) : nullptr);
        // The close, put off until the click was over, is done now, not in a later click.
        QCoreApplication::processEvents();
        qInfo("way out to the end of the click: %lld ms", keyToEnd);
        // The statement sleeps for 40 s, so an end within a second cannot be its normal one. The
        // lower bound rejects a negative time.
        QVERIFY2(keyToEnd >= 0 && keyToEnd < 1000, qPrintable(QString::number(keyToEnd)));
        // A window that closes shows nothing more.
        QCOMPARE(dialogs,
            closing ? QStringList()
                    : QStringList { QStringLiteral("Query fehlgeschlagen: Abfrage abgebrochen; der "
                                                   "Server hat nicht mehr geantwortet") });
        // One connection for the statement and one for the KILL QUERY.
        QCOMPARE(proxy.connections(), 2);
        // The form is read here and used again by the next row, so closing the window must not
        // delete it.
        QCOMPARE(m_form->picture(), m_form->bmpBackup);
        // The server may take a moment to drop the statement, hence the polling for up to 2 s. The
        // question goes through m_tls and not through the silenced connection, and it excludes its
        // own entry, whose text contains the word too.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_tls
                ->sql(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                     "WHERE INFO LIKE '%Verstumm%' AND ID <> CONNECTION_ID()"))
                .trimmed(),
            QByteArray("0"), 2000);
    }

    // A peer that sends one byte every half second, in its greeting or in the TLS handshake:
    // the connect ends at its limit of 10 s for the whole, not for each packet.
    void connectLimitHoldsForTheWhole_data()
    {
        QTest::addColumn<int>("trickleFrom");
        // Slow from the very first byte. At two bytes a second about 20 arrive within the 10 s.
        QTest::newRow("greeting") << 0;
        // The first 200 bytes pass at full speed, which lets the greeting through, and the
        // slowness starts in the handshake.
        QTest::newRow("TLS handshake") << 200;
    }

    void connectLimitHoldsForTheWhole()
    {
        QFETCH(int, trickleFrom);
        TcpProxy proxy(m_tls->port);
        QVERIFY(proxy.port != 0);
        // Each byte comes well within any limit for a single read, so a limit that starts afresh
        // with every packet would never run out.
        proxy.trickleFrom = trickleFrom;
        m_tls->useSettings(
            m_tls->settings("127.0.0.1", int(proxy.port), "sicher") + "tls=required\n");
        m_form->btnDeleteClick();
        // Never reaches the server, as the connection isn't completed; any text would do.
        m_form->memoSQL->setText(QStringLiteral("SELECT 1"));
        DialogCatcher catcher;
        QElapsedTimer clock;
        clock.start();
        // The click returns only when the attempt is over, so the clock around it measures the
        // whole connect.
        m_form->btnStart->click();
        const qint64 elapsed = clock.elapsed();
        qInfo("click to its end: %lld ms", elapsed);
        QCOMPARE(catcher.texts(),
            QStringList { QStringLiteral("Fehler beim Verbinden: Der Server hat den "
                                         "Verbindungsaufbau nicht in 10 s abgeschlossen") });
        // Ending much before 10 s would mean another cause than the limit, ending much later a
        // limit that was extended on the way. The 100 ms below allow for coarse timers.
        QVERIFY2(elapsed >= 9900 && elapsed < 10500, qPrintable(QString::number(elapsed)));
        // From the TLS handshake on, nothing of the login has gone out.
        QVERIFY(!proxy.sentBy(0).contains("sicher"));
    }
};

QTEST_MAIN(TestTls)
#include "tst_tls.moc"
