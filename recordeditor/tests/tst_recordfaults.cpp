// SPDX-License-Identifier: MIT
#include "foreignlock.h"
#include "platform/core/applicationtitle.h"
#include "recordfixture.h"
#include "smalldisk.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using fixture::record;

namespace {

// Whether this process may mount a small disk of its own.
bool g_ownMounts = false;

const QString kNotOpen = QStringLiteral("E/A-Fehler 103.");
const QString kAccessDenied = QStringLiteral("Dateizugriff verweigert.");

QByteArray records(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += record("Land " + QByteArray::number(i), 1000 + i, "Stadt");
    return bytes;
}

QStringList fieldsOf(int i)
{
    return { "Land " + QString::number(i), QString::number(1000 + i), "Stadt" };
}

// Another program's file of three records, 10 to 12, that takes the data file's place.
QByteArray replacement()
{
    return records(13).mid(10 * 52);
}

// After a start that could not open the file: every button says that the file is not open,
// and "Speichern" says so before it looks at a population that would not convert.
QStringList clickEveryButton(fixture::Window &window)
{
    window.setFields("Land", "keine Zahl", "Stadt");
    return window.clickNext() + window.clickPos1() + window.clickSpeichern();
}

struct FileState
{
    bool exists = false;
    QByteArray bytes;
    struct timespec modified = {};

    static FileState of(const QString &path)
    {
        FileState state;
        struct stat status = {};
        if (::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)) {
            state.exists = true;
            state.bytes = fixture::readFile(path);
            state.modified = status.st_mtim;
        }
        return state;
    }

    bool operator==(const FileState &other) const
    {
        return exists == other.exists && bytes == other.bytes
            && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The child's half of the unprivileged check: start on the data file, press every button, and
// tell by the exit code whether the user saw exactly the expected dialogs.
int unprivilegedCheck(const QString &path, const QString &shownPath, const QString &openMessage)
{
    if (::geteuid() == 0) {
        std::fprintf(stderr, "the check still runs as root\n");
        return 2;
    }
    fixture::startWindowTests();
    fixture::Window window(path);
    const QStringList seen = window.startMessages() + clickEveryButton(window);
    const QStringList expected { "Datendatei: " + shownPath, openMessage, kNotOpen, kNotOpen,
        kNotOpen };
    if (seen != expected) {
        std::fprintf(stderr, "shown:    %s\nexpected: %s\n", qPrintable(seen.join(" | ")),
            qPrintable(expected.join(" | ")));
        return 1;
    }
    return 0;
}

// One of two programs saving at once: as many records as asked, each its tag and its number, by
// typing into the fields and clicking "Speichern" as a user would.
int saveMany(const QString &path, const QString &tag, int count)
{
    fixture::startWindowTests();
    fixture::Window window(path);
    for (int i = 0; i < count; ++i) {
        window.setFields(tag, QString::number(i), "Stadt");
        const QStringList shown = window.clickSpeichern();
        if (!shown.isEmpty()) {
            std::fprintf(stderr, "record %d: %s\n", i, qPrintable(shown.join(" | ")));
            return 1;
        }
    }
    return 0;
}

// A program started by this test and waited for by its process id alone, with a time limit of
// the test's own. A QProcess learns of a child's end through its SIGCHLD handler, which is
// ThreadSanitizer's to deliver; under it, in a fresh Debian 13, a wait for these two once lasted
// until QtTest's limit ended the whole run without a word. Now a child still running at the
// limit is named, with what its threads wait for.
class Child
{
public:
    Child(const QByteArray &program, const QList<QByteArray> &arguments)
    {
        QList<QByteArray> bytes { program };
        bytes += arguments;
        std::vector<char *> argv;
        for (QByteArray &argument : bytes)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, program.constData(), nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    ~Child()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
        }
    }

    bool isStarted() const { return m_pid > 0; }

    // How the program ended ("exit code N", "signal N"), or, where it still runs at the
    // deadline, what its threads wait for.
    QString waitForEnd(const QDeadlineTimer &deadline)
    {
        while (m_pid > 0) {
            int status = 0;
            const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
            if (ended == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? QStringLiteral("exit code %1").arg(WEXITSTATUS(status))
                                         : QStringLiteral("signal %1").arg(WTERMSIG(status));
            }
            if (ended < 0 && errno != EINTR)
                return QStringLiteral("waitpid failed");
            if (deadline.hasExpired())
                return QStringLiteral("still running: ") + threads();
            QThread::msleep(10);
        }
        return QStringLiteral("not started");
    }

private:
    QString threads() const
    {
        QStringList seen;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(m_pid);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString folder = tasks + '/' + task + '/';
            seen << QString::fromUtf8(fixture::readFile(folder + "comm").trimmed() + " in "
                + fixture::readFile(folder + "wchan"));
        }
        return seen.join(", ");
    }

