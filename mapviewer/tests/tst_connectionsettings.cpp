// SPDX-License-Identifier: MIT
#include "mapviewer/core/connectionsettings.h"
#include "mapviewer/core/hostlist.h"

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
using kartimo::HostAddress;
using kartimo::parseConnectionSettings;
using kartimo::parseHostList;
using kartimo::SettingsReading;
using kartimo::TlsMode;

namespace {

// Reads the settings in a child that has dropped to "nobody", as root may read any file, and
// returns the error text it met (or "user=" and the user name it read).
QString readAsNobody()
{
    // The lookup runs before the fork, so a system without this account is told apart from a child
    // that failed. The text returned is no answer the callers expect, so their QCOMPARE fails and
    // prints it.
    const struct passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        return QStringLiteral("no user nobody");
    // Element 0 is the end to read from, element 1 the end to write to. The child's answer comes
    // back through the pipe because its memory is separate from the parent's after the fork.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return QStringLiteral("no pipe");
    // The change of user happens in a child because a process that has given up root this way
    // can't take it back. The child inherits the environment, so XDG_CONFIG_HOME as set by the
    // calling test leads it to the same file.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The order matters: once setuid has given up root, setgroups and setgid would be refused.
        // The supplementary groups go too, as one of them could still grant access. When the tests
        // run as an ordinary user the whole step is skipped, and that user is bound by the file
        // mode anyway. Exit code 120 means that the drop failed.
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0
                || ::setuid(nobody->pw_uid) != 0))
            ::_exit(120);
        // The test is single-threaded, so the child may use the reader as it stands.
        const kartimo::SettingsReading reading = kartimo::readConnectionSettings();
        // The prefix "user=" keeps a successful reading apart from an error text, so one string
        // can carry either outcome.
        const QByteArray answer = reading.error.isEmpty() ? "user=" + reading.settings.user.toUtf8()
                                                          : reading.error.toUtf8();
        // A short or failed write becomes exit code 121, so a truncated answer isn't taken for a
        // whole one. The child leaves through _exit and not by returning: it would otherwise go on
        // with the calling test and remove the temporary folder that the parent still uses.
        const bool written
            = ::write(pipeEnds[1], answer.constData(), answer.size()) == answer.size();
        ::_exit(written ? 0 : 121);
    }
    ::close(pipeEnds[1]);
    // The parent has closed its own copy of the writing end by now; with that copy open, the read
    // below would never see the end of the data. The pipe is drained before waitpid, so a child
    // with a long answer can't block on a full pipe while the parent waits for it.
    QByteArray answer;
    char buffer[4096];
    // read gives 0 once the child has closed its end and -1 on failure; both end the loop.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, got);
    ::close(pipeEnds[0]);
    // Waiting also collects the child, which would otherwise stay behind as a zombie until the
    // test program ends.
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit code means something only after a normal exit, so WIFEXITED is asked first. A child
    // killed by a signal, and the codes 120 and 121, all end up as "child failed".
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child failed");
    return QString::fromUtf8(answer);
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot once for each row of the slot with the
// same name plus "_data". Tests that only parse hand over the text and the name "x.conf", which
// turns up in the error messages. Tests that read real files point XDG_CONFIG_HOME at a temporary
// folder of their own first. That variable belongs to the whole process and stays set after a
// test, so a new test that reads files must set it too.
class TestConnectionSettings : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        // Column names and types must match the QFETCH and QTEST calls in parse(). Values are
        // streamed in column order, and the type counts: the ports carry the suffix u because the
        // column is unsigned int, while plain literals are stored as QString, decoded from UTF-8.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("host");
        QTest::addColumn<unsigned int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        // This row fixes the five defaults that the later rows build on: localhost, 3306, root, no
        // password and velmora.
        QTest::newRow("the group alone: the defaults")
            << QByteArray("[connection]\n") << "localhost" << 3306u << "root"
            << ""
            << "velmora";
        QTest::newRow("all five") << QByteArray("[connection]\nhost=db.example\nport=3307\n"
                                                "user=karte\npassword=geheim\ndatabase=geo\n")
                                  << "db.example" << 3307u << "karte"
                                  << "geheim"
                                  << "geo";
        // A key that is given changes its own value alone: port becomes 4000 and the other four
        // stay at their defaults.
        QTest::newRow("missing keys keep their defaults")
            << QByteArray("[connection]\nport=4000\n") << "localhost" << 4000u << "root"
            << ""
            << "velmora";
        // The line is split at its first "=" only, so the second one stays in the password. Comma,
        // semicolon and "#" have no special meaning inside a value, and quotes that don't enclose
        // the whole value are kept.
        QTest::newRow("a password is taken as written")
            << QByteArray("[connection]\npassword=a,b;c=d \"e\" #f\n") << "localhost" << 3306u
            << "root"
            << "a,b;c=d \"e\" #f"
            << "velmora";
        // Blanks around the key and the value are dropped, and so is the CR before the line end; a
        // CR left in place would make the user name differ from "karte".
        QTest::newRow("spaces around keys and values, CR LF")
            << QByteArray("[connection]\r\n  user = karte \r\n") << "localhost" << 3306u << "karte"
            << ""
            << "velmora";
        // Both ";" and "#" start a comment line. If "# user=x" were read as a setting, or refused
        // as an unknown key, the user would not be root or there would be an error.
        QTest::newRow("comments") << QByteArray("; a comment\n[connection]\n# user=x\n")
                                  << "localhost" << 3306u << "root"
                                  << ""
                                  << "velmora";
        // The outer pair of quotes goes and the rest stays, including the inner quotes and the
        // blanks at both ends. Quoting is therefore the way to keep blanks that would be trimmed
        // otherwise.
        QTest::newRow("a wholly quoted password loses its quotes only")
            << QByteArray("[connection]\npassword=\" \"a\" = b \"\n") << "localhost" << 3306u
            << "root"
            << " \"a\" = b "
            << "velmora";
        // Three quotes are a pair around one quote, so a single quote character remains.
        QTest::newRow("a quote alone, quoted")
            << QByteArray("[connection]\npassword=\"\"\"\n") << "localhost" << 3306u << "root"
            << "\""
            << "velmora";
        // The value ends with a quote but doesn't begin with one, so there is no enclosing pair
        // and nothing is removed.
        QTest::newRow("quotes inside and at the end only")
            << QByteArray("[connection]\npassword=ab\"c\"\n") << "localhost" << 3306u << "root"
            << "ab\"c\""
            << "velmora";
        // Two quotes enclose nothing, which gives the same empty password as leaving the key out.
        QTest::newRow("an empty quoted password")
            << QByteArray("[connection]\npassword=\"\"\n") << "localhost" << 3306u << "root"
            << ""
            << "velmora";
        // The bytes of the file are decoded as UTF-8. Read byte by byte as Latin-1, "ü" and "ß"
        // would each turn into two characters.
        QTest::newRow("UTF-8 password")
            << QByteArray("[connection]\npassword=Grüße\n") << "localhost" << 3306u << "root"
            << "Grüße"
            << "velmora";
        // An empty host falls back to the default without an error. An empty port or an empty
        // compression is refused, as rows further down show.
        QTest::newRow("empty host is the local machine")
            << QByteArray("[connection]\nhost=\n") << "localhost" << 3306u << "root"
            << ""
            << "velmora";
    }

    void parse()
    {
        QFETCH(QByteArray, ini);
        // No file of this name is made: the parser works on the bytes given and takes the second
        // argument as the path of the settings.
        const kartimo::SettingsReading reading = parseConnectionSettings(ini, "x.conf");
        // The error is compared first, so a refused input shows its message and not a puzzling
        // difference in one of the values.
        QCOMPARE(reading.error, QString());
        const ConnectionSettings &settings = reading.settings;
        // QTEST compares with the named column of the current row.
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
        // The path is worked out anew from the environment at each call: the same process gets a
        // different one below, after the variable has changed.
        QCOMPARE(kartimo::connectionSettingsPath(), home.path() + "/kartimo/kartimo.conf");
        // No file: the defaults.
        QCOMPARE(kartimo::readConnectionSettings().settings.user, QStringLiteral("root"));
        // The folder is made only now, so the reading above met neither the folder nor the file.
        QVERIFY(QDir(home.path()).mkpath("kartimo"));
        QFile file(kartimo::connectionSettingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[connection]\nuser=karte\n");
        // Closing writes out what QFile still holds in its buffer; before that the reader could
        // find the file empty.
        file.close();
        // "karte" differs from the default "root", so it can come only from the file. The file
        // holds no password, so its mode doesn't matter here.
        QCOMPARE(kartimo::readConnectionSettings().settings.user, QStringLiteral("karte"));
        // A relative XDG_CONFIG_HOME is not to be used.
        qputenv("XDG_CONFIG_HOME", "relative/dir");
        QCOMPARE(
            kartimo::connectionSettingsPath(), QDir::homePath() + "/.config/kartimo/kartimo.conf");
    }

    // Only a file that is truly not there gives the defaults; a link to nothing, on the file or
    // on its folder, is an error.
    void missingFileOrLinkToNothing_data()
    {
        // The text is compared in the test below to decide which folders and links to build, so a
        // misspelt one would build the wrong scene without any complaint.
        QTest::addColumn<QString>("situation");
        // Empty: the file is read or the defaults are used; else what follows the path.
        QTest::addColumn<QString>("problem");
        // Compared only where no problem is expected: "karte" means that the target file was read,
        // "root" that the defaults were used.
        QTest::addColumn<QString>("user");
        // Begins with a blank because it is put directly behind a path.
        const QString toNothing = QStringLiteral(" ist ein Link auf etwas, das es nicht gibt");
        QTest::newRow("no file") << "no file"
                                 << ""
                                 << "root";
        QTest::newRow("no folder") << "no folder"
                                   << ""
                                   << "root";
        QTest::newRow("a link to a file") << "link to file"
                                          << ""
                                          << "karte";
        // The link itself leads to a real folder and only the file in it is absent, so this counts
        // as a file that is not there.
        QTest::newRow("the folder a link to a folder without the file")
            << "folder link to empty folder"
            << ""
            << "root";
        QTest::newRow("a link to nothing") << "link to nothing" << toNothing << "";
        // The first link does lead to something that exists, namely the second link. The chain has
        // to be followed to its end to find that nothing is there.
        QTest::newRow("a link to a link to nothing")
            << "link to link to nothing" << toNothing << "";
        QTest::newRow("a link into a folder that is not there")
            << "link into missing folder" << toNothing << "";
        // Here the folder is the broken link, so the message names it after the path of the file.
        // %1 stands for the temporary folder, whose name is known only when the test runs.
        QTest::newRow("the folder a link to nothing")
            << "folder link to nothing"
            << " ist nicht erreichbar: %1/kartimo" + toNothing << "";
    }

    void missingFileOrLinkToNothing()
    {
        QFETCH(QString, situation);
        QFETCH(QString, problem);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        const QString folder = home.filePath("kartimo");
        const QString path = kartimo::connectionSettingsPath();
        const QString elsewhere = home.filePath("elsewhere");
        // This folder and its file are made for each row, needed or not. Since the file says
        // "karte", reading it by mistake would show against the expected "root".
        QVERIFY(QDir(home.path()).mkpath("elsewhere"));
        QFile target(elsewhere + "/kartimo.conf");
        QVERIFY(target.open(QIODevice::WriteOnly));
        QVERIFY(target.write("[connection]\nuser=karte\n") > 0);
        target.close();
        // In the two folder link rows the link takes the name "kartimo" itself, so no real folder
        // may be made there first: QFile::link fails if the name is taken. The other rows get a
        // real folder, except "no folder".
        if (situation == "folder link to nothing") {
            QVERIFY(QFile::link(home.filePath("gone"), folder));
        } else if (situation == "folder link to empty folder") {
            QVERIFY(QDir(elsewhere).mkdir("empty"));
            QVERIFY(QFile::link(elsewhere + "/empty", folder));
        } else if (situation != "no folder") {
            QVERIFY(QDir(home.path()).mkdir("kartimo"));
        }
        // QFile::link takes the target first and the name of the new link second. The target need
        // not exist, which the rows below rely on.
        if (situation == "link to file")
            QVERIFY(QFile::link(target.fileName(), path));
        if (situation == "link to nothing")
            QVERIFY(QFile::link(elsewhere + "/gone.conf", path));
        if (situation == "link to link to nothing") {
            // Builds the chain kartimo.conf, between.conf, gone.conf, of which the last is never
            // made.
            QVERIFY(QFile::link(elsewhere + "/gone.conf", elsewhere + "/between.conf"));
            QVERIFY(QFile::link(elsewhere + "/between.conf", path));
        }
        if (situation == "link into missing folder")
            QVERIFY(QFile::link(home.filePath("gone/kartimo.conf"), path));

        const kartimo::SettingsReading reading = kartimo::readConnectionSettings();
        if (problem.isEmpty()) {
            QCOMPARE(reading.error, QString());
            QTEST(reading.settings.user, "user");
        } else {
            // arg fills in %1 for the row with the broken folder link; the other texts hold no
            // marker and stay as they are.
            QCOMPARE(reading.error, "Die Einstellungsdatei " + path + problem.arg(home.path()));
        }
    }

    void tlsModes_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<QString>("ca");
        // Without a tls key the mode is Preferred and no authority file is set.
        QTest::newRow("default") << QByteArray("[connection]\n") << TlsMode::Preferred << "";
        QTest::newRow("required") << QByteArray("[connection]\ntls=required\n") << TlsMode::Required
                                  << "";
        // Key names and the mode are matched without regard to case. The path keeps its spelling,
        // and being absolute it isn't joined to the folder of the settings file.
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

    // A list of servers in host: the order written, a port of each one's own or the setting
    // port's (written before or after), IPv6 in brackets; a broken entry names its line.
    void hostLists_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<bool>("random");
        QTest::addColumn<QString>("error");
        // A host without a port gets the default 3306, and the order is the written one unless the
        // file says otherwise.
        QTest::newRow("one name") << QByteArray("[connection]\nhost=db.example\n")
                                  << QStringList { "db.example:3306" } << false << "";
        // a and fe80::1 have no port of their own and take 3310, though that key comes after the
        // list; b keeps 3307 and ::1 keeps 3308. The shared port can therefore be filled in only
        // after the whole file has been read. Blanks on either side of a comma are dropped.
        QTest::newRow("a list, the port key after it")
            << QByteArray("[connection]\nhost = a, b:3307, [::1]:3308 ,[fe80::1]\nport=3310\n")
            << QStringList { "a:3310", "b:3307", "[::1]:3308", "[fe80::1]:3310" } << false << "";
        // Without brackets the last "1" could pass for a port. The whole text is taken as an
        // address instead, gets the default port, and is written back in brackets.
        QTest::newRow("a bare IPv6 address is one host")
            << QByteArray("[connection]\nhost=::1\nhost-order=RANDOM\n")
            << QStringList { "[::1]:3306" } << true << "";
        const QString line2 = QStringLiteral("Die Einstellungsdatei x.conf, Zeile 2: ");
        // A gap between two commas is refused and not skipped, so the entries a and b are not used
        // either.
        QTest::newRow("an empty entry") << QByteArray("[connection]\nhost=a,,b\n") << QStringList()
                                        << false << line2 + "ein Eintrag der Liste host ist leer";
        QTest::newRow("an open bracket")
            << QByteArray("[connection]\nhost=[::1:3306\n") << QStringList() << false
            << line2 + "„[“ ohne „]“ in host";
        // The character between 33 and 6 is the letter o; the message quotes the port part alone
        // and not the whole entry.
        QTest::newRow("a port that is no number")
            << QByteArray("[connection]\nhost=a:33o6\n") << QStringList() << false
            << line2 + "der Port „33o6“ in host ist keine Zahl von 1 bis 65535";
        // A colon promises a port. "b" alone would take the shared port, but "b:" is an error.
        QTest::newRow("no port after the colon")
            << QByteArray("[connection]\nhost=a, b:\n") << QStringList() << false
            << line2 + "ein Port in host fehlt nach „:“";
        QTest::newRow("an unknown order")
            << QByteArray("[connection]\nhost-order=shuffled\n") << QStringList() << false
            << line2 + "host-order „shuffled“ ist keiner von written, random";
        // The value is a bare number of seconds, so a unit behind it is refused. The upper limit
        // of 86400 is one day: 24 * 3600.
        QTest::newRow("a read limit that is no number")
            << QByteArray("[connection]\nread-timeout=10s\n") << QStringList() << false
            << line2 + "read-timeout „10s“ ist keine Zahl von 0 bis 86400 (Sekunden)";
    }

    void hostLists()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, hosts);
        const SettingsReading reading = parseConnectionSettings(ini, "x.conf");
        QTEST(reading.error, "error");
        // Rows with an error carry only placeholders in the columns hosts and random, so the
        // comparison ends here.
        if (!reading.error.isEmpty())
            return;
        QTEST(reading.settings.randomHostOrder, "random");
        // The settings keep the host list as text. It is split here with the port of the settings
        // as the fallback, which is how the entries without a port get theirs.
        const auto parsed = parseHostList(reading.settings.host, reading.settings.port);
        QVERIFY(parsed);
        QStringList texts;
        // text() writes the host and its port together, so comparing the lists checks the order,
        // the ports and the brackets at once.
        for (const HostAddress &address : *parsed)
            texts << address.text();
        QCOMPARE(texts, hosts);
    }

    void compression_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("compression");
        QTest::addColumn<QString>("error");
        // Compression is on unless the file says no.
        QTest::newRow("default") << QByteArray("[connection]\n") << true << "";
        QTest::newRow("yes") << QByteArray("[connection]\ncompression=yes\n") << true << "";
        QTest::newRow("no") << QByteArray("[connection]\ncompression = no\n") << false << "";
        QTest::newRow("any case, quoted")
            << QByteArray("[connection]\nCompression=\"No\"\n") << false << "";
        // The second value doesn't win: the repeated key is an error that names both lines. The
        // true in this row, as in the other error rows, is not compared.
        QTest::newRow("given twice")
            << QByteArray("[connection]\ncompression=no\ncompression=yes\n") << true
            << "Die Einstellungsdatei x.conf, Zeile 3: compression steht schon in Zeile 2";
        QTest::newRow("off is neither")
            << QByteArray("[connection]\ncompression=off\n") << true
            << "Die Einstellungsdatei x.conf, Zeile 2: compression „off“ ist weder yes noch no";
        // Unlike an empty host, an empty value here doesn't mean the default.
        QTest::newRow("empty is neither")
            << QByteArray("[connection]\ncompression=\n") << true
            << "Die Einstellungsdatei x.conf, Zeile 2: compression „“ ist weder yes noch no";
    }

    void compression()
    {
        QFETCH(QByteArray, ini);
        const kartimo::SettingsReading reading = parseConnectionSettings(ini, "x.conf");
        QTEST(reading.error, "error");
        if (reading.error.isEmpty())
            QTEST(reading.settings.compression, "compression");
    }

    // The line of the fault is counted with the comments and blank lines.
    void errorsNameTheLine_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("error");
        QTest::newRow("after comments and a BOM")
            << QByteArray("\xEF\xBB\xBF; c\n\n# [x]\n  \n[connection]\nport=70000\n")
            << "Die Einstellungsdatei x.conf, Zeile 6: Port „70000“ ist keine Zahl von 1 bis 65535";
        // The quoted value is empty, so the CR was removed before the value was judged.
        QTest::newRow("CR LF lines") << QByteArray("[connection]\r\nport=\r\n")
                                     << "Die Einstellungsdatei x.conf, Zeile 2: Port „“ ist keine "
                                        "Zahl von 1 bis 65535";
        // Of the 5000 digits the message shows 40 and an ellipsis, so a damaged file can't flood
        // it. The text has no line end either, so a last line without one is still read.
        QTest::newRow("a long wrong value is cut")
            << QByteArray("[connection]\nport=") + QByteArray(5000, '7')
            << "Die Einstellungsdatei x.conf, Zeile 2: Port „" + QString(40, u'7')
                + "…“ ist keine Zahl von 1 bis 65535";
        // Quotes keep the blank after 3307, and with it the value is no number. The message shows
        // the value without its quotes but with the blank.
        QTest::newRow("quoted port") << QByteArray("[connection]\nport=\"3307 \"\n")
                                     << "Die Einstellungsdatei x.conf, Zeile 2: Port „3307 “ ist "
                                        "keine Zahl von 1 bis 65535";

        // Keys the reader would pass over, so that the defaults connect instead.
        const QString otherGroup = QStringLiteral(
            ": unbekannte Gruppe; bekannt ist nur [connection], allein auf der Zeile");
        // The group does follow, but a key above it is an error already.
        QTest::newRow("keys before the group")
            << QByteArray("user=karte\n[connection]\n")
            << "Die Einstellungsdatei x.conf, Zeile 1 steht vor der Gruppe [connection]";
        QTest::newRow("keys without a group") << QByteArray("# mine\nuser=karte\npassword=x\n")
                                              << "Die Einstellungsdatei x.conf, Zeile 2 steht "
                                                 "vor der Gruppe [connection]";
        // The group line must hold exactly the name in brackets, apart from case; blanks inside
        // the brackets are not trimmed.
        QTest::newRow("a misspelt group") << QByteArray("[connection ]\nuser=karte\n")
                                          << "Die Einstellungsdatei x.conf, Zeile 1" + otherGroup;
        QTest::newRow("spaces inside the brackets") << QByteArray(
            "[ connection ]\nuser=karte\n") << "Die Einstellungsdatei x.conf, Zeile 1" + otherGroup;
        // A comment needs a line of its own, so one behind the group makes the group unknown.
        QTest::newRow("a comment after the group")
            << QByteArray("[connection] # main\nuser=karte\n")
            << "Die Einstellungsdatei x.conf, Zeile 1" + otherGroup;
        QTest::newRow("keys in another group") << QByteArray(
            "[client]\nuser=karte\n") << "Die Einstellungsdatei x.conf, Zeile 1" + otherGroup;
        QTest::newRow("another group before ours")
            << QByteArray("[other]\nuser=fremd\n[connection]\ndatabase=geo\n")
            << "Die Einstellungsdatei x.conf, Zeile 1" + otherGroup;
        QTest::newRow("another group after ours")
            << QByteArray("[connection]\ndatabase=geo\n\n[more]\nport=1\n")
            << "Die Einstellungsdatei x.conf, Zeile 4" + otherGroup;
        QTest::newRow("an unknown key in another group")
            << QByteArray("[other]\npasword=x\nno equals sign\n")
            << "Die Einstellungsdatei x.conf, Zeile 1" + otherGroup;
        // What would silently override or change what the file says.
        QTest::newRow("the group twice")
            << QByteArray("[connection]\nuser=karte\n; more\n[CONNECTION]\ndatabase=geo\n")
            << "Die Einstellungsdatei x.conf, Zeile 4: die Gruppe [connection] steht schon in "
               "Zeile 1";
        QTest::newRow("a key twice, in another case")
            << QByteArray("[connection]\nuser=karte\nport=3307\n\nUSER = fremd\n")
            << "Die Einstellungsdatei x.conf, Zeile 5: user steht schon in Zeile 2";
        // The same value twice is refused too: what counts is the key, and the values are not
        // compared.
        QTest::newRow("the password twice, the same")
            << QByteArray("[connection]\npassword=abc\npassword=abc\n")
            << "Die Einstellungsdatei x.conf, Zeile 3: password steht schon in Zeile 2";
        const QString unclosed = QStringLiteral(": dem Wert fehlt das schließende „\"“");
        QTest::newRow("a password without its closing quote") << QByteArray(
            "[connection]\npassword=\"abc\n") << "Die Einstellungsdatei x.conf, Zeile 2" + unclosed;
        // A single quote is the first and the last character of its value at once. It must not
        // count as its own closing quote, so a pair needs at least two characters.
        QTest::newRow("a lone quote") << QByteArray("[connection]\nhost=h\npassword=\"\n")
                                      << "Die Einstellungsdatei x.conf, Zeile 3" + unclosed;
        // After the CR and the blank at the end are taken away, the value is an opening quote and
        // "db", still without a closing one.
        QTest::newRow("a host without its closing quote, before CR LF") << QByteArray(
            "[connection]\r\nhost=\"db \r\n") << "Die Einstellungsdatei x.conf, Zeile 2" + unclosed;
        // A value would end at the NUL byte where it is handed on.
        const QByteArray nulInPassword = QByteArray("[connection]\npassword=PW") + '\0' + "x\n";
        // The NUL is added as a single character because a byte array made from a C string would
        // end at it. The user line behind it is valid, so the NUL in the comment is the only
        // fault: comments are checked for it too.
        const QByteArray nulInComment = QByteArray("[connection]\n# ") + '\0' + "\nuser=karte\n";
        const QString nulInLine2 = "Die Einstellungsdatei x.conf, Zeile 2 enthält ein Nullbyte";
        QTest::newRow("a NUL byte in the password") << nulInPassword << nulInLine2;
        QTest::newRow("a NUL byte in a comment") << nulInComment << nulInLine2;
        QTest::newRow("a file of NUL bytes, as a crash may leave it") << QByteArray(
            4096, '\0') << "Die Einstellungsdatei x.conf, Zeile 1 enthält ein Nullbyte";
    }

    // A file that exists gives the defaults only with the group there, even alone.
    void withoutTheGroup_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("an empty file") << QByteArray();
        QTest::newRow("blank lines") << QByteArray("\n  \r\n\t\n");
        QTest::newRow("a byte order mark") << QByteArray("\xEF\xBB\xBF");
        // A group behind a "#" is a comment and doesn't count as the group.
        QTest::newRow("only comments") << QByteArray("; a comment\n# [connection]\n#user=karte\n");
    }

    void withoutTheGroup()
    {
        QFETCH(QByteArray, ini);
        // No line is named, as there is no line at fault. A missing file gives the defaults, but
        // an empty one is this error.
        QCOMPARE(parseConnectionSettings(ini, "x.conf").error,
            QStringLiteral("Die Einstellungsdatei x.conf hat keine Gruppe [connection]"));
    }

    // A line that is not ours may be a password written without its key: the error names the
    // line and what is known, and quotes nothing of it.
    void nothingOfASecretIsQuoted_data()
    {
        QTest::addColumn<QByteArray>("ini");
        // The text of which no piece may appear in the message.
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("error");
        // The message lists all known keys, so a new key in the parser changes this text as well.
        const QString unknownKey = QStringLiteral(": unbekannte Einstellung; bekannt sind host, "
                                                  "port, user, password, database, tls, tls-ca, "
                                                  "compression, host-order, read-timeout");
        // The password contains a "=", so the line looks like a key "Geh" with a value. The
        // message must not repeat even the supposed key.
        QTest::newRow("a password with = written without its key")
            << QByteArray("[connection]\nGeh=eim123\n") << "Geh=eim123"
            << "Die Einstellungsdatei x.conf, Zeile 2" + unknownKey;
        QTest::newRow("a password with = and blanks")
            << QByteArray("[connection]\nQx 7 = Zk9w\n") << "Qx 7 = Zk9w"
            << "Die Einstellungsdatei x.conf, Zeile 2" + unknownKey;
        QTest::newRow("a password without =")
            << QByteArray("[connection]\nGeheim123\n") << "Geheim123"
            << "Die Einstellungsdatei x.conf, Zeile 2 hat kein „=“";
        // In brackets the password looks like a group, so the message for unknown groups may not
        // quote the name it found.
        QTest::newRow("a password in brackets")
            << QByteArray("[connection]\n[Geheim123]\n") << "[Geheim123]"
            << "Die Einstellungsdatei x.conf, Zeile 2: unbekannte Gruppe; bekannt ist nur "
               "[connection], allein auf der Zeile";
        QTest::newRow("a password without its closing quote")
            << QByteArray("[connection]\npassword=\"Geheim123\n") << "Geheim123"
            << "Die Einstellungsdatei x.conf, Zeile 2: dem Wert fehlt das schließende „\"“";
        // "Geheim12" is what the two passwords have in common, so a piece of either one's
        // beginning would be noticed.
        QTest::newRow("a password given twice")
            << QByteArray("[connection]\npassword=Geheim123\npassword=Geheim124\n") << "Geheim12"
            << "Die Einstellungsdatei x.conf, Zeile 3: password steht schon in Zeile 2";
        QTest::newRow("a password before the group")
            << QByteArray("Geh=eim123\n[connection]\n") << "Geh=eim123"
            << "Die Einstellungsdatei x.conf, Zeile 1 steht vor der Gruppe [connection]";
    }

    void nothingOfASecretIsQuoted()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, secret);
        const QString error = parseConnectionSettings(ini, "x.conf").error;
        QTEST(error, "error");
        // Goes through the pieces of three characters: "Geh=eim123" has 10, so i runs from 0 to 7
        // and gives "Geh", "eh=" and so on up to "123". A new row needs a secret that shares no
        // such piece with the fixed words of its message, in any case of letters, or the test
        // fails without a leak.
        for (qsizetype i = 0; i + 3 <= secret.size(); ++i)
            QVERIFY2(!error.contains(secret.mid(i, 3), Qt::CaseInsensitive), qPrintable(error));
    }

    // A relative authority file lies beside the settings file, wherever the program was started.
    void tlsCaFromTheSettingsFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("ca");
        // Only the text of the path is used, so neither the folder nor the file has to exist.
        const QString path = QStringLiteral("/home/u/.config/kartimo/kartimo.conf");
        QTest::newRow("a file name")
            << path << QByteArray("tls-ca=ca.pem") << "/home/u/.config/kartimo/ca.pem";
        QTest::newRow("below the folder") << path << QByteArray("tls-ca = ca/server ca.pem")
                                          << "/home/u/.config/kartimo/ca/server ca.pem";
        // The path is joined but not tidied: ".." stays in the result.
        QTest::newRow("above the folder, quoted")
            << path << QByteArray("tls-ca=\"../ca.pem\"") << "/home/u/.config/kartimo/../ca.pem";
        QTest::newRow("absolute") << path << QByteArray("tls-ca=/etc/ssl/ca.pem")
                                  << "/etc/ssl/ca.pem";
        // An empty value stays empty and doesn't turn into the path of the folder.
        QTest::newRow("empty: the system's") << path << QByteArray("tls-ca=") << "";
        // The folder is "/" itself here, and the joined path must have one slash, not two.
        QTest::newRow("a settings file in the root")
            << "/kartimo.conf" << QByteArray("tls-ca=ca.pem") << "/ca.pem";
    }

    void tlsCaFromTheSettingsFolder()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, line);
        // The authority files named in the rows are not looked for here. Parsing only works out
        // the path, even with tls=verify; whether the file can be used is found out in
        // readConnectionSettings.
        const kartimo::SettingsReading reading
            = parseConnectionSettings("[connection]\ntls=verify\n" + line + "\n", path);
        QCOMPARE(reading.error, QString());
        QTEST(reading.settings.tlsCa, "ca");
    }

    // Runs with the rows of errorsNameTheLine_data further up: Qt Test pairs the two by name, not
    // by position.
    void errorsNameTheLine()
    {
        QFETCH(QByteArray, ini);
        QTEST(parseConnectionSettings(ini, "x.conf").error, "error");
    }

    // A password that other users may read is not used: the click stops with the chmod that
    // mends it. Without a password there is nothing to hide, and the mode does not matter.
    void passwordReadableByOthers_data()
    {
        // The folder below the temporary one that serves as the config home; its name decides
        // whether the path in the chmod command needs quotes.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("refused");
        const QByteArray withPassword = "[connection]\nuser=karte\npassword=Geheim123\n";
        // What counts is the right to read for the group or the others, the bits 0044: 0644, 0640
        // and 0604 each have at least one of them, while 0400, 0600 and 0620 have none.
        QTest::newRow("0644") << "c" << withPassword << 0644 << true;
        QTest::newRow("0640: the group") << "c" << withPassword << 0640 << true;
        QTest::newRow("0604: the others") << "c" << withPassword << 0604 << true;
        QTest::newRow("0400") << "c" << withPassword << 0400 << false;
        QTest::newRow("0600") << "c" << withPassword << 0600 << false;
        QTest::newRow("0620: the group may write, not read")
            << "c" << withPassword << 0620 << false;
        QTest::newRow("0644 without a password")
            << "c" << QByteArray("[connection]\nuser=karte\n") << 0644 << false;
        // The key is there, but an empty password counts as none, so the open mode is accepted.
        QTest::newRow("0644 with an empty password")
            << "c" << QByteArray("[connection]\nuser=karte\npassword=\"\"\n") << 0644 << false;
        QTest::newRow("a folder whose name the shell must have quoted")
            << "mein 'Konfig'" << withPassword << 0644 << true;
    }

    void passwordReadableByOthers()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, ini);
        QFETCH(int, mode);
        QFETCH(bool, refused);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString config = home.filePath(folder);
        QVERIFY(QDir(config).mkpath("kartimo"));
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
        const QString path = kartimo::connectionSettingsPath();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(ini), ini.size());
        file.close();
        // Set with chmod after writing because the mode of a newly made file depends on the umask
        // of whoever runs the tests. chmod gives exactly the mode of the row.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        const kartimo::SettingsReading reading = kartimo::readConnectionSettings();
        if (!refused) {
            QCOMPARE(reading.error, QString());
            // The default user is root, so "karte" proves that the file was read and not passed
            // over.
            QCOMPARE(reading.settings.user, QStringLiteral("karte"));
            return;
        }
        // The command must work when pasted into a shell. Within single quotes a quote can't be
        // escaped, so each one is written as '\'': close the quotes, add an escaped quote, open
        // them again. The plain folder name needs no quotes, and the path stands there as it is.
        const QString command = folder == "c"
            ? path
            : "'" + home.path() + "/mein '\\''Konfig'\\''/kartimo/kartimo.conf'";
        QCOMPARE(reading.error,
            "Die Einstellungsdatei " + path
                + " enthält ein Passwort und ist für andere Benutzer lesbar; „chmod 600 " + command
                + "“ behebt das");
        // The refused password isn't handed on either, so a caller that overlooks the error has
        // none to send.
        QCOMPARE(reading.settings.password, QString());
    }

    // The authorities of tls=verify are looked at before anything goes out: a file that cannot
    // be used is named with its line, as the settings file's own faults are.
    void authorityFileChecked_data()
    {
        QTest::addColumn<QString>("tls");
        QTest::addColumn<QString>("kind");
        // Empty: the settings can be used.
        QTest::addColumn<QString>("problem");
        QTest::newRow("a readable file") << "verify"
                                         << "file"
                                         << "";
        QTest::newRow("missing") << "verify"
                                 << "missing"
                                 << " gibt es nicht";
        // The path is wrong here as well, but without verify the file isn't used and so isn't
        // checked.
        QTest::newRow("missing, but not used without verify") << "required"
                                                              << "missing"
                                                              << "";
        QTest::newRow("a folder") << "verify"
                                  << "folder"
                                  << " ist keine gewöhnliche Datei";
        QTest::newRow("a link to nothing") << "verify"
                                           << "dangling"
                                           << " ist ein Link auf etwas, das es nicht gibt";
        QTest::newRow("larger than 1 MiB") << "verify"
                                           << "large"
                                           << " ist größer als 1 MiB";
    }

    void authorityFileChecked()
    {
        QFETCH(QString, tls);
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkpath("kartimo"));
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        const QString ca = home.filePath("kartimo/ca.pem");
        // The readable file holds just the first line of a certificate. That is enough, as this
        // check concerns the kind and the size of the file and not its contents. The large one has
        // 1048577 bytes, one more than 1 MiB. The kind "missing" makes nothing at all.
        if (kind == "file" || kind == "large") {
            QFile file(ca);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
            QVERIFY(file.write(kind == "large" ? QByteArray(1024 * 1024 + 1, 'A') : pem) > 0);
        }
        if (kind == "folder")
            QVERIFY(QDir(home.path()).mkpath("kartimo/ca.pem"));
        if (kind == "dangling")
            QVERIFY(QFile::link(home.filePath("gone.pem"), ca));
        QFile settings(kartimo::connectionSettingsPath());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // The file is closed to others before the password goes in. With a mode that lets others
        // read, the error about the password would come instead of the one expected here.
        QVERIFY(settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        settings.write(
            "[connection]\npassword=Geheim123\ntls=" + tls.toUtf8() + "\n\ntls-ca=ca.pem\n");
        settings.close();
        const kartimo::SettingsReading reading = kartimo::readConnectionSettings();
        if (problem.isEmpty()) {
            QCOMPARE(reading.error, QString());
            // The file says just "ca.pem", so the full path shows that it was joined to the folder
            // of the settings. This holds for the missing file under tls=required too.
            QCOMPARE(reading.settings.tlsCa, ca);
            return;
        }
        QCOMPARE(reading.error,
            "Die Einstellungsdatei " + settings.fileName() + ", Zeile 5: die Datei tls-ca „" + ca
                + "“" + problem);
        // The password was valid and came before the fault, yet nothing of it is left in the
        // result.
        QCOMPARE(reading.settings.password, QString());
    }

    // A file its user may not read is an error, not the defaults; the same file readable is
    // read, so the mode is what counts.
    void unreadableFile()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkpath("kartimo"));
        // QTemporaryDir makes its folder for the owner alone, so another user couldn't get through
        // to the file whatever its own mode. With both folders opened, the mode of the file is all
        // that decides.
        for (const QString &dir : { home.path(), home.filePath("kartimo") })
            QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        const QString path = kartimo::connectionSettingsPath();
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[connection]\nuser=karte\n");
        file.close();
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        // The counter-check: with 0644 the same child reads the same file, so the failure below
        // can't come from the folders or from the change of user. The file has no password, so
        // 0644 is accepted.
        QCOMPARE(readAsNobody(), QStringLiteral("user=karte"));
        // Mode 0 doesn't hinder the clean-up, since removing a file depends on the rights to its
        // folder.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
        QCOMPARE(readAsNobody(),
            "Die Einstellungsdatei " + path + " ist nicht lesbar: Keine Berechtigung");
    }
};

// Supplies a main that makes no application object, so the settings code has to work without one.
// The include below brings in the generated meta-object code, which a Q_OBJECT class defined in a
// .cpp file needs.
QTEST_APPLESS_MAIN(TestConnectionSettings)
#include "tst_connectionsettings.moc"
