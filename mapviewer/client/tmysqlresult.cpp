// SPDX-License-Identifier: MIT
#include "tmysqlresult.h"

#include "connector.h"
#include "platform/core/cp1252.h"

namespace kartimo {

// Takes the result over: the destructor frees it, so the caller must not. No row is current until
// first() has run.
TMysqlResult::TMysqlResult(st_mysql_res *result, TextEncoding encoding)
    : m_result(result)
    , m_encoding(encoding)
{}

TMysqlResult::~TMysqlResult()
{
    connector().mysql_free_result(m_result);
}

std::uint64_t TMysqlResult::rowCount() const
{
    return connector().mysql_num_rows(m_result);
}

// Can be called again to start over; with an empty set no row becomes current, and value() then
// gives empty views.
void TMysqlResult::first()
{
    connector().mysql_data_seek(m_result, 0);
    next();
}

void TMysqlResult::next()
{
    m_row = connector().mysql_fetch_row(m_result);
    // The lengths belong to the row just fetched, so they are renewed with it; past the last row
    // both pointers are null.
    m_lengths = m_row ? connector().mysql_fetch_lengths(m_result) : nullptr;
}

bool TMysqlResult::sameColumnName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Folds ASCII letters only, whatever the locale: "id" matches "ID", but "ä" does not match
        // "Ä".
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
    const unsigned int count = connector().mysql_num_fields(m_result);
    const MYSQL_FIELD *fields = connector().mysql_fetch_fields(m_result);
    for (unsigned int i = 0; i < count; ++i) {
        if (sameColumnName(QByteArrayView(fields[i].name, fields[i].name_length), name))
            return static_cast<int>(i);
    }
    return -1;
}

QByteArrayView TMysqlResult::value(int index) const
{
    if (index < 0 || !m_row || !m_row[index])
        return {};
    // The length comes from the library, so zero bytes inside a value survive. The view points
    // into the result and must not outlive it.
    return QByteArrayView(m_row[index], static_cast<qsizetype>(m_lengths[index]));
}

QString TMysqlResult::text(int index) const
{
    return decodeText(value(index), m_encoding);
}

QString decodeText(QByteArrayView bytes, TextEncoding encoding)
{
    // Invalid UTF-8 gives replacement characters, not an error.
    if (encoding == TextEncoding::Utf8)
        return QString::fromUtf8(bytes);
    return platform::fromCp1252(bytes);
}

} // namespace kartimo
