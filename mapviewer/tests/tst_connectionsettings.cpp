#include "mapviewer/core/connectionsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kartimo::ConnectionSettings;
using kartimo::parseConnectionSettings;
using kartimo::TlsMode;

namespace {

// Reads the settings in a child that has dropped to "nobody", as root may read any file, and
// returns the error text it met (or "user=" and the user name it read).
QString readAsNobody()
{
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        return QStringLiteral("no user nobody");
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0
                || ::setuid(nobody->pw_uid) != 0))
            ::_exit(120);
        // The test is single-threaded, so the child may use the reader as it stands.
        const kartimo::SettingsReading reading = kartimo::readConnectionSettings();
        const QByteArray answer = reading.error.isEmpty() ? "user=" + reading.settings.user.toUtf8()
                                                          : reading.error.toUtf8();
        const bool written
            = ::write(pipeEnds[1], answer.constData(), answer.size()) == answer.size();
        ::_exit(written ? 0 : 121);
    }
    ::close(pipeEnds[1]);
    QByteArray answer;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, got);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child failed");
    return QString::fromUtf8(answer);
}

} // namespace

class TestConnectionSettings : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("host");
        QTest::addColumn<unsigned int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::newRow("empty file: the defaults") << QByteArray() << "localhost" << 3306u << "root"
                                                  << ""
                                                  << "velmora";
        QTest::newRow("all five") << QByteArray("[connection]\nhost=db.example\nport=3307\n"
                                                "user=karte\npassword=geheim\ndatabase=geo\n")
                                  << "db.example" << 3307u << "karte"
                                  << "geheim"
                                  << "geo";
        QTest::newRow("missing keys keep their defaults")
            << QByteArray("[connection]\nport=4000\n") << "localhost" << 4000u << "root"
            << ""
            << "velmora";
        QTest::newRow("other groups are not ours")
            << QByteArray("[other]\nuser=fremd\n[connection]\ndatabase=geo\n[more]\nport=1\n")
            << "localhost" << 3306u << "root"
            << ""
            << "geo";
        QTest::newRow("a password is taken as written")
            << QByteArray("[connection]\npassword=a,b;c=d \"e\" #f\n") << "localhost" << 3306u
            << "root"
            << "a,b;c=d \"e\" #f"
            << "velmora";
        QTest::newRow("spaces around keys and values, CR LF")
            << QByteArray("[connection]\r\n  user = karte \r\n") << "localhost" << 3306u << "karte"
            << ""
            << "velmora";
        QTest::newRow("comments") << QByteArray("; a comment\n[connection]\n# user=x\n")
                                  << "localhost" << 3306u << "root"
                                  << ""
                                  << "velmora";
        QTest::newRow("a wholly quoted password loses its quotes only")
            << QByteArray("[connection]\npassword=\" \"a\" = b \"\n") << "localhost" << 3306u
            << "root"
            << " \"a\" = b "
            << "velmora";
        QTest::newRow("a lone quote is a character")
            << QByteArray("[connection]\npassword=\"\n") << "localhost" << 3306u << "root"
            << "\""
            << "velmora";
        QTest::newRow("an unknown key outside our group is not ours")
            << QByteArray("[other]\npasword=x\nno equals sign\n") << "localhost" << 3306u << "root"
            << ""
            << "velmora";
        QTest::newRow("UTF-8 password")
            << QByteArray("[connection]\npassword=Grüße\n") << "localhost" << 3306u << "root"
            << "Grüße"
            << "velmora";
        QTest::newRow("empty host is the local machine")
            << QByteArray("[connection]\nhost=\n") << "localhost" << 3306u << "root"
            << ""
            << "velmora";
    }

    void parse()
    {
        QFETCH(QByteArray, ini);
        const kartimo::SettingsReading reading = parseConnectionSettings(ini, "x.conf");
        QCOMPARE(reading.error, QString());
        const ConnectionSettings &settings = reading.settings;
        QTEST(settings.host, "host");
        QTEST(settings.port, "port");
        QTEST(settings.user, "user");
        QTEST(settings.password, "password");
        QTEST(settings.database, "database");
    }

    void fileUnderTheConfigHome()
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        QCOMPARE(kartimo::connectionSettingsPath(), home.path() + "/kartimo/kartimo.conf");
        // No file: the defaults.
        QCOMPARE(kartimo::readConnectionSettings().settings.user, QStringLiteral("root"));
        QVERIFY(QDir(home.path()).mkpath("kartimo"));
        QFile file(kartimo::connectionSettingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[connection]\nuser=karte\n");
        file.close();
        QCOMPARE(kartimo::readConnectionSettings().settings.user, QStringLiteral("karte"));
        // A relative XDG_CONFIG_HOME is not to be used.
        qputenv("XDG_CONFIG_HOME", "relative/dir");
        QCOMPARE(
            kartimo::connectionSettingsPath(), QDir::homePath() + "/.config/kartimo/kartimo.conf");
    }

    void tlsModes_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<QString>("ca");
        QTest::newRow("default") << QByteArray("[connection]\n") << TlsMode::Preferred << "";
        QTest::newRow("required") << QByteArray("[connection]\ntls=required\n") << TlsMode::Required
                                  << "";
        QTest::newRow("verify with a CA, any case")
            << QByteArray("[connection]\nTLS=Verify\nTls-Ca=/etc/kartimo/ca.pem\n")
            << TlsMode::Verify << "/etc/kartimo/ca.pem";
    }

    void tlsModes()
    {
        QFETCH(QByteArray, ini);
        const kartimo::SettingsReading reading = parseConnectionSettings(ini, "x.conf");
        QCOMPARE(reading.error, QString());
        QTEST(reading.settings.tls, "mode");
        QTEST(reading.settings.tlsCa, "ca");
    }

    // The line of the fault is counted with the comments, blank lines and other groups.
    void errorsNameTheLine_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("error");
        QTest::newRow("after comments and a BOM")
            << QByteArray("\xEF\xBB\xBF; c\n\n[x]\ny=1\n[connection]\nport=70000\n")
            << "Die Einstellungsdatei x.conf, Zeile 6: Port „70000“ ist keine Zahl von 1 bis 65535";
        QTest::newRow("CR LF lines") << QByteArray("[connection]\r\nport=\r\n")
                                     << "Die Einstellungsdatei x.conf, Zeile 2: Port „“ ist keine "
                                        "Zahl von 1 bis 65535";
        QTest::newRow("a long wrong value is cut")
            << QByteArray("[connection]\nport=") + QByteArray(5000, '7')
            << "Die Einstellungsdatei x.conf, Zeile 2: Port „" + QString(40, u'7')
                + "…“ ist keine Zahl von 1 bis 65535";
        QTest::newRow("quoted port") << QByteArray("[connection]\nport=\"3307 \"\n")
                                     << "Die Einstellungsdatei x.conf, Zeile 2: Port „3307 “ ist "
                                        "keine Zahl von 1 bis 65535";
    }

    void errorsNameTheLine()
    {
        QFETCH(QByteArray, ini);
        QTEST(parseConnectionSettings(ini, "x.conf").error, "error");
    }

    // A file its user may not read is an error, not the defaults; the same file readable is
    // read, so the mode is what counts.
    void unreadableFile()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkpath("kartimo"));
        for (const QString &dir : { home.path(), home.filePath("kartimo") })
            QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        const QString path = kartimo::connectionSettingsPath();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[connection]\nuser=karte\n");
        file.close();
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        QCOMPARE(readAsNobody(), QStringLiteral("user=karte"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
        QCOMPARE(readAsNobody(),
            "Die Einstellungsdatei " + path + " ist nicht lesbar: Keine Berechtigung");
    }
};

QTEST_APPLESS_MAIN(TestConnectionSettings)
#include "tst_connectionsettings.moc"
