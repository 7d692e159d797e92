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
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// A write lock on the whole file, held by this open file description (not by the process, so
// that it belongs to this RecordFile alone) until it is released or the descriptor is closed.
// Another program's lock is waited for a while, not for as long as it lasts: any program that
// may read the file may hold a shared lock on it.
class WholeFileLock
{
public:
    WholeFileLock(int fd, std::stop_token stop)
        : m_fd(fd)
    {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + RecordFile::lockWait;
        // Short at first, as a program that saves holds the lock for a moment only; never so
        // long that giving up waits for the pause.
        std::chrono::milliseconds pause = 1ms;
        while (!set(F_WRLCK)) {
            if (errno != EAGAIN && errno != EACCES)
                throwSystemError();
            const auto left = deadline - std::chrono::steady_clock::now();
            if (stop.stop_requested() || left <= 0ms)
                throw InOutError(InOutError::LockViolation);
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, left));
            pause = std::min(pause * 2, 50ms);
        }
    }
    WholeFileLock(const WholeFileLock &) = delete;
    WholeFileLock &operator=(const WholeFileLock &) = delete;

    ~WholeFileLock()
    {
        // Only on the way out of a failure: the lock goes with the descriptor at the latest.
        if (m_fd >= 0)
            (void)set(F_UNLCK);
    }

    void release()
    {
        const bool unlocked = set(F_UNLCK);
        m_fd = -1;
        if (!unlocked)
            throwSystemError();
    }

private:
    bool set(short type) const
    {
        struct flock whole = {};
        whole.l_type = type;
        whole.l_whence = SEEK_SET;
        int result = 0;
        do
            result = ::fcntl(m_fd, F_OFD_SETLK, &whole);
        while (result != 0 && errno == EINTR);
        return result == 0;
    }

    int m_fd = -1;
};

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
    }
    m_fd = fd;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close();
        throw InOutError(InOutError::AccessDenied);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close();
        throw InOutError::fromErrno(error);
    }
}

int RecordFile::descriptor() const
{
    if (m_fd < 0)
        throw InOutError(InOutError::FileNotOpen);
    return m_fd;
}

bool RecordFile::atEnd() const
{
    const int fd = descriptor();
    return position() / kRecordSize >= fileSize(fd) / kRecordSize;
}

TLandSatz RecordFile::readNext()
{
    const int fd = descriptor();
    TLandSatz::Bytes bytes {};
    transferRecord(::read, fd, bytes.data(), InOutError::ReadBeyondEnd);
    return TLandSatz::decode(bytes);
}

void RecordFile::seekRecord(qint64 index)
{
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
    const int fd = descriptor();
    if (::lseek(fd, fileSize(fd) / kRecordSize * kRecordSize, SEEK_SET) < 0)
        throwSystemError();
}

void RecordFile::write(const TLandSatz &record)
{
    if (m_fd < 0)
        throw InOutError(InOutError::AccessDenied);
    const TLandSatz::Bytes bytes = record.encode();
    transferRecord(::write, m_fd, bytes.data(), InOutError::WriteIncomplete);
}

void RecordFile::append(const TLandSatz &record, std::stop_token stop)
{
    if (m_fd < 0)
        throw InOutError(InOutError::AccessDenied);
    WholeFileLock lock(m_fd, stop);
    seekEnd();
    write(record);
    lock.release();
}

qint64 RecordFile::position() const
{
    const off_t offset = ::lseek(descriptor(), 0, SEEK_CUR);
    if (offset < 0)
        throwSystemError();
    return offset;
}

} // namespace lendaro
