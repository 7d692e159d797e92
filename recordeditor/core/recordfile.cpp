// SPDX-License-Identifier: MIT
#include "recordfile.h"

#include "datafilepath.h"
#include "inouterror.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace lendaro {

namespace {

constexpr qint64 kRecordSize = TLandSatz::size;

[[noreturn]] void throwSystemError()
{
    throw InOutError::fromErrno(errno);
}

qint64 fileSize(int fd)
{
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        throwSystemError();
    return status.st_size;
}

// One read(2) or write(2) of a whole record; fewer bytes fail with the given code.
template<typename Call, typename Buffer>
void transferRecord(Call call, int fd, Buffer *bytes, InOutError::Code incomplete)
{
    ssize_t count = 0;
    do
        count = call(fd, bytes, kRecordSize);
    while (count < 0 && errno == EINTR);
    if (count < 0)
        throwSystemError();
    if (count < kRecordSize)
        throw InOutError(incomplete);
}

// Both kinds of advisory lock on the whole file for writing: the record lock of this open file
// description (fcntl's, as lockf() and other programs' fcntl locks see it; held by this
// RecordFile alone, not by the process) and flock's, which shell scripts take with flock(1)
// and which the kernel keeps apart from the first. Each is only tried: while another program
// holds either, none is held, so two programs that take both in whatever order never wait for
// each other. Another program's lock is waited for elsewhere, a while and not as long as it
// lasts: any program that may read the file may hold a shared lock on it.
class WholeFileLock
{
public:
    explicit WholeFileLock(int fd)
    {
        if (!setRecordLock(fd, F_WRLCK)) {
            if (errno == EAGAIN || errno == EACCES)
                return;
            throwSystemError();
        }
        int result = 0;
        do
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int error = errno;
            (void)setRecordLock(fd, F_UNLCK);
            if (error == EWOULDBLOCK)
                return;
            throw InOutError::fromErrno(error);
        }
        m_fd = fd;
    }
    WholeFileLock(const WholeFileLock &) = delete;
    WholeFileLock &operator=(const WholeFileLock &) = delete;

    ~WholeFileLock()
    {
        // Only on the way out of a failure: the locks go with the descriptor at the latest.
        if (m_fd >= 0) {
            (void)::flock(m_fd, LOCK_UN);
            (void)setRecordLock(m_fd, F_UNLCK);
        }
    }

    bool isHeld() const { return m_fd >= 0; }

    void release()
    {
        const int fd = std::exchange(m_fd, -1);
        const bool unlocked = ::flock(fd, LOCK_UN) == 0;
        if (!setRecordLock(fd, F_UNLCK) || !unlocked)
            throwSystemError();
    }

private:
    static bool setRecordLock(int fd, short type)
    {
        struct flock whole = {};
        whole.l_type = type;
        whole.l_whence = SEEK_SET;
        int result = 0;
        do
            result = ::fcntl(fd, F_OFD_SETLK, &whole);
        while (result != 0 && errno == EINTR);
        return result == 0;
    }

    int m_fd = -1;
};

// Opens the data file at the path, or creates it where nothing of that name exists, and tells
// the name of the file itself, after the links that led to it.
int openDataFile(const QByteArray &path, QByteArray *opened)
{
    // Whatever is there and cannot be opened (a read-only file, a directory, a dangling link)
    // stays as it is and the user learns why.
    int fd = -1;
    // A file that another program creates between our look and our own creation is opened as
    // it is then, once more from the start.
    for (int attempt = 0; fd < 0; ++attempt) {
        const LinkEnd end = followLinks(path);
        if (end.error != 0)
            throw InOutError::fromErrno(end.error);
        if (end.exists && !end.regular)
            throw InOutError(InOutError::AccessDenied);
        // The last link is resolved already: one put there since is not followed. O_NONBLOCK
        // and O_NOCTTY keep a FIFO or a terminal that took the file's place since from holding
        // us up.
        fd = end.exists
            ? ::open(end.path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
            : ::open(end.path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && (end.exists || errno != EEXIST || attempt == 2))
            throwSystemError();
        *opened = end.path;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw InOutError(InOutError::AccessDenied);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        throw InOutError::fromErrno(error);
    }
    return fd;
}

} // namespace

void keepFileSizeLimitFromEndingTheProgram()
{
    struct sigaction current = {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0)
        throwSystemError();
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
        return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    if (::sigemptyset(&ignore.sa_mask) != 0 || ::sigaction(SIGXFSZ, &ignore, nullptr) != 0)
        throwSystemError();
}

RecordFile::~RecordFile()
{
    close();
}

