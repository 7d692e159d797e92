// SPDX-License-Identifier: MIT
#pragma once

// The rows of a statement as they arrive from the server, rather than held whole: the client
// copies the values of the columns asked for out of each row into chunks of a thousand
// rows and hands each chunk on as soon as it is full, while the next rows arrive, or sooner
// when the next rows are slow to come.

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace kartimo {

enum class TextEncoding { Windows1252, Utf8 };

QString decodeText(QByteArrayView bytes, TextEncoding encoding);

// Columns are found by name, the letters A to Z without regard to case and every other character
// exactly; the first matching column wins.
bool sameColumnName(QByteArrayView a, QByteArrayView b);

// Some consecutive rows of one result set: the values of the columns asked for, in the order
// asked for.
class RowChunk
{
public:
    RowChunk(int columns, TextEncoding encoding, std::uint64_t firstRow);

    // The index in its result set of the chunk's first row.
    std::uint64_t firstRow() const { return m_firstRow; }
    std::size_t rows() const { return m_ends.size() / static_cast<std::size_t>(m_columns); }
    // The value's bytes as the server sent them; empty for NULL and for a column that the
    // result does not have.
    QByteArrayView value(std::size_t row, int column) const;
    QString text(std::size_t row, int column) const
    {
        return decodeText(value(row, column), m_encoding);
    }

    // Appends a row: of the row's values, those at the indexes, -1 standing for none.
    void append(const char *const *values, const unsigned long *lengths, const int *indexes);
    // Whether the chunk has rows or bytes enough to be handed on.
    bool full() const;

private:
    int m_columns = 0;
    TextEncoding m_encoding = TextEncoding::Windows1252;
    std::uint64_t m_firstRow = 0;
    std::vector<char> m_bytes;
    // Where each value ends in m_bytes, row by row.
    std::vector<std::size_t> m_ends;
};

// What receives the rows, on the thread that runs the statement.
class RowSink
{
public:
    virtual ~RowSink() = default;
    // A result set begins.
    virtual void beginSet() = 0;
    // The next rows of the set.
    virtual void take(std::unique_ptr<RowChunk> chunk) = 0;
    // Asked after each chunk: false once no later row of the set will be used, which are then
    // read but not handed on.
    virtual bool wantsRows() const { return true; }
    // The set has arrived whole. A set that fails while its rows arrive is not ended.
    virtual void endSet() = 0;
    // From another thread: the statement is being cancelled, and nothing of its rows will be
    // used; what arrives until it ends may be dropped.
    virtual void cancelled() {}
};

// The rows of one result set gathered into chunks for a sink, on the thread that reads them. A
// chunk is handed on when it is full, or when the reader is about to wait for more rows and
// the chunk has held rows for kPatience since the reader first waited on it: on a slow server
// the first places show soon, while on a fast one the chunks fill as before and no clock is
// read for a row.
class RowGatherer
{
public:
    static constexpr std::chrono::milliseconds kPatience { 50 };

    RowGatherer(RowSink &sink, int columns, TextEncoding encoding);

    // The next row of the set, as RowChunk::append takes it; rows the sink no longer wants are
    // counted, not kept.
    void append(const char *const *values, const unsigned long *lengths, const int *indexes);
    // The reader is about to wait for rows: how long it may wait before the rows held are due
    // to be handed on (zero: now), or none when nothing is held.
    std::optional<std::chrono::milliseconds> patience();
    // Hands on the rows held while the reader waits; what the sink throws is kept for
    // rethrow(), as the reader's library cannot pass it.
    void handOnWhileWaiting() noexcept;
    // After a read: throws what the sink threw while the reader waited.
    void rethrow();
    // The set has arrived whole: the rest is handed on.
    void finish();

private:
    void handOn();

    RowSink &m_sink;
    int m_columns = 0;
    TextEncoding m_encoding = TextEncoding::Windows1252;
    std::uint64_t m_rows = 0;
    bool m_wanted = true;
    std::unique_ptr<RowChunk> m_chunk;
    // When the reader first waited while the chunk held rows.
    std::optional<std::chrono::steady_clock::time_point> m_waitingSince;
    std::exception_ptr m_error;
};

} // namespace kartimo
