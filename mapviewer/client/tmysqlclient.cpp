// SPDX-License-Identifier: MIT
#include "tmysqlclient.h"

#include "connector.h"
#include "platform/core/cp1252.h"
#include "platform/core/errors.h"
#include "platform/core/wakeup.h"
#include "tlsname.h"

#include <QByteArrayView>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>

#include <errmsg.h>
#include <fcntl.h>
#include <mysqld_error.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

namespace kartimo {

namespace {

// What a cancel has done by the end of a run.
struct CancelEnd
{
    bool cancelled = false;
    // The run was given up: its waits failed from then on.
    bool gaveUp = false;
    // Why KILL QUERY did not reach the statement; empty when it did.
    QString failure;
};

// What the user sees of a cancel. errorNumber is the library's for the run's failure: a
// statement ended by our KILL QUERY fails with ER_QUERY_INTERRUPTED.
void tellCancel(const CancelEnd &cancel, QueryOutcome &outcome, unsigned int errorNumber)
{
    if (!cancel.cancelled)
        return;
    const auto cancelled = [&](const QString &text) {
        outcome.result.reset();
        outcome.laterResults.clear();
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
        else if (interrupted)
            cancelled(QStringLiteral("Abfrage abgebrochen."));
        break;
    case QueryOutcome::Status::Executed:
        // The rows came whole before the cancel took effect, or a later set of a procedure was
        // ended: the user asked for none.
        if (outcome.result || outcome.wholeSets > 0
            || (interrupted && !outcome.laterError.isEmpty()))
            cancelled(QStringLiteral("Abfrage abgebrochen."));
        break;
    case QueryOutcome::Status::Cancelled:
        break;
    }
}

// The library keeps the password of the login for a reconnect, which the client never asks
// for: it is wiped where it lies, and freed with the connection.
void wipeLibraryPassword(MYSQL *mysql)
{
    if (mysql->passwd)
        ::explicit_bzero(mysql->passwd, std::strlen(mysql->passwd));
}

} // namespace

// What run() and a cancel() from another thread share. The connection stays run()'s alone:
// the other side learns only its thread id at the server and can wake run()'s waits or shut
// its socket down.
class RunControl
{
public:
    ~RunControl() { releaseSocket(); }

    int wakeDescriptor() const { return m_wake.descriptor(); }

    // run(), connected; false when a cancel came first, which then has given up the run.
    bool connected(unsigned long threadId)
    {
        const std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return false;
        m_threadId = threadId;
        return true;
    }

    // The connection's socket, as soon as it is known. A copy of the descriptor is kept, so
    // that shutting it down from another thread never meets a number the library has closed
    // and the process has given to something else meanwhile.
    void useSocket(int socket)
    {
        const std::lock_guard lock(m_mutex);
        if (m_socket >= 0 || socket < 0)
            return;
        m_socket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        // Known only now: a cancel while connecting, or the deadline, has come before.
        if (m_cancelled || m_gaveUp || m_expired)
            shutDownSocket();
    }

    // run(), once the library has closed the connection.
    void releaseSocket()
    {
        const std::lock_guard lock(m_mutex);
        if (m_socket < 0)
            return;
        // Linux releases the descriptor whatever close() returns; there is nothing to redo.
        [[maybe_unused]] const int closed = ::close(m_socket);
        m_socket = -1;
    }

    // cancel(): 0 when there is nothing to do; also 0 while connecting, having given up.
    unsigned long beginCancel()
    {
        const std::lock_guard lock(m_mutex);
        if (m_cancelled || m_finished)
            return 0;
        m_cancelled = true;
        if (m_onCancel)
            m_onCancel();
        if (m_threadId == 0) {
            m_wake.signal();
            shutDownSocket();
        }
        return m_threadId;
    }

    bool waitUntilFinished(std::chrono::steady_clock::time_point until)
    {
        std::unique_lock lock(m_mutex);
        return m_finishedChanged.wait_until(lock, until, [this] { return m_finished; });
    }

