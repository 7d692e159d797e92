// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>

struct st_mysql_res;

namespace kartimo {

enum class TextEncoding { Windows1252, Utf8 };

QString decodeText(QByteArrayView bytes, TextEncoding encoding);

// A result set held whole in memory, readable after its connection has closed. Columns are
// found by name, the letters A to Z without regard to case and every other character exactly;
// the first matching column wins.
class TMysqlResult
{
public:
    TMysqlResult(st_mysql_res *result, TextEncoding encoding);
    ~TMysqlResult();
    TMysqlResult(const TMysqlResult &) = delete;
    TMysqlResult &operator=(const TMysqlResult &) = delete;

    std::uint64_t rowCount() const;
    void first();
    void next();

    // -1 when the result has no such column.
    int fieldIndex(QByteArrayView name) const;
    // The value's bytes in the current row as the server sent them; empty for NULL and for
    // the index -1.
    QByteArrayView value(int index) const;
    QString text(int index) const;

    static bool sameColumnName(QByteArrayView a, QByteArrayView b);

private:
    st_mysql_res *m_result = nullptr;
    TextEncoding m_encoding = TextEncoding::Windows1252;
    char **m_row = nullptr;
    unsigned long *m_lengths = nullptr;
};

} // namespace kartimo
