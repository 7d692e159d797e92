#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/application.h"
#include "testserver.h"

#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace kartimo;

// The tls setting against a server of the test's own that offers TLS with a certificate made
// here for "localhost", and against the shared server, which offers none.
class TestTls : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    TestServer m_plain;
    std::unique_ptr<TestServer> m_tls;
    TForm1 *m_form = nullptr;

    QString path(const char *name) const { return m_folder.filePath(QLatin1StringView(name)); }

    // A self-signed certificate for the name, usable as its own authority.
    static bool makeCertificate(const QString &key, const QString &certificate, const QString &name)
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        openssl.start(QStringLiteral("openssl"),
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout", key, "-out",
                certificate, "-subj", "/CN=" + name, "-addext", "subjectAltName=DNS:" + name });
        return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_plain.port != 0, "the TestServer fixture is not running");
        QVERIFY(m_folder.isValid());
        QVERIFY(makeCertificate(path("server-key.pem"), path("server.pem"), "localhost"));
        QVERIFY(makeCertificate(path("other-key.pem"), path("other.pem"), "localhost"));
        qputenv("MARIADB_PRIVATE_EXTRA_OPTIONS",
            QFile::encodeName(
                "--ssl-cert=" + path("server.pem") + " --ssl-key=" + path("server-key.pem")));
        m_tls = TestServer::startOwn(path("server"));
        qunsetenv("MARIADB_PRIVATE_EXTRA_OPTIONS");
        QVERIFY(m_tls);
        QCOMPARE(m_tls->sql("SELECT @@have_ssl").trimmed(), QByteArray("YES"));
        QCOMPARE(m_plain.sql("SELECT @@have_ssl").trimmed(), QByteArray("DISABLED"));
        for (const char *host : { "localhost", "127.0.0.1" }) {
            m_tls->sql(QStringLiteral("CREATE USER 'sicher'@'%1' IDENTIFIED BY '%2' REQUIRE SSL;"
                                      "GRANT SELECT ON velmora_test.* TO 'sicher'@'%1';")
                           .arg(QLatin1StringView(host), m_tls->password));
        }
        platform::initialize();
        m_form = new TForm1;
        m_form->cbStadtname->setChecked(false);
    }

    void cleanupTestCase()
    {
        delete m_form;
        if (m_tls)
            m_tls->stop();
    }

    void connections_data()
    {
        QTest::addColumn<bool>("tlsServer");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("tlsLines");
        // Empty: the place is plotted; else the start of the one dialog.
        QTest::addColumn<QString>("failure");

        const QString right = "tls=verify\ntls-ca=" + path("server.pem") + "\n";
        const QString wrong = "tls=verify\ntls-ca=" + path("other.pem") + "\n";
        const QString refused = QStringLiteral("Fehler beim Verbinden: ");
        QTest::newRow("by default an account that needs TLS gets it") << true << "127.0.0.1"
                                                                      << "sicher"
                                                                      << ""
                                                                      << "";
        QTest::newRow("by default a server without TLS is still used") << false << "127.0.0.1"
                                                                       << "kartimo"
                                                                       << ""
                                                                       << "";
        QTest::newRow("required gets TLS") << true << "127.0.0.1"
                                           << "sicher"
                                           << "tls=required\n"
                                           << "";
        QTest::newRow("required refuses a server without TLS") << false << "127.0.0.1"
                                                               << "kartimo"
                                                               << "tls=required\n"
                                                               << refused
                + "Der Server bietet keine verschlüsselte Verbindung (TLS) an, die Einstellung "
                  "tls=required verlangt sie";
        QTest::newRow("verify with the right authority and name") << true << "localhost"
                                                                  << "sicher" << right << "";
        QTest::newRow("verify with another authority")
            << true << "localhost"
            << "sicher" << wrong << refused + "TLS/SSL error: self-signed certificate";
        QTest::newRow("verify with the system's authorities") << true << "localhost"
                                                              << "sicher"
                                                              << "tls=verify\n"
                                                              << refused + "TLS/SSL error: ";
        QTest::newRow("verify with a name the certificate lacks") << true << "127.0.0.1"
                                                                  << "sicher" << right
                                                                  << refused
                + "TLS/SSL error: Validation of SSL server certificate failed: Das Zertifikat "
                  "des Servers gilt nicht für den Namen „127.0.0.1“";
        QTest::newRow("verify with an authority file that is missing")
            << true << "localhost"
            << "sicher"
            << "tls=verify\ntls-ca=" + path("nixda.pem") + "\n"
            << refused + "TLS/SSL error: No such file or directory (2): Die Datei tls-ca „"
                + path("nixda.pem") + "“ ist nicht lesbar";
        QTest::newRow("verify refuses a server without TLS")
            << false << "localhost"
            << "kartimo" << right
            << refused + "TLS/SSL error: SSL is required, but the server does not support it";
    }

    void connections()
    {
        QFETCH(bool, tlsServer);
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, tlsLines);
        QFETCH(QString, failure);
        TestServer &server = tlsServer ? *m_tls : m_plain;
        server.useSettings(server.settings(host, -1, user) + tlsLines);

        m_form->btnDeleteClick();
        m_form->memoSQL->setText(
            QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1"));
        DialogCatcher catcher;
        m_form->btnStart->click();
        const QStringList dialogs = catcher.texts();
        if (failure.isEmpty()) {
            QCOMPARE(dialogs, QStringList());
            QVERIFY(m_form->picture() != m_form->bmpBackup);
        } else {
            qInfo("%s", qPrintable(dialogs.join(" | ")));
            QCOMPARE(dialogs.size(), 1);
            QVERIFY2(dialogs[0].startsWith(failure), qPrintable(dialogs[0]));
            QCOMPARE(m_form->picture(), m_form->bmpBackup);
        }
    }
};

QTEST_MAIN(TestTls)
#include "tst_tls.moc"
