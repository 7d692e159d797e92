#include "connectionsettings.h"

#include <QDir>
#include <QFile>
#include <QList>

namespace kartimo {

QString connectionSettingsPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/kartimo/kartimo.conf");
}

ConnectionSettings parseConnectionSettings(const QByteArray &iniText)
{
    ConnectionSettings settings;
    bool inConnection = false;
    for (QByteArray line : iniText.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inConnection = line == "[connection]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inConnection || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QString value = QString::fromUtf8(line.mid(equals + 1).trimmed());
        if (key == "host") {
            settings.host = value.isEmpty() ? QStringLiteral("localhost") : value;
        } else if (key == "port") {
            bool ok = false;
            const unsigned int port = value.toUInt(&ok);
            if (ok && port > 0 && port <= 65535)
                settings.port = port;
        } else if (key == "user") {
            settings.user = value;
        } else if (key == "password") {
            settings.password = value;
        } else if (key == "database") {
            settings.database = value;
        }
    }
    return settings;
}

ConnectionSettings readConnectionSettings()
{
    QFile file(connectionSettingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseConnectionSettings(file.readAll());
}

} // namespace kartimo