    // Gives the run up: from now on each of its waits fails at once, and a read that waits in
    // the kernel (under TLS the library waits there, not in its wait function) ends as well.
    void giveUp(const QString &failure)
    {
        const std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_gaveUp = true;
        m_cancelFailure = failure;
        m_wake.signal();
        shutDownSocket();
    }

    // The time for the work under way is over: it is given up as by giveUp().
    void expire()
    {
        const std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_expired = true;
        m_wake.signal();
        shutDownSocket();
    }

    bool expired()
    {
        const std::lock_guard lock(m_mutex);
        return m_expired;
    }

    // run(), at its end: from now on a cancel has nothing to do. What a cancel has done by then,
    // the first time; nothing after.
    CancelEnd finish()
    {
        const std::lock_guard lock(m_mutex);
        if (m_finished)
            return {};
        m_finished = true;
        m_finishedChanged.notify_all();
        return { m_cancelled, m_gaveUp, m_cancelFailure };
    }

private:
    void shutDownSocket()
    {
        if (m_socket < 0)
            return;
        // ENOTCONN: the peer has gone already, which is all that is wanted.
        [[maybe_unused]] const int shut = ::shutdown(m_socket, SHUT_RDWR);
    }

    // Once signalled, every wait of the run fails at once.
    platform::Wakeup m_wake;
    std::mutex m_mutex;
    std::condition_variable m_finishedChanged;
    unsigned long m_threadId = 0;
    int m_socket = -1;
    bool m_cancelled = false;
    bool m_gaveUp = false;
    bool m_expired = false;
    bool m_finished = false;
    QString m_cancelFailure;

public:
    // run(), before it starts: told, under the same lock, when a cancel takes effect.
    void onCancel(std::function<void()> told)
    {
        const std::lock_guard lock(m_mutex);
        m_onCancel = std::move(told);
    }

private:
    std::function<void()> m_onCancel;
};

namespace {

// Our own choice, so that an unreachable host does not freeze the window for minutes; it holds
// for the whole connect, TLS and login included, not for each packet.
constexpr std::chrono::seconds kConnectLimit(10);
constexpr unsigned int kConnectTimeoutSeconds = kConnectLimit.count();
// From Escape until the run is given up, whatever the second connection has managed by then:
// the window is to be free within a second.
constexpr std::chrono::milliseconds kCancelLimit(800);
// How long a KILL QUERY is given to end the statement before it is asked again.
constexpr std::chrono::milliseconds kKillAnswerWait(300);

// The run() going on in this thread, whose waits a cancel may wake.
thread_local RunControl *t_running = nullptr;

// A connect under way in this thread: the library reads the server's greeting, and this looks
// at it before the library answers with the login.
struct GreetingWatch
{
    MYSQL *mysql = nullptr;
    RunControl *control = nullptr;
    bool tlsRequired = false;
    // What the server sent while the connection was made, its greeting first.
    QByteArray received;
    bool greeted = false;
    bool refused = false;
    // The login methods the client uses, as the library is told them.
    const char *logins = "";
};
thread_local GreetingWatch *t_connecting = nullptr;

// CLIENT_SSL in the capabilities of the greeting: protocol version, the server's version up to
// its NUL, thread id, 8 bytes of scramble, a filler, then the lower two bytes of capabilities.
// An error packet instead is left to the library, which reports it.
bool refusesTls(QByteArrayView greeting)
{
    if (!greeting.isEmpty() && static_cast<unsigned char>(greeting[0]) == 0xff)
        return false;
    const qsizetype versionEnd = greeting.indexOf('\0', 1);
    const qsizetype capabilities = versionEnd + 1 + 4 + 8 + 1;
    if (versionEnd < 0 || greeting.size() < capabilities + 2)
        return true;
    return (static_cast<unsigned char>(greeting[capabilities + 1]) & (CLIENT_SSL >> 8)) == 0;
}

qsizetype packetLength(QByteArrayView header)
{
    return static_cast<unsigned char>(header[0]) | static_cast<unsigned char>(header[1]) << 8
        | static_cast<unsigned char>(header[2]) << 16;
}

// The login method the server asked for last: the one its greeting names, or the one of its
// last request to switch (0xFE, the name, a NUL). Empty when the bytes do not show one.
QByteArray askedLoginMethod(QByteArrayView received)
{
    QByteArray method;
    for (bool greeting = true; received.size() >= 4; greeting = false) {
        const qsizetype length = packetLength(received);
        if (received.size() < 4 + length)
            break;
        QByteArrayView payload = received.sliced(4, length);
        received = received.sliced(4 + length);
        if (greeting) {
            // The name ends the greeting, after the second part of the scramble and its NUL,
            // when the server speaks of methods at all (CLIENT_PLUGIN_AUTH in the upper half of
            // its capabilities, after the lower half, character set and status).
            const qsizetype versionEnd = payload.indexOf('\0', 1);
            const qsizetype upper = versionEnd + 1 + 4 + 8 + 1 + 2 + 1 + 2;
            if (versionEnd < 0 || payload.size() < upper + 2
                || (static_cast<unsigned char>(payload[upper]) & (CLIENT_PLUGIN_AUTH >> 16)) == 0
                || !payload.endsWith('\0'))
                continue;
            payload.chop(1);
            method = payload.sliced(payload.lastIndexOf('\0') + 1).toByteArray();
        } else if (length > 1 && static_cast<unsigned char>(payload[0]) == 0xfe) {
            payload = payload.sliced(1);
            const qsizetype end = payload.indexOf('\0');
            method = (end < 0 ? payload : payload.first(end)).toByteArray();
        }
    }
    return method;
}

bool allowedLogin(const char *logins, const QByteArray &method)
{
    return QByteArray(logins).split(',').contains(method);
}

// Whether the server has ended the login: an OK or an error packet after the greeting, or a
// request to switch to a method the client refuses, on which the library gives up.
bool loginEnded(QByteArrayView received, const char *logins)
{
    for (bool greeting = true; received.size() >= 4; greeting = false) {
        const qsizetype length = packetLength(received);
        if (received.size() < 4 + length)
            return false;
        const QByteArrayView payload = received.sliced(4, length);
        received = received.sliced(4 + length);
        if (greeting || payload.isEmpty())
            continue;
        const unsigned char kind = static_cast<unsigned char>(payload[0]);
        if (kind == 0x00 || kind == 0xff)
            return true;
        if (kind == 0xfe && length > 1) {
            const QByteArrayView rest = payload.sliced(1);
            const qsizetype end = rest.indexOf('\0');
            if (!allowedLogin(logins, (end < 0 ? rest : rest.first(end)).toByteArray()))
                return true;
        }
    }
    return false;
}

// Called by the library after every read of every connection in the process.
void watchGreeting(int mode, MYSQL *mysql, const unsigned char *bytes, std::size_t count)
{
    GreetingWatch *const watch = t_connecting;
    if (!watch || watch->mysql != mysql || mode != 0 || static_cast<qsizetype>(count) <= 0)
        return;
    const my_socket socket = connector().mysql_get_socket(mysql);
    watch->control->useSocket(socket);
    // The greeting and the answers to the login are a few hundred bytes.
    constexpr qsizetype kKept = 16384;
    const qsizetype known = watch->received.size();
    watch->received.append(reinterpret_cast<const char *>(bytes),
        std::clamp(kKept - known, qsizetype(0), static_cast<qsizetype>(count)));
    if (watch->greeted) {
        // The library frees its copy of the password unwiped when the login fails: it is wiped
        // as soon as the server's answer shows that the login is over, which needs it no more.
        if (loginEnded(watch->received, watch->logins))
            wipeLibraryPassword(mysql);
        return;
    }
    // A greeting is a hundred bytes or so; more is no greeting.
    constexpr qsizetype kLongest = 4096;
    const QByteArrayView header(watch->received);
    if (header.size() < 4)
        return;
    const qsizetype length = packetLength(header);
    if (header.size() < 4 + length && header.size() <= kLongest)
        return;
    // Seen whole (or too long): nothing more to look at.
    watch->greeted = true;
    if (!watch->tlsRequired || !refusesTls(header.sliced(4, std::min(length, header.size() - 4))))
        return;
    // Nothing of the login may leave: the library finds the connection closed when it writes.
    watch->refused = true;
    [[maybe_unused]] const int shut = ::shutdown(socket, SHUT_RDWR);
}

// Connector/C waits for its socket here, with its own time limit, so that a cancel can also
// end a wait: the connect, the statement and every packet of the rows.
int waitForSocket(my_socket socket, my_bool forReading, int timeout)
{
    if (t_connecting)
        t_connecting->control->useSocket(socket);
    pollfd waits[2] = { { socket, static_cast<short>(forReading ? POLLIN : POLLOUT), 0 },
        { t_running ? t_running->wakeDescriptor() : -1, POLLIN, 0 } };
    int ready = 0;
    do
        ready = ::poll(waits, 2, timeout);
    while (ready < 0 && errno == EINTR);
    if (waits[1].revents != 0) {
        errno = ECANCELED;
        return -1;
    }
    return ready;
}

// Gives the work of a run up at a point in time, unless it has ended before: a thread of its
// own, as the library may wait inside the kernel (TLS reads block there) where only shutting
// the socket down reaches it.
class Deadline
{
public:
    static constexpr const char *kThreadName = "deadline";

