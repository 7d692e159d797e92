// SPDX-License-Identifier: MIT
#include "foreignlock.h"
#include "recordbytes.h"
#include "recordeditor/core/inouterror.h"
#include "recordeditor/core/recordfile.h"
#include "recordeditor/core/tlandsatz.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <pwd.h>
#include <stop_token>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <vector>

using lendaro::InOutError;
using lendaro::RecordFile;
using lendaro::TLandSatz;

namespace {

// Copies as many bytes as one record holds, so the input must be at least that long; a shorter
// array would be read past its end. The rows pass what fixture::record built, which is one whole
// record of 52 bytes.
TLandSatz::Bytes toBytes(const QByteArray &bytes)
{
    TLandSatz::Bytes result {};
    std::copy_n(bytes.begin(), result.size(), result.begin());
    return result;
}

// The length is passed along because a record is full of zero bytes; built from the pointer alone,
// the array would end at the first of them.
QByteArray fromBytes(const TLandSatz::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// The code an operation fails with, or 0 when it succeeds.
template<typename Operation> int failureCode(Operation operation, QString *message = nullptr)
{
    // Turns the exception into a number that a test can compare with the expected code in one
    // line. Another type of exception passes through, and on success the message keeps what it
    // held before.
    try {
        operation();
    } catch (const InOutError &error) {
        if (message)
            *message = error.message();
        return error.code();
    }
    return 0;
}

// Lowers the limit of open descriptors so that the next open finds none free.
class NoFreeDescriptor
{
public:
    // Finds the lowest free descriptor number and makes it the soft limit. A new descriptor must
    // be below the limit: with 0 to 6 in use, dup gives 7, and a limit of 7 leaves the open ones
    // working but gives the next open no number.
    NoFreeDescriptor()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        // A copy of the saved limits keeps the hard limit as it is. Lowering that one too would
        // stop an ordinary user from raising the soft limit again in the destructor.
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoFreeDescriptor() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    struct rlimit m_saved = {};
};

// The array is a temporary in calls such as native(path).constData(): the pointer holds until the
// end of that full expression, which covers the system call but not a later statement.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A folder where anyone may create files but only remove their own, as /tmp.
bool makeStickyFolderOpenToAll(const QString &path)
{
    // The mode is set by chmod after the folder exists because the umask would take bits away from
    // a mode given at creation. 01777 is write permission for all plus the sticky bit, the two
    // conditions under which the kernel looks at who owns a link.
    return QDir().mkpath(path) && ::chmod(native(path).constData(), 01777) == 0;
}

// A symbolic link as another user would have planted it; false where we may not give it away.
bool linkOwnedBy(const QString &target, const QString &link, uid_t owner)
{
    // lchown changes the link itself; chown would follow it and give the target away. A group of
    // -1 leaves the group unchanged.
    return QFile::link(target, link)
        && ::lchown(native(link).constData(), owner, static_cast<gid_t>(-1)) == 0;
}

// The user id of "nobody", who stands for somebody else when the tests run as root. Without such
// an account the result is -1, which chown and lchown take as "leave the owner as it is".
uid_t otherUser()
{
    const struct passwd *nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : static_cast<uid_t>(-1);
}

// A socket file at the path, left behind when the descriptor is closed.
bool makeSocketFile(const QString &path)
{
    // Binding a Unix socket is what creates its file, and closing the descriptor does not remove
    // it. So the path afterwards holds a socket that nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = native(path);
    // The address has a fixed array for the path. A name as long as the array is refused too,
    // since one byte must remain for the closing zero that the zeroed structure supplies.
    if (name.size() >= qsizetype(sizeof address.sun_path)) {
        ::close(fd);
        return false;
    }
    std::copy(name.begin(), name.end(), address.sun_path);
    const bool bound
        = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace

Q_DECLARE_METATYPE(TLandSatz)

class TestRecordFile : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each of its data rows. Assigning the new
    // folder destroys the one before, which removes it with its contents, so no row finds files
    // that another left.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Fixes the 52 bytes one by one, independently of fixture::record: length byte at 0, text at 1
    // to 20, filler at 21 to 23, population at 24 to 27, length byte at 28, text at 29 to 48,
    // filler at 49 to 51. Unused text bytes and filler are written as zero.
    void layoutOfOneRecord()
    {
        TLandSatz record;
        record.Land = "AT";
        // Four different bytes make the byte order visible: stored with the lowest byte first, the
        // number appears as 04 03 02 01.
        record.Einwohner = 0x01020304;
        record.Hauptstadt = "Wien";
        // The text is hexadecimal, two digits for each byte, hence 18 * 2 zeros to fill the field
        // behind the two letters of "AT" and 16 * 2 behind the four of "Wien".
        const QByteArray expected = QByteArray::fromHex("02"
                                                        "4154"
            + QByteArray(18 * 2, '0')
            + "000000"
              "04030201"
              "04"
              "5769656e"
            + QByteArray(16 * 2, '0') + "000000");
        QCOMPARE(fromBytes(record.encode()), expected);
    }

    void records_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("land");
        QTest::addColumn<int>("einwohner");
        QTest::addColumn<QByteArray>("hauptstadt");
        QTest::newRow("plain") << fixture::record("Deutschland", 83000000, "Berlin")
                               << QByteArray("Deutschland") << 83000000 << QByteArray("Berlin");
        QTest::newRow("empty texts")
            << fixture::record("", 0, "") << QByteArray() << 0 << QByteArray();
        // A text of 20 characters fills its field to the last byte. There is no closing zero, so
        // the length byte alone tells where the text ends.
        QTest::newRow("twenty characters each")
            << fixture::record("ABCDEFGHIJKLMNOPQRST", 1, "abcdefghijklmnopqrst")
            << QByteArray("ABCDEFGHIJKLMNOPQRST") << 1 << QByteArray("abcdefghijklmnopqrst");
        QTest::newRow("minus five")
            << fixture::record("X", -5, "Y") << QByteArray("X") << -5 << QByteArray("Y");
        QTest::newRow("smallest population")
            << fixture::record("a", std::numeric_limits<int>::min(), "b") << QByteArray("a")
            << std::numeric_limits<int>::min() << QByteArray("b");
        QTest::newRow("largest population")
            << fixture::record("a", std::numeric_limits<int>::max(), "b") << QByteArray("a")
            << std::numeric_limits<int>::max() << QByteArray("b");
        // The texts are kept as raw Windows-1252 bytes: values above 0x7F must come back
        // unchanged, with no conversion in decode or encode.
        QTest::newRow("Windows-1252 bytes")
            << fixture::record("\xD6sterreich", 9000000, "\x80\xE4\xDF")
            << QByteArray("\xD6sterreich") << 9000000 << QByteArray("\x80\xE4\xDF");
    }

    // Goes both ways for each row: the bytes are decoded and the fields compared, then the decoded
    // record is encoded and must give the same bytes again. A mistake made alike in both
    // directions would still show in the fields.
    void records()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, land);
        QFETCH(int, einwohner);
        QFETCH(QByteArray, hauptstadt);
        const TLandSatz decoded = TLandSatz::decode(toBytes(bytes));
        QCOMPARE(decoded.Land, land);
        QCOMPARE(decoded.Einwohner, einwohner);
        QCOMPARE(decoded.Hauptstadt, hauptstadt);
        QCOMPARE(fromBytes(decoded.encode()), bytes);
    }

    void bytesWithoutMeaningAreIgnored()
    {
        QByteArray bytes = fixture::record("Malta", 500000, "Valletta");
        // These are the edges of what carries no meaning. "Malta" takes bytes 1 to 5, so 6 is the
        // first unused one and 20 the last of the field; 21 to 23 are filler. "Valletta" takes 29
        // to 36, which leaves 37 to 48 unused, and 49 to 51 are filler again.
        for (int i : { 6, 20, 21, 22, 23, 37, 48, 49, 50, 51 })
            bytes[i] = '#';
        const TLandSatz decoded = TLandSatz::decode(toBytes(bytes));
        QCOMPARE(decoded.Land, QByteArray("Malta"));
        QCOMPARE(decoded.Einwohner, 500000);
        QCOMPARE(decoded.Hauptstadt, QByteArray("Valletta"));
        // Encoding does not carry the marks over: unused bytes and filler come out as zero, so the
        // result equals a freshly built record and not the bytes that were read.
        QCOMPARE(fromBytes(decoded.encode()), fixture::record("Malta", 500000, "Valletta"));
    }

    // The field's 20 characters and no byte of the filler or the population behind them.
    void lengthByteAboveTwentyReadsTwenty()
    {
        QByteArray bytes = fixture::record("ABCDEFGHIJKLMNOPQRST", 7, "abcdefghijklmnopqrst");
        // The two length bytes try both ends of the invalid range: 255, which is negative where
        // char is signed, and below 21, the first value above the limit. The letters X and Y lie
        // directly behind the text fields and would appear if one byte too many were read.
        bytes[0] = static_cast<char>(255);
        bytes[21] = 'X';
        bytes[28] = 21;
        bytes[49] = 'Y';
        const TLandSatz decoded = TLandSatz::decode(toBytes(bytes));
        QCOMPARE(decoded.Land, QByteArray("ABCDEFGHIJKLMNOPQRST"));
        QCOMPARE(decoded.Hauptstadt, QByteArray("abcdefghijklmnopqrst"));
    }

    // Encoding cuts each text at 20 bytes by itself, so an overlong text cannot run into the
    // filler or the next field. The population is not set here, and the expected 0 shows what a
    // new record starts with.
    void textsLongerThanTwentyAreCut()
    {
        TLandSatz record;
        record.Land = QByteArray(25, 'L');
        record.Hauptstadt = QByteArray(30, 'H');
        QCOMPARE(fromBytes(record.encode()),
            fixture::record(QByteArray(20, 'L'), 0, QByteArray(20, 'H')));
    }

    void textOfAField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("empty") << "" << QByteArray();
        // The literal is split after \xDF because a hexadecimal escape takes in all the hex digits
        // that follow, and the c of "chen" is one.
        QTest::newRow("umlaut and sharp s one byte each") << "Gäßchen"
                                                          << QByteArray("G\xE4\xDF"
                                                                        "chen");
        QTest::newRow("euro sign") << "€" << QByteArray("\x80");
        // Each of the five letters has no place in the code page and becomes one question mark, so
        // the length of the text stays as typed.
        QTest::newRow("outside Windows-1252") << "Ωмега" << QByteArray("?????");
        // "Bosnien und " is 12 characters long, which leaves room for the 8 of "Herzegow"; the
        // remaining five are dropped.
        QTest::newRow("25 characters")
            << "Bosnien und Herzegowina!!" << QByteArray("Bosnien und Herzegow");
        // QString holds this character as two UTF-16 units. The stored text has a single question
        // mark for it as its twentieth byte, and the b behind it finds no room.
        QTest::newRow("a character beyond the BMP counts once")
            << QString(19, u'a') + QStringLiteral("😀b") << QByteArray(19, 'a') + '?';
    }

    void textOfAField()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, stored);
        QCOMPARE(TLandSatz::textOf(text), stored);
    }

    // The file appears on opening and not with the first save. A new file is at its start and at
    // its end at once, which is why both the position and the end test are checked.
    void missingFileIsCreatedEmpty()
    {
        const QString path = inDir("new.dat");
        RecordFile file;
        file.openOrCreate(path);
        QVERIFY(file.isOpen());
        QVERIFY(QFile::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(file.atEnd());
        QCOMPARE(file.position(), 0);
    }

    // Opening neither empties the file nor moves to its end: the position is 0, the bytes on disk
    // are the same, and the first read gives the first record.
    void existingFileIsKept()
    {
        const QString path = inDir("kept.dat");
        const QByteArray bytes = fixture::record("A", 1, "B") + fixture::record("C", 2, "D");
        fixture::writeFile(path, bytes);
        RecordFile file;
        file.openOrCreate(path);
        QCOMPARE(file.position(), 0);
        QVERIFY(!file.atEnd());
        QCOMPARE(fixture::readFile(path), bytes);
        QCOMPARE(file.readNext().Land, QByteArray("A"));
    }

    // What kept a file from being opened is what the user learns; nothing is created or replaced.
    void openFailures_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("code");
        // The text comes without a closing full stop. The window's tests expect the same messages
        // with one, so it is not part of what the exception carries.
        QTest::addColumn<QString>("message");
        QTest::newRow("a directory of that name") << "directory" << 5 << "Dateizugriff verweigert";
        QTest::newRow("a link to a directory")
            << "link to directory" << 5 << "Dateizugriff verweigert";
        QTest::newRow("the running program") << "running program" << 5 << "Dateizugriff verweigert";
        QTest::newRow("a link to nothing") << "dangling link" << 2 << "Datei nicht gefunden";
        QTest::newRow("a missing folder") << "missing folder" << 2 << "Datei nicht gefunden";
        QTest::newRow("a file as folder") << "file as folder" << 3 << "Ungültiger Dateiname";
        QTest::newRow("a name too long") << "long name" << 3 << "Ungültiger Dateiname";
        QTest::newRow("no descriptor free") << "no descriptor" << 4 << "Zu viele geöffnete Dateien";
        // Only a regular file holds records: a device would take every save without a trace.
        QTest::newRow("a link to /dev/zero")
            << "link to /dev/zero" << 5 << "Dateizugriff verweigert";
        QTest::newRow("a link to /dev/null")
            << "link to /dev/null" << 5 << "Dateizugriff verweigert";
        QTest::newRow("a FIFO") << "fifo" << 5 << "Dateizugriff verweigert";
        QTest::newRow("a link to a FIFO") << "link to fifo" << 5 << "Dateizugriff verweigert";
        QTest::newRow("a socket") << "socket" << 5 << "Dateizugriff verweigert";
        // A link that someone else planted in a folder open to all is not followed, by root
        // neither, unless the folder is theirs.
        QTest::newRow("a foreign link in a sticky folder open to all")
            << "foreign link in sticky folder" << 5 << "Dateizugriff verweigert";
        QTest::newRow("a link to a foreign link in a sticky folder open to all")
            << "link to foreign link in sticky folder" << 5 << "Dateizugriff verweigert";
    }

    // Builds the situation, tries to open, then checks three things: the code and text of the
    // failure, that the object did not stay open, and that nothing on disk was created or changed.
    void openFailures()
    {
        QFETCH(QString, situation);
        QFETCH(int, code);
        QFETCH(QString, message);

        // Some situations need another path than this one and replace it below. The target is only
        // a name until a branch creates something there.
        QString path = inDir("geodaten.dat");
        const QString target = inDir("target");
        if (situation == "directory") {
            QVERIFY(QDir().mkdir(path));
        } else if (situation == "link to directory") {
            QVERIFY(QDir().mkdir(target));
            QVERIFY(QFile::link(target, path));
        } else if (situation == "running program") {
            // The link leads to a regular file, so its type is no reason to refuse it. Linux does
            // not let the file of a running program be opened for writing (ETXTBSY), not even by
            // root.
            QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), path));
        } else if (situation == "dangling link") {
            QVERIFY(QFile::link(target, path));
        } else if (situation == "missing folder") {
            path = inDir("nowhere/geodaten.dat");
        } else if (situation == "file as folder") {
            fixture::writeFile(target, {});
            path = target + "/geodaten.dat";
        } else if (situation == "long name") {
            // 300 characters exceed the 255 bytes that the usual Linux file systems allow for one
            // name.
            path = inDir(QString(300, u'n'));
        } else if (situation.startsWith("link to /dev/")) {
            // Skips the 8 characters of "link to ", so that the row's own text supplies the
            // device's path, such as /dev/zero.
            QVERIFY(QFile::link(situation.mid(8), path));
        } else if (situation == "fifo") {
            QVERIFY(::mkfifo(native(path).constData(), 0666) == 0);
        } else if (situation == "link to fifo") {
            QVERIFY(::mkfifo(native(target).constData(), 0666) == 0);
            QVERIFY(QFile::link(target, path));
        } else if (situation == "socket") {
            QVERIFY(makeSocketFile(path));
        } else if (situation.contains("foreign link in sticky folder")) {
            if (::geteuid() != 0)
                QSKIP("only root can plant a link owned by another user");
            fixture::writeFile(target, fixture::record("fremd", 1, "Ziel"));
            QVERIFY(makeStickyFolderOpenToAll(inDir("shared")));
            const QString planted = inDir("shared/geodaten.dat");
            QVERIFY(linkOwnedBy(target, planted, otherUser()));
            // In the "link to" row an own link in an ordinary folder leads to the planted one. The
            // first step is allowed and the second is not, so checking just the link that the path
            // itself names would let the records through.
            if (situation.startsWith("link to"))
                QVERIFY(QFile::link(planted, path));
            else
                path = planted;
        }
        // Noted before the attempt and compared afterwards, to show that a refused open did not
        // shorten or touch the program's file.
        const QFileInfo program(QCoreApplication::applicationFilePath());
        const qint64 programSize = program.size();
        const QDateTime programModified = program.lastModified();

        RecordFile file;
        QString shown;
        if (situation == "no descriptor") {
            // The limit lasts for this block alone. Its destructor restores the old one before the
            // checks below need descriptors again, also when the comparison fails and returns
            // early.
            NoFreeDescriptor limit;
            QCOMPARE(failureCode([&] { file.openOrCreate(path); }, &shown), code);
        } else {
            QCOMPARE(failureCode([&] { file.openOrCreate(path); }, &shown), code);
        }
        QCOMPARE(shown, message);
        QVERIFY(!file.isOpen());
        // QFileInfo::exists follows links, so for the dangling link both checks say the same:
        // opening did not create the file that the link names.
        if (situation == "dangling link" || situation == "no descriptor")
            QVERIFY(!QFileInfo::exists(target) && !QFileInfo::exists(path));
        if (situation.contains("foreign link in sticky folder"))
            QCOMPARE(fixture::readFile(target), fixture::record("fremd", 1, "Ziel"));
        if (situation == "running program") {
            const QFileInfo after(QCoreApplication::applicationFilePath());
            QCOMPARE(after.size(), programSize);
            QCOMPARE(after.lastModified(), programModified);
        }
    }

    // Where the kernel's protected_symlinks rule lets a link be followed, the records go to the
    // file it names and the link stays a link.
    void followedLinks_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("a link in an ordinary folder") << "ordinary folder";
        QTest::newRow("two links in a row") << "chain";
        QTest::newRow("our own link in a sticky folder open to all") << "own link in sticky folder";
        QTest::newRow("a link of the sticky folder's owner") << "owner's link in sticky folder";
        QTest::newRow("a foreign link in a sticky folder closed to others")
            << "foreign link in closed sticky folder";
    }

    void followedLinks()
    {
        // The kernel refuses a link only if its folder is sticky and writable by all, and the link
        // belongs neither to the user who follows it nor to the folder's owner. Each situation
        // breaks one of these conditions, so all of them must open.
        QFETCH(QString, situation);
        const QString target = inDir("records.dat");
        fixture::writeFile(target, fixture::record("alt", 1, "Satz"));
        QString path = inDir("geodaten.dat");
        if (situation == "ordinary folder") {
            QVERIFY(QFile::link(target, path));
        } else if (situation == "chain") {
            QVERIFY(QFile::link(target, inDir("between")));
            QVERIFY(QFile::link(inDir("between"), path));
        } else {
            const QString folder = inDir("shared");
            QVERIFY(makeStickyFolderOpenToAll(folder));
            path = folder + "/geodaten.dat";
            if (situation == "own link in sticky folder") {
                QVERIFY(QFile::link(target, path));
            } else {
                if (::geteuid() != 0)
                    QSKIP("only root can give a folder or a link to another user");
                // After this the link would be refused; each of the two rows then lifts a
                // different condition. One gives the folder to the link's owner, the other sets
                // mode 01775, which keeps the sticky bit but takes write permission from others.
                QVERIFY(linkOwnedBy(target, path, otherUser()));
                if (situation == "owner's link in sticky folder")
                    QVERIFY(::chown(native(folder).constData(), otherUser(), static_cast<gid_t>(-1))
                        == 0);
                else
                    QVERIFY(::chmod(native(folder).constData(), 01775) == 0);
            }
        }

        RecordFile file;
        file.openOrCreate(path);
        TLandSatz added;
        added.Land = "neu";
        // The position is still 0 after opening. Append goes to the end itself, so the old record
        // stays in front of the new one.
        file.append(added);
        QCOMPARE(fixture::readFile(target),
            fixture::record("alt", 1, "Satz") + fixture::record("neu", 0, ""));
        // Saving must write through the link. A save that put a new file in place of the name
        // would turn the link into a plain file and leave the target without the record.
        QVERIFY(QFileInfo(path).isSymLink());
    }

    // Another program appending waits only while we write: the lock is gone after the record,
    // also when the write failed.
    void lockIsReleased_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("after a save") << false;
        QTest::newRow("after a save refused at the file-size limit") << true;
    }

    void lockIsReleased()
    {
        QFETCH(bool, refused);
        const QString path = inDir("locked.dat");
        fixture::writeFile(path, fixture::record("a", 1, "b"));
        RecordFile file;
        file.openOrCreate(path);
        struct rlimit saved = {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        struct rlimit lowered = saved;
        // The file already holds 52 bytes, so with this limit not one byte of the second record
        // fits and the write fails with EFBIG. Linux also raises SIGXFSZ for such a write, which
        // ends a process that leaves the signal at its default action.
        lowered.rlim_cur = 52;
        if (refused)
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &lowered) == 0);
        const int code = failureCode([&] { file.append(TLandSatz()); });
        // The limit is restored before the code is compared: a failed comparison returns at once
        // and would leave the lowered limit to the tests that follow.
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &saved) == 0);
        QCOMPARE(code, refused ? EFBIG : 0);

        // The probe needs an open of its own. Both kinds of lock asked about below belong to the
        // open file description, so a lock still held through the other one shows even inside the
        // same process.
        const int other = ::open(native(path).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(other >= 0);
        // The zeroed fields matter: start 0 and length 0 mean the whole file however long it
        // grows, and the open-file-description calls require a process id of 0.
        struct flock probe = {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        const int asked = ::fcntl(other, F_OFD_GETLK, &probe);
        // The two kinds of lock do not see each other on a local Linux file, so each is asked
        // about separately. LOCK_NB makes a lock still held an error instead of a wait without
        // end.
        const int flocked = ::flock(other, LOCK_EX | LOCK_NB);
        ::close(other);
        QCOMPARE(asked, 0);
        // The query overwrites the type with F_UNLCK if nothing stands in the way of the lock
        // asked for, and otherwise describes the lock that does.
        QCOMPARE(probe.l_type, short(F_UNLCK));
        QCOMPARE(flocked, 0);
    }

    // Another program's lock holds an append back for a while, not for as long as it lasts:
    // then, or once the wait is given up, the append fails with the system's code for a locked
    // file and writes nothing.
    void foreignLock_data()
    {
        using Kind = fixture::ForeignLock::Kind;
        // Holding for 8000 ms outlasts the append's own wait, so code 33 is expected; 1000 ms ends
        // within it, so the save succeeds. The last row gives up after 200 ms, long before either.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("holdMs");
        // After how long the wait is given up; -1 never.
        QTest::addColumn<int>("stopAfterMs");
        QTest::addColumn<int>("code");
        QTest::newRow("a reader's shared lock held past the wait")
            << Kind::Shared << 8000 << -1 << 33;
        QTest::newRow("lockf held past the wait") << Kind::Exclusive << 8000 << -1 << 33;
        QTest::newRow("flock held past the wait") << Kind::Flock << 8000 << -1 << 33;
        QTest::newRow("flock -s held past the wait") << Kind::FlockShared << 8000 << -1 << 33;
        QTest::newRow("a lock let go during the wait") << Kind::Shared << 1000 << -1 << 0;
        QTest::newRow("flock let go during the wait") << Kind::Flock << 1000 << -1 << 0;
        QTest::newRow("the wait given up") << Kind::Exclusive << 8000 << 200 << 33;
    }

    void foreignLock()
    {
        QFETCH(fixture::ForeignLock::Kind, kind);
        QFETCH(int, holdMs);
        QFETCH(int, stopAfterMs);
        QFETCH(int, code);
        const QString path = inDir("locked.dat");
        const QByteArray before = fixture::record("alt", 1, "Satz");
        fixture::writeFile(path, before);
        RecordFile file;
        file.openOrCreate(path);
        TLandSatz added;
        added.Land = "neu";

        const fixture::ForeignLock holder(path, kind, holdMs);
        QVERIFY(holder.isHeld());
        // Answers false instead of throwing, and must do so early: in the rows with 1000 ms the
        // lock has to be still held for most of its time when the timed append begins.
        QVERIFY(!file.tryAppend(added));
        QCOMPARE(fixture::readFile(path), before);
        std::stop_source stop;
        std::thread stopper;
        // With -1 no thread is started. The token then comes from a source that nobody asks to
        // stop, and the append waits as long as it is willing to.
        if (stopAfterMs >= 0) {
            stopper = std::thread([&stop, stopAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
                stop.request_stop();
            });
        }
        QElapsedTimer clock;
        clock.start();
        QString shown;
        const int failed = failureCode([&] { file.append(added, stop.get_token()); }, &shown);
        const qint64 waited = clock.elapsed();
        // Joined before the first comparison, because a failed one returns from the function, and
        // destroying a thread that was not joined ends the whole program. The thread also refers
        // to the stop source on this stack.
        if (stopper.joinable())
            stopper.join();
        QCOMPARE(failed, code);
        if (code == 0) {
            QCOMPARE(fixture::readFile(path), before + fixture::record("neu", 0, ""));
            // Half the holding time is enough as proof of a wait: the holder had the lock before
            // the clock started, so the time measured is somewhat shorter than the full 1000 ms.
            QVERIFY2(waited >= holdMs / 2, qPrintable(QString::number(waited)));
            return;
        }
        QCOMPARE(shown, QStringLiteral("E/A-Fehler 33"));
        QCOMPARE(fixture::readFile(path), before);
        // A wait given up after 200 ms must end before the regular limit, or the request had no
        // effect. A wait that ran out must end before the holder's 8000 ms, which shows that the
        // limit ended it and not the release of the lock.
        const qint64 bound = stopAfterMs >= 0 ? RecordFile::lockWait.count() : holdMs;
        QVERIFY2(waited < bound, qPrintable(QString::number(waited)));
    }

    // The end test's look at the name serves the read of the same "Nächster" only: a file
    // replaced between an end test and a read that comes later is read from the new file.
    void replacedBetweenTheEndTestAndALaterRead()
    {
        const QString path = inDir("geodaten.dat");
        const QString other = inDir("other.dat");
        fixture::writeFile(path, fixture::record("alt 0", 0, "Satz"));
        fixture::writeFile(other, newFile(1));
        RecordFile file;
        file.openOrCreate(path);
        QVERIFY(!file.atEnd());
        // The pause separates the end test from the read. Without it the read might still count as
        // belonging to the same click and rely on what the end test had seen.
        QTest::qSleep(20);
        QVERIFY(::rename(native(other).constData(), native(path).constData()) == 0);
        QCOMPARE(QString::fromLatin1(file.readNext().Land), QStringLiteral("neu 0"));
    }

    // Another program replaces or removes the file while it is open (an editor's or a sync
    // tool's atomic save, mv, rm): what is read and written is the file that the name names
    // then, opened as at start with the position kept, or the user learns why none can be;
    // nothing goes into the old file, which no name reaches.
    void replacedFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("shownNext"); // the next record's country, "" at the end
        QTest::addColumn<int>("code"); // of the end test and the append
        QTest::addColumn<QByteArray>("afterwards"); // what the name holds after the append
        const QByteArray ours = fixture::record("unser", 9, "Satz");
        // One record was read before the change, so the position is 52. In the new file that is
        // the start of its second record, "neu 1", and the append goes behind all three, to byte
        // 156.
        QTest::newRow("renamed over") << "renamed over"
                                      << "neu 1" << 0 << newFile(3) + ours;
        // The file created anew is empty, and the kept position of 52 lies beyond its end. So the
        // end test says yes, and the append goes back to byte 0 without leaving a hole.
        QTest::newRow("removed") << "removed"
                                 << "" << 0 << ours;
        QTest::newRow("moved away") << "moved away"
                                    << "" << 0 << ours;
        QTest::newRow("a link put in its place") << "link"
                                                 << "neu 1" << 0 << newFile(3) + ours;
        // Without its folder the file cannot be created again, so both the end test and the append
        // fail. What the name holds is compared only for rows with code 0, so the last column is
        // empty here.
        QTest::newRow("its folder removed") << "folder removed"
                                            << "" << 2 << QByteArray();
        QTest::newRow("a folder put in its place") << "folder"
                                                   << "" << 5 << QByteArray();
    }

    void replacedFile()
    {
        QFETCH(QString, change);
        QFETCH(QString, shownNext);
        QFETCH(int, code);
        QFETCH(QByteArray, afterwards);
        // The data file has a folder of its own so that one row can remove it, while the
        // replacement and the old file's second name stay outside.
        const QString folder = inDir("daten");
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + "/geodaten.dat";
        const QString other = inDir("other.dat");
        const QString oldName = inDir("old.dat");
        const QByteArray before
            = fixture::record("alt 0", 0, "Satz") + fixture::record("alt 1", 1, "Satz");
        fixture::writeFile(path, before);
        // A second name of the old file, to see what it holds afterwards.
        QVERIFY(::link(native(path).constData(), native(oldName).constData()) == 0);
        RecordFile file;
        file.openOrCreate(path);
        QCOMPARE(QString::fromLatin1(file.readNext().Land), QStringLiteral("alt 0"));

        fixture::writeFile(other, newFile(3));
        // The branches share their steps: "folder" removes the file here like "removed" and puts a
        // directory at the free name further below.
        if (change == "renamed over")
            QVERIFY(::rename(native(other).constData(), native(path).constData()) == 0);
        else if (change == "removed" || change == "folder")
            QVERIFY(QFile::remove(path));
        else if (change == "moved away")
            QVERIFY(QFile::rename(path, inDir("moved.dat")));
        else if (change == "link")
            QVERIFY(QFile::remove(path) && QFile::link(other, path));
        else if (change == "folder removed")
            QVERIFY(QDir(folder).removeRecursively());
        if (change == "folder")
            QVERIFY(QDir().mkdir(path));

        bool atEnd = false;
        // The end test already looks at what the name leads to, so it fails with the same code as
        // the append. The flag keeps its initial value when that happens.
        QCOMPARE(failureCode([&] { atEnd = file.atEnd(); }), code);
        if (code == 0) {
            QCOMPARE(atEnd, shownNext.isEmpty());
            if (!atEnd)
                QCOMPARE(QString::fromLatin1(file.readNext().Land), shownNext);
        }
        TLandSatz ours;
        ours.Land = "unser";
        ours.Einwohner = 9;
        ours.Hauptstadt = "Satz";
        // Tried also after the end test has failed: the second attempt must report the same cause
        // again and not that the file is not open.
        QCOMPARE(failureCode([&] { file.append(ours); }), code);
        if (code == 0)
            QCOMPARE(fixture::readFile(path), afterwards);
        // The second name leads to the same file as the one opened at first, so a record written
        // there by mistake would show up here.
        QCOMPARE(fixture::readFile(oldName), before);
        // The old file is let go once another takes its place.
        QStringList deleted;
        for (const QFileInfo &entry : QDir("/proc/self/fd").entryInfoList(QDir::System)) {
            // Entries of /proc/self/fd are links to what each descriptor has open, and Linux adds
            // " (deleted)" when the name it was opened by is gone. Descriptors outside the test's
            // folder are left out, as they have nothing to do with the data file.
            const QString target = entry.symLinkTarget();
            if (target.startsWith(m_dir->path()) && target.endsWith(" (deleted)"))
                deleted << target;
        }
        QCOMPARE(deleted, QStringList());
    }

    // A program that replaces the file under its lock on the old one (a script's
    // `flock geodaten.dat mv neu.dat geodaten.dat`): the save that waited for the lock puts
    // its record into the new file.
    void replacedUnderAForeignLock()
    {
        const QString path = inDir("geodaten.dat");
        const QString next = inDir("neu.dat");
        const QByteArray before = fixture::record("alt", 1, "Satz");
        fixture::writeFile(path, before);
        fixture::writeFile(next, newFile(2));
        RecordFile file;
        file.openOrCreate(path);
        TLandSatz ours;
        ours.Land = "unser";

        // Held by pointer so that the thread below can end the lock at a moment of its choosing.
        // The 8000 ms are only an upper bound, beyond the time the append waits.
        auto holder
            = std::make_unique<fixture::ForeignLock>(path, fixture::ForeignLock::Kind::Flock, 8000);
        QVERIFY(holder->isHeld());
        bool renamed = false;
        // The order is the point: the name is moved while the lock still holds the append back,
        // and the lock goes afterwards. The append then gets its lock on a file that the name no
        // longer leads to and must notice that before it writes.
        std::thread replacer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            renamed = ::rename(native(next).constData(), native(path).constData()) == 0;
            holder.reset();
        });
        const int code = failureCode([&] { file.append(ours); });
        // Joining first makes it certain that the thread has finished with the flag and the holder
        // before this thread reads the flag or returns.
        replacer.join();
        QVERIFY(renamed);
        QCOMPARE(code, 0);
        QCOMPARE(fixture::readFile(path), newFile(2) + fixture::record("unser", 0, ""));
    }

    void closedFile_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Code 103 stands for a file that is not open, but the plain write answers 5 here. Callers
        // that compare codes rely on this difference.
        QTest::newRow("end test") << "atEnd" << 103 << "E/A-Fehler 103";
        QTest::newRow("read next") << "readNext" << 103 << "E/A-Fehler 103";
        QTest::newRow("go to record") << "seekRecord" << 103 << "E/A-Fehler 103";
        QTest::newRow("to the end") << "seekEnd" << 103 << "E/A-Fehler 103";
        QTest::newRow("write") << "write" << 5 << "Dateizugriff verweigert";
        // It goes to the end first.
        QTest::newRow("append") << "append" << 103 << "E/A-Fehler 103";
    }

    void closedFile()
    {
        QFETCH(QString, operation);
        QFETCH(int, code);
        QFETCH(QString, message);
        // The object is used as constructed and no open is attempted, so each row shows the state
        // before the first openOrCreate.
        RecordFile file;
        QString shown;
        QCOMPARE(failureCode(
                     [&] {
                         if (operation == "atEnd")
                             file.atEnd();
                         else if (operation == "readNext")
                             file.readNext();
                         else if (operation == "seekRecord")
                             file.seekRecord(0);
                         else if (operation == "seekEnd")
                             file.seekEnd();
                         else if (operation == "append")
                             file.append(TLandSatz());
                         else
                             file.write(TLandSatz());
                     },
                     &shown),
            code);
        QCOMPARE(shown, message);
    }

    void emptyFile()
    {
        const QString path = inDir("empty.dat");
        fixture::writeFile(path, {});
        RecordFile file;
        file.openOrCreate(path);
        // End test, going to record 0 and end test again, as on a return to the start: record 0 is
        // a valid place even if there is no record to read.
        QVERIFY(file.atEnd());
        file.seekRecord(0);
        QVERIFY(file.atEnd());
        QCOMPARE(file.position(), 0);
    }

    // n whole records and r bytes that form none.
    void partRecordAtTheEnd_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("rest");
        QTest::newRow("no record, one byte") << 0 << 1;
        QTest::newRow("two records, half a record") << 2 << 26;
        QTest::newRow("three records, all but one byte") << 3 << 51;
    }

    void partRecordAtTheEnd()
    {
        QFETCH(int, records);
        QFETCH(int, rest);
        const QString path = inDir("part.dat");
        QByteArray bytes;
        for (int i = 0; i < records; ++i)
            bytes += fixture::record(QByteArray::number(i), i, "c");
        const QByteArray whole = bytes;
        // The rest consists of bytes of value 20, which is a valid length for a text. If it were
        // taken for a record, its first byte would give no sign that something is wrong.
        bytes += QByteArray(rest, '\x14');
        fixture::writeFile(path, bytes);

        RecordFile file;
        file.openOrCreate(path);
        for (int i = 0; i < records; ++i) {
            QVERIFY(!file.atEnd());
            QCOMPARE(file.readNext().Einwohner, i);
        }
        // With two records and 26 bytes the file is 130 bytes long and the position 104. Only 26
        // bytes are left, less than a record, and that counts as the end.
        QVERIFY(file.atEnd());

        // Read anyway, the rest is too short to be a record.
        QString shown;
        QCOMPARE(failureCode([&] { file.readNext(); }, &shown), 100);
        QCOMPARE(shown, QStringLiteral("Versuch hinter dem Dateiende zu lesen"));
        // The failed read still moves over the rest: in the same example from 104 to 130, the end
        // of the file and not the start of a record.
        QCOMPARE(file.position(), 52 * records + rest);

        // The next record covers the rest.
        file.seekEnd();
        // Back from 130 to 104, the end of the last whole record. The write then covers bytes 104
        // to 155; as the rest is shorter than one record, nothing of it remains.
        QCOMPARE(file.position(), 52 * records);
        TLandSatz appended;
        appended.Land = "neu";
        file.write(appended);
        QCOMPARE(fixture::readFile(path), whole + fixture::record("neu", 0, ""));
    }

    void toTheEnd_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("rest");
        QTest::addColumn<int>("from");
        QTest::newRow("from the start") << 4 << 0 << 0;
        QTest::newRow("from the middle") << 4 << 0 << 104;
        QTest::newRow("from the end") << 4 << 0 << 208;
        QTest::newRow("from beyond the end") << 4 << 0 << 520;
        // 238 is four records of 52 bytes and the 30 bytes of the rest, a place that going to a
        // record cannot reach; the test gets there through a failed read.
        QTest::newRow("from inside the part record") << 4 << 30 << 238;
        QTest::newRow("empty file") << 0 << 0 << 0;
    }

    void toTheEnd()
    {
        QFETCH(int, records);
        QFETCH(int, rest);
        QFETCH(int, from);
        const QString path = inDir("end.dat");
        fixture::writeFile(path, QByteArray(52 * records + rest, 'x'));
        RecordFile file;
        file.openOrCreate(path);
        // Integer division gives the record: 238 / 52 is 4, which leads to byte 208, and the read
        // that fails there with code 100 takes the remaining 30 bytes. A row without a remainder
        // skips that read.
        file.seekRecord(from / 52);
        if (from % 52)
            QVERIFY(failureCode([&] { file.readNext(); }) == 100);
        QCOMPARE(file.position(), from);
        file.seekEnd();
        // From each starting place the result is the same, 52 times the whole records: forward
        // from 0, back from 520, and back over the part record from 238.
        QCOMPARE(file.position(), 52 * records);
        QVERIFY(file.atEnd());
    }

    void goingBeyondTheEndIsAllowed()
    {
        const QString path = inDir("beyond.dat");
        fixture::writeFile(path, fixture::record("a", 1, "b"));
        RecordFile file;
        file.openOrCreate(path);
        // Record 5 begins at 5 * 52 = 260 in a file of 52 bytes. Moving there changes the position
        // alone; the size on disk stays as it was.
        file.seekRecord(5);
        QCOMPARE(file.position(), 260);
        QVERIFY(file.atEnd());
        QCOMPARE(QFileInfo(path).size(), 52);
    }

    // Programs started at the same moment on a missing file: each of them opens the one file
    // that the first of them created.
    void simultaneousStartsOnAMissingFile()
    {
        // Whether two starts collide depends on timing, so the race is repeated. Each round uses a
        // new name, since the file must be missing at the start.
        constexpr int kRounds = 40;
        constexpr int kPrograms = 8;
        int failed = 0;
        for (int round = 0; round < kRounds; ++round) {
            const QByteArray path
                = QFile::encodeName(inDir(QStringLiteral("neu%1.dat").arg(round)));
            // The pipe serves as a starting gate. No byte is ever sent: closing the last write end
            // lets all the waiting reads return at once.
            int gate[2];
            QCOMPARE(::pipe(gate), 0);
            std::vector<pid_t> children;
            for (int i = 0; i < kPrograms; ++i) {
                const pid_t child = ::fork();
                if (child == 0) {
                    ::close(gate[1]);
                    // The child has closed its own copy of the write end first. While one process
                    // kept such a copy open, the reads would not see the end of the pipe and would
                    // wait on.
                    char byte = 0;
                    // Every child waits here until the gate is closed, then all go at once.
                    while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {}
                    // A child leaves by _exit on each way out, exception included. Otherwise it
                    // would return into the test loop as a second test program, and a normal end
                    // would run the destructors and exit handlers inherited from the parent.
                    try {
                        lendaro::RecordFile file;
                        file.openOrCreate(path);
                        ::_exit(file.isOpen() ? 0 : 2);
                    } catch (...) {
                        ::_exit(1);
                    }
                }
                QVERIFY(child > 0);
                children.push_back(child);
            }
            ::close(gate[0]);
            ::close(gate[1]);
            // Collects all the children of a round before the next one starts. A child ended by a
            // signal counts as failed too, and the number is compared after the last round, so a
            // failure tells how many of the 320 starts went wrong.
            for (const pid_t child : children) {
                int status = 0;
                QCOMPARE(::waitpid(child, &status, 0), child);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    ++failed;
            }
        }
        QCOMPARE(failed, 0);
    }

private:
    QString inDir(const QString &name) const { return m_dir->filePath(name); }

    // What another program puts in the file's place.
    static QByteArray newFile(int count)
    {
        // The country names differ from those of the old file, and each carries its number. So one
        // name read back tells both which file it came from and which record it was.
        QByteArray bytes;
        for (int i = 0; i < count; ++i)
            bytes += fixture::record("neu " + QByteArray::number(i), 100 + i, "Stadt");
        return bytes;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// Gives the tests a QCoreApplication without windows. An application object is needed because
// applicationFilePath, used for the row with the running program, gives nothing without one.
QTEST_GUILESS_MAIN(TestRecordFile)
#include "tst_recordfile.moc"
