// SPDX-License-Identifier: MIT
#include "tmysqlclient.h"

#include "clientrun.h"
#include "connector.h"
#include "platform/core/cp1252.h"

#include <QByteArrayView>

#include <errmsg.h>
#include <mysqld_error.h>

#include <functional>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace kartimo {

namespace {

// A server that is gone without a word (a machine switched off, a cable pulled) is found out by
// the system within some two minutes of silence rather than hours.
void keepAlive(int socket)
{
    const int on = 1;
    const int idle = 60;
    const int interval = 10;
    const int count = 6;
    // Where one of them fails the connection goes on without; nothing depends on it.
    [[maybe_unused]] const bool set
        = ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0
        && ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0
        && ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0
        && ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0;
}

} // namespace

QString connectFailureText(const QString &why)
{
    return QStringLiteral("Fehler beim Verbinden: ") + why;
}

QString queryFailureText(const QString &why)
{
    return QStringLiteral("Query fehlgeschlagen: ") + why;
}

TMysqlClient::~TMysqlClient()
{
    forgetPassword();
    close();
}

bool TMysqlClient::send(const QString &statement, QueryOutcome &outcome)
{
    if (!m_mysql || !connect(std::chrono::steady_clock::now() + kConnectLimit, kConnectLimit)) {
        outcome.error = lastError();
        close();
        return false;
    }

    outcome.status = QueryOutcome::Status::QueryFailed;
    if (statement.isEmpty())
        return false;
    keepAlive(connector().mysql_get_socket(m_mysql));
    if (m_settings.readTimeoutSeconds > 0) {
        m_control->noteRead();
        m_readLimit = std::make_unique<ReadLimit>(*this, *m_control, m_settings.readTimeoutSeconds);
    }
    // The lock that tells a cancel the session at the server, should the statement run a
    // routine. A server that refuses it (a proxy may) leaves the mark alone for that; a cancel
    // that comes meanwhile, or a connection that is lost, ends the click here.
    const QString refused = ownQuery("DO GET_LOCK('" + m_control->lockName() + "', 0)");
    const unsigned int refusal = connector().mysql_errno(m_mysql);
    if (!refused.isEmpty()
        && (refusal == ER_QUERY_INTERRUPTED
            || (refusal >= CR_MIN_ERROR && refusal <= CR_MAX_ERROR))) {
        outcome.error = refused;
        return false;
    }
    // The mark that lets a cancel find the statement at the server: a comment, which the server
    // skips, on the statement's first line, so that its messages are the statement's own.
    const QByteArray bytes = m_control->mark()
        + (m_encoding == TextEncoding::Utf8 ? statement.toUtf8() : platform::toCp1252(statement));
    if (connector().mysql_real_query(
            m_mysql, bytes.constData(), static_cast<unsigned long>(bytes.size()))
        != 0) {
        outcome.error = lastError();
        return false;
    }
    return true;
}

QString TMysqlClient::ownQuery(
    const QByteArray &statement, const std::function<void(char **row)> &eachRow)
{
    if (connector().mysql_real_query(
            m_mysql, statement.constData(), static_cast<unsigned long>(statement.size()))
        != 0)
        return lastError();
    MYSQL_RES *const result = connector().mysql_store_result(m_mysql);
    if (!result)
        return connector().mysql_errno(m_mysql) == 0 ? QString() : lastError();
    while (const MYSQL_ROW row = connector().mysql_fetch_row(result)) {
        if (eachRow)
            eachRow(row);
    }
    connector().mysql_free_result(result);
    return {};
}

QString TMysqlClient::lastError() const
{
    if (!m_ownError.isEmpty())
        return m_ownError;
    if (!m_mysql)
        return {};
    return decodeText(QByteArrayView(connector().mysql_error(m_mysql)), m_encoding);
}

unsigned int TMysqlClient::lastErrorNumber() const
{
    return m_mysql ? connector().mysql_errno(m_mysql) : m_closedErrorNumber;
}

void TMysqlClient::close()
{
    if (m_mysql) {
        m_closedErrorNumber = connector().mysql_errno(m_mysql);
        connector().mysql_close(m_mysql);
        m_mysql = nullptr;
    }
    m_control->releaseSocket();
}

} // namespace kartimo