    pid_t m_pid = -1;
};

// Counts the paint events of a window and its controls.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *window)
        : QObject(window)
    {
        window->installEventFilter(this);
        for (QWidget *control : window->findChildren<QWidget *>())
            control->installEventFilter(this);
    }

    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

class TestRecordFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        fixture::startWindowTests();
        // Taken once: in a fresh Debian 13 root, Qt 6.8 was seen to give an empty path for it
        // later in the run.
        m_self = QCoreApplication::applicationFilePath();
        QVERIFY(!m_self.isEmpty());
    }

    void init()
    {
        QVERIFY(m_dir.renew());
        m_path = m_dir.dataFile();
    }

    void unopenableFile_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("a directory of that name") << "directory" << kAccessDenied;
        QTest::newRow("a link to a directory") << "link to directory" << kAccessDenied;
        QTest::newRow("a missing folder")
            << "missing folder" << QStringLiteral("Datei nicht gefunden.");
    }

    void unopenableFile()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        if (situation == "directory") {
            QVERIFY(QDir().mkdir(m_path));
        } else if (situation == "link to directory") {
            QVERIFY(QDir().mkdir(m_dir.filePath("folder")));
            QVERIFY(QFile::link(m_dir.filePath("folder"), m_path));
        } else {
            m_path = m_dir.filePath("nowhere/geodaten.dat");
        }

        fixture::Window window(m_path);
        // The message names what the path leads to.
        const QString shownPath
            = situation == "link to directory" ? m_dir.filePath("folder") : m_path;
        QCOMPARE(window.startMessages(), QStringList({ "Datendatei: " + shownPath, message }));
        const CaughtDialog &box = window.dialogs().last();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, platform::applicationTitle());
        QVERIFY(window.form().isVisible());
        QCOMPARE(clickEveryButton(window), QStringList({ kNotOpen, kNotOpen, kNotOpen }));
        QCOMPARE(window.fields(), QStringList({ "Land", "keine Zahl", "Stadt" }));
        QVERIFY(!QFileInfo::exists(m_dir.filePath("nowhere")));
    }

    // Root may write any file, so the check runs as "nobody" in a child of its own.
    void noRightToWrite_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("a read-only file") << "read-only file";
        QTest::newRow("a link to a file we may not write") << "link to foreign file";
        QTest::newRow("no file in a folder we may not write") << "closed folder";
    }

    void noRightToWrite()
    {
        QFETCH(QString, situation);
        const QString folder = m_dir.filePath("folder");
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + "/geodaten.dat";
        const QString other = m_dir.filePath("other.dat");
        if (situation == "read-only file") {
            fixture::writeFile(path, records(3));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        } else if (situation == "link to foreign file") {
            // Read-only to its owner too: an ordinary user may not write it, nor root once
            // the check has dropped to "nobody".
            fixture::writeFile(other, records(2));
            QVERIFY(::chmod(QFile::encodeName(other).constData(), 0444) == 0);
            QVERIFY(QFile::link(other, path));
        }
        QVERIFY(::chmod(QFile::encodeName(folder).constData(),
                    situation == "closed folder" ? 0555 : 0755)
            == 0);
        const FileState before = FileState::of(path);
        // The message names the file itself, not the link to it.
        const QString shownPath = situation == "link to foreign file" ? other : path;

        const int exitCode = fixture::runUnprivileged(
            { m_self, "--unprivileged-check", path, shownPath, kAccessDenied }, m_dir.path());
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QCOMPARE(exitCode, 0);
        QVERIFY(FileState::of(path) == before);
        QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
            situation == "closed folder" ? QStringList() : QStringList { "geodaten.dat" });
    }

    // The record is cut short at the limit, or refused where nothing fits; the records before it
    // stay, the file goes back to its size before (bytes after the last whole record stay bytes
    // of no record), and the next "Speichern" puts its record where the cut one began.
    void refusedWrite_data()
    {
        QTest::addColumn<int>("tail"); // bytes after the last whole record
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("message");
        QTest::newRow("the limit inside the new record")
            << 0 << 3 * 52 + 24 << QStringLiteral("Zu wenig Speicherplatz.");
        QTest::newRow("the limit inside the record, after a tail")
            << 20 << 3 * 52 + 24 << QStringLiteral("Zu wenig Speicherplatz.");
        QTest::newRow("the limit at the end") << 0 << 3 * 52 << QStringLiteral("E/A-Fehler 27.");
    }

    void refusedWrite()
    {
        QFETCH(int, tail);
        QFETCH(int, limit);
        QFETCH(QString, message);
        fixture::writeFile(m_path, records(3) + QByteArray(tail, 'x'));
        fixture::Window window(m_path);
        window.clickNext();
        window.setFields("Neu", "7", "Stadt");
        const QByteArray wanted = record("Neu", 7, "Stadt");
        // The tail, overwritten by as much of the record as it holds.
        const QByteArray kept = records(3) + wanted.left(tail);

        QStringList shown;
        {
            fixture::FileSizeLimit sizeLimit(static_cast<rlim_t>(limit));
            shown = window.clickSpeichern();
        }
        QCOMPARE(shown, QStringList { message });
        QCOMPARE(fixture::readFile(m_path), kept);
        QCOMPARE(window.form().Datendatei.position(), 3 * 52);
        QCOMPARE(window.fields(), QStringList({ "Neu", "7", "Stadt" }));
        QCOMPARE(window.clickNext(), QStringList());
        QCOMPARE(window.fields(), QStringList({ "Neu", "7", "Stadt" }));

        QCOMPARE(window.clickSpeichern(), QStringList());
        QCOMPARE(fixture::readFile(m_path), records(3) + wanted);
        window.clickPos1();
        QCOMPARE(window.fields(), fieldsOf(0));
    }

    // A full disk takes the part of a record that fits (a tmpfs takes whole pages): the user is
    // told, the file goes back to its size before, so a reader sees no broken last record, and
    // once there is room again the same fields are saved in the cut record's place.
    void fullDisk_data()
    {
        QTest::addColumn<int>("count"); // whole records in the file
        QTest::addColumn<int>("tail"); // bytes after them
        QTest::addColumn<QString>("message");
        const QString tooLittle = QStringLiteral("Zu wenig Speicherplatz.");
        QTest::newRow("40 bytes of the record fit") << 78 << 0 << tooLittle;
        QTest::newRow("a tail and 20 bytes more fit") << 78 << 20 << tooLittle;
        QTest::newRow("nothing fits") << 1024 << 0 << QStringLiteral("E/A-Fehler 112.");
    }

    void fullDisk()
    {
        QFETCH(int, count);
        QFETCH(int, tail);
        QFETCH(QString, message);
        if (!g_ownMounts)
            QSKIP("only root may mount a small file system to fill up");
        const QString folder = m_dir.filePath("klein");
        QVERIFY(QDir().mkdir(folder));
        fixture::SmallDisk disk(QFile::encodeName(folder), 64 * 1024);
        QVERIFY(disk.isMounted());
        m_path = folder + "/geodaten.dat";
        fixture::writeFile(m_path, records(count) + QByteArray(tail, 'x'));
        fixture::Window window(m_path);
        window.setFields("Neu", "7", "Stadt");
        QVERIFY(disk.fill());

        const QByteArray wanted = record("Neu", 7, "Stadt");
        QCOMPARE(window.clickSpeichern(), QStringList { message });
        QCOMPARE(fixture::readFile(m_path), records(count) + wanted.left(tail));
        QVERIFY(disk.makeRoom());
        QCOMPARE(window.clickSpeichern(), QStringList());
        QCOMPARE(fixture::readFile(m_path), records(count) + wanted);
    }

    // A link to a device is refused at the start: /dev/zero would take every save without a
    // trace, /dev/full would take none. The message names the device.
    void deviceIsRefused_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("/dev/zero") << "/dev/zero";
        QTest::newRow("/dev/full") << "/dev/full";
    }

    void deviceIsRefused()
    {
        QFETCH(QString, device);
        if (!QFileInfo::exists(device))
            QSKIP("this system lacks the device");
        QVERIFY(QFile::link(device, m_path));
        fixture::Window window(m_path);
        QCOMPARE(window.startMessages(), QStringList({ "Datendatei: " + device, kAccessDenied }));
        QCOMPARE(clickEveryButton(window), QStringList({ kNotOpen, kNotOpen, kNotOpen }));
    }

    // The end test asks the system for the size each time.
    void appendedByAnotherProgram()
    {
        fixture::writeFile(m_path, records(2));
        fixture::Window window(m_path);
        window.clickNext();
        window.clickNext();
        QCOMPARE(window.clickNext(), QStringList());
        QCOMPARE(window.fields(), fieldsOf(1));

        fixture::appendToFile(m_path, records(4).mid(2 * 52));
        window.clickNext();
        QCOMPARE(window.fields(), fieldsOf(2));
        window.clickNext();
        QCOMPARE(window.fields(), fieldsOf(3));
        QCOMPARE(window.clickNext(), QStringList());

        // A record the other program has only begun is no record yet, and ours takes its place.
        fixture::appendToFile(m_path, record("halb", 1, "fertig").left(30));
        QCOMPARE(window.clickNext(), QStringList());
        QCOMPARE(window.fields(), fieldsOf(3));
        window.setFields("Unser", "9", "Satz");
        QCOMPARE(window.clickSpeichern(), QStringList());
        QCOMPARE(fixture::readFile(m_path), records(4) + record("Unser", 9, "Satz"));
    }

    // Another program cut the file below our position: nothing is shown past the new end and
    // the next record is appended right after the last whole record, with no hole before it.
    void truncatedByAnotherProgram_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("to one record and a part") << 52 + 48;
        QTest::newRow("to a part of a record") << 30;
        QTest::newRow("to nothing") << 0;
    }

    void truncatedByAnotherProgram()
    {
        QFETCH(int, size);
        fixture::writeFile(m_path, records(5));
        fixture::Window window(m_path);
        for (int i = 0; i < 4; ++i)
            window.clickNext();
        QVERIFY(QFile::resize(m_path, size));

        QCOMPARE(window.clickNext(), QStringList());
        QCOMPARE(window.fields(), fieldsOf(3));
        window.setFields("Danach", "3", "Stadt");
        QCOMPARE(window.clickSpeichern(), QStringList());
        const int kept = size / 52;
        QCOMPARE(fixture::readFile(m_path), records(kept) + record("Danach", 3, "Stadt"));
        window.clickPos1();
        QCOMPARE(window.fields(), kept ? fieldsOf(0) : QStringList({ "Danach", "3", "Stadt" }));
    }

    // Another program's lock holds "Speichern" back: meanwhile the window is painted when asked,
    // and after a few seconds, or at once on Escape, the user learns that the file is locked;
    // nothing is written. Closing the window gives the wait up and shows nothing more.
    void saveWaitsForAForeignLock_data()
    {
        using Kind = fixture::ForeignLock::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("holdMs");
        // What the user does during the wait: nothing, "escape" or "close".
        QTest::addColumn<QString>("giveUp");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("written");
        const QStringList locked("E/A-Fehler 33.");
        QTest::newRow("a reader's shared lock") << Kind::Shared << 8000 << "" << locked << false;
        QTest::newRow("lockf") << Kind::Exclusive << 8000 << "" << locked << false;
        QTest::newRow("flock") << Kind::Flock << 8000 << "" << locked << false;
        QTest::newRow("flock -s") << Kind::FlockShared << 8000 << "" << locked << false;
        QTest::newRow("a lock let go during the wait")
            << Kind::Shared << 1500 << "" << QStringList() << true;
        QTest::newRow("flock let go during the wait")
            << Kind::Flock << 1500 << "" << QStringList() << true;
        QTest::newRow("Escape") << Kind::Shared << 8000 << "escape" << locked << false;
        QTest::newRow("Escape from flock's wait")
            << Kind::Flock << 8000 << "escape" << locked << false;
        QTest::newRow("closing the window")
            << Kind::Exclusive << 8000 << "close" << QStringList() << false;
    }

    void saveWaitsForAForeignLock()
    {
        QFETCH(fixture::ForeignLock::Kind, kind);
        QFETCH(int, holdMs);
        QFETCH(QString, giveUp);
        QFETCH(bool, written);
        fixture::writeFile(m_path, records(2));
        fixture::Window window(m_path);
        window.setFields("Neu", "7", "Stadt");
        const fixture::ForeignLock holder(m_path, kind, holdMs);
        QVERIFY(holder.isHeld());

        // Half a second into the wait a field is asked to repaint, and half a second later it
        // must have done so; a window whose thread waits runs neither timer before the end.
        PaintCounter paints(&window.form());
        bool clicking = true;
        int paintsWhenAsked = -1;
        int paintsLater = -1;
        QTimer::singleShot(500, &window.form(), [&] {
            if (!clicking)
                return;
            paintsWhenAsked = paints.count;
            window.form().edtLand->update();
        });
        QTimer::singleShot(1000, &window.form(), [&] {
            if (!clicking)
                return;
            paintsLater = paints.count;
            if (giveUp == "escape")
                QTest::keyClick(&window.form(), Qt::Key_Escape);
            if (giveUp == "close")
                window.form().close();
        });
        QElapsedTimer clock;
        clock.start();
        const QStringList shown = window.clickSpeichern();
        const qint64 clickTime = clock.elapsed();
        clicking = false;
        QTEST(shown, "shown");
        QVERIFY2(paintsWhenAsked >= 0 && paintsLater > paintsWhenAsked,
            qPrintable(QStringLiteral("paints %1 then %2").arg(paintsWhenAsked).arg(paintsLater)));
        QCOMPARE(fixture::readFile(m_path),
            records(2) + (written ? record("Neu", 7, "Stadt") : QByteArray()));
        if (!giveUp.isEmpty())
            QVERIFY2(clickTime < lendaro::RecordFile::lockWait.count(),
                qPrintable(QString::number(clickTime)));
        else if (!written)
            QVERIFY2(clickTime >= lendaro::RecordFile::lockWait.count(),
                qPrintable(QString::number(clickTime)));
        if (giveUp == "close")
            QTRY_VERIFY(!window.form().isVisible());
    }

    // Clicks that come while a save runs, as a fast user's or a double click's, wait their turn:
    // each one saves its record.
    void clicksDuringASaveAreKept()
    {
        constexpr int kClicks = 200;
        fixture::writeFile(m_path, records(2));
        fixture::Window window(m_path);
        window.setFields("Neu", "7", "Stadt");
        QPushButton *button = window.form().btnSpeichern;
        const QPointF centre = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(centre);
        // All queued before the first is handled, as a busy window finds them.
        for (int i = 0; i < kClicks; ++i) {
            for (const QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease })
                QCoreApplication::postEvent(button,
                    new QMouseEvent(type, centre, global, Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier));
        }
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(m_path).size(), qint64(2 + kClicks) * 52, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(QFileInfo(m_path).size(), qint64(2 + kClicks) * 52);
        QCOMPARE(window.dialogs().size(), window.startMessages().size());
    }

    // Another program replaces the file (an editor's or a sync tool's atomic save) or removes it
    // while the window is open: "Nächster" goes on in the file that the name names then, from
    // the same place, and "Speichern" puts the record there; a file removed is created again,
    // as at start.
    void dataFileReplaced_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QStringList>("shown"); // the fields after "Nächster"
        QTest::addColumn<QByteArray>("afterwards");
        QTest::newRow("renamed over")
            << false << fieldsOf(11) << replacement() + record("Unser", 9, "Satz");
        QTest::newRow("removed") << true << fieldsOf(0) << record("Unser", 9, "Satz");
    }

    void dataFileReplaced()
    {
        QFETCH(bool, removed);
        fixture::writeFile(m_path, records(3));
        fixture::Window window(m_path);
        window.clickNext();
        QCOMPARE(window.fields(), fieldsOf(0));

        if (removed) {
            QVERIFY(QFile::remove(m_path));
        } else {
            const QString next = m_dir.filePath("neu.dat");
            fixture::writeFile(next, replacement());
            QVERIFY(
                ::rename(QFile::encodeName(next).constData(), QFile::encodeName(m_path).constData())
                == 0);
        }
        QCOMPARE(window.clickNext(), QStringList());
        QTEST(window.fields(), "shown");
        window.setFields("Unser", "9", "Satz");
        QCOMPARE(window.clickSpeichern(), QStringList());
        QTEST(fixture::readFile(m_path), "afterwards");
        QCOMPARE(window.clickPos1(), QStringList());
        QCOMPARE(window.fields(), removed ? QStringList({ "Unser", "9", "Satz" }) : fieldsOf(10));
    }

    // Two programs on one file, both saving thousands of records at the same time: each record
    // lands in a place of its own, none overwrites another, and each program's records keep the
    // order it saved them in.
    void twoProgramsSaveAtOnce()
    {
        constexpr int kEach = 3000;
        const QStringList tags { "erster", "zweiter" };
        std::vector<std::unique_ptr<Child>> programs;
        const QByteArray self = QFile::encodeName(m_self);
        const QByteArray path = QFile::encodeName(m_path);
        const QByteArray each = QByteArray::number(kEach);
        for (const QString &tag : tags) {
            const QList<QByteArray> arguments { "--save-many", path, tag.toUtf8(), each };
            programs.push_back(std::make_unique<Child>(self, arguments));
            QVERIFY2(programs.back()->isStarted(), "the program could not be started");
        }
        // Far beyond the second or two that they take, within the test's own time limit.
        const QDeadlineTimer deadline(std::chrono::minutes(3));
        for (const auto &program : programs) {
            const QString how = program->waitForEnd(deadline);
            const qsizetype saved = fixture::readFile(m_path).size() / 52;
            const QString ending = how + QStringLiteral(", %1 records saved").arg(saved);
            QVERIFY2(how == "exit code 0", qPrintable(ending));
        }

        // Every record whole and in its program's order; the count says how many went missing.
        const QByteArray bytes = fixture::readFile(m_path);
        QHash<QByteArray, int> next;
        QStringList misplaced;
        for (qsizetype offset = 0; offset + 52 <= bytes.size(); offset += 52) {
            const QByteArray one = bytes.mid(offset, 52);
            const QByteArray tag = one.mid(1, static_cast<uchar>(one[0]));
            const int number = qFromLittleEndian<qint32>(one.constData() + 24);
            if (one != record(tag, number, "Stadt") || next.value(tag) != number)
                misplaced << QStringLiteral("%1 %2 at byte %3").arg(tag).arg(number).arg(offset);
            next[tag] = number + 1;
        }
        const int saved = static_cast<int>(bytes.size() / 52);
        const QString message = QStringLiteral("%1 of %2 records lost; out of order: %3")
                                    .arg(2 * kEach - saved)
                                    .arg(2 * kEach)
                                    .arg(misplaced.mid(0, 5).join(", "));
        QVERIFY2(saved == 2 * kEach && misplaced.isEmpty(), qPrintable(message));
        QCOMPARE(bytes.size(), 2 * kEach * 52);
    }

private:
    fixture::DataFolder m_dir;
    QString m_path;
    // This test program, which the tests run again as a child.
    QString m_self;
};

int main(int argc, char *argv[])
{
    g_ownMounts = fixture::keepMountsToThisProcess();
    QApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "--unprivileged-check") == 0)
        return unprivilegedCheck(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]));
    if (argc == 5 && qstrcmp(argv[1], "--save-many") == 0)
        return saveMany(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QByteArray(argv[4]).toInt());
    TestRecordFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordfaults.moc"