    Deadline(RunControl &control, std::chrono::steady_clock::time_point at)
        : m_thread([this, &control, at] {
            [[maybe_unused]] const int named = ::pthread_setname_np(::pthread_self(), kThreadName);
            std::unique_lock lock(m_mutex);
            if (!m_ended.wait_until(lock, at, [this] { return m_over; }))
                control.expire();
        })
    {}
    ~Deadline()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_over = false;
    std::thread m_thread;
};

QString limitText(std::chrono::milliseconds limit)
{
    return QLocale(QLocale::German).toString(static_cast<double>(limit.count()) / 1000.0, 'g', 3)
        + QStringLiteral(" s");
}

class RunningHere
{
public:
    explicit RunningHere(RunControl *control)
        : m_control(control)
    {
        t_running = control;
    }
    ~RunningHere()
    {
        t_running = nullptr;
        // Where the run has ended without an outcome, by an exception.
        m_control->finish();
    }
    RunningHere(const RunningHere &) = delete;
    RunningHere &operator=(const RunningHere &) = delete;

private:
    RunControl *m_control;
};

TextEncoding encodingOf(const char *characterSet)
{
    const QByteArrayView name(characterSet ? characterSet : "");
    if (name.startsWith("utf8"))
        return TextEncoding::Utf8;
    return TextEncoding::Windows1252;
}

// The login methods that never give the password away to whoever answers: a challenge and
// response. The methods that send the password itself (in clear text, inside TLS, or under a
// public key that the peer hands out) are allowed only once the peer has proved who it is.
constexpr const char *kChallengeLogins = "mysql_native_password,client_ed25519";
constexpr const char *kVerifiedPeerLogins = "mysql_native_password,client_ed25519,"
                                            "caching_sha2_password,sha256_password,"
                                            "mysql_clear_password";
constexpr const char *kSystemAuthorities = "/etc/ssl/certs";

// What the user is told of a login method that the server asked for and the client refused.
// The name comes from the server: only its first 60 bytes are shown, each one that is not a
// printable ASCII character as "?".
QString refusedLoginText(const QByteArray &method, bool verify)
{
    const QList<QByteArray> allowed
        = QByteArray(verify ? kVerifiedPeerLogins : kChallengeLogins).split(',');
    constexpr qsizetype kShown = 60;
    QString shown;
    for (const char c : method.first(std::min(method.size(), kShown)))
        shown += c >= 0x20 && c < 0x7f ? QChar::fromLatin1(c) : u'?';
    if (method.size() > kShown)
        shown += u'…';
    const QString asked = method.isEmpty()
        ? QStringLiteral("Der Server verlangt eine Anmeldemethode")
        : QStringLiteral("Der Server verlangt die Anmeldemethode „") + shown + u'“';
    if (!verify && allowedLogin(kVerifiedPeerLogins, method))
        return asked
            + QStringLiteral(", die das Passwort selbst sendet; Kartimo verwendet sie nur mit "
                             "tls=verify");
    QString uses;
    for (qsizetype i = 0; i < allowed.size(); ++i)
        uses += (i == 0                           ? QString()
                        : i + 1 == allowed.size() ? QStringLiteral(" und ")
                                                  : QStringLiteral(", "))
            + QString::fromLatin1(allowed[i]);
    return asked + QStringLiteral(", die Kartimo nicht verwendet; es verwendet ") + uses;
}

bool setOptions(MYSQL *mysql, const ConnectionSettings &settings)
{
    // TCP only: no socket and no pipe, also for "localhost".
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    unsigned int timeout = kConnectTimeoutSeconds;
    // A server must not be able to ask for a local file.
    unsigned int localInfile = 0;
    const bool verify = settings.tls == TlsMode::Verify;
    if (connector().mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol) != 0
        || connector().mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout) != 0
        || connector().mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile) != 0
        || connector().mysql_optionsv(
               mysql, MARIADB_OPT_RESTRICTED_AUTH, verify ? kVerifiedPeerLogins : kChallengeLogins)
            != 0
        || (settings.compression
            && connector().mysql_optionsv(mysql, MYSQL_OPT_COMPRESS, nullptr) != 0))
        return false;

    // TLS whenever the server offers it. This version of the library (3.3) goes on without when
    // the server offers none, unless it verifies the certificate; watchGreeting() refuses such a
    // server for tls=required and tls=verify before the library answers it. Verification is set
    // either way, as later versions of the library turn it on by default.
    my_bool enforce = 1;
    my_bool verifyCertificate = verify ? 1 : 0;
    if (connector().mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &enforce) != 0
        || connector().mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verifyCertificate)
            != 0)
        return false;
    if (!verify)
        return true;
    const QByteArray authorities = QFile::encodeName(settings.tlsCa);
    return (authorities.isEmpty()
                   ? connector().mysql_optionsv(mysql, MYSQL_OPT_SSL_CAPATH, kSystemAuthorities)
                   : connector().mysql_optionsv(mysql, MYSQL_OPT_SSL_CA, authorities.constData()))
        == 0;
}

} // namespace

