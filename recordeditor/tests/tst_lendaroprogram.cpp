// SPDX-License-Identifier: MIT
// The real lendaro executable, started as a user starts it and driven on an X server of the
// test's own: what the process itself does (a signal, the path it was started from, the user it
// runs as, its limits) shows only here.

#include "foreignlock.h"
#include "programsession.h"
#include "recordbytes.h"
#include "smalldisk.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QDir>
#include <QElapsedTimer>

#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using fixture::record;

namespace {

// Whether this process may mount a small disk of its own.
bool g_ownMounts = false;

// The client-area points of the fields and of "Speichern" in the laid-out window.
const QPoint kLand(100, 42);
const QPoint kEinwohner(100, 74);
const QPoint kHauptstadt(100, 106);
const QPoint kSpeichern(270, 108);

QByteArray records(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += record("Land " + QByteArray::number(i), 1000 + i, "Stadt");
    return bytes;
}

bool chmodPath(const QByteArray &path, mode_t mode)
{
    return ::chmod(path.constData(), mode) == 0;
}

// Files by the bytes of their names: QString would not keep a name that is not UTF-8.
bool writeBytes(const QByteArray &path, const QByteArray &bytes, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    return ::close(fd) == 0 && written && chmodPath(path, mode);
}

QByteArray readBytes(const QByteArray &path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(no file)";
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, count);
    ::close(fd);
    return bytes;
}

bool exists(const QByteArray &path)
{
    struct stat status
    {
    };
    return ::lstat(path.constData(), &status) == 0;
}

QStringList entriesOf(const QByteArray &folder)
{
    return QDir(QFile::decodeName(folder))
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Owner and mode, as "uid 0700".
QString ownerAndMode(const QByteArray &path)
{
    struct stat status
    {
    };
    if (::lstat(path.constData(), &status) != 0)
        return QStringLiteral("(missing)");
    return QStringLiteral("%1 %2")
        .arg(status.st_uid)
        .arg(status.st_mode & 07777, 4, 8, QChar(u'0'));
}

uid_t nobodyUid()
{
    const struct passwd *nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 0;
}

bool giveToNobody(const QByteArray &path)
{
    return ::chown(path.constData(), nobodyUid(), static_cast<gid_t>(-1)) == 0;
}

// A copy of the program in the folder, as an installation or an unpacked archive would have it.
bool copyProgram(const QByteArray &folder)
{
    QFile source(QStringLiteral(LENDARO_EXECUTABLE));
    return source.open(QIODevice::ReadOnly)
        && writeBytes(folder + "/lendaro", source.readAll(), 0755);
}

} // namespace

class TestLendaroProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<fixture::XServer>();
        QVERIFY2(m_server->isRunning(), "Xvfb did not start (tools/display.sh says why)");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_root = QFile::encodeName(m_dir->path());
        QVERIFY(chmodPath(m_root, 0755));
        QVERIFY(::mkdir((m_root + "/cache").constData(), 0777) == 0
            && chmodPath(m_root + "/cache", 0777));
    }

    // A folder whose name is not UTF-8 is more than QTemporaryDir can remove.
    void cleanup() { QVERIFY(fixture::removeTree(m_root)); }

    // At the file-size limit the write fails and is reported; the program lives on, and once
    // the limit is lifted the same fields are saved where the refused record would have gone.
    // The limit and the signal are the program's own, set as prlimit --fsize would.
    void writePastTheFileSizeLimit()
    {
        QVERIFY(copyProgram(m_root));
        const QByteArray data = m_root + "/geodaten.dat";
        fixture::writeFile(QFile::decodeName(data), records(3));

        fixture::ProgramSession program(*m_server);
        fixture::ProgramStart start;
        start.program = m_root + "/lendaro";
        start.directory = m_root;
        start.environment = { "HOME=" + m_root };
        start.fileSizeLimit = 3 * 52;
        startAndSave(program, start);
        if (QTest::currentTestFailed())
            return;
        // The error box ("E/A-Fehler 27.", as the window's tests read it) and not the end.
        QVERIFY2(program.answerDialog(), qPrintable(program.failure()));
        QCOMPARE(fixture::readFile(QFile::decodeName(data)), records(3));

        QVERIFY(program.setFileSizeLimit(RLIM_INFINITY));
        QVERIFY(program.clickAt(kSpeichern.x(), kSpeichern.y()));
        const QByteArray wanted = records(3) + record("Neu", 7, "Stadt");
        QTRY_COMPARE_WITH_TIMEOUT(fixture::readFile(QFile::decodeName(data)), wanted, 10000);
        QVERIFY2(program.isRunning(), qPrintable(program.failure()));
    }

    // While another program holds a lock on the data file, of either kind, "Speichern" gives up
    // after a few seconds with the error box, writes nothing and the program lives on; once the
    // lock is gone, the same fields are saved.
    void saveWhileAnotherProgramLocksTheFile_data()
    {
        using Kind = fixture::ForeignLock::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::newRow("a reader's fcntl lock") << Kind::Shared;
        QTest::newRow("flock, as a shell script takes it") << Kind::Flock;
    }

    void saveWhileAnotherProgramLocksTheFile()
    {
        QFETCH(fixture::ForeignLock::Kind, kind);
        const QByteArray data = m_root + "/meine.dat";
        fixture::writeFile(QFile::decodeName(data), records(2));
        // Longer than the wait for a dialog: a program that waited for it would show none.
        auto holder = std::make_unique<fixture::ForeignLock>(QFile::decodeName(data), kind, 30000);
        QVERIFY(holder->isHeld());

        fixture::ProgramSession program(*m_server);
        startAndSave(program, onFile(data));
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer clock;
        clock.start();
        // The error box ("E/A-Fehler 33.", as the window's tests read it), after the wait; the
        // click went out a moment before the clock started.
        QVERIFY2(program.answerDialog(), qPrintable(program.failure()));
        QVERIFY2(clock.elapsed() > 2500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(fixture::readFile(QFile::decodeName(data)), records(2));

        holder.reset();
        QVERIFY(program.clickAt(kSpeichern.x(), kSpeichern.y()));
        const QByteArray wanted = records(2) + record("Neu", 7, "Stadt");
        QTRY_COMPARE_WITH_TIMEOUT(fixture::readFile(QFile::decodeName(data)), wanted, 10000);
        QVERIFY2(program.isRunning(), qPrintable(program.failure()));
    }

    // After "--" a name that looks like an option is the data file's, made where it is missing.
    void fileNamedLikeAnOption()
    {
        fixture::ProgramStart start;
        start.program = LENDARO_EXECUTABLE;
        start.arguments = { "--", "--help" };
        start.directory = m_root;
        start.environment = { "HOME=" + m_root, cacheOutsideHome() };
        saveOneRecord(start, m_root + "/--help");
    }

    // The limit holds from the program's first write, not only from the data file's: where the
    // system's font cache is out of date, fontconfig writes a cache of its own at start, before
    // the data file opens. A configuration whose only cache folder is empty makes it certain.
    void fileSizeLimitBeforeTheDataFileOpens()
    {
        QVERIFY(copyProgram(m_root));
        const QByteArray cache = m_root + "/fontcache";
        const QByteArray configuration = m_root + "/fonts.conf";
        QVERIFY(writeBytes(configuration,
            "<?xml version=\"1.0\"?>\n<fontconfig>\n"
            "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n"
            "  <cachedir>"
                + cache + "</cachedir>\n</fontconfig>\n"));

        fixture::ProgramSession program(*m_server);
        fixture::ProgramStart start;
        start.program = m_root + "/lendaro";
        start.directory = m_root;
        start.environment = { "HOME=" + m_root, "FONTCONFIG_FILE=" + configuration };
        start.fileSizeLimit = 52;
        QVERIFY(program.start(start));
        QVERIFY2(program.answerDialog(), qPrintable(program.failure()));
        QVERIFY2(program.waitForMainWindow(), qPrintable(program.failure()));
        QVERIFY2(QFileInfo(QFile::decodeName(cache)).isDir(), "fontconfig wrote no cache");
        QVERIFY2(program.isRunning(), qPrintable(program.failure()));
    }

    // Installed in a folder the user may not write, as /usr/bin, the program keeps the records
    // in the user's data folder and leaves nothing beside itself; a file on the command line or
    // one already beside the program is taken instead.
    void installedForAnOrdinaryUser_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("xdgDataHome"); // empty: not set
        QTest::addColumn<bool>("fileBesideProgram");
        QTest::addColumn<QByteArray>("expected"); // "~" the home, "@" the program's folder
        QTest::addColumn<QList<QByteArray>>("madeFolders");

        const QList<QByteArray> defaultFolders { "~/.local", "~/.local/share",
            "~/.local/share/lendaro" };
        QTest::newRow("the default data folder")
            << QList<QByteArray>() << QByteArray() << false
            << QByteArray("~/.local/share/lendaro/geodaten.dat") << defaultFolders;
        QTest::newRow("XDG_DATA_HOME") << QList<QByteArray>() << QByteArray("~/daten") << false
                                       << QByteArray("~/daten/lendaro/geodaten.dat")
                                       << QList<QByteArray> { "~/daten", "~/daten/lendaro" };
        QTest::newRow("a relative XDG_DATA_HOME is ignored")
            << QList<QByteArray>() << QByteArray("daten") << false
            << QByteArray("~/.local/share/lendaro/geodaten.dat") << defaultFolders;
        QTest::newRow("a file named on the command line")
            << QList<QByteArray> { "~/meine.dat" } << QByteArray() << false
            << QByteArray("~/meine.dat") << QList<QByteArray>();
        QTest::newRow("a relative file name on the command line")
            << QList<QByteArray> { "meine.dat" } << QByteArray() << false
            << QByteArray("~/meine.dat") << QList<QByteArray>();
        QTest::newRow("a data file beside the program")
            << QList<QByteArray>() << QByteArray() << true << QByteArray("@/geodaten.dat")
            << QList<QByteArray>();
    }

    void installedForAnOrdinaryUser()
    {
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, xdgDataHome);
        QFETCH(bool, fileBesideProgram);
        QFETCH(QByteArray, expected);
        QFETCH(QList<QByteArray>, madeFolders);
        if (::geteuid() != 0)
            QSKIP("only root can install the program where an ordinary user may not write");
        const QByteArray folder = m_root + "/bin";
        const QByteArray home = m_root + "/home";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0 && copyProgram(folder));
        QVERIFY(::mkdir(home.constData(), 0700) == 0 && giveToNobody(home));
        if (fileBesideProgram) {
            QVERIFY(
                writeBytes(folder + "/geodaten.dat", {}) && giveToNobody(folder + "/geodaten.dat"));
        }
        const auto place
            = [&](QByteArray path) { return path.replace('~', home).replace('@', folder); };
        for (QByteArray &argument : arguments)
            argument = place(argument);

        fixture::ProgramStart start;
        start.program = folder + "/lendaro";
        start.arguments = arguments;
        start.directory = home;
        start.environment = { "HOME=" + home, cacheOutsideHome() };
        if (!xdgDataHome.isEmpty())
            start.environment << "XDG_DATA_HOME=" + place(xdgDataHome);
        start.asNobody = true;
        saveOneRecord(start, place(expected));
        if (QTest::currentTestFailed())
            return;

        const QStringList besideProgram = fileBesideProgram
            ? QStringList { "geodaten.dat", "lendaro" }
            : QStringList { "lendaro" };
        QCOMPARE(entriesOf(folder), besideProgram);
        for (const QByteArray &made : madeFolders)
            QCOMPARE(ownerAndMode(place(made)), QStringLiteral("%1 0700").arg(nobodyUid()));
        if (madeFolders.isEmpty())
            QCOMPARE(
                entriesOf(home), arguments.isEmpty() ? QStringList() : QStringList("meine.dat"));
    }

    // Installed in a prefix (PREFIX/bin with Lendaro's desktop entry in PREFIX/share/applications,
    // as the package, `cmake --install` and a DESTDIR tree have it), root and an ordinary user,
    // in either order, each keep their records in their own data folder; nothing lies beside
    // the program, although root may write there.
    void installedForRootAndAUser_data()
    {
        QTest::addColumn<bool>("rootFirst");
        QTest::newRow("root first, then a user") << true;
        QTest::newRow("a user first, then root") << false;
    }

    void installedForRootAndAUser()
    {
        QFETCH(bool, rootFirst);
        if (::geteuid() != 0)
            QSKIP("needs root to run the program as root and as another user");
        const QByteArray prefix = m_root + "/prefix";
        const QByteArray folder = prefix + "/bin";
        const QByteArray applications = prefix + "/share/applications";
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)) && copyProgram(folder));
        QVERIFY(QDir().mkpath(QFile::decodeName(applications)));
        QFile entry(QStringLiteral(LENDARO_DESKTOP_ENTRY));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(writeBytes(applications + "/org.kartimo.Lendaro.desktop", entry.readAll()));
        for (const QByteArray &made : { prefix, prefix + "/share", applications })
            QVERIFY(chmodPath(made, 0755));
        const QByteArray rootHome = m_root + "/root";
        const QByteArray userHome = m_root + "/user";
        QVERIFY(::mkdir(rootHome.constData(), 0700) == 0);
        QVERIFY(::mkdir(userHome.constData(), 0700) == 0 && giveToNobody(userHome));

        for (const bool asRoot : { rootFirst, !rootFirst }) {
            fixture::ProgramStart start;
            start.program = folder + "/lendaro";
            const QByteArray home = asRoot ? rootHome : userHome;
            start.directory = home;
            start.environment = { "HOME=" + home };
            start.asNobody = !asRoot;
            saveOneRecord(start, home + "/.local/share/lendaro/geodaten.dat");
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(entriesOf(folder), QStringList { "lendaro" });
        }
        QCOMPARE(ownerAndMode(rootHome + "/.local/share/lendaro"), QStringLiteral("0 0700"));
        QCOMPARE(ownerAndMode(userHome + "/.local/share/lendaro"),
            QStringLiteral("%1 0700").arg(nobodyUid()));
    }

    // Started from a folder whose name is not UTF-8, the program finds that folder by its bytes.
    void folderNameThatIsNotUtf8()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run the program as another user");
        const QByteArray folder = m_root + "/x-\xe4";
        const QByteArray home = m_root + "/home";
        QVERIFY(
            ::mkdir(folder.constData(), 0755) == 0 && copyProgram(folder) && giveToNobody(folder));
        QVERIFY(::mkdir(home.constData(), 0700) == 0 && giveToNobody(home));
        const bool rootFileExisted = exists("/geodaten.dat");

        fixture::ProgramStart start;
        start.program = folder + "/lendaro";
        start.directory = folder;
        start.environment = { "HOME=" + home, cacheOutsideHome() };
        start.asNobody = true;
        saveOneRecord(start, folder + "/geodaten.dat");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(entriesOf(home), QStringList());
        QCOMPARE(exists("/geodaten.dat"), rootFileExisted);
    }

    // Two programs on one file, each clicking "Speichern" as fast as the mouse sends clicks:
    // every click saves its record, none is lost, and neither waits for the other for good.
    void twoProgramsSaveAtOnce()
    {
        constexpr int kClicks = 300;
        const QByteArray data = m_root + "/geteilt.dat";
        fixture::writeFile(QFile::decodeName(data), {});
        // A screen each: one pointer cannot click into two windows at once.
        fixture::XServer secondServer;
        QVERIFY(secondServer.isRunning());
        fixture::ProgramSession first(*m_server);
        fixture::ProgramSession second(secondServer);
        const QByteArray tags[] = { "Eins", "Zwei" };
        fixture::ProgramSession *programs[] = { &first, &second };
        for (int i = 0; i < 2; ++i) {
            QVERIFY(programs[i]->start(onFile(data)));
            QVERIFY2(programs[i]->answerDialog(), qPrintable(programs[i]->failure()));
            QVERIFY2(programs[i]->waitForMainWindow(), qPrintable(programs[i]->failure()));
            QVERIFY(programs[i]->clickAt(kLand.x(), kLand.y(), tags[i]));
            QVERIFY(programs[i]->clickAt(kEinwohner.x(), kEinwohner.y(), "1"));
        }
        bool secondClicked = false;
        std::thread other([&] {
            secondClicked = second.clickRepeatedly(kSpeichern.x(), kSpeichern.y(), kClicks, 1);
        });
        const bool firstClicked = first.clickRepeatedly(kSpeichern.x(), kSpeichern.y(), kClicks, 1);
        other.join();
        QVERIFY(firstClicked && secondClicked);

        // Until all have come, or long after they should have.
        QElapsedTimer waited;
        waited.start();
        while (fixture::readFile(QFile::decodeName(data)).size() < 2 * kClicks * 52
            && waited.elapsed() < 20000)
            QTest::qWait(100);
        const QByteArray bytes = fixture::readFile(QFile::decodeName(data));
        int saved[2] = { 0, 0 };
        for (qsizetype offset = 0; offset < bytes.size(); offset += 52) {
            for (int i = 0; i < 2; ++i)
                saved[i] += bytes.mid(offset, 52) == record(tags[i], 1, "");
        }
        QCOMPARE(saved[0], kClicks);
        QCOMPARE(saved[1], kClicks);
        QCOMPARE(bytes.size(), 2 * kClicks * 52);
        QVERIFY2(first.isRunning(), qPrintable(first.failure()));
        QVERIFY2(second.isRunning(), qPrintable(second.failure()));
    }

    // Another program puts a file in the data file's place (an editor's or a sync tool's atomic
    // save) or removes it while the program runs: "Speichern" puts the record into the file that
    // the name names then, created again where none is left, and the program keeps no file open
    // that no name reaches.
    void dataFileReplacedWhileOpen_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("renamed over") << false;
        QTest::newRow("removed") << true;
    }

    void dataFileReplacedWhileOpen()
    {
        QFETCH(bool, removed);
        const QByteArray data = m_root + "/rep.dat";
        fixture::writeFile(QFile::decodeName(data), records(2));
        fixture::ProgramSession program(*m_server);
        startAndType(program, onFile(data));
        if (QTest::currentTestFailed())
            return;

        const QByteArray replacement = records(5).mid(2 * 52);
        if (removed) {
            QVERIFY(::unlink(data.constData()) == 0);
        } else {
            QVERIFY(writeBytes(m_root + "/neu.dat", replacement));
            QVERIFY(::rename((m_root + "/neu.dat").constData(), data.constData()) == 0);
        }
        QVERIFY(program.clickAt(kSpeichern.x(), kSpeichern.y()));
        const QByteArray wanted
            = (removed ? QByteArray() : replacement) + record("Neu", 7, "Stadt");
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(data), wanted, 10000);

        const QByteArray fds = "/proc/" + QByteArray::number(program.pid()) + "/fd";
        QStringList deleted;
        for (const QFileInfo &entry : QDir(QFile::decodeName(fds)).entryInfoList(QDir::System)) {
            if (entry.symLinkTarget().endsWith(" (deleted)"))
                deleted << entry.symLinkTarget();
        }
        QCOMPARE(deleted, QStringList());
        QVERIFY2(program.isRunning(), qPrintable(program.failure()));
    }

    // On a full disk the record's part that fits goes again: the error box, and the file holds
    // whole records only; once there is room, the same fields are saved.
    void saveOnAFullDisk()
    {
        if (!g_ownMounts)
            QSKIP("only root may mount a small file system to fill up");
        const QByteArray folder = m_root + "/klein";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        fixture::SmallDisk disk(folder, 64 * 1024);
        QVERIFY(disk.isMounted());
        const QByteArray data = folder + "/geodaten.dat";
        QVERIFY(writeBytes(data, records(78)));
        fixture::ProgramSession program(*m_server);
        startAndType(program, onFile(data));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(disk.fill());
        QVERIFY(program.clickAt(kSpeichern.x(), kSpeichern.y()));
        // The error box ("Zu wenig Speicherplatz.", as the window's tests read it).
        QVERIFY2(program.answerDialog(), qPrintable(program.failure()));
        QCOMPARE(readBytes(data), records(78));

        QVERIFY(disk.makeRoom());
        QVERIFY(program.clickAt(kSpeichern.x(), kSpeichern.y()));
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(data), records(78) + record("Neu", 7, "Stadt"), 10000);
        QVERIFY2(program.isRunning(), qPrintable(program.failure()));
    }

