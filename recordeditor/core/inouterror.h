// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/errors.h"

namespace lendaro {

// A failed operation on the data file. The code is a Windows system error number or one of the
// run-time library's own; the message depends on the code alone.
class InOutError : public platform::Error
{
public:
    enum Code {
        FileNotFound = 2,
        PathNotFound = 3,
        TooManyOpenFiles = 4,
        AccessDenied = 5,
        LockViolation = 33,
        DiskFull = 112,
        ReadBeyondEnd = 100,
        WriteIncomplete = 101,
        FileNotOpen = 103,
    };

    explicit InOutError(int code);
    int code() const { return m_code; }

    static QString messageFor(int code);

    // The Windows code for a POSIX cause; a cause without one keeps its own number and is shown
    // as "E/A-Fehler %d" even where that number is one of the codes above (EIO is 5).
    static InOutError fromErrno(int error);

private:
    InOutError(int code, const QString &message);

    int m_code = 0;
};

} // namespace lendaro
