// SPDX-License-Identifier: MIT
// The connection to the server: its options, the TLS policy and the check of the greeting, and
// the connect under its deadline.
#include "mapviewer/client/tmysqlclient.h"

#include "clientrun.h"
#include "connector.h"
#include "platform/core/errors.h"
#include "tlsname.h"

#include <QByteArrayView>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringList>

#include <errmsg.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

namespace kartimo {

namespace {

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

// The library keeps the password of the login for a reconnect, which the client never asks
// for: it is wiped where it lies, and freed with the connection.
void wipeLibraryPassword(MYSQL *mysql)
{
    if (mysql->passwd)
        ::explicit_bzero(mysql->passwd, std::strlen(mysql->passwd));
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
    if (mode == 0 && t_running && static_cast<qsizetype>(count) > 0)
        t_running->noteRead();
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
    const auto wait = [&waits](int limit) {
        int ready = 0;
        do
            ready = ::poll(waits, 2, limit);
        while (ready < 0 && errno == EINTR);
        if (waits[1].revents != 0) {
            errno = ECANCELED;
            return -1;
        }
        return ready;
    };
    // Rows held back while the next ones are slow to come go on to be drawn.
    if (const auto patience = forReading && t_gathering ? t_gathering->patience() : std::nullopt;
        patience && (timeout < 0 || patience->count() < timeout)) {
        const int waited = static_cast<int>(patience->count());
        if (const int ready = waited > 0 ? wait(waited) : 0; ready != 0)
            return ready;
        t_gathering->handOnWhileWaiting();
        if (timeout >= 0)
            timeout -= waited;
    }
    return wait(timeout);
}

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

void TMysqlClient::forgetPassword()
{
    wipePassword(m_settings);
    if (m_mysql)
        wipeLibraryPassword(m_mysql);
}

bool TMysqlClient::connect(
    std::chrono::steady_clock::time_point until, std::chrono::milliseconds limit)
{
    if (m_hosts.empty()) {
        // The settings reader has refused a list that does not parse.
        m_hosts = parseHostList(m_settings.host, m_settings.port)
                      .value_or(std::vector<HostAddress> { { m_settings.host, m_settings.port } });
        if (m_settings.randomHostOrder)
            std::shuffle(m_hosts.begin(), m_hosts.end(), *QRandomGenerator::global());
    }
    if (m_hosts.size() == 1)
        return connectTo(m_hosts.front(), until, limit)
            && m_control->connected(connector().mysql_thread_id(m_mysql));

    // Each host has its share of the time left, so that one that takes the connection and never
    // answers leaves time for the next.
    QStringList failures;
    for (std::size_t i = 0; i < m_hosts.size(); ++i) {
        if (i > 0) {
            wipeLibraryPassword(m_mysql);
            connector().mysql_close(m_mysql);
            m_mysql = connector().mysql_init(nullptr);
            if (!m_mysql || !m_control->nextAttempt())
                return false;
            m_ownError.clear();
            m_encoding = TextEncoding::Windows1252;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto share = std::chrono::duration_cast<std::chrono::milliseconds>(
            (until - now) / static_cast<int>(m_hosts.size() - i));
        QString problem;
        if (connectTo(m_hosts[i], now + share, share)) {
            problem = m_checkNodes ? nodeProblem() : QString();
            if (problem.isEmpty()) {
                m_connectedHost = i;
                return m_control->connected(connector().mysql_thread_id(m_mysql));
            }
        }
        failures << QStringLiteral("„%1“: %2")
                        .arg(m_hosts[i].text(), problem.isEmpty() ? lastError() : problem);
    }
    m_ownError = QStringLiteral("Keiner der Server nimmt die Verbindung an: ")
        + failures.join(QStringLiteral("; "));
    return false;
}

// A Galera node that is not ready, not synced or outside the primary component refuses every
// statement (or, as a donor, answers from stale data); SHOW is what such a node still answers.
// A server without Galera does not report wsrep_local_state_comment.
QString TMysqlClient::nodeProblem()
{
    const QByteArray statement = "SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_ready', "
                                 "'wsrep_local_state_comment', 'wsrep_cluster_status')";
    QByteArray ready;
    QByteArray state;
    QByteArray cluster;
    const QString failure = ownQuery(statement, [&](char **row) {
        if (!row[0] || !row[1])
            return;
        const QByteArray name = QByteArray(row[0]).toLower();
        (name == "wsrep_ready" ? ready : name == "wsrep_cluster_status" ? cluster : state) = row[1];
    });
    if (!failure.isEmpty())
        return failure;
    if (state.isEmpty() || (ready == "ON" && state == "Synced" && cluster == "Primary"))
        return {};
    return QStringLiteral("Der Galera-Knoten ist nicht bereit (wsrep_ready=%1, "
                          "wsrep_local_state_comment=%2, wsrep_cluster_status=%3)")
        .arg(QString::fromUtf8(ready), QString::fromUtf8(state), QString::fromUtf8(cluster));
}

bool TMysqlClient::connectTo(const HostAddress &server, std::chrono::steady_clock::time_point until,
    std::chrono::milliseconds limit)
{
    if (!setOptions(m_mysql, m_settings)
        || connector().mysql_optionsv(m_mysql, MARIADB_OPT_IO_WAIT, &waitForSocket) != 0)
        return false;

    const QByteArray host = server.host.toUtf8();
    const QByteArray user = m_settings.user.toUtf8();
    QByteArray password = m_settings.password.toUtf8();
    const auto wiped
        = qScopeGuard([&password] { ::explicit_bzero(password.data(), password.size()); });
    const QByteArray database = m_settings.database.toUtf8();
    // The name in the server's certificate is checked whatever the library's version.
    std::optional<PeerNameCheck> nameCheck;
    if (m_settings.tls == TlsMode::Verify
        && !nameCheck.emplace(m_mysql, server.host).refusal().isEmpty()) {
        m_ownError = nameCheck->refusal();
        return false;
    }
    GreetingWatch watch { m_mysql, m_control.get(), m_settings.tls != TlsMode::Preferred, {}, false,
        false, m_settings.tls == TlsMode::Verify ? kVerifiedPeerLogins : kChallengeLogins };
    bool connected = false;
    {
        const Deadline deadline(*m_control, until);
        t_connecting = &watch;
        connected = connector().mysql_real_connect(m_mysql, host.constData(), user.constData(),
                        password.constData(), database.isEmpty() ? nullptr : database.constData(),
                        server.port, nullptr, 0)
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
            const QString refused
                = QStringLiteral("TLS/SSL error: Validation of SSL server certificate failed: Das "
                                 "Zertifikat des Servers gilt nicht für den Namen „%1“");
            m_ownError = refused.arg(server.host);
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
                      .arg(server.host);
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
    return true;
}

} // namespace kartimo
