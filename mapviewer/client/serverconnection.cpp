// SPDX-License-Identifier: MIT
// The connection to the server: its options, the TLS policy and the check of the greeting, and
// the connect under its deadline.
#include "mapviewer/client/tmysqlclient.h"

#include "clientrun.h"
#include "connector.h"
#include "platform/core/errors.h"

#include <QByteArrayView>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <errmsg.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace kartimo {

namespace {

// A connect under way in this thread: the library reads the server's greeting, and this looks
// at it before the library answers with the login.
struct GreetingWatch
{
    MYSQL *mysql = nullptr;
    RunControl *control = nullptr;
    bool tlsRequired = false;
    QByteArray received;
    bool refused = false;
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
    // A greeting is a hundred bytes or so; more is no greeting.
    constexpr qsizetype kLongest = 4096;
    const qsizetype known = watch->received.size();
    if (known > kLongest)
        return;
    watch->received.append(reinterpret_cast<const char *>(bytes),
        std::min(static_cast<qsizetype>(count), kLongest + 1 - known));
    const QByteArrayView header(watch->received);
    if (header.size() < 4)
        return;
    const qsizetype length = static_cast<unsigned char>(header[0])
        | static_cast<unsigned char>(header[1]) << 8 | static_cast<unsigned char>(header[2]) << 16;
    if (header.size() < 4 + length && header.size() <= kLongest)
        return;
    // Seen whole (or too long): nothing more to look at.
    watch->mysql = nullptr;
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

bool setOptions(MYSQL *mysql, const ConnectionSettings &settings, bool compress)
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
        || (compress && connector().mysql_optionsv(mysql, MYSQL_OPT_COMPRESS, nullptr) != 0))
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
    // is told on the standard error.
    try {
        // The library starts itself under pthread_once, so this may race with mysql_init().
        if (connector().mysql_server_init(0, nullptr, nullptr) == 0)
            return true;
        qWarning("Die Client-Bibliothek startet nicht (mysql_server_init)");
    } catch (const platform::Error &error) {
        qWarning("%s", qUtf8Printable(error.message()));
    }
    return false;
}

TMysqlClient::TMysqlClient(const ConnectionSettings &settings, bool compress)
    : m_mysql(connector().mysql_init(nullptr))
    , m_settings(settings)
    , m_compress(compress)
    , m_control(std::make_unique<RunControl>())
{
    if (!m_mysql)
        throw std::bad_alloc();
    // Once for the process, before the first connection reads anything.
    static const int watching = connector().ma_pvio_register_callback(1, &watchGreeting);
    if (watching != 0)
        throw std::bad_alloc();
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
    if (!setOptions(m_mysql, m_settings, m_compress)
        || connector().mysql_optionsv(m_mysql, MARIADB_OPT_IO_WAIT, &waitForSocket) != 0)
        return false;

    const QByteArray host = server.host.toUtf8();
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray database = m_settings.database.toUtf8();
    GreetingWatch watch { m_mysql, m_control.get(), m_settings.tls != TlsMode::Preferred, {},
        false };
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
        if (connector().mysql_errno(m_mysql) != CR_SSL_CONNECTION_ERROR)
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
