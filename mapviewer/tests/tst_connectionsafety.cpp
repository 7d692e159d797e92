// SPDX-License-Identifier: MIT
#include "mapviewer/core/connectionsettings.h"
#include "mapviewer/memobox.h"
#include "mapviewer/tform1.h"
#include "platform/tests/dialogcatcher.h"
#include "platform/widgets/fonts.h"
#include "tcpproxy.h"
#include "testserver.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kartimo;

namespace {

// A peer of fakeserver.py that tries one trick on every client and writes down what it got.
class FakeServer
{
public:
    // Starts the script named by KARTIMO_FAKE_SERVER and waits up to 20 seconds for its first
    // output line, which must be the port it listens on. If nothing arrives or the line is not a
    // number, port ends up 0, so a test checks it before writing it into the settings.
    FakeServer(const QString &trick, const QString &record, const QString &requestedFile = {})
    {
        // The script's error output goes straight to the test's own, so a Python traceback shows
        // up in the log and cannot be mistaken for the port line on standard output.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
            { qEnvironmentVariable("KARTIMO_FAKE_SERVER"), trick, record, requestedFile });
        if (m_process.waitForReadyRead(20000))
            port = m_process.readLine().trimmed().toUInt();
    }
    ~FakeServer()
    {
        // Killing and then waiting reaps the script before QProcess is destroyed; a QProcess
        // destroyed while its program still runs prints a warning.
        m_process.kill();
        m_process.waitForFinished();
    }

    // 0 means the server did not come up.
    unsigned int port = 0;

private:
    QProcess m_process;
};

// A file that cannot be opened gives an empty array, the same as an empty file. The tests
// therefore first require something that must be in the record, and only then check that the
// secret is absent from it.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// What a hostile server and a damaged settings file can make the window do.
class TestConnectionSafety : public QObject
{
    Q_OBJECT

    TestServer m_server;
    // One window serves the whole run. It starts as null so that cleanupTestCase() can delete it
    // even when initTestCase() stops before creating it.
    TForm1 *m_form = nullptr;
    QTemporaryDir m_folder;

    // Runs a statement the way a user would, through the text field and the start button, and
    // returns the texts of the dialogs that came up; an empty list means there were none. The
    // catcher must exist before the click, because click() runs the connected slots directly and
    // the texts are read as soon as it returns.
    QStringList search(const QString &statement)
    {
        m_form->memoSQL->setText(statement);
        DialogCatcher catcher;
        m_form->btnStart->click();
        return catcher.texts();
    }

    // The file exactly as given: a byte order mark would not survive a QString.
    void useSettingsBytes(const QByteArray &ini)
    {
        // The fixture goes first and the raw bytes replace the file's content afterwards; in the
        // other order the fixture could overwrite them. The file is closed when this function
        // ends, so the bytes are on disk before a search reads them.
        m_server.useSettings(QString());
        QFile file(connectionSettingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(ini), ini.size());
    }

    // A query that succeeds on the test database. Run through search(), it should give no dialog
    // and a changed picture.
    QString berlin() const
    {
        return QStringLiteral("SELECT Name, Breite, Laenge FROM Ort WHERE ONR = 1");
    }

private slots:
    // The fixture's port is checked before anything uses the server, and the font substitutes are
    // registered before the form and its widgets are built.
    void initTestCase()
    {
        QVERIFY2(m_server.port != 0, "the TestServer fixture is not running");
        QVERIFY(m_folder.isValid());
        // A password that only survives when its spaces are kept.
        m_server.sql(
            QStringLiteral("CREATE OR REPLACE USER 'leerzeichen'@'127.0.0.1' IDENTIFIED BY ' a b ';"
                           "GRANT SELECT ON velmora_test.* TO 'leerzeichen'@'127.0.0.1';"));
        platform::registerFontSubstitutes();
        m_form = new TForm1;
        m_form->cbStadtname->setChecked(false);
    }

    void cleanupTestCase() { delete m_form; }

    // QTest calls this before each data row, so a picture drawn by one row cannot count as the
    // result of the next.
    void init() { m_form->btnDeleteClick(); }

