#pragma once

// One connection to a MySQL-protocol server over MariaDB Connector/C: created unconnected,
// given its settings, connected, asked to run one statement with the whole result held in
// memory, and closed. The MYSQL handle is released when the object goes, on every way out.

#include "connectionsettings.h"
#include "tmysqlresult.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kartimo {

class TMysqlClient
{
public:
    TMysqlClient();
    ~TMysqlClient();
    TMysqlClient(const TMysqlClient &) = delete;
    TMysqlClient &operator=(const TMysqlClient &) = delete;

    // Stored only; nothing goes to the server before connect().
    void setSettings(const ConnectionSettings &settings);
    void setCompression(bool compress) { m_compress = compress; }

    bool connect();
    bool connected() const { return m_connected; }

    // Runs the statement. Returns the result when it has rows to deliver; executed tells whether
    // the server answered without error. An empty statement is refused without being sent and
    // without an error text.
    std::unique_ptr<TMysqlResult> query(const QString &statement, bool &executed);

    QString lastError() const;
    void close();

    // The character set the connection reports decides how texts travel.
    TextEncoding encoding() const { return m_encoding; }

private:
    MYSQL *m_mysql = nullptr;
    ConnectionSettings m_settings;
    bool m_compress = false;
    bool m_connected = false;
    bool m_errorCleared = false;
    TextEncoding m_encoding = TextEncoding::Windows1252;
};

} // namespace kartimo
