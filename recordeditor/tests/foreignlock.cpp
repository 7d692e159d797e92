// SPDX-License-Identifier: MIT
#include "foreignlock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixture {

// A forked child takes the lock and keeps it until the destructor closes the release pipe or
// holdMs runs out. The constructor blocks until the child answers or exits, so m_held is settled
// on return.
ForeignLock::ForeignLock(const QString &path, Kind kind, int holdMs)
{
    // Encoded before the fork, as the allocation would not be async-signal-safe in the child.
    const QByteArray name = QFile::encodeName(path);
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls in the child of a program that may have threads.
        ::close(ready[0]);
        ::close(release[1]);
        const bool shared = kind == Kind::Shared || kind == Kind::FlockShared;
        const int fd = ::open(name.constData(), shared ? O_RDONLY : O_RDWR);
        struct flock whole
        {
        };
        whole.l_type = shared ? F_RDLCK : F_WRLCK;
        whole.l_whence = SEEK_SET;
        const bool taken = kind == Kind::Flock || kind == Kind::FlockShared
            ? ::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0
            : ::fcntl(fd, F_SETLK, &whole) == 0;
        if (fd < 0 || !taken)
            ::_exit(1);
        const char locked = 'L';
        if (::write(ready[1], &locked, 1) != 1)
            ::_exit(2);
        // No byte is ever written to this pipe: closing its write end raises POLLHUP, which ends
        // the poll.
        struct pollfd letGo = { release[0], POLLIN, 0 };
        (void)::poll(&letGo, 1, holdMs);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char answer = 0;
    // A child that exits without the lock closes the pipe, and read returns 0.
    m_held = m_pid > 0 && ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
}

ForeignLock::~ForeignLock()
{
    // Closed before waitpid, or the wait could last until holdMs runs out.
    if (m_release >= 0)
        ::close(m_release);
    if (m_pid > 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }
}

} // namespace fixture
