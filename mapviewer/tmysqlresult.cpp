/*
 * Resolves the MariaDB Connector/C functions at run time into one shared table and reads a stored
 * result set through it. A result starts with no current row, so first() or next() has to fetch
 * one before value() or text() can deliver anything. A column name is turned into an index, the
 * index into the row's bytes, and decodeText() makes Unicode of them.
 */
#include "tmysqlresult.h"

#include "cp1252.h"
#include "errors.h"

#include <dlfcn.h>

namespace kartimo {

namespace {

// Connector/C 3, the library the build links against.
constexpr const char *kConnectorLibrary = "libmariadb.so.3";

ConnectorC loadConnectorC()
{
    // RTLD_NOW resolves the library's own symbols at once, so an incomplete installation fails
    // here with a message and not at some later call. The handle stays open because the table's
    // pointers lead into the library.
    void *library = dlopen(kConnectorLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw platform::Error(QString::fromLocal8Bit(dlerror()));
    const auto bind = [library](auto &function, const char *name) {
        void *address = dlsym(library, name);
        if (!address)
            throw platform::Error(QString::fromLocal8Bit(dlerror()));
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(address);
    };
    ConnectorC c {};
    bind(c.init, "mysql_init");
    bind(c.optionsv, "mysql_optionsv");
    bind(c.realConnect, "mysql_real_connect");
    bind(c.characterSetName, "mysql_character_set_name");
    bind(c.realQuery, "mysql_real_query");
    bind(c.storeResult, "mysql_store_result");
    bind(c.errorNumber, "mysql_errno");
    bind(c.fieldCount, "mysql_field_count");
    bind(c.error, "mysql_error");
    bind(c.close, "mysql_close");
    bind(c.freeResult, "mysql_free_result");
    bind(c.numRows, "mysql_num_rows");
    bind(c.dataSeek, "mysql_data_seek");
    bind(c.fetchRow, "mysql_fetch_row");
    bind(c.fetchLengths, "mysql_fetch_lengths");
    bind(c.numFields, "mysql_num_fields");
    bind(c.fetchFields, "mysql_fetch_fields");
    return c;
}

} // namespace

const ConnectorC &connectorC()
{
    // Loaded at the first call. If loading throws, the static stays uninitialised and the next
    // call tries again.
    static const ConnectorC functions = loadConnectorC();
    return functions;
}

TMysqlResult::TMysqlResult(MYSQL_RES *result, TextEncoding encoding)
    : m_result(result)
    , m_encoding(encoding)
{ }

TMysqlResult::~TMysqlResult()
{
    connectorC().freeResult(m_result);
}

std::uint64_t TMysqlResult::rowCount() const
{
    return connectorC().numRows(m_result);
}

void TMysqlResult::first()
{
    connectorC().dataSeek(m_result, 0);
    next();
}

void TMysqlResult::next()
{
    m_row = connectorC().fetchRow(m_result);
    // The lengths belong to the row just fetched and are renewed with it. Past the last row both
    // pointers are null and value() returns empty.
    m_lengths = m_row ? connectorC().fetchLengths(m_result) : nullptr;
}

bool TMysqlResult::sameColumnName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

int TMysqlResult::fieldIndex(QByteArrayView name) const
{
    for (const auto &[known, index] : m_lookups) {
        // This comparison is exact, so "Name" and "NAME" get separate entries with the same index.
        if (QByteArrayView(known).compare(name) == 0)
            return index;
    }
    int found = -1;
    const unsigned int count = connectorC().numFields(m_result);
    const MYSQL_FIELD *fields = connectorC().fetchFields(m_result);
    for (unsigned int i = 0; i < count; ++i) {
        if (sameColumnName(QByteArrayView(fields[i].name, fields[i].name_length), name)) {
            found = static_cast<int>(i);
            break;
        }
    }
    // A miss is stored as -1 too, which spares later rows the same search.
    m_lookups.emplace_back(name.toByteArray(), found);
    return found;
}

QByteArrayView TMysqlResult::value(QByteArrayView name) const
{
    const int index = fieldIndex(name);
    if (index < 0 || !m_row || !m_row[index])
        return {};
    // Taking the length from the result keeps bytes after an embedded zero. The view points into
    // the result's memory and must not outlive this object.
    return QByteArrayView(m_row[index], static_cast<qsizetype>(m_lengths[index]));
}

QString TMysqlResult::text(QByteArrayView name) const
{
    return decodeText(value(name), m_encoding);
}

QString decodeText(QByteArrayView bytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8)
        return QString::fromUtf8(bytes);
    return platform::fromCp1252(bytes);
}

} // namespace kartimo
