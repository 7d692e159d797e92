#include "mapviewer/core/connectionsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using kartimo::ConnectionSettings;
using kartimo::parseConnectionSettings;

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
        QTest::newRow("a port that is no port keeps 3306")
            << QByteArray("[connection]\nport=70000\n") << "localhost" << 3306u << "root"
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
        const ConnectionSettings settings = parseConnectionSettings(ini);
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
        QCOMPARE(kartimo::readConnectionSettings().user, QStringLiteral("root"));
        QVERIFY(QDir(home.path()).mkpath("kartimo"));
        QFile file(kartimo::connectionSettingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[connection]\nuser=karte\n");
        file.close();
        QCOMPARE(kartimo::readConnectionSettings().user, QStringLiteral("karte"));
        // A relative XDG_CONFIG_HOME is not to be used.
        qputenv("XDG_CONFIG_HOME", "relative/dir");
        QCOMPARE(
            kartimo::connectionSettingsPath(), QDir::homePath() + "/.config/kartimo/kartimo.conf");
    }
};

QTEST_APPLESS_MAIN(TestConnectionSettings)
#include "tst_connectionsettings.moc"
