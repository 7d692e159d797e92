#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

struct st_mysql_res;

namespace kartimo {

enum class TextEncoding { Windows1252, Utf8 };

QString decodeText(QByteArrayView bytes, TextEncoding encoding);

// A cursor over the rows of a result held in memory that reads them without touching the
// result's current row or anything of another cursor's, so that several threads may each read
// their rows of one result at the same time, as long as nothing else uses the result.
class RowCursor
{
public:
    // The index of the current row.
    std::uint64_t row() const { return m_row; }
    void next();
    // As TMysqlResult::value() and text() for the current row.
    QByteArrayView value(int index) const;
    QString text(int index) const { return decodeText(value(index), m_encoding); }

private:
    friend class TMysqlResult;
    const void *m_node = nullptr;
    unsigned int m_fields = 0;
    std::uint64_t m_row = 0;
    TextEncoding m_encoding = TextEncoding::Windows1252;
};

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

    // Cursors on the rows 0, rowsEach, 2 * rowsEach, ... up to the last row.
    std::vector<RowCursor> cursors(std::uint64_t rowsEach) const;

    static bool sameColumnName(QByteArrayView a, QByteArrayView b);

private:
    st_mysql_res *m_result = nullptr;
    TextEncoding m_encoding = TextEncoding::Windows1252;
    char **m_row = nullptr;
    unsigned long *m_lengths = nullptr;
};

} // namespace kartimo
