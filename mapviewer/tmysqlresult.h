#pragma once

#include <QByteArrayView>
#include <QString>

#include <mysql.h>

#include <cstdint>
#include <vector>

namespace kartimo {

enum class TextEncoding { Windows1252, Utf8 };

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
