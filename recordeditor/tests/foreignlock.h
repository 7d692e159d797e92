// SPDX-License-Identifier: MIT
#pragma once

// Another program's lock on a data file: a child process that opens the file itself and takes a
// POSIX record lock on the whole of it, as lockf() does, or the shared lock that any program
// that may read the file can take, or either kind of flock(2)'s lock, as flock(1) takes it for a
// shell script. It holds the lock until it is let go or its time is up.

#include <QMetaType>
#include <QString>

#include <sys/types.h>

namespace fixture {

class ForeignLock
{
public:
    enum class Kind {
        Shared, // F_RDLCK on a descriptor opened for reading only
        Exclusive, // F_WRLCK, as lockf(F_LOCK) takes it
        Flock, // flock(LOCK_EX), as `flock FILE COMMAND`
        FlockShared, // flock(LOCK_SH) on a descriptor opened for reading only, as `flock -s`
    };

    ForeignLock(const QString &path, Kind kind, int holdMs);
    // Lets go and waits for the child.
    ~ForeignLock();
    ForeignLock(const ForeignLock &) = delete;
    ForeignLock &operator=(const ForeignLock &) = delete;

    // True once the child holds the lock; false when it could not take it.
    bool isHeld() const { return m_held; }

private:
    pid_t m_pid = -1;
    // The parent's end of the pipe the child waits on: closing it lets go.
    int m_release = -1;
    bool m_held = false;
};

} // namespace fixture

Q_DECLARE_METATYPE(fixture::ForeignLock::Kind)
