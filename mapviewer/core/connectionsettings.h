// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace kartimo {

// When the connection is encrypted.
enum class TlsMode {
    Preferred, // whenever the server offers it
    Required, // refuse a connection without TLS
    Verify, // TLS with the server's certificate and host name checked
};

// The connection settings. They live in the INI file $XDG_CONFIG_HOME/kartimo/kartimo.conf
// (group [connection], keys host, port, user, password, database, tls, tls-ca, compression,
// host-order, read-timeout); the program only reads it.
struct ConnectionSettings
{
    QString host = QStringLiteral("localhost");
    unsigned int port = 3306;
    QString user = QStringLiteral("root");
    QString password;
    QString database = QStringLiteral("velmora");
    TlsMode tls = TlsMode::Preferred;
    // The certificate authorities for tls=verify; empty for the system's.
    QString tlsCa;
    // The protocol's compression is asked for (compression = yes|no).
    bool compression = true;
    // host may be a list of servers (mapviewer/core/hostlist.h): tried in the order written, or
    // in a fresh random order for each connection.
    bool randomHostOrder = false;
    // A statement whose server sends nothing for so long is ended; 0 for no limit.
    unsigned int readTimeoutSeconds = 0;
};

// The settings, or what is wrong with the file: a settings file that cannot be used is never
// replaced by the defaults, so that a damaged file connects nowhere.
struct SettingsReading
{
    ConnectionSettings settings;
    // Empty when the settings can be used; else a German sentence naming the file.
    QString error;
    // The line of tls-ca, for what is said of that file.
    int tlsCaLine = 0;
};

QString connectionSettingsPath();

// A missing key keeps its default. Group and keys are matched in any case, a UTF-8 byte order
// mark is skipped, values are trimmed and a value in double quotes is taken as it stands
// between them; nothing else is an escape, so that any password can be written down. A
// relative tls-ca is taken from the folder of path.
// Every line that is not blank or a comment belongs to the one group [connection], which the
// file must have once, and each key may be given once; a value that opens a double quote must
// close it. A bad line gives an error naming its number and the path, and quoting nothing of it
// but the value of port, tls or compression.
SettingsReading parseConnectionSettings(const QByteArray &iniText, const QString &path);
// Only a file that is truly missing gives the defaults; a link to nothing, or a file that is
// not a readable regular file of at most 64 KiB, gives an error. The file is never written.
// A file that holds a password and that other users may read is refused as well, with the
// chmod that mends it, and so is a tls-ca (for tls=verify) that is not a readable regular file of
// at most 1 MiB. The file's text is wiped from memory once read.
SettingsReading readConnectionSettings();
// Overwrites the password's characters where they lie, in every copy that shares them, and
// leaves it empty.
void wipePassword(ConnectionSettings &settings);

} // namespace kartimo
