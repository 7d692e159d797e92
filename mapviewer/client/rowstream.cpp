// SPDX-License-Identifier: MIT
#include "rowstream.h"

#include "platform/core/cp1252.h"

#include <algorithm>
#include <utility>

namespace kartimo {

namespace {

// A chunk is handed on at this many rows, or earlier at this many bytes, so that rows arrive
// at the drawing evenly and a few giant values do not pile up.
constexpr std::size_t kChunkRows = 1024;
constexpr std::size_t kChunkBytes = 256 * 1024;

} // namespace

RowChunk::RowChunk(int columns, TextEncoding encoding, std::uint64_t firstRow)
    : m_columns(columns)
    , m_encoding(encoding)
    , m_firstRow(firstRow)
{
    // Every value gets one end, NULL or not, so a chunk filled to its row limit never regrows this
    // vector. columns must be at least 1, since rows() divides by it.
    m_ends.reserve(kChunkRows * static_cast<std::size_t>(columns));
}

// Only the column is checked; row must be below rows(). The view points into m_bytes, so it holds
// only while the chunk lives and gets no further rows.
QByteArrayView RowChunk::value(std::size_t row, int column) const
{
    if (column < 0 || column >= m_columns)
        return {};
    const std::size_t index
        = row * static_cast<std::size_t>(m_columns) + static_cast<std::size_t>(column);
    // A value starts where the one before it ends, across row borders too. With 3 columns and ends
    // 3, 3, 8, value(0, 1) is empty and value(0, 2) is bytes 3 to 7.
    const std::size_t begin = index == 0 ? 0 : m_ends[index - 1];
    return QByteArrayView(m_bytes.data() + begin, static_cast<qsizetype>(m_ends[index] - begin));
}

void RowChunk::append(const char *const *values, const unsigned long *lengths, const int *indexes)
{
    for (int column = 0; column < m_columns; ++column) {
        const int index = indexes[column];
        if (index >= 0 && values[index])
            m_bytes.insert(m_bytes.end(), values[index], values[index] + lengths[index]);
        // Pushed even when no bytes were added: a skipped end would shift every later value by one
        // column.
        m_ends.push_back(m_bytes.size());
    }
}

bool RowChunk::full() const
{
    // Asked after a whole row is in, so rows are never split and the last one may take the chunk
    // past kChunkBytes.
    return rows() >= kChunkRows || m_bytes.size() >= kChunkBytes;
}

RowGatherer::RowGatherer(RowSink &sink, int columns, TextEncoding encoding)
    : m_sink(sink)
    , m_columns(columns)
    , m_encoding(encoding)
    , m_chunk(std::make_unique<RowChunk>(columns, encoding, 0))
{}

void RowGatherer::append(
    const char *const *values, const unsigned long *lengths, const int *indexes)
{
    // Counted before any hand-over, so that handOn() can use the count as the next chunk's first
    // row: 1024 after rows 0 to 1023.
    ++m_rows;
    if (!m_wanted)
        return;
    m_chunk->append(values, lengths, indexes);
    if (m_chunk->full())
        handOn();
}

void RowGatherer::handOn()
{
    // The fresh chunk is in place before the sink runs, so m_chunk is never null, even if take()
    // throws.
    m_sink.take(std::exchange(m_chunk, std::make_unique<RowChunk>(m_columns, m_encoding, m_rows)));
    m_waitingSince.reset();
    m_wanted = m_sink.wantsRows();
}

std::optional<std::chrono::milliseconds> RowGatherer::patience()
{
    if (!m_wanted || m_chunk->rows() == 0 || m_error)
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    // The first wait starts the clock: it returns 50 ms, a wait 20 ms later 30, and one after 60
    // ms zero rather than a negative time.
    if (!m_waitingSince)
        m_waitingSince = now;
    const auto waited
        = std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_waitingSince);
    return std::max(kPatience - waited, std::chrono::milliseconds(0));
}

void RowGatherer::handOnWhileWaiting() noexcept
{
    try {
        handOn();
    } catch (...) {
        m_error = std::current_exception();
    }
}

void RowGatherer::rethrow()
{
    // The exchange clears m_error, so the exception is thrown once and patience() can report times
    // again.
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}

void RowGatherer::finish()
{
    // The chunk is empty here if the set had no rows or its last row filled a chunk.
    if (m_wanted && m_chunk->rows() > 0)
        handOn();
}

bool sameColumnName(QByteArrayView a, QByteArrayView b)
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

QString decodeText(QByteArrayView bytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8)
        return QString::fromUtf8(bytes);
    return platform::fromCp1252(bytes);
}

} // namespace kartimo
