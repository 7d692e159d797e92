#pragma once

#include <QByteArrayView>
#include <QString>

#include <mysql.h>

#include <cstdint>
#include <vector>

namespace kartimo {

enum class TextEncoding { Windows1252, Utf8 };

// The functions of MariaDB Connector/C that the client and its results call. The library is
// loaded when they are first needed, at the first click, not when the program starts: loading it
// and the TLS libraries it brings along is a tenth of the time until the window is shown.
struct ConnectorC
{
    decltype(&::mysql_init) init;
    decltype(&::mysql_optionsv) optionsv;
    decltype(&::mysql_real_connect) realConnect;
    decltype(&::mysql_character_set_name) characterSetName;
    decltype(&::mysql_real_query) realQuery;
    decltype(&::mysql_store_result) storeResult;
    decltype(&::mysql_errno) errorNumber;
    decltype(&::mysql_field_count) fieldCount;
    decltype(&::mysql_error) error;
    decltype(&::mysql_close) close;
    decltype(&::mysql_free_result) freeResult;
    decltype(&::mysql_num_rows) numRows;
    decltype(&::mysql_data_seek) dataSeek;
    decltype(&::mysql_fetch_row) fetchRow;
    decltype(&::mysql_fetch_lengths) fetchLengths;
    decltype(&::mysql_num_fields) numFields;
    decltype(&::mysql_fetch_fields) fetchFields;
};

// Loads the library on the first call; throws platform::Error with the loader's message when it
// cannot be loaded, and tries again on the next call.
const ConnectorC &connectorC();

// A result set held whole in memory. Values are found by column name, the letters A to Z
// without regard to case and every other character exactly; the first matching column wins.
class TMysqlResult
{
public:
    TMysqlResult(MYSQL_RES *result, TextEncoding encoding);
    ~TMysqlResult();
    TMysqlResult(const TMysqlResult &) = delete;
    TMysqlResult &operator=(const TMysqlResult &) = delete;

    std::uint64_t rowCount() const;
    void first();
    void next();

    // -1 when the result has no such column.
    int fieldIndex(QByteArrayView name) const;
    // The value's bytes as the server sent them; empty for NULL and for a missing column.
    QByteArrayView value(QByteArrayView name) const;
    QString text(QByteArrayView name) const;

    static bool sameColumnName(QByteArrayView a, QByteArrayView b);

private:
    MYSQL_RES *m_result = nullptr;
    TextEncoding m_encoding = TextEncoding::Windows1252;
    MYSQL_ROW m_row = nullptr;
    unsigned long *m_lengths = nullptr;
    // Names looked up before, so that a million rows do not compare names a million times.
    mutable std::vector<std::pair<QByteArray, int>> m_lookups;
};

QString decodeText(QByteArrayView bytes, TextEncoding encoding);

} // namespace kartimo
