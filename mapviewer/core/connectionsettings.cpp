// SPDX-License-Identifier: MIT
#include "connectionsettings.h"

#include "hostlist.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kartimo {

namespace {

constexpr qsizetype kMaximumSize = 64 * 1024;
// Values quoted in a message are cut, so that a wild line cannot flood the dialog.
constexpr qsizetype kQuotedLength = 40;

QString quoted(const QByteArray &value)
{
    QString text = QString::fromUtf8(value.left(kQuotedLength));
    if (value.size() > kQuotedLength)
        text += u'…';
    return u'„' + text + u'“';
}

// The system's messages for the errors that opening or reading a file can give, in German
// whatever the locale.
QString systemErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung");
    case ELOOP:
        return QStringLiteral("Zu viele Ebenen aus symbolischen Links");
    case ENOTDIR:
        return QStringLiteral("Ist kein Verzeichnis");
    case ENAMETOOLONG:
        return QStringLiteral("Dateiname zu lang");
    case EIO:
        return QStringLiteral("Eingabe-/Ausgabefehler");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Zu viele offene Dateien");
    default:
        return QStringLiteral("Fehler %1").arg(error);
    }
}

QString aboutFile(const QString &path, const QString &problem)
{
    return QStringLiteral("Die Einstellungsdatei ") + path + problem;
}

QByteArrayView unquoted(QByteArrayView value)
{
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.sliced(1, value.size() - 2);
    return value;
}

// A path as a shell takes it: in single quotes where it holds anything but the plainest
// characters.
QString shellWord(const QString &path)
{
    const bool plain = std::all_of(path.begin(), path.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'/' || c == u'.' || c == u'_' || c == u'-';
    });
    if (plain && !path.isEmpty())
        return path;
    return u'\'' + QString(path).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// For a path that the system does not find: the link on the way to it that points to nothing,
// or nothing when the file truly does not exist, in a folder that is there. Names are looked at
// from the file up to the first one there.
QByteArray danglingLinkOnTheWay(QByteArray name)
{
    for (;;) {
        struct stat status = {};
        if (::lstat(name.constData(), &status) == 0) {
            if (S_ISLNK(status.st_mode) && ::stat(name.constData(), &status) != 0
                && errno == ENOENT)
                return name;
            return {};
        }
        const qsizetype slash = name.lastIndexOf('/');
        if (errno != ENOENT || slash <= 0)
            return {};
        name.truncate(slash);
    }
}

} // namespace

QString connectionSettingsPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/kartimo/kartimo.conf");
}

