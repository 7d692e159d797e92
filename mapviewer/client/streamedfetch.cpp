// SPDX-License-Identifier: MIT
// The streamed fetch: each result set's rows handed on in chunks as they arrive.
#include "mapviewer/client/tmysqlclient.h"

#include "clientrun.h"
#include "connector.h"

#include <memory>
#include <utility>

namespace kartimo {

QueryOutcome TMysqlClient::stream(
    const QString &statement, const std::vector<QByteArrayView> &columns, RowSink &sink)
{
    const RunningHere running(m_control.get());
    m_control->onCancel([&sink] { sink.cancelled(); });
    QueryOutcome outcome = streamStatement(statement, columns, sink);
    m_control->onCancel({});
    tellCancel(m_control->finish(), outcome, lastErrorNumber());
    m_readLimit.reset();
    return outcome;
}

// Each result set in turn, a set counting once it has arrived whole.
QueryOutcome TMysqlClient::streamStatement(
    const QString &statement, const std::vector<QByteArrayView> &columns, RowSink &sink)
{
    QueryOutcome outcome;
    if (!send(statement, outcome))
        return outcome;
    for (bool first = true;; first = false) {
        if (!first) {
            const int next = connector().mysql_next_result(m_mysql);
            if (next < 0)
                return outcome;
            if (next > 0) {
                outcome.laterError = lastError();
                return outcome;
            }
        }
        const SetArrival arrival = streamSet(columns, sink);
        if (arrival == SetArrival::Failed
            || (arrival == SetArrival::None
                && (connector().mysql_errno(m_mysql) != 0
                    || connector().mysql_field_count(m_mysql) != 0))) {
            // A connection lost while the rows arrive also leaves no field count, so the error
            // number decides first.
            (first ? outcome.error : outcome.laterError) = lastError();
            return outcome;
        }
        outcome.status = QueryOutcome::Status::Executed;
        if (arrival == SetArrival::Whole)
            ++outcome.wholeSets;
    }
}

TMysqlClient::SetArrival TMysqlClient::streamSet(
    const std::vector<QByteArrayView> &columns, RowSink &sink)
{
    MYSQL_RES *result = connector().mysql_use_result(m_mysql);
    if (!result)
        return SetArrival::None;
    const unsigned int count = connector().mysql_num_fields(result);
    const MYSQL_FIELD *fields = connector().mysql_fetch_fields(result);
    std::vector<int> indexes;
    for (const QByteArrayView wanted : columns) {
        int found = -1;
        for (unsigned int i = 0; i < count && found < 0; ++i) {
            if (sameColumnName(QByteArrayView(fields[i].name, fields[i].name_length), wanted))
                found = static_cast<int>(i);
        }
        indexes.push_back(found);
    }
    const int width = static_cast<int>(columns.size());

    sink.beginSet();
    // Rows the sink no longer wants are read to the set's end all the same, and not kept.
    RowGatherer gathering(sink, width, m_encoding);
    t_gathering = &gathering;
    const struct Gathered
    {
        ~Gathered() { t_gathering = nullptr; }
    } gathered;
    for (;;) {
        const MYSQL_ROW row = connector().mysql_fetch_row(result);
        gathering.rethrow();
        if (!row)
            break;
        gathering.append(row, connector().mysql_fetch_lengths(result), indexes.data());
    }
    t_gathering = nullptr;
    const bool whole = connector().mysql_errno(m_mysql) == 0;
    connector().mysql_free_result(result);
    if (!whole)
        return SetArrival::Failed;
    gathering.finish();
    sink.endSet();
    return SetArrival::Whole;
}

} // namespace kartimo