bool TMysqlClient::startLibrary()
{
    // The first client fails with the same error, which its click shows; until then the reason
    // is told in the log, when asked for.
    try {
        // The library starts itself under pthread_once, so this may race with mysql_init().
        if (connector().mysql_server_init(0, nullptr, nullptr) == 0)
            return true;
        qCWarning(lcClient, "Die Client-Bibliothek startet nicht (mysql_server_init)");
    } catch (const platform::Error &error) {
        qCWarning(lcClient, "%s", qUtf8Printable(error.message()));
    }
    return false;
}

TMysqlClient::TMysqlClient(const ConnectionSettings &settings)
    : m_mysql(connector().mysql_init(nullptr))
    , m_settings(settings)
    , m_control(std::make_unique<RunControl>())
{
    if (!m_mysql)
        throw std::bad_alloc();
    // Once for the process, before the first connection reads anything.
    static const int watching = connector().ma_pvio_register_callback(1, &watchGreeting);
    if (watching != 0)
        throw std::bad_alloc();
}

TMysqlClient::~TMysqlClient()
{
    forgetPassword();
    close();
}

void TMysqlClient::forgetPassword()
{
    wipePassword(m_settings);
    if (m_mysql)
        wipeLibraryPassword(m_mysql);
}

bool TMysqlClient::connect(std::chrono::milliseconds limit)
{
    if (!setOptions(m_mysql, m_settings)
        || connector().mysql_optionsv(m_mysql, MARIADB_OPT_IO_WAIT, &waitForSocket) != 0)
        return false;

    const QByteArray host = m_settings.host.toUtf8();
    const QByteArray user = m_settings.user.toUtf8();
    QByteArray password = m_settings.password.toUtf8();
    const auto wiped
        = qScopeGuard([&password] { ::explicit_bzero(password.data(), password.size()); });
    const QByteArray database = m_settings.database.toUtf8();
    // The name in the server's certificate is checked whatever the library's version.
    std::optional<PeerNameCheck> nameCheck;
    if (m_settings.tls == TlsMode::Verify
        && !nameCheck.emplace(m_mysql, m_settings.host).refusal().isEmpty()) {
        m_ownError = nameCheck->refusal();
        return false;
    }
    GreetingWatch watch { m_mysql, m_control.get(), m_settings.tls != TlsMode::Preferred, {}, false,
        false, m_settings.tls == TlsMode::Verify ? kVerifiedPeerLogins : kChallengeLogins };
    bool connected = false;
    {
        const Deadline deadline(*m_control, std::chrono::steady_clock::now() + limit);
        t_connecting = &watch;
        connected = connector().mysql_real_connect(m_mysql, host.constData(), user.constData(),
                        password.constData(), database.isEmpty() ? nullptr : database.constData(),
                        m_settings.port, nullptr, 0)
            != nullptr;
        t_connecting = nullptr;
    }
    // Logged in: the password is needed no more on this connection.
    if (connected)
        wipeLibraryPassword(m_mysql);
    if (watch.refused) {
        m_ownError = QStringLiteral("Der Server bietet keine verschlüsselte Verbindung (TLS) an, "
                                    "die Einstellung tls=%1 verlangt sie")
                         .arg(m_settings.tls == TlsMode::Verify ? QStringLiteral("verify")
                                                                : QStringLiteral("required"));
        return false;
    }
    // Also when the library got through just then: the socket may be shut down already.
    if (m_control->expired()) {
        m_ownError
            = QStringLiteral("Der Server hat den Verbindungsaufbau nicht in %1 abgeschlossen")
                  .arg(limitText(limit));
        return false;
    }
    if (!connected) {
        // The message quotes the names as they went out above: in UTF-8.
        m_encoding = TextEncoding::Utf8;
        // The library's words for a certificate made out for another name, and for an
        // authority file it cannot open, do not say what is meant.
        const QByteArrayView error(connector().mysql_error(m_mysql));
        const unsigned int number = connector().mysql_errno(m_mysql);
        // The library names a refused method from a buffer that its login packet has
        // overwritten meanwhile, or a file of its plugin folder, which it looks for whenever the
        // name is part of an allowed one; the server's own word is the method it asked for.
        const QByteArray method = askedLoginMethod(watch.received);
        const bool verify = m_settings.tls == TlsMode::Verify;
        if (number == CR_PLUGIN_NOT_ALLOWED
            || (!method.isEmpty() && !allowedLogin(watch.logins, method))) {
            m_ownError = refusedLoginText(method, verify);
            return false;
        }
        // Refused by our own check, the library tells of a lost connection: the same words.
        if (nameCheck && nameCheck->nameRefused()) {
            m_ownError = QStringLiteral("TLS/SSL error: Validation of SSL server certificate "
                                        "failed: Das Zertifikat des Servers gilt nicht für den "
                                        "Namen „%1“")
                             .arg(m_settings.host);
            return false;
        }
        if (number != CR_SSL_CONNECTION_ERROR)
            return false;
        QFile authorities(m_settings.tlsCa);
        if (!m_settings.tlsCa.isEmpty() && !authorities.open(QIODevice::ReadOnly))
            m_ownError = lastError()
                + QStringLiteral(": Die Datei tls-ca „%1“ ist nicht lesbar").arg(m_settings.tlsCa);
        else if (error.endsWith("Validation of SSL server certificate failed"))
            m_ownError = lastError()
                + QStringLiteral(": Das Zertifikat des Servers gilt nicht für den Namen „%1“")
                      .arg(m_settings.host);
        return false;
    }
    // The greeting offered TLS, so the library has it or has failed; should it not have it all
    // the same, nothing goes on without.
    if (m_settings.tls == TlsMode::Required && !connector().mysql_get_ssl_cipher(m_mysql)) {
        m_ownError = QStringLiteral("Der Server bietet keine verschlüsselte Verbindung (TLS) an, "
                                    "die Einstellung tls=required verlangt sie");
        return false;
    }
    m_encoding = encodingOf(connector().mysql_character_set_name(m_mysql));
    m_control->useSocket(connector().mysql_get_socket(m_mysql));
    return m_control->connected(connector().mysql_thread_id(m_mysql));
}