SettingsReading parseConnectionSettings(const QByteArray &iniText, const QString &path)
{
    SettingsReading reading;
    ConnectionSettings &settings = reading.settings;
    const auto lineError = [&](int number, const QString &problem) {
        reading.error = aboutFile(path, QStringLiteral(", Zeile %1").arg(number) + problem);
        wipePassword(settings);
        return reading;
    };

    // The lines are looked at where they lie, without copies: the password is then in memory
    // only in the file's text, which the reader wipes, and in the settings.
    QByteArrayView text(iniText);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    int groupLine = 0;
    // The line each known key was given on: one given twice would silently take the last value.
    QHash<QByteArray, int> keyLines;
    int number = 0;
    for (qsizetype start = 0; start <= text.size();) {
        ++number;
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(start, end - start);
        start = end + 1;
        // Passed on, a value would end at a NUL byte (password=PW\0x logs in as PW); nor has a
        // text file any, while a file a crash left may be full of them.
        if (line.contains('\0'))
            return lineError(number, QStringLiteral(" enthält ein Nullbyte"));
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        // What no line of ours holds may be a password written without its key: never quoted.
        if (line.startsWith('[')) {
            // Keys under another group, a misspelt one or one with a comment after it would
            // never be used, and the connection would go out with the defaults instead.
            if (line.compare("[connection]", Qt::CaseInsensitive) != 0)
                return lineError(number,
                    QStringLiteral(": unbekannte Gruppe; bekannt ist nur [connection], allein "
                                   "auf der Zeile"));
            // A second group would silently change what the first one says.
            if (groupLine > 0)
                return lineError(number,
                    QStringLiteral(": die Gruppe [connection] steht schon in Zeile %1")
                        .arg(groupLine));
            groupLine = number;
            continue;
        }
        if (groupLine == 0)
            return lineError(number, QStringLiteral(" steht vor der Gruppe [connection]"));
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return lineError(number, QStringLiteral(" hat kein „=“"));
        const QByteArray key = line.first(equals).trimmed().toByteArray().toLower();
        const QByteArrayView written = line.sliced(equals + 1).trimmed();
        // password="abc would otherwise log in with the quote as part of the password.
        if (written.startsWith('"') && (written.size() < 2 || !written.endsWith('"')))
            return lineError(number, QStringLiteral(": dem Wert fehlt das schließende „\"“"));
        const QByteArrayView raw = unquoted(written);
        const QString value = QString::fromUtf8(raw);
        if (key == "host") {
            settings.host = value.isEmpty() ? QStringLiteral("localhost") : value;
            QString problem;
            if (!parseHostList(settings.host, settings.port, &problem))
                return lineError(number, QStringLiteral(": ") + problem);
        } else if (key == "host-order") {
            const QByteArray order = raw.toByteArray().toLower();
            if (order != "written" && order != "random")
                return lineError(number,
                    QStringLiteral(": host-order ") + quoted(raw.toByteArray())
                        + QStringLiteral(" ist keiner von written, random"));
            settings.randomHostOrder = order == "random";
        } else if (key == "read-timeout") {
            bool ok = false;
            const unsigned int seconds = value.toUInt(&ok);
            const bool digitsOnly = !raw.isEmpty()
                && std::all_of(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || !digitsOnly || seconds > 86400)
                return lineError(number,
                    QStringLiteral(": read-timeout ") + quoted(raw.toByteArray())
                        + QStringLiteral(" ist keine Zahl von 0 bis 86400 (Sekunden)"));
            settings.readTimeoutSeconds = seconds;
        } else if (key == "port") {
            bool ok = false;
            const unsigned int port = value.toUInt(&ok);
            const bool digitsOnly = !raw.isEmpty()
                && std::all_of(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || !digitsOnly || port == 0 || port > 65535)
                return lineError(number,
                    QStringLiteral(": Port ") + quoted(raw.toByteArray())
                        + QStringLiteral(" ist keine Zahl von 1 bis 65535"));
            settings.port = port;
        } else if (key == "user") {
            settings.user = value;
        } else if (key == "password") {
            settings.password = value;
        } else if (key == "database") {
            settings.database = value;
        } else if (key == "tls") {
            if (raw.compare("preferred", Qt::CaseInsensitive) == 0)
                settings.tls = TlsMode::Preferred;
            else if (raw.compare("required", Qt::CaseInsensitive) == 0)
                settings.tls = TlsMode::Required;
            else if (raw.compare("verify", Qt::CaseInsensitive) == 0)
                settings.tls = TlsMode::Verify;
            else
                return lineError(number,
                    QStringLiteral(": tls ") + quoted(raw.toByteArray())
                        + QStringLiteral(" ist keiner von preferred, required, verify"));
        } else if (key == "compression") {
            const bool yes = raw.compare("yes", Qt::CaseInsensitive) == 0;
            if (!yes && raw.compare("no", Qt::CaseInsensitive) != 0)
                return lineError(number,
                    QStringLiteral(": compression ") + quoted(raw.toByteArray())
                        + QStringLiteral(" ist weder yes noch no"));
            settings.compression = yes;
        } else if (key == "tls-ca") {
            reading.tlsCaLine = number;
            // From the settings file's folder, not from wherever the program was started.
            settings.tlsCa = value.isEmpty() || value.startsWith(u'/')
                ? value
                : path.left(path.lastIndexOf(u'/') + 1) + value;
        } else {
            return lineError(number,
                QStringLiteral(": unbekannte Einstellung; bekannt sind host, port, user, "
                               "password, database, tls, tls-ca, compression, host-order, "
                               "read-timeout"));
        }
        // Only a known key gets here, so naming it quotes nothing of a secret.
        if (const auto given = keyLines.constFind(key); given != keyLines.cend())
            return lineError(number,
                QStringLiteral(": ") + QString::fromLatin1(key)
                    + QStringLiteral(" steht schon in Zeile %1").arg(*given));
        keyLines.insert(key, number);
    }
    // Without the group nothing of the file is used: a file emptied by a failed save is no
    // reason to connect as root without a password.
    if (groupLine == 0)
        reading.error = aboutFile(path, QStringLiteral(" hat keine Gruppe [connection]"));
    return reading;
}