    // A server that switches the login to a method that would give the password away, or to
    // one the client does not know, does not get the password, and the dialog names the
    // method it asked for.
    void refusedLoginMethod_data()
    {
        // The method is what the fake server asks for; the message is what must follow "Fehler
        // beim Verbinden: " in the dialog.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("message");
        const QString challengeOnly
            = QStringLiteral(", die Kartimo nicht verwendet; es verwendet mysql_native_password "
                             "und client_ed25519");
        QTest::newRow("the password in clear text")
            << "mysql_clear_password"
            << "Der Server verlangt die Anmeldemethode „mysql_clear_password“, die das Passwort "
               "selbst sendet; Kartimo verwendet sie nur mit tls=verify";
        QTest::newRow("the password under the server's key")
            << "sha256_password"
            << "Der Server verlangt die Anmeldemethode „sha256_password“, die das Passwort "
               "selbst sendet; Kartimo verwendet sie nur mit tls=verify";
        QTest::newRow("a method the client does not have")
            << "dialog"
            << "Der Server verlangt die Anmeldemethode „dialog“" + challengeOnly;
        // "native" occurs inside mysql_native_password, so this row fails if the client looks for
        // a substring instead of comparing whole names.
        QTest::newRow("a name that is part of an allowed one")
            << "native"
            << "Der Server verlangt die Anmeldemethode „native“" + challengeOnly;
        // The escape is passed as readable text, a backslash followed by x1b, and the dialog must
        // show a single question mark for it. That mark, "[2J" and 56 of the 70 x make 60
        // characters, after which the name is cut with an ellipsis.
        QTest::newRow("control bytes and a long name")
            << "\\x1b[2J" + QString(70, u'x')
            << "Der Server verlangt die Anmeldemethode „?[2J" + QString(56, u'x') + "…“"
                + challengeOnly;
    }

    void refusedLoginMethod()
    {
        QFETCH(QString, method);
        QFETCH(QString, message);
        const QString record = m_folder.filePath(QStringLiteral("auth-switch.bin"));
        // The rows share one record path, so a record left by the row before would otherwise be
        // read as this one's.
        QFile::remove(record);
        FakeServer fake(QStringLiteral("auth-switch"), record, method);
        QVERIFY(fake.port != 0);
        const QString secret = QStringLiteral("Klartext-Geheim-5821");
        // The database name lies in the login packet, where a name read from the wrong place
        // would come from.
        m_server.useSettings(
            m_server.settings("127.0.0.1", int(fake.port), {}, secret, "abcdefgh"));
        const QStringList dialogs = search(berlin());
        const QByteArray received = contentOf(record);
        // The user name shows that a login packet was recorded. Without this check an empty record
        // would pass the next line.
        QVERIFY2(received.contains("kartimo"), "the client never logged in");
        QVERIFY(!received.contains(secret.toUtf8()));
        QCOMPARE(dialogs, QStringList(QStringLiteral("Fehler beim Verbinden: ") + message));
    }

