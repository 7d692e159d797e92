// SPDX-License-Identifier: MIT
#include "connectionsettings.h"

#include "hostlist.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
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

QByteArray unquoted(const QByteArray &value)
{
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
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
        return reading;
    };

    QByteArray text = iniText;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    bool inConnection = false;
    int number = 0;
    for (QByteArray line : text.split('\n')) {
        ++number;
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
            if (line.toLower() != "[connection]")
                return lineError(number,
                    QStringLiteral(": unbekannte Gruppe; bekannt ist nur [connection], allein "
                                   "auf der Zeile"));
            inConnection = true;
            continue;
        }
        if (!inConnection)
            return lineError(number, QStringLiteral(" steht vor der Gruppe [connection]"));
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return lineError(number, QStringLiteral(" hat kein „=“"));
        const QByteArray key = line.left(equals).trimmed().toLower();
        const QByteArray raw = unquoted(line.mid(equals + 1).trimmed());
        const QString value = QString::fromUtf8(raw);
        if (key == "host") {
            settings.host = value.isEmpty() ? QStringLiteral("localhost") : value;
            QString problem;
            if (!parseHostList(settings.host, settings.port, &problem))
                return lineError(number, QStringLiteral(": ") + problem);
        } else if (key == "host-order") {
            const QByteArray order = raw.toLower();
            if (order != "written" && order != "random")
                return lineError(number,
                    QStringLiteral(": host-order ") + quoted(raw)
                        + QStringLiteral(" ist keiner von written, random"));
            settings.randomHostOrder = order == "random";
        } else if (key == "read-timeout") {
            bool ok = false;
            const unsigned int seconds = value.toUInt(&ok);
            const bool digitsOnly = !raw.isEmpty()
                && std::all_of(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || !digitsOnly || seconds > 86400)
                return lineError(number,
                    QStringLiteral(": read-timeout ") + quoted(raw)
                        + QStringLiteral(" ist keine Zahl von 0 bis 86400 (Sekunden)"));
            settings.readTimeoutSeconds = seconds;
        } else if (key == "port") {
            bool ok = false;
            const unsigned int port = value.toUInt(&ok);
            const bool digitsOnly = !raw.isEmpty()
                && std::all_of(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || !digitsOnly || port == 0 || port > 65535)
                return lineError(number,
                    QStringLiteral(": Port ") + quoted(raw)
                        + QStringLiteral(" ist keine Zahl von 1 bis 65535"));
            settings.port = port;
        } else if (key == "user") {
            settings.user = value;
        } else if (key == "password") {
            settings.password = value;
        } else if (key == "database") {
            settings.database = value;
        } else if (key == "tls") {
            const QByteArray mode = raw.toLower();
            if (mode == "preferred")
                settings.tls = TlsMode::Preferred;
            else if (mode == "required")
                settings.tls = TlsMode::Required;
            else if (mode == "verify")
                settings.tls = TlsMode::Verify;
            else
                return lineError(number,
                    QStringLiteral(": tls ") + quoted(raw)
                        + QStringLiteral(" ist keiner von preferred, required, verify"));
        } else if (key == "tls-ca") {
            // From the settings file's folder, not from wherever the program was started.
            settings.tlsCa = value.isEmpty() || value.startsWith(u'/')
                ? value
                : path.left(path.lastIndexOf(u'/') + 1) + value;
        } else {
            return lineError(number,
                QStringLiteral(": unbekannte Einstellung; bekannt sind host, port, user, "
                               "password, database, tls, tls-ca, host-order, read-timeout"));
        }
    }
    // Without the group nothing of the file is used: a file emptied by a failed save is no
    // reason to connect as root without a password.
    if (!inConnection)
        reading.error = aboutFile(path, QStringLiteral(" hat keine Gruppe [connection]"));
    return reading;
}

SettingsReading readConnectionSettings()
{
    const QString path = connectionSettingsPath();
    const auto fileError = [&](const QString &problem) {
        SettingsReading reading;
        reading.error = aboutFile(path, problem);
        return reading;
    };
    const auto unreadable = [&](int error) {
        return fileError(QStringLiteral(" ist nicht lesbar: ") + systemErrorText(error));
    };

    // Without O_NONBLOCK a FIFO would hold the click until someone writes to it.
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        if (errno != ENOENT)
            return unreadable(errno);
        const QByteArray dangling = danglingLinkOnTheWay(QFile::encodeName(path));
        if (dangling.isEmpty())
            return {};
        if (dangling == QFile::encodeName(path))
            return fileError(QStringLiteral(" ist ein Link auf etwas, das es nicht gibt"));
        return fileError(QStringLiteral(" ist nicht erreichbar: ") + QFile::decodeName(dangling)
            + QStringLiteral(" ist ein Link auf etwas, das es nicht gibt"));
    }
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0)
        return unreadable(errno);
    if (!S_ISREG(status.st_mode))
        return fileError(QStringLiteral(" ist keine gewöhnliche Datei"));

    // One byte more than allowed shows a file that is too large, also one that grows.
    QByteArray content(kMaximumSize + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(
            file.get(), content.data() + filled, static_cast<size_t>(content.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return unreadable(errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > kMaximumSize)
        return fileError(QStringLiteral(" ist größer als 64 KiB"));
    content.truncate(filled);
    return parseConnectionSettings(content, path);
}

} // namespace kartimo
