#include "tmysqlclient.h"

#include "platform/core/cp1252.h"

#include <QByteArrayView>
#include <QFile>

#include <errmsg.h>
#include <mysql.h>

#include <new>

namespace kartimo {

namespace {

// Our own choice, so that an unreachable host does not freeze the window for minutes.
constexpr unsigned int kConnectTimeoutSeconds = 10;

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
    if (mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol) != 0
        || mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout) != 0
        || mysql_optionsv(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile) != 0
        || mysql_optionsv(
               mysql, MARIADB_OPT_RESTRICTED_AUTH, verify ? kVerifiedPeerLogins : kChallengeLogins)
            != 0
        || (compress && mysql_optionsv(mysql, MYSQL_OPT_COMPRESS, nullptr) != 0))
        return false;

    // TLS whenever the server offers it; the library then goes on without when it does not.
    // Verification is set either way, as later versions of the library turn it on by default.
    my_bool enforce = 1;
    my_bool verifyCertificate = verify ? 1 : 0;
    if (mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &enforce) != 0
        || mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verifyCertificate) != 0)
        return false;
    if (!verify)
        return true;
    const QByteArray authorities = QFile::encodeName(settings.tlsCa);
    return (authorities.isEmpty()
                   ? mysql_optionsv(mysql, MYSQL_OPT_SSL_CAPATH, kSystemAuthorities)
                   : mysql_optionsv(mysql, MYSQL_OPT_SSL_CA, authorities.constData()))
        == 0;
}

} // namespace

TMysqlClient::TMysqlClient(const ConnectionSettings &settings, bool compress)
    : m_mysql(mysql_init(nullptr))
    , m_settings(settings)
    , m_compress(compress)
{
    if (!m_mysql)
        throw std::bad_alloc();
}

TMysqlClient::~TMysqlClient()
{
    close();
}

bool TMysqlClient::connect()
{
    if (!setOptions(m_mysql, m_settings, m_compress))
        return false;

    const QByteArray host = m_settings.host.toUtf8();
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray database = m_settings.database.toUtf8();
    if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), password.constData(),
            database.isEmpty() ? nullptr : database.constData(), m_settings.port, nullptr, 0)) {
        // The message quotes the names as they went out above: in UTF-8.
        m_encoding = TextEncoding::Utf8;
        // The library's words for a certificate made out for another name, and for an
        // authority file it cannot open, do not say what is meant.
        const QByteArrayView error(mysql_error(m_mysql));
        if (mysql_errno(m_mysql) != CR_SSL_CONNECTION_ERROR)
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
    // The client library falls back to a plain connection when the server offers no TLS,
    // unless the certificate is to be verified.
    if (m_settings.tls == TlsMode::Required && !mysql_get_ssl_cipher(m_mysql)) {
        m_ownError = QStringLiteral("Der Server bietet keine verschlüsselte Verbindung (TLS) an, "
                                    "die Einstellung tls=required verlangt sie");
        return false;
    }
    m_encoding = encodingOf(mysql_character_set_name(m_mysql));
    return true;
}

QueryOutcome TMysqlClient::run(const QString &statement)
{
    QueryOutcome outcome;
    if (!m_mysql || !connect()) {
        outcome.error = lastError();
        close();
        return outcome;
    }

    outcome.status = QueryOutcome::Status::QueryFailed;
    if (statement.isEmpty()) {
        close();
        return outcome;
    }
    const QByteArray bytes
        = m_encoding == TextEncoding::Utf8 ? statement.toUtf8() : platform::toCp1252(statement);
    if (mysql_real_query(m_mysql, bytes.constData(), static_cast<unsigned long>(bytes.size()))
        != 0) {
        outcome.error = lastError();
        close();
        return outcome;
    }

    if (MYSQL_RES *result = mysql_store_result(m_mysql)) {
        outcome.status = QueryOutcome::Status::Executed;
        outcome.result = std::make_unique<TMysqlResult>(result, m_encoding);
    } else if (mysql_errno(m_mysql) == 0 && mysql_field_count(m_mysql) == 0) {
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
        const int next = mysql_next_result(m_mysql);
        if (next < 0)
            return;
        if (next > 0) {
            outcome.laterError = lastError();
            return;
        }
        if (MYSQL_RES *more = mysql_store_result(m_mysql)) {
            auto result = std::make_unique<TMysqlResult>(more, m_encoding);
            if (outcome.result)
                outcome.laterResults.push_back(std::move(result));
            else
                outcome.result = std::move(result);
        } else if (mysql_errno(m_mysql) != 0 || mysql_field_count(m_mysql) != 0) {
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
    return decodeText(QByteArrayView(mysql_error(m_mysql)), m_encoding);
}

void TMysqlClient::close()
{
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
}

} // namespace kartimo
