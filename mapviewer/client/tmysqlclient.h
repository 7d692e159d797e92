// SPDX-License-Identifier: MIT
#pragma once

// One statement against a MySQL-protocol server over MariaDB Connector/C. The client is made
// unconnected with its settings; stream() connects, sends the statement and hands its rows on as
// they arrive, and what it returns says all there is to know of the outcome. The connection
// handle is released when the client goes, on every way out.
//
// stream() blocks, its connect for 10 s at most (TLS and login included, shared among the hosts
// of a list); cancel(), from another thread, ends it soon: a connect under way is given up, and
// a statement is ended at the server with KILL QUERY over a second connection, as the mariadb
// client does on Ctrl-C, once that connection has seen the statement there. Should that fail,
// or the answer still not come, within 0.8 s of the cancel, the connection is given up (its
// socket shut down, which also ends a read that waits in the kernel, as under TLS).
//
// With tls=required and tls=verify a server whose greeting offers no TLS is refused before
// anything of the login is sent.

#include "mapviewer/client/rowstream.h"
#include "mapviewer/core/connectionsettings.h"
#include "mapviewer/core/hostlist.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct st_mysql;

namespace kartimo {

class ReadLimit;
class RunControl;

struct QueryOutcome
{
    enum class Status {
        ConnectFailed, // no statement was sent
        QueryFailed, // the statement was refused, failed, or its answer was lost
        Executed, // answered without error, with or without rows
        // The user's cancel took effect: the connect was given up, or the server ended the
        // statement (or its rows were dropped); error is what to tell, no failure.
        Cancelled,
    };
    Status status = Status::ConnectFailed;
    // The client's or the server's message for a failure: without number and SQL state, and
    // empty for an empty statement, which is refused without being sent.
    QString error;
    // A procedure may give more result sets after the first, and fail after some of them: the
    // message of that failure.
    QString laterError;
    // How many result sets arrived whole.
    std::size_t wholeSets = 0;
};

// What the user is told of a failure: of the connect (settings that cannot be used connect
// nowhere, so theirs too), and of the statement, also of a procedure's later set.
QString connectFailureText(const QString &why);
QString queryFailureText(const QString &why);

class TMysqlClient
{
public:
    // Stored only; nothing goes to the server before run().
    explicit TMysqlClient(const ConnectionSettings &settings);
    ~TMysqlClient();
    TMysqlClient(const TMysqlClient &) = delete;
    TMysqlClient &operator=(const TMysqlClient &) = delete;

    // Connects, sends the statement, and hands each result set's rows to the sink as they
    // arrive, with the values of the columns named (found as sameColumnName() finds them); they
    // are not held. The connection stays open until the client goes, so that a failure may be
    // told while it is open, as the rows left off tell the server.
    QueryOutcome stream(
        const QString &statement, const std::vector<QByteArrayView> &columns, RowSink &sink);
    // Opens and starts the client library, which the first client would otherwise do: its TLS
    // library reads its configuration and maps some 2 MB of its code. Once is enough; more
    // calls, and clients made meanwhile on other threads, wait for that one. False when the
    // library could not be opened or started, which is then told on the standard error.
    static bool startLibrary();
    // Thread-safe; returns once the statement has been told to end (or that failed), without
    // waiting for run() to return.
    void cancel();
    // Wipes the password from memory, the library's copy included, and from the settings the
    // client was given where they share it. A cancel needs it to log in, so it is kept until the
    // run is over; after that the client goes on without it. Also done when the client goes.
    void forgetPassword();

private:
    // Connects and sends the statement: false, with the outcome's status and error set, when
    // that failed, the connection then closed only when the connect failed.
    bool send(const QString &statement, QueryOutcome &outcome);
    // By the time, the TLS handshake and the login included; the limit is the one a failure
    // names.
    // With several hosts, each has its share of the time left, in the order of the settings.
    bool connect(std::chrono::steady_clock::time_point until, std::chrono::milliseconds limit);
    bool connectTo(const HostAddress &server, std::chrono::steady_clock::time_point until,
        std::chrono::milliseconds limit);
    // Empty when the server may take the statement: no Galera node, or one that is ready,
    // synced and in the primary component; else why not.
    QString nodeProblem();
    QueryOutcome streamStatement(
        const QString &statement, const std::vector<QByteArrayView> &columns, RowSink &sink);
    enum class SetArrival { None, Whole, Failed };
    SetArrival streamSet(const std::vector<QByteArrayView> &columns, RowSink &sink);
    // Ends the statement of the thread at the server within the time a cancel has: empty, or
    // why not.
    QString killStatement(unsigned long threadId);
    // The id of the query that the session of the thread runs, when it begins with the mark; 0
    // when there is none. Empty, or what failed.
    QString findStatement(unsigned long threadId, const QByteArray &mark,
        const QByteArray &lockName, std::uint64_t &queryId);
    QString killQuery(std::uint64_t queryId);
    // A statement of the client's own on its connection (a look at the server, a KILL): each
    // row of its result to the function. Empty, or what failed.
    QString ownQuery(
        const QByteArray &statement, const std::function<void(char **row)> &eachRow = {});
    QString lastError() const;
    // The library's number for the last failure, also once the connection is closed.
    unsigned int lastErrorNumber() const;
    void close();

    st_mysql *m_mysql = nullptr;
    ConnectionSettings m_settings;
    TextEncoding m_encoding = TextEncoding::Windows1252;
    // The hosts in the order they are tried, and the one connected to.
    std::vector<HostAddress> m_hosts;
    std::size_t m_connectedHost = 0;
    // With several hosts, a Galera node that cannot serve is passed over; the cancel, which
    // looks for its statement wherever it lands, takes any.
    bool m_checkNodes = true;
    // A failure found by this client rather than by the library.
    QString m_ownError;
    unsigned int m_closedErrorNumber = 0;
    std::unique_ptr<RunControl> m_control;
    // While a statement with a read limit runs.
    std::unique_ptr<ReadLimit> m_readLimit;
};

} // namespace kartimo
