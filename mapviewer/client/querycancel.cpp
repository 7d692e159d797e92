// SPDX-License-Identifier: MIT
// The cancel: a second connection ends the statement at the server.
#include "mapviewer/client/tmysqlclient.h"

#include "clientrun.h"
#include "connector.h"

#include <algorithm>

namespace kartimo {

// What the user sees of a cancel.
void tellCancel(const CancelEnd &cancel, QueryOutcome &outcome)
{
    if (!cancel.cancelled)
        return;
    switch (outcome.status) {
    case QueryOutcome::Status::ConnectFailed:
        outcome.error = QStringLiteral("Verbindungsaufbau abgebrochen");
        break;
    case QueryOutcome::Status::QueryFailed:
        // KILL QUERY did not reach the statement: the server goes on with it, and what it
        // changes is changed all the same.
        if (!cancel.failure.isEmpty())
            outcome.error = QStringLiteral("Abbruch fehlgeschlagen: ") + cancel.failure
                + QStringLiteral(". Die Anweisung läuft auf dem Server bis zu ihrem Ende "
                                 "weiter.");
        // The statement was ended at the server, but its answer did not come.
        else if (cancel.gaveUp)
            outcome.error
                = QStringLiteral("Abfrage abgebrochen; der Server hat nicht mehr geantwortet");
        break;
    case QueryOutcome::Status::Executed:
        // The rows came whole before the cancel took effect; the user asked for none.
        if (outcome.result || outcome.wholeSets > 0) {
            outcome.result.reset();
            outcome.status = QueryOutcome::Status::QueryFailed;
            outcome.error = QStringLiteral("Abfrage abgebrochen");
        }
        break;
    }
}

void TMysqlClient::cancel()
{
    const unsigned long threadId = m_control->beginCancel();
    if (threadId == 0)
        return;
    const QString failure = killStatement(threadId);
    m_control->giveUp(failure);
}

QString TMysqlClient::killStatement(unsigned long threadId)
{
    // A second connection as the first, with a time limit on its answers as well, all within
    // the time the cancel has.
    const auto deadline = std::chrono::steady_clock::now() + kCancelLimit;
    TMysqlClient killer(m_settings, m_compress);
    const RunningHere running(killer.m_control.get());
    unsigned int timeout = kConnectTimeoutSeconds;
    if (connector().mysql_optionsv(killer.m_mysql, MYSQL_OPT_READ_TIMEOUT, &timeout) != 0
        || connector().mysql_optionsv(killer.m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &timeout) != 0
        || !killer.connect(kCancelLimit))
        return killer.lastError();
    const Deadline limit(*killer.m_control, deadline);
    // A KILL that reaches the server before the statement has begun is lost: a second one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString failure = killer.killQuery(threadId);
        if (!failure.isEmpty())
            return killer.m_control->expired()
                ? QStringLiteral("Der Server hat auf KILL QUERY nicht in %1 geantwortet")
                      .arg(limitText(kCancelLimit))
                : failure;
        const auto wait = std::min(deadline, std::chrono::steady_clock::now() + kKillAnswerWait);
        if (m_control->waitUntilFinished(attempt == 0 ? wait : deadline))
            return {};
    }
    return {};
}

QString TMysqlClient::killQuery(unsigned long threadId)
{
    const QByteArray statement = "KILL QUERY " + QByteArray::number(threadId);
    if (connector().mysql_real_query(
            m_mysql, statement.constData(), static_cast<unsigned long>(statement.size()))
        != 0)
        return lastError();
    return {};
}

} // namespace kartimo
