// SPDX-License-Identifier: MIT
// Where the record editor keeps its records: the rules in their order, with paths as bytes.

#include "recordbytes.h"
#include "recordeditor/core/datafilepath.h"
#include "recordeditor/core/inouterror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using lendaro::DataFileLocation;

namespace {

// Checks which data file the record editor chooses, how it names that file and how it makes the
// folder for it, using real files below a temporary folder. Qt Test runs init() and cleanup()
// around every table row, so each row starts with an empty m_root. The tables write that folder as
// "@", which the test functions replace before use. Both choice tests first build the program's
// surroundings and then leave the call and the comparison to expectChoice(). The modes are read
// with modeOf(), which gives 0 for a path it cannot examine.
mode_t modeOf(const QByteArray &path)
{
    struct stat status = {};
    return ::stat(path.constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

class TestDataFilePath : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Kept as bytes, so that names which are not UTF-8 can be appended without passing through
        // a QString.
        m_root = QFile::encodeName(m_dir->path());
    }

    // A folder whose name is not UTF-8 is more than QTemporaryDir can remove.
    void cleanup() { QVERIFY(fixture::removeTree(m_root)); }

    // "@" stands for the test's folder, "@/program" for a folder we may write; a missing folder
    // is one we may not write either. Latin-1 bytes stand for a name that is not UTF-8.
    void choice_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<bool>("fileBesideProgram");
        QTest::addColumn<QList<QByteArray>>("environment");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("inUserDataFolder");

        // No test makes this folder; the paths below it are only compared as text.
        const QList<QByteArray> home { "HOME=/home/anna" };
        // choice() leaves this folder out on purpose. That is how these rows get a program folder
        // which cannot be written.
        const QByteArray missing = "@/installed";
        // Everything speaks for the program's folder here, which can be written and holds a file,
        // and the argument still wins.
        QTest::newRow("a file named on the command line")
            << QList<QByteArray> { "/daten/meine.dat" } << QByteArray("@/program") << true << home
            << QByteArray("/daten/meine.dat") << false;
        // The name is expected back as it was given, not joined to a folder.
        QTest::newRow("a relative name on the command line")
            << QList<QByteArray> { "meine.dat" } << missing << false << home
            << QByteArray("meine.dat") << false;
        QTest::newRow("only the first argument counts")
            << QList<QByteArray> { "eins.dat", "zwei.dat" } << missing << false << home
            << QByteArray("eins.dat") << false;
        // Being able to write the folder is enough; no data file has to be there yet.
        QTest::newRow("beside a program in a folder we may write")
            << QList<QByteArray>() << QByteArray("@/program") << false << home
            << QByteArray("@/program/geodaten.dat") << false;
        QTest::newRow("beside a program where the file already is")
            << QList<QByteArray>() << QByteArray("@/program") << true << home
            << QByteArray("@/program/geodaten.dat") << false;
        QTest::newRow("installed: the default data folder")
            << QList<QByteArray>() << missing << false << home
            << QByteArray("/home/anna/.local/share/lendaro/geodaten.dat") << true;
        // XDG_DATA_HOME replaces the whole "/home/anna/.local/share" part, so "lendaro" follows it
        // directly.
        QTest::newRow("installed: XDG_DATA_HOME")
            << QList<QByteArray>() << missing << false
            << QList<QByteArray> { "XDG_DATA_HOME=/srv/daten", "HOME=/home/anna" }
            << QByteArray("/srv/daten/lendaro/geodaten.dat") << true;
        QTest::newRow("installed: a relative XDG_DATA_HOME is ignored")
            << QList<QByteArray>() << missing << false
            << QList<QByteArray> { "HOME=/home/anna", "XDG_DATA_HOME=daten" }
            << QByteArray("/home/anna/.local/share/lendaro/geodaten.dat") << true;
        QTest::newRow("installed: an empty XDG_DATA_HOME is ignored")
            << QList<QByteArray>() << missing << false
            << QList<QByteArray> { "XDG_DATA_HOME=", "HOME=/home/anna" }
            << QByteArray("/home/anna/.local/share/lendaro/geodaten.dat") << true;
        // HOMEPAGE comes before HOME, so a comparison that forgot the "=" would pick up "/x" and
        // fail this row.
        QTest::newRow("installed: a name like HOME is not HOME")
            << QList<QByteArray>() << missing << false
            << QList<QByteArray> { "HOMEPAGE=/x", "HOME=/home/anna", "XDG_DATA_HOMES=/y" }
            << QByteArray("/home/anna/.local/share/lendaro/geodaten.dat") << true;
        // A relative HOME counts as none. The path beside the program is then the last resort,
        // although nothing can be written there.
        QTest::newRow("installed, without a home: beside the program")
            << QList<QByteArray>() << missing << false << QList<QByteArray> { "HOME=anna" }
            << QByteArray("@/installed/geodaten.dat") << false;
        // The lone byte \xe4 is no valid UTF-8. fileBesideProgram must stay false in such a row,
        // because expectChoice() makes that file through a QString.
        QTest::newRow("a program folder named in Latin-1")
            << QList<QByteArray>() << QByteArray("@/x-\xe4") << false << home
            << QByteArray("@/x-\xe4/geodaten.dat") << false;
        QTest::newRow("a home named in Latin-1")
            << QList<QByteArray>() << missing << false << QList<QByteArray> { "HOME=/home/j\xf6rg" }
            << QByteArray("/home/j\xf6rg/.local/share/lendaro/geodaten.dat") << true;
        // A hex escape runs on for as long as hex digits follow. Here the "g" ends it; before a
        // letter from a to f the literal would have to be split.
        QTest::newRow("an argument in Latin-1")
            << QList<QByteArray> { "/daten/\xc4gypten.dat" } << missing << false << home
            << QByteArray("/daten/\xc4gypten.dat") << false;
    }

