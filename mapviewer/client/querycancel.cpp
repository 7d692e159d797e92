// SPDX-License-Identifier: MIT
// The cancel: a second connection ends the statement at the server.
#include "mapviewer/client/tmysqlclient.h"

#include "clientrun.h"
#include "connector.h"

#include <QRandomGenerator>

#include <mysqld_error.h>

#include <algorithm>
#include <cstdint>

namespace kartimo {

// What the user sees of a cancel.
void tellCancel(const CancelEnd &cancel, QueryOutcome &outcome, unsigned int errorNumber)
{
    if (!cancel.cancelled)
        return;
    // The server has sent nothing for the read limit: whatever came of the statement, it is
    // ended as by Escape, and the message says why.
    if (cancel.readLimitSeconds > 0 && outcome.status != QueryOutcome::Status::ConnectFailed) {
        outcome.status = QueryOutcome::Status::QueryFailed;
        outcome.laterError.clear();
        outcome.error = QStringLiteral("Der Server hat %1 s lang nichts gesendet (read-timeout); "
                                       "die Abfrage ist abgebrochen")
                            .arg(cancel.readLimitSeconds);
        if (!cancel.failure.isEmpty())
            outcome.error += QStringLiteral(", der Abbruch auf dem Server fehlgeschlagen: ")
                + cancel.failure
                + QStringLiteral(". Die Anweisung läuft auf dem Server bis zu ihrem Ende weiter.");
        return;
    }
    const auto cancelled = [&](const QString &text) {
        outcome.laterError.clear();
        outcome.status = QueryOutcome::Status::Cancelled;
        outcome.error = text;
    };
    const bool interrupted
        = cancel.failure.isEmpty() && !cancel.gaveUp && errorNumber == ER_QUERY_INTERRUPTED;
    switch (outcome.status) {
    case QueryOutcome::Status::ConnectFailed:
        cancelled(QStringLiteral("Verbindungsaufbau abgebrochen."));
        break;
    case QueryOutcome::Status::QueryFailed:
        if (!cancel.failure.isEmpty())
            outcome.error = QStringLiteral("Abbruch fehlgeschlagen: ") + cancel.failure
                + QStringLiteral(". Die Anweisung läuft auf dem Server bis zu ihrem Ende "
                                 "weiter.");
        // The statement was ended at the server, but its answer did not come.
        else if (cancel.gaveUp)
            outcome.error
                = QStringLiteral("Abfrage abgebrochen; der Server hat nicht mehr geantwortet");
        else if (interrupted)
            cancelled(QStringLiteral("Abfrage abgebrochen."));
        break;
    case QueryOutcome::Status::Executed:
        // The rows came whole before the cancel took effect, or a later set of a procedure was
        // ended: the user asked for none.
        if (outcome.wholeSets > 0 || (interrupted && !outcome.laterError.isEmpty()))
            cancelled(QStringLiteral("Abfrage abgebrochen."));
        break;
    case QueryOutcome::Status::Cancelled:
        break;
    }
}

namespace {

// How long the cancel waits before it looks again for a statement that it has not seen yet (it
// may not have reached the server), and how often it looks over one connection before it tries
// a fresh one, which a proxy, a virtual address or a name of several addresses may send to
// another server.
constexpr std::chrono::milliseconds kLookAgain(25);
constexpr int kLooksPerConnection = 3;

const QByteArray kMarkStart = "/* kartimo-click ";
const QByteArray kMarkEnd = " */ ";

QByteArray newMark()
{
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    return kMarkStart + QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex()
        + kMarkEnd;
}

std::chrono::steady_clock::time_point soonest(
    std::chrono::steady_clock::time_point a, std::chrono::milliseconds wait)
{
    return std::min(a, std::chrono::steady_clock::now() + wait);
}

} // namespace

RunControl::RunControl()
    : m_mark(newMark())
{}

QByteArray RunControl::lockName() const
{
    const qsizetype digits = m_mark.size() - kMarkStart.size() - kMarkEnd.size();
    return "kartimo-click-" + m_mark.mid(kMarkStart.size(), digits);
}

void TMysqlClient::cancel()
{
    const unsigned long threadId = m_control->beginCancel();
    if (threadId == 0)
        return;
    const QString failure = killStatement(threadId);
    m_control->giveUp(failure);
}

// Connection ids are a server's own: another server behind the same name or proxy may have a
// session of the same id, of another user or of the same. So the KILL goes only to the query that
// the second connection has seen with the run's mark in the session of the run's id, over that
// same connection, by the query's id (KILL QUERY ID): should the statement end between the look
// and the KILL, the KILL finds no such query and ends nothing else.
QString TMysqlClient::killStatement(unsigned long threadId)
{
    // Second connections as the first, with a time limit on their answers as well, all within
    // the time the cancel has.
    const auto deadline = std::chrono::steady_clock::now() + kCancelLimit;
    const QString notFound = QStringLiteral("Die Anweisung ist auf dem Server, den die zweite "
                                            "Verbindung erreicht hat, nicht zu finden");
    // Whether a server has answered a look: a deadline that comes later finds the statement not
    // found rather than a server that does not answer.
    bool looked = false;
    for (bool first = true; std::chrono::steady_clock::now() < deadline; first = false) {
        // Each with a password of its own, which it wipes when it goes, so that this client's
        // stays for the next connection and another try.
        ConnectionSettings settings = m_settings;
        settings.password = QString(m_settings.password.constData(), m_settings.password.size());
        TMysqlClient killer(settings);
        // The statement's host first.
        killer.m_checkNodes = false;
        killer.m_hosts = m_hosts;
        std::rotate(killer.m_hosts.begin(),
            killer.m_hosts.begin() + static_cast<std::ptrdiff_t>(m_connectedHost),
            killer.m_hosts.end());
        const RunningHere running(killer.m_control.get());
        unsigned int timeout = kConnectTimeoutSeconds;
        if (connector().mysql_optionsv(killer.m_mysql, MYSQL_OPT_READ_TIMEOUT, &timeout) != 0
            || connector().mysql_optionsv(killer.m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &timeout) != 0
            || !killer.connect(deadline, kCancelLimit))
            // A fresh connection that fails after one that did not find the statement: the
            // statement was not found.
            return first ? killer.lastError() : notFound;
        const Deadline limit(*killer.m_control, deadline);
        bool killed = false;
        for (int look = 0; look < kLooksPerConnection || killed; ++look) {
            std::uint64_t queryId = 0;
            QString failure
                = killer.findStatement(threadId, m_control->mark(), m_control->lockName(), queryId);
            if (killer.m_control->expired()) {
                if (killed)
                    return {};
                if (looked)
                    return notFound;
                return QStringLiteral("Der Server hat auf KILL QUERY nicht in %1 geantwortet")
                    .arg(limitText(kCancelLimit));
            }
            if (!failure.isEmpty())
                return failure;
            looked = true;
            if (queryId == 0 && killed) {
                // Ended at the server: the run is given up should its answer not come.
                m_control->waitUntilFinished(deadline);
                return {};
            }
            if (queryId == 0) {
                if (m_control->waitUntilFinished(soonest(deadline, kLookAgain)))
                    return {};
                continue;
            }
            failure = killer.killQuery(queryId);
            if (killer.m_control->expired())
                return {};
            if (!failure.isEmpty() && connector().mysql_errno(killer.m_mysql) != ER_NO_SUCH_QUERY)
                return failure;
            killed = true;
            if (m_control->waitUntilFinished(soonest(deadline, kKillAnswerWait)))
                return {};
        }
    }
    return notFound;
}

QString TMysqlClient::findStatement(unsigned long threadId, const QByteArray &mark,
    const QByteArray &lockName, std::uint64_t &queryId)
{
    // The mark goes as hexadecimal digits, so that this statement, which the server also lists,
    // does not carry it itself. A session that holds the run's lock at this server is the run's
    // own, whatever statement of a routine it shows.
    const QByteArray statement = "SELECT QUERY_ID FROM information_schema.PROCESSLIST WHERE ID = "
        + QByteArray::number(threadId) + " AND ID <> CONNECTION_ID() AND (LOCATE(UNHEX('"
        + mark.toHex() + "'), INFO) = 1 OR (INFO IS NOT NULL AND IS_USED_LOCK('" + lockName
        + "') = ID))";
    queryId = 0;
    return ownQuery(statement, [&queryId](char **row) {
        if (row[0])
            queryId = QByteArray(row[0]).toULongLong();
    });
}

QString TMysqlClient::killQuery(std::uint64_t queryId)
{
    return ownQuery("KILL QUERY ID " + QByteArray::number(queryId));
}

} // namespace kartimo