QueryOutcome TMysqlClient::run(const QString &statement)
{
    const RunningHere running(m_control.get());
    QueryOutcome outcome = runStatement(statement);
    tellCancel(m_control->finish(), outcome, lastErrorNumber());
    return outcome;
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
    // With a password of its own, which it wipes when it goes, so that this client's stays
    // for another try.
    ConnectionSettings settings = m_settings;
    settings.password = QString(m_settings.password.constData(), m_settings.password.size());
    TMysqlClient killer(settings);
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

bool TMysqlClient::send(const QString &statement, QueryOutcome &outcome)
{
    if (!m_mysql || !connect(kConnectLimit)) {
        outcome.error = lastError();
        close();
        return false;
    }

    outcome.status = QueryOutcome::Status::QueryFailed;
    if (statement.isEmpty())
        return false;
    const QByteArray bytes
        = m_encoding == TextEncoding::Utf8 ? statement.toUtf8() : platform::toCp1252(statement);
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

QueryOutcome TMysqlClient::stream(
    const QString &statement, const std::vector<QByteArrayView> &columns, RowSink &sink)
{
    const RunningHere running(m_control.get());
    m_control->onCancel([&sink] { sink.cancelled(); });
    QueryOutcome outcome = streamStatement(statement, columns, sink);
    m_control->onCancel({});
    tellCancel(m_control->finish(), outcome, lastErrorNumber());
    return outcome;
}

// As runStatement() with readLaterResults(), a set counting once it has arrived whole.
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
            if (TMysqlResult::sameColumnName(
                    QByteArrayView(fields[i].name, fields[i].name_length), wanted))
                found = static_cast<int>(i);
        }
        indexes.push_back(found);
    }
    const int width = static_cast<int>(columns.size());

    sink.beginSet();
    std::uint64_t rows = 0;
    auto chunk = std::make_unique<RowChunk>(width, m_encoding, rows);
    // Rows the sink no longer wants are read to the set's end all the same, and not kept.
    bool wanted = true;
    while (const MYSQL_ROW row = connector().mysql_fetch_row(result)) {
        ++rows;
        if (!wanted)
            continue;
        chunk->append(row, connector().mysql_fetch_lengths(result), indexes.data());
        if (chunk->full()) {
            sink.take(std::exchange(chunk, std::make_unique<RowChunk>(width, m_encoding, rows)));
            wanted = sink.wantsRows();
        }
    }
    const bool whole = connector().mysql_errno(m_mysql) == 0;
    connector().mysql_free_result(result);
    if (!whole)
        return SetArrival::Failed;
    if (wanted && chunk->rows() > 0)
        sink.take(std::move(chunk));
    sink.endSet();
    return SetArrival::Whole;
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
