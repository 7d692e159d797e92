#pragma once

#include <QByteArray>
#include <QString>

namespace kartimo {

// The five connection settings. They live in the INI file
// $XDG_CONFIG_HOME/kartimo/kartimo.conf (group [connection], keys host, port, user, password,
// database); the program only reads it.
struct ConnectionSettings
{
    QString host = QStringLiteral("localhost");
    unsigned int port = 3306;
    QString user = QStringLiteral("root");
    QString password;
    QString database = QStringLiteral("velmora");
};

QString connectionSettingsPath();

// A missing file or key keeps the default; values are taken as written (UTF-8), without quotes
// or escapes, so that any password can be written down.
ConnectionSettings parseConnectionSettings(const QByteArray &iniText);
ConnectionSettings readConnectionSettings();

} // namespace kartimo
