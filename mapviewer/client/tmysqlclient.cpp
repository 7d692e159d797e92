// SPDX-License-Identifier: MIT
#include "tmysqlclient.h"

#include "clientrun.h"
#include "connector.h"
#include "platform/core/cp1252.h"

#include <QByteArrayView>

namespace kartimo {

TMysqlClient::~TMysqlClient()
{
    close();
}
QueryOutcome TMysqlClient::run(const QString &statement)
{
    const RunningHere running(m_control.get());
    QueryOutcome outcome = runStatement(statement);
    tellCancel(m_control->finish(), outcome);
    return outcome;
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

QueryOutcome TMysqlClient::runStatement(const QString &statement)
{
    QueryOutcome outcome;
    if (!send(statement, outcome)) {
        close();
        return outcome;
    }

    if (MYSQL_RES *result = connector().mysql_store_result(m_mysql)) {
        outcome.status = QueryOutcome::Status::Executed;
        outcome.result = std::make_unique<TMysqlResult>(result, m_encoding);
    } else if (connector().mysql_errno(m_mysql) == 0
        && connector().mysql_field_count(m_mysql) == 0) {
        // A statement that has no rows to give. A connection lost while the rows arrive also
        // leaves no field count, so the error number decides first.
        outcome.status = QueryOutcome::Status::Executed;
    } else {
        outcome.error = lastError();
        close();
        return outcome;
    }
    readLaterResults(outcome);
    close();
    return outcome;
}

void TMysqlClient::readLaterResults(QueryOutcome &outcome)
{
    for (;;) {
        const int next = connector().mysql_next_result(m_mysql);
        if (next < 0)
            return;
        if (next > 0) {
            outcome.laterError = lastError();
            return;
        }
        if (MYSQL_RES *more = connector().mysql_store_result(m_mysql)) {
            auto result = std::make_unique<TMysqlResult>(more, m_encoding);
            if (outcome.result)
                outcome.laterResults.push_back(std::move(result));
            else
                outcome.result = std::move(result);
        } else if (connector().mysql_errno(m_mysql) != 0
            || connector().mysql_field_count(m_mysql) != 0) {
            outcome.laterError = lastError();
            return;
        }
    }
}
QString TMysqlClient::lastError() const
{
    if (!m_ownError.isEmpty())
        return m_ownError;
    if (!m_mysql)
        return {};
    return decodeText(QByteArrayView(connector().mysql_error(m_mysql)), m_encoding);
}

void TMysqlClient::close()
{
    if (m_mysql) {
        connector().mysql_close(m_mysql);
        m_mysql = nullptr;
    }
    m_control->releaseSocket();
}

} // namespace kartimo