namespace {

// Reads a small file of the user's into content, which holds limit + 1 bytes, and gives how many
// came; or what is wrong with the file, the end of a sentence that names it. Nothing of both
// for a file that is truly not there. Only a regular file is read; its mode goes to mode.
struct FileReading
{
    qsizetype size = 0;
    mode_t mode = 0;
    QString problem;
    bool missing = false;
};

FileReading readSmallFile(const QString &path, QByteArray &content, const QString &limitText)
{
    FileReading reading;
    const auto unreadable = [&](int error) {
        reading.problem = QStringLiteral(" ist nicht lesbar: ") + systemErrorText(error);
        return reading;
    };
    // Without O_NONBLOCK a FIFO would hold the click until someone writes to it.
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        if (errno != ENOENT)
            return unreadable(errno);
        const QByteArray dangling = danglingLinkOnTheWay(QFile::encodeName(path));
        if (dangling.isEmpty())
            reading.missing = true;
        else if (dangling == QFile::encodeName(path))
            reading.problem = QStringLiteral(" ist ein Link auf etwas, das es nicht gibt");
        else
            reading.problem = QStringLiteral(" ist nicht erreichbar: ")
                + QFile::decodeName(dangling)
                + QStringLiteral(" ist ein Link auf etwas, das es nicht gibt");
        return reading;
    }
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0)
        return unreadable(errno);
    reading.mode = status.st_mode;
    if (!S_ISREG(status.st_mode)) {
        reading.problem = QStringLiteral(" ist keine gewöhnliche Datei");
        return reading;
    }
    // One byte more than allowed shows a file that is too large, also one that grows.
    while (reading.size < content.size()) {
        const ssize_t got = ::read(file.get(), content.data() + reading.size,
            static_cast<size_t>(content.size() - reading.size));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return unreadable(errno);
        }
        if (got == 0)
            break;
        reading.size += got;
    }
    if (reading.size == content.size())
        reading.problem = QStringLiteral(" ist größer als ") + limitText;
    return reading;
}

// A certificate bundle is some hundred KiB (the system's, of all authorities, 215 KiB).
constexpr qsizetype kMaximumAuthoritiesSize = 1024 * 1024;

} // namespace

SettingsReading readConnectionSettings()
{
    const QString path = connectionSettingsPath();
    const auto fileError = [&](const QString &problem) {
        SettingsReading reading;
        reading.error = aboutFile(path, problem);
        return reading;
    };

    QByteArray content(kMaximumSize + 1, Qt::Uninitialized);
    // The text holds the password: it is wiped on every way out.
    const auto wiped
        = qScopeGuard([&content] { ::explicit_bzero(content.data(), content.size()); });
    const FileReading file = readSmallFile(path, content, QStringLiteral("64 KiB"));
    if (file.missing)
        return {};
    if (!file.problem.isEmpty())
        return fileError(file.problem);
    SettingsReading reading
        = parseConnectionSettings(QByteArray::fromRawData(content.constData(), file.size), path);
    if (!reading.error.isEmpty())
        return reading;
    // As libpq ignores a password file that others may read: their reading cannot be undone,
    // but a password that others can see is not to be used as if it were safe. The click stops
    // rather than going on without it, which would only end in a refused login, or in one as
    // a user without a password that the file did not mean.
    if (!reading.settings.password.isEmpty() && (file.mode & (S_IRGRP | S_IROTH)) != 0) {
        wipePassword(reading.settings);
        return fileError(QStringLiteral(" enthält ein Passwort und ist für andere Benutzer "
                                        "lesbar; „chmod 600 ")
            + shellWord(path) + QStringLiteral("“ behebt das"));
    }
    // The authorities are looked at before anything goes out, so that a file that cannot be
    // used does not end a connection halfway, in the TLS library's English.
    if (reading.settings.tls == TlsMode::Verify && !reading.settings.tlsCa.isEmpty()) {
        QByteArray authorities(kMaximumAuthoritiesSize + 1, Qt::Uninitialized);
        const FileReading ca
            = readSmallFile(reading.settings.tlsCa, authorities, QStringLiteral("1 MiB"));
        const QString problem = ca.missing ? QStringLiteral(" gibt es nicht") : ca.problem;
        if (!problem.isEmpty()) {
            const int line = reading.tlsCaLine;
            wipePassword(reading.settings);
            return fileError(QStringLiteral(", Zeile %1: die Datei tls-ca „").arg(line)
                + reading.settings.tlsCa + u'“' + problem);
        }
    }
    return reading;
}

void wipePassword(ConnectionSettings &settings)
{
    // In place, through every copy that shares the characters: a detaching write would leave
    // the old ones where they were.
    QString &password = settings.password;
    // Only characters of its own on the heap: a literal or raw data may lie in read-only memory.
    if (!password.isEmpty() && password.data_ptr().isMutable())
        ::explicit_bzero(const_cast<QChar *>(password.constData()),
            static_cast<std::size_t>(password.size()) * sizeof(QChar));
    password.clear();
}

} // namespace kartimo
