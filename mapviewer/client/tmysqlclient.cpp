#include "tmysqlclient.h"

#include "platform/core/cp1252.h"

#include <QByteArrayView>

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
    // TCP only: no socket and no pipe, also for "localhost".
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    unsigned int timeout = kConnectTimeoutSeconds;
    if (mysql_optionsv(m_mysql, MYSQL_OPT_PROTOCOL, &protocol) != 0
        || mysql_optionsv(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout) != 0
        || (m_compress && mysql_optionsv(m_mysql, MYSQL_OPT_COMPRESS, nullptr) != 0))
        return false;

    const QByteArray host = m_settings.host.toUtf8();
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray database = m_settings.database.toUtf8();
    if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), password.constData(),
            database.isEmpty() ? nullptr : database.constData(), m_settings.port, nullptr, 0)) {
        // The message quotes the names as they went out above: in UTF-8.
        m_encoding = TextEncoding::Utf8;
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
    }
    close();
    return outcome;
}

QString TMysqlClient::lastError() const
{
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
