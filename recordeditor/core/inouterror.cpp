// SPDX-License-Identifier: MIT
#include "inouterror.h"

#include <cerrno>

namespace lendaro {

namespace {

QString numberedMessage(int code)
{
    return QStringLiteral("E/A-Fehler %1").arg(code);
}

} // namespace

InOutError::InOutError(int code)
    : InOutError(code, messageFor(code))
{}

InOutError::InOutError(int code, const QString &message)
    : platform::Error(message)
    , m_code(code)
{}

// Codes without a text of their own, DiskFull, LockViolation and FileNotOpen among them, fall to
// the default: 112 reads "E/A-Fehler 112".
QString InOutError::messageFor(int code)
{
    switch (code) {
    case FileNotFound:
        return QStringLiteral("Datei nicht gefunden");
    case PathNotFound:
        return QStringLiteral("Ungültiger Dateiname");
    case TooManyOpenFiles:
        return QStringLiteral("Zu viele geöffnete Dateien");
    case AccessDenied:
        return QStringLiteral("Dateizugriff verweigert");
    case ReadBeyondEnd:
        return QStringLiteral("Versuch hinter dem Dateiende zu lesen");
    case WriteIncomplete:
        return QStringLiteral("Zu wenig Speicherplatz");
    default:
        return numberedMessage(code);
    }
}

// Takes the errno value as an argument, since a close or unlock between the failure and this call
// could overwrite errno; callers that clean up first save it.
InOutError InOutError::fromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return InOutError(FileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
        return InOutError(PathNotFound);
    case EMFILE:
    case ENFILE:
        return InOutError(TooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return InOutError(AccessDenied);
    case ENOSPC:
    case EDQUOT:
        return InOutError(DiskFull);
    default:
        // The private constructor bypasses messageFor: EIO, 5, would otherwise read "Dateizugriff
        // verweigert" instead of "E/A-Fehler 5". code() still returns 5, so it equals AccessDenied
        // there.
        return InOutError(error, numberedMessage(error));
    }
}

} // namespace lendaro