    void choice()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, program);
        QFETCH(bool, fileBesideProgram);
        QFETCH(QList<QByteArray>, environment);
        QFETCH(QByteArray, expected);
        QFETCH(bool, inUserDataFolder);
        // Only these two are expanded; an "@" in an argument or in the environment would be passed
        // on as it stands.
        program.replace('@', m_root);
        expected.replace('@', m_root);
        // mkdir() makes one level only, so a program folder in this table has to lie directly
        // below the test's folder.
        if (program != m_root + "/installed")
            QVERIFY(::mkdir(program.constData(), 0755) == 0);
        expectChoice(
            arguments, program, fileBesideProgram, environment, expected, inUserDataFolder);
    }

    // Installed, the program keeps its records in the user's data folder even where it may
    // write its own folder (as root may /usr/bin) and where a file is beside it; an argument
    // still counts. Installed means in PREFIX/bin with Lendaro's desktop entry in
    // PREFIX/share/applications; "@" stands for the test's folder.
    void choiceWhenInstalled_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QByteArray>("entry"); // made in ../share/applications; empty: none
        QTest::addColumn<bool>("fileBesideProgram");
        QTest::addColumn<QList<QByteArray>>("environment");
        QTest::addColumn<QByteArray>("expected"); // "%" the home the system has for us
        QTest::addColumn<bool>("inUserDataFolder");

        const QList<QByteArray> home { "HOME=/home/anna" };
        const QByteArray entry = "org.kartimo.Lendaro.desktop";
        const QByteArray data = "/home/anna/.local/share/lendaro/geodaten.dat";
        // Without the entry this folder, which can be written, would be chosen itself, as the row
        // for a copy further down shows.
        QTest::newRow("a prefix we may write") << QList<QByteArray>() << QByteArray("@/usr/bin")
                                               << entry << false << home << data << true;
        // The same file beside the program decides the matter in choice(); here the entry
        // outweighs it.
        QTest::newRow("a file beside the program is not taken")
            << QList<QByteArray>() << QByteArray("@/usr/bin") << entry << true << home << data
            << true;
        // The entry is looked for relative to the program's folder, so the prefix may lie
        // anywhere, not just in /usr.
        QTest::newRow("a DESTDIR tree")
            << QList<QByteArray>() << QByteArray("@/dest/opt/lendaro/bin") << entry << false << home
            << data << true;
        // No HOME is passed, so XDG_DATA_HOME has to be enough by itself.
        QTest::newRow("XDG_DATA_HOME") << QList<QByteArray>() << QByteArray("@/usr/bin") << entry
                                       << false << QList<QByteArray> { "XDG_DATA_HOME=/srv/daten" }
                                       << QByteArray("/srv/daten/lendaro/geodaten.dat") << true;
        // Differs from the row without a home in choice(): an installed program turns to the user
        // database instead of its own folder.
        QTest::newRow("without HOME: the home the system has")
            << QList<QByteArray>() << QByteArray("@/usr/bin") << entry << false
            << QList<QByteArray>() << QByteArray("%/.local/share/lendaro/geodaten.dat") << true;
        QTest::newRow("a file named on the command line")
            << QList<QByteArray> { "/daten/meine.dat" } << QByteArray("@/usr/bin") << entry << true
            << home << QByteArray("/daten/meine.dat") << false;
        // The applications folder is made for this row too, only left empty, so the folder alone
        // must not count as installed.
        QTest::newRow("a bin folder without the entry is a copy")
            << QList<QByteArray>() << QByteArray("@/usr/bin") << QByteArray() << false << home
            << QByteArray("@/usr/bin/geodaten.dat") << false;
        QTest::newRow("the entry of another program does not count")
            << QList<QByteArray>() << QByteArray("@/usr/bin")
            << QByteArray("org.kartimo.Kartimo.desktop") << false << home
            << QByteArray("@/usr/bin/geodaten.dat") << false;
        // The entry does lie in "@/usr/share/applications" here; only the last part of the
        // program's folder is wrong.
        QTest::newRow("the entry beside a folder not named bin does not count")
            << QList<QByteArray>() << QByteArray("@/usr/libexec") << entry << false << home
            << QByteArray("@/usr/libexec/geodaten.dat") << false;
    }

    void choiceWhenInstalled()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, entry);
        QFETCH(bool, fileBesideProgram);
        QFETCH(QList<QByteArray>, environment);
        QFETCH(QByteArray, expected);
        QFETCH(bool, inUserDataFolder);
        program.replace('@', m_root);
        expected.replace('@', m_root);
        // Looked up by the effective user. Where the system has no entry for it, the "%" stays and
        // the row that uses it fails.
        if (const struct passwd *user = ::getpwuid(::geteuid()))
            expected.replace('%', user->pw_dir);
        QVERIFY(QDir().mkpath(QFile::decodeName(program)));
        // Cuts the last part off and goes on from there: "@/usr/libexec" gives
        // "@/usr/share/applications".
        const QByteArray applications
            = program.left(program.lastIndexOf('/')) + "/share/applications";
        QVERIFY(QDir().mkpath(QFile::decodeName(applications)));
        // The rows differ in the entry's name, not in its content, so a bare header will do.
        if (!entry.isEmpty())
            fixture::writeFile(QFile::decodeName(applications + '/' + entry), "[Desktop Entry]\n");
        expectChoice(
            arguments, program, fileBesideProgram, environment, expected, inUserDataFolder);
    }

    // What the start message names; "@" stands for the test's folder, the working directory.
    void realFile_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("expected");
        // The file does not exist, so only its folder can be resolved; the name is added to that.
        QTest::newRow("a relative name of a file to be made")
            << QByteArray("neu.dat") << QByteArray("@/neu.dat");
        // Needs the folder "ordner" to exist, as ".." is resolved through it; realFile() makes it
        // for every row.
        QTest::newRow("a relative name of a file that exists")
            << QByteArray("./ordner/../da.dat") << QByteArray("@/da.dat");
        // "zweiter" leads to "erster" and that to "da.dat", so a single step along the links would
        // give the wrong name.
        QTest::newRow("a link to a link") << QByteArray("@/zweiter") << QByteArray("@/da.dat");
        // The link's target "nichts" is never made. The name of the link is expected, not
        // "@/nichts".
        QTest::newRow("a link to nothing stays as named")
            << QByteArray("@/ins-leere") << QByteArray("@/ins-leere");
        // "fehlt" is never made either, and the path comes back relative, without the working
        // directory in front.
        QTest::newRow("a name in a missing folder stays as named")
            << QByteArray("fehlt/neu.dat") << QByteArray("fehlt/neu.dat");
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("@/x-\xe4/neu.dat") << QByteArray("@/x-\xe4/neu.dat");
    }

    void realFile()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, expected);
        QByteArray real;
        {
            // The temporary folder may itself be reached through a link. The expected paths are
            // therefore built on its resolved name, as the results will be. realpath() allocates
            // the string, hence the deleter.
            const std::unique_ptr<char, decltype(&std::free)> resolved(
                ::realpath(m_root.constData(), nullptr), &std::free);
            QVERIFY(resolved);
            real = resolved.get();
        }
        path.replace('@', real);
        expected.replace('@', real);
        QVERIFY(::mkdir((real + "/ordner").constData(), 0755) == 0);
        QVERIFY(::mkdir((real + "/x-\xe4").constData(), 0755) == 0);
        fixture::writeFile(QFile::decodeName(real + "/da.dat"), {});
        // The targets are relative, so they are looked up in the folder that holds the link,
        // whatever the working directory is.
        QVERIFY(::symlink("da.dat", (real + "/erster").constData()) == 0);
        QVERIFY(::symlink("erster", (real + "/zweiter").constData()) == 0);
        QVERIFY(::symlink("nichts", (real + "/ins-leere").constData()) == 0);
        const QByteArray saved = QFile::encodeName(QDir::currentPath());
        QVERIFY(::chdir(real.constData()) == 0);
        const QByteArray shown = lendaro::realDataFilePath(path);
        // Goes back before the comparison, since a failing QCOMPARE leaves the function at once;
        // later tests would then start in a folder that cleanup() has removed.
        QVERIFY(::chdir(saved.constData()) == 0);
        QCOMPARE(shown, expected);
    }

    void executableDirectory()
    {
        // Qt's own answer serves as the reference; it needs the application object that the main
        // macro at the end creates.
        QCOMPARE(lendaro::executableDirectory(),
            QFile::encodeName(QCoreApplication::applicationDirPath()));
    }

    void systemEnvironment()
    {
        // The value holds a second "=" and a byte that is not UTF-8; the entry has to come back
        // whole, neither split nor converted.
        QVERIFY(qputenv("LENDARO_TEST_VALUE", QByteArray("a=b\xe4")));
        QVERIFY(lendaro::systemEnvironment().contains("LENDARO_TEST_VALUE=a=b\xe4"));
    }

    // Every folder made is for this user alone; a folder that was there keeps its mode.
    void dataFolderIsMade()
    {
        const QByteArray home = m_root + "/home";
        // 0751 differs from the 0700 of new folders, and the usual umask of 022 takes nothing from
        // it, so a changed mode would show.
        QVERIFY(::mkdir(home.constData(), 0751) == 0);
        lendaro::makeDataFolder(home + "/.local/share/lendaro/geodaten.dat");
        QCOMPARE(modeOf(home), mode_t(0751));
        // Each level is checked, because a mode given to the last folder alone would leave those
        // above it open.
        for (const QByteArray folder : { "/.local", "/.local/share", "/.local/share/lendaro" })
            QCOMPARE(modeOf(home + folder), mode_t(0700));
        // The path names the file, but only the folders above it are to be made.
        QVERIFY(!QFile::exists(QFile::decodeName(home + "/.local/share/lendaro/geodaten.dat")));

        // With everything in place a second call must neither throw nor change the mode.
        lendaro::makeDataFolder(home + "/.local/share/lendaro/geodaten.dat");
        QCOMPARE(modeOf(home + "/.local/share/lendaro"), mode_t(0700));
    }

    void dataFolderInTheWay()
    {
        // A plain file takes the place of the first folder to be made, so nothing can be created
        // below it.
        fixture::writeFile(QFile::decodeName(m_root + "/share"), {});
        try {
            lendaro::makeDataFolder(m_root + "/share/lendaro/geodaten.dat");
            // Reached only when the call returned normally; an exception of another type would
            // leave the test and fail it as well.
            QFAIL("a file where a folder belongs was taken");
        } catch (const lendaro::InOutError &error) {
            QCOMPARE(error.code(), 3);
        }
    }

private:
    // With a data file beside the program or none, the choice made for the program's folder.
    static void expectChoice(const QList<QByteArray> &arguments, const QByteArray &program,
        bool fileBesideProgram, const QList<QByteArray> &environment, const QByteArray &expected,
        bool inUserDataFolder)
    {
        // The program's folder must exist by now; both callers make it before they come here.
        if (fileBesideProgram)
            fixture::writeFile(QFile::decodeName(program + "/geodaten.dat"), {});
        const DataFileLocation chosen
            = lendaro::chooseDataFilePath(arguments, program, environment);
        // A failing comparison returns from this helper only, not from the test, so the callers
        // have nothing left to do after the call.
        QCOMPARE(chosen.path, expected);
        QCOMPARE(chosen.inUserDataFolder, inUserDataFolder);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;
};

// Creates an application object without a windowing platform, so these tests need no display.
QTEST_GUILESS_MAIN(TestDataFilePath)
#include "tst_datafilepath.moc"