private:
    // Where fontconfig finds the system's cache out of date it writes one into the user's cache
    // folder: the tests that look at what the program made in HOME keep that folder elsewhere.
    QByteArray cacheOutsideHome() const { return "XDG_CACHE_HOME=" + m_root + "/cache"; }

    // Starts the program, answers the start message and types "Neu", 7, "Stadt" into the fields.
    static void startAndType(fixture::ProgramSession &program, const fixture::ProgramStart &start)
    {
        QVERIFY(program.start(start));
        QVERIFY2(program.answerDialog(), qPrintable(program.failure()));
        QVERIFY2(program.waitForMainWindow(), qPrintable(program.failure()));
        QVERIFY(program.clickAt(kLand.x(), kLand.y(), "Neu"));
        QVERIFY(program.clickAt(kEinwohner.x(), kEinwohner.y(), "7"));
        QVERIFY(program.clickAt(kHauptstadt.x(), kHauptstadt.y(), "Stadt"));
    }

    // The same, then clicks "Speichern".
    static void startAndSave(fixture::ProgramSession &program, const fixture::ProgramStart &start)
    {
        startAndType(program, start);
        if (!QTest::currentTestFailed())
            QVERIFY(program.clickAt(kSpeichern.x(), kSpeichern.y()));
    }

    // The program from the build on the data file, from the test's folder.
    fixture::ProgramStart onFile(const QByteArray &data) const
    {
        fixture::ProgramStart start;
        start.program = LENDARO_EXECUTABLE;
        start.arguments = { data };
        start.directory = m_root;
        start.environment = { "HOME=" + m_root };
        return start;
    }

    // The same, then sees the record arrive in the data file and ends the program.
    void saveOneRecord(const fixture::ProgramStart &start, const QByteArray &dataFile)
    {
        fixture::ProgramSession program(*m_server);
        startAndSave(program, start);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(readBytes(dataFile), record("Neu", 7, "Stadt"), 10000);
        QVERIFY2(program.isRunning(), qPrintable(program.failure()));
    }

    std::unique_ptr<fixture::XServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;
};

int main(int argc, char *argv[])
{
    g_ownMounts = fixture::keepMountsToThisProcess();
    QCoreApplication app(argc, argv);
    TestLendaroProgram test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_lendaroprogram.moc"