    // The login methods that never send the password stay usable.
    void challengeLoginsWork_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("mysql_native_password") << "mysql_native_password";
        QTest::newRow("ed25519") << "ed25519";
    }

    void challengeLoginsWork()
    {
        QFETCH(QString, method);
        // The server may lack the ed25519 plugin. It is installed only when the count is 0, since
        // installing a plugin that is already there is an error.
        if (method == "ed25519"
            && m_server
                    .sql("SELECT COUNT(*) FROM information_schema.PLUGINS WHERE PLUGIN_NAME = "
                         "'ed25519'")
                    .trimmed()
                == "0")
            m_server.sql(QStringLiteral("INSTALL SONAME 'auth_ed25519'"));
        const QString password = QStringLiteral("Anmeldung-4417");
        // CREATE OR REPLACE lets both rows use the same account: the second row replaces the first
        // one's login method.
        const QString createUser
            = QStringLiteral("CREATE OR REPLACE USER 'methode'@'127.0.0.1' IDENTIFIED VIA "
                             "%1 USING PASSWORD('%2');"
                             "GRANT SELECT ON velmora_test.* TO 'methode'@'127.0.0.1';");
        m_server.sql(createUser.arg(method, password));
        m_server.useSettings(m_server.settings("127.0.0.1", -1, "methode", password));
        QCOMPARE(search(berlin()), QStringList());
        // The lack of a dialog alone would not show that anything was found; the picture must also
        // differ from the empty backup.
        QVERIFY(m_form->picture() != m_form->bmpBackup);
    }

    // A server that answers a statement with a request for a local file does not get it, not
    // even when the statement itself asks to send a (different) local file.
    void localFileIsNotSent_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("a query") << "SELECT 1";
        QTest::newRow("a load of another file")
            << "LOAD DATA LOCAL INFILE '/tmp/orte.csv' INTO TABLE Ort";
    }

    void localFileIsNotSent()
    {
        QFETCH(QString, statement);
        const QString record = m_folder.filePath(QStringLiteral("local-infile.bin"));
        QFile::remove(record);
        // The file really exists and is readable, so a client that obeyed the request would put
        // its content into the record. It is closed before the server starts, which flushes the
        // text to disk.
        const QString secretFile = m_folder.filePath(QStringLiteral("geheim.txt"));
        QFile secret(secretFile);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("GEHEIMER-INHALT-9931\n");
        secret.close();
        FakeServer fake(QStringLiteral("local-infile"), record, secretFile);
        QVERIFY(fake.port != 0);
        m_server.useSettings(m_server.settings("127.0.0.1", int(fake.port)));
        const QStringList dialogs = search(statement);
        const QByteArray received = contentOf(record);
        QVERIFY2(received.contains(statement.toUtf8()), "the statement never arrived");
        QVERIFY(!received.contains("GEHEIMER-INHALT"));
        // The size is checked before dialogs[0] is read; a failed QCOMPARE leaves the test, so the
        // index is valid.
        QCOMPARE(dialogs.size(), 1);
        QVERIFY2(dialogs[0].startsWith(QStringLiteral("Query fehlgeschlagen: ")),
            qPrintable(dialogs[0]));
    }

    // Written in other ways than the plain one, the settings still log in.
    void settingsWrittenOtherwise_data()
    {
        QTest::addColumn<QByteArray>("ini");
        const QByteArray plain = m_server.settings().toUtf8();
        const QByteArray port = QByteArray::number(m_server.port);
        const QByteArray password = m_server.password.toUtf8();
        QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + plain;
        QTest::newRow("section and keys in any case") << "[Connection]\nHOST=127.0.0.1\nPort="
                + port + "\nUser=kartimo\nPassword=" + password + "\nDataBase=velmora_test\n";
        // The quotes must not become part of the values, or the login would be tried with a user
        // name that contains them.
        QTest::newRow("quoted values") << "[connection]\nhost=\"127.0.0.1\"\nport=" + port
                + "\nuser=\"kartimo\"\npassword=\"" + password + "\"\ndatabase=velmora_test\n";
        // Uses the account made in initTestCase(). Trimmed to "a b", the password would be
        // refused.
        QTest::newRow("quoted password keeps its spaces") << "[connection]\nhost=127.0.0.1\nport="
                + port + "\nuser=leerzeichen\npassword=\" a b \"\ndatabase=velmora_test\n";
    }

    void settingsWrittenOtherwise()
    {
        QFETCH(QByteArray, ini);
        useSettingsBytes(ini);
        QCOMPARE(search(berlin()), QStringList());
        QVERIFY(m_form->picture() != m_form->bmpBackup);
    }

    // The client asks for the protocol's compression (CLIENT_COMPRESS in the first packet of
    // its login, which goes out in clear also before TLS) as the settings say; both forms
    // plot the same.
    void compressionAsTheSettingsSay_data()
    {
        // The line is appended to otherwise working settings. The first row appends only a line
        // break and shows that compression is asked for by default.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("asked");
        QTest::newRow("not set") << QString() << true;
        QTest::newRow("compression = yes") << QStringLiteral("compression = yes") << true;
        QTest::newRow("compression = no") << QStringLiteral("compression = no") << false;
        QTest::newRow("Compression=NO") << QStringLiteral("Compression=NO") << false;
    }

    void compressionAsTheSettingsSay()
    {
        QFETCH(QString, line);
        QFETCH(bool, asked);
        // The proxy stands between the window and the real server, so the query still plots while
        // the client's bytes can be read.
        TcpProxy proxy(m_server.port);
        QVERIFY(proxy.port != 0);
        m_server.useSettings(
            m_server.settings(QStringLiteral("127.0.0.1"), int(proxy.port)) + line + u'\n');
        QCOMPARE(search(berlin()), QStringList());
        QVERIFY(m_form->picture() != m_form->bmpBackup);
        // With exactly one connection, sentBy(0) is the login that led to the plot and not one of
        // several attempts.
        QCOMPARE(proxy.connections(), 1);
        // A packet: three bytes of length, one of sequence, then the client's capabilities.
        const QByteArray login = proxy.sentBy(0);
        // The capabilities lie in bytes 4 to 7, so at least 8 bytes are needed.
        QVERIFY(login.size() >= 8);
        // The lowest byte comes first: A5 A2 0B 00 gives 0x000BA2A5, which has bit 0x20 set, while
        // 85 in first place would leave it clear. The top byte is widened before its shift because
        // a value of 0x80 or more would not fit a signed int.
        const quint32 capabilities = quint8(login[4]) | quint8(login[5]) << 8
            | quint8(login[6]) << 16 | quint32(quint8(login[7])) << 24;
        constexpr quint32 clientCompress = 0x20;
        QCOMPARE(bool(capabilities & clientCompress), asked);
    }

    // A settings file that cannot be used stops the click with a word on what is wrong, and
    // no connection is made with stand-in values.
    void brokenSettings_data()
    {
        // The kind says what brokenSettings() puts at the settings path, ini is the file's
        // content, and problem is the dialog text after the path.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("problem");
        const QByteArray keys = "host=127.0.0.1\n";
        const QByteArray head = "[connection]\n" + keys;
        // Reading a FIFO without a writer would block and /dev/zero never ends, so these rows need
        // the file type to be checked before reading.
        QTest::newRow("directory") << "directory" << QByteArray() << " ist keine gewöhnliche Datei";
        QTest::newRow("FIFO") << "fifo" << QByteArray() << " ist keine gewöhnliche Datei";
        QTest::newRow("link to /dev/zero")
            << "zero" << QByteArray() << " ist keine gewöhnliche Datei";
        // The head has 28 bytes, so the file has 65564, just over the limit of 65536. The filler
        // is a comment, which leaves the size as the only thing wrong.
        QTest::newRow("larger than 64 KiB")
            << "file" << head + QByteArray(65536, '#') << " ist größer als 64 KiB";
        QTest::newRow("port not a number")
            << "file" << head + "port=abc\n"
            << ", Zeile 3: Port „abc“ ist keine Zahl von 1 bis 65535";
        // 0 and 65536 are the nearest values outside the range on either side.
        QTest::newRow("port 0") << "file" << head + "port=0\n"
                                << ", Zeile 3: Port „0“ ist keine Zahl von 1 bis 65535";
        QTest::newRow("port 65536") << "file" << head + "port = 65536\n"
                                    << ", Zeile 3: Port „65536“ ist keine Zahl von 1 bis 65535";
        // Many number parsers accept a leading plus sign, so this row needs a check for digits
        // only.
        QTest::newRow("port with a sign")
            << "file" << head + "port=+3306\n"
            << ", Zeile 3: Port „+3306“ ist keine Zahl von 1 bis 65535";
        QTest::newRow("misspelt key") << "file" << head + "; note\npasword=geheim\n"
                                      << ", Zeile 4: unbekannte Einstellung; bekannt sind host, "
                                         "port, user, password, database, tls, tls-ca, "
                                         "compression, host-order, read-timeout";
        // The equals sign inside the password makes "Geh" look like a key, so quoting the unknown
        // key would show part of the password.
        QTest::newRow("a password written without its key")
            << "file" << head + "Geh=eim123\n"
            << ", Zeile 3: unbekannte Einstellung; bekannt sind host, port, user, password, "
               "database, tls, tls-ca, compression, host-order, read-timeout";
        QTest::newRow("link to nothing")
            << "dangling" << QByteArray() << " ist ein Link auf etwas, das es nicht gibt";
        QTest::newRow("no group") << "file" << QByteArray("# host=127.0.0.1\n")
                                  << " hat keine Gruppe [connection]";
        const QString otherGroup = QStringLiteral(
            ", Zeile 1: unbekannte Gruppe; bekannt ist nur [connection], allein auf der Zeile");
        QTest::newRow("misspelt group") << "file"
                                        << "[connection ]\n" + keys << otherGroup;
        QTest::newRow("comment after the group") << "file"
                                                 << "[connection] # main\n" + keys << otherGroup;
        QTest::newRow("keys in another group") << "file"
                                               << "[client]\n" + keys << otherGroup;
        // The zero byte is added as a char, because a string literal would end at it when
        // converted.
        QTest::newRow("NUL byte in the password")
            << "file" << head + "password=geheim" + '\0' + "x\n"
            << ", Zeile 3 enthält ein Nullbyte";
        const char *const withoutEquals = ", Zeile 3 hat kein „=“";
        QTest::newRow("line without =") << "file" << head + "geheim\n" << withoutEquals;
        QTest::newRow("a password that others may read")
            << "readable" << head + "password=geheim\n"
            << " enthält ein Passwort und ist für andere Benutzer lesbar; „chmod 600 %1“ behebt "
               "das";
        // The second host has another value, and the message must name both lines rather than let
        // one of them win.
        QTest::newRow("a key twice") << "file" << head + "host=127.0.0.2\n"
                                     << ", Zeile 3: host steht schon in Zeile 2";
        QTest::newRow("the group twice") << "file" << head + "[connection]\n"
                                         << ", Zeile 3: die Gruppe [connection] steht schon in "
                                            "Zeile 1";
        QTest::newRow("a password without its closing quote")
            << "file" << head + "password=\"geheim\n"
            << ", Zeile 3: dem Wert fehlt das schließende „\"“";
        // Told before anything goes out: nothing listens on the port, and it is not the
        // failed connect that is told.
        QTest::newRow("an authority file that is not there")
            << "file"
            << head + "port=" + QByteArray::number(closedPort())
                + "\ntls=verify\ntls-ca=/kartimo-nirgends/ca.pem\n"
            << ", Zeile 5: die Datei tls-ca „/kartimo-nirgends/ca.pem“ gibt es nicht";
        QTest::newRow("unknown tls mode")
            << "file" << head + "tls=always\n"
            << ", Zeile 3: tls „always“ ist keiner von preferred, required, verify";
    }

    void brokenSettings()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, ini);
        QFETCH(QString, problem);
        useSettingsBytes(ini);
        const QString path = connectionSettingsPath();
        // A "readable" file keeps its content and only gets wider permissions. The kinds other
        // than "file" remove it first, since mkdir, mkfifo and link need a free path.
        if (kind == "readable")
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        else if (kind != "file")
            QVERIFY(QFile::remove(path));
        if (kind == "directory")
            QVERIFY(QDir().mkdir(path));
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == "zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        // Nothing is created under the ".gone" name, so the link has no target.
        if (kind == "dangling")
            QVERIFY(QFile::link(path + QStringLiteral(".gone"), path));

        const QStringList dialogs = search(berlin());
        // Comparing whole lists also proves that there was exactly one dialog. Only the
        // permissions row contains %1; replace() leaves the other texts as they are, where arg()
        // would warn about a missing marker.
        QCOMPARE(dialogs,
            QStringList(QStringLiteral("Fehler beim Verbinden: Die Einstellungsdatei ") + path
                + QString(problem).replace(QStringLiteral("%1"), path)));
        // These are the pieces of the passwords used in the rows; no message may repeat them, in
        // any case of letters.
        for (const char *secret : { "geheim", "eim123" })
            QVERIFY(!dialogs[0].contains(QLatin1StringView(secret), Qt::CaseInsensitive));
        QCOMPARE(m_form->picture(), m_form->bmpBackup);

        // The same window must work again once the settings are good, so a refused file may leave
        // nothing behind that blocks the next click.
        m_server.useTestUser();
        QCOMPARE(search(berlin()), QStringList());
    }
};

// Supplies main() with the application object that must exist before initTestCase() builds
// widgets. The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestConnectionSafety)
#include "tst_connectionsafety.moc"