void RecordFile::close()
{
    // Only ever reached at the end of the run, when nothing waits to be written.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void RecordFile::openOrCreate(const QString &path)
{
    openOrCreate(QFile::encodeName(path));
}

void RecordFile::openOrCreate(const QByteArray &path)
{
    close();
    keepFileSizeLimitFromEndingTheProgram();
    QByteArray opened;
    m_fd = openDataFile(path, &opened);
    m_path = opened;
}

int RecordFile::descriptor() const
{
    if (m_fd < 0)
        throw InOutError(InOutError::FileNotOpen);
    return m_fd;
}

bool RecordFile::namesOpenFile(qint64 *size) const
{
    const LinkEnd end = followLinks(m_path);
    if (end.error != 0 || !end.exists)
        return false;
    struct stat status = {};
    if (::fstat(m_fd, &status) != 0)
        throwSystemError();
    if (size)
        *size = status.st_size;
    return status.st_dev == end.device && status.st_ino == end.inode;
}

void RecordFile::reopen()
{
    // Where the name leads to nothing that can be opened, the user learns why, and the old
    // file, which no name reaches, is neither read nor written; the next operation looks again.
    const off_t offset = position();
    QByteArray opened;
    const int fd = openDataFile(m_path, &opened);
    if (::lseek(fd, offset, SEEK_SET) < 0) {
        const int error = errno;
        ::close(fd);
        throw InOutError::fromErrno(error);
    }
    ::close(m_fd);
    m_fd = fd;
}

int RecordFile::currentDescriptor(qint64 *size)
{
    const int fd = descriptor();
    if (namesOpenFile(size))
        return fd;
    reopen();
    if (size)
        *size = fileSize(m_fd);
    return m_fd;
}

bool RecordFile::atEnd()
{
    qint64 size = 0;
    currentDescriptor(&size);
    m_endTestedAt = std::chrono::steady_clock::now();
    return position() / kRecordSize >= size / kRecordSize;
}

TLandSatz RecordFile::readNext()
{
    // "Nächster" tests the end and reads at once: the test's look at the name serves the read.
    const bool looked = std::chrono::steady_clock::now() - m_endTestedAt < kLookServesARead;
    const int fd = looked ? descriptor() : currentDescriptor();
    TLandSatz::Bytes bytes {};
    transferRecord(::read, fd, bytes.data(), InOutError::ReadBeyondEnd);
    return TLandSatz::decode(bytes);
}

void RecordFile::seekRecord(qint64 index)
{
    // The position goes over to a file that replaces this one, so no look at the name here.
    const int fd = descriptor();
    if (index < 0 || index > std::numeric_limits<off_t>::max() / kRecordSize)
        throw InOutError::fromErrno(EINVAL);
    if (::lseek(fd, index * kRecordSize, SEEK_SET) < 0)
        throwSystemError();
}

void RecordFile::seekEnd()
{
    // Where reading every record up to the end would stop, found in one step. It also puts a
    // position that a short write or another program's truncation left off a record boundary
    // or beyond the end back onto the end of the last whole record.
    qint64 size = 0;
    const int fd = currentDescriptor(&size);
    if (::lseek(fd, size / kRecordSize * kRecordSize, SEEK_SET) < 0)
        throwSystemError();
}

void RecordFile::write(const TLandSatz &record)
{
    if (m_fd < 0)
        throw InOutError(InOutError::AccessDenied);
    const TLandSatz::Bytes bytes = record.encode();
    transferRecord(::write, currentDescriptor(), bytes.data(), InOutError::WriteIncomplete);
}

void RecordFile::writeAtEnd(int fd, const TLandSatz &record, qint64 size)
{
    const qint64 end = size / kRecordSize * kRecordSize;
    if (::lseek(fd, end, SEEK_SET) < 0)
        throwSystemError();
    const TLandSatz::Bytes bytes = record.encode();
    try {
        transferRecord(::write, fd, bytes.data(), InOutError::WriteIncomplete);
    } catch (const InOutError &) {
        // No part of a record stays behind (a full disk takes the part that fits): the file
        // goes back to its size before, a tail that was there before the record stays, and the
        // position to the end. The failure of the write is what the user is told, so a file
        // that cannot be cut back keeps the part until the next save overwrites it.
        struct stat status = {};
        if (::fstat(fd, &status) == 0 && status.st_size > size) {
            [[maybe_unused]] const int cut = ::ftruncate(fd, size);
        }
        (void)::lseek(fd, end, SEEK_SET);
        throw;
    }
}

bool RecordFile::tryAppend(const TLandSatz &record)
{
    using namespace std::chrono_literals;
    // Another Lendaro saving holds the locks for microseconds, or for a time slice where the
    // machine is busy: that is waited for here, on the caller's thread.
    const auto giveUp = std::chrono::steady_clock::now() + lockMoment;
    while (!appendUnlessLocked(record)) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

bool RecordFile::appendUnlessLocked(const TLandSatz &record)
{
    descriptor();
    // The name is looked at under the locks, so that a program that replaces the file while
    // it holds a lock on it never has our record go into the file it replaced. A file replaced
    // again at every look is given up on as a locked one.
    for (int look = 0; look < 3; ++look) {
        WholeFileLock lock(m_fd);
        if (!lock.isHeld())
            return false;
        qint64 size = 0;
        if (!namesOpenFile(&size)) {
            lock.release();
            reopen();
            continue;
        }
        writeAtEnd(m_fd, record, size);
        lock.release();
        return true;
    }
    throw InOutError(InOutError::LockViolation);
}

void RecordFile::append(const TLandSatz &record, std::stop_token stop)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    // Short at first, as a program that saves holds the lock for a moment only; never so long
    // that giving up waits for the pause.
    std::chrono::milliseconds pause = 1ms;
    while (!appendUnlessLocked(record)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (stop.stop_requested() || left <= 0ms)
            throw InOutError(InOutError::LockViolation);
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, left));
        pause = std::min(pause * 2, 50ms);
    }
}

qint64 RecordFile::position() const
{
    const off_t offset = ::lseek(descriptor(), 0, SEEK_CUR);
    if (offset < 0)
        throwSystemError();
    return offset;
}

} // namespace lendaro
