#include "placeplotter.h"

#include "mapviewer/client/tmysqlresult.h"
#include "mapviewer/core/decimalreader.h"
#include "mapviewer/core/geometry.h"
#include "platform/widgets/canvas.h"

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kartimo {

namespace {

// Fewer rows than this a thread are not worth starting it for.
constexpr std::uint64_t kRowsPerThread = 4096;
// Drawing takes a layer of 53.6 kB a thread; beyond this many threads the memory buys little
// time.
constexpr unsigned int kDrawingThreads = 8;
// Rows are handed out in stretches, several for each thread, so that a thread that gets less
// of the machine than the others does not hold up the end.
constexpr std::uint64_t kStretchesPerThread = 8;

struct Columns
{
    int name = -1;
    int laenge = -1;
    int breite = -1;
};

// Short ASCII text straight from the bytes; any other, and any that fails, as the row loop
// reads it, with its error.
double coordinateOf(const RowCursor &cursor, int column)
{
    double value = 0;
    if (asciiCoordinateToDouble(cursor.value(column), value))
        return value;
    return coordinateToDouble(cursor.text(column));
}

// A row's place: converted and placed as the row loop does it, in its order, so that a row
// with two faults fails with the same one.
QPoint placeOf(const RowCursor &cursor, const Columns &columns, QSize control)
{
    const double longitude = coordinateOf(cursor, columns.laenge);
    const double latitude = coordinateOf(cursor, columns.breite);
    const int x = longitudeToColumn(longitude, control.width());
    const int y = latitudeToRow(latitude, control.height());
    return QPoint(x, y);
}

// The characters of a text as the canvas reads them, pairs of surrogates taken together.
template<typename Add> void charactersOf(const QString &text, Add &&add)
{
    for (const char32_t c : text.toUcs4())
        add(c);
}

// The rows of a result split into stretches for the threads; what the threads found, the first
// failing row over all of them winning.
class Plot
{
public:
    Plot(const TMysqlResult &result, QSize control, bool names)
        : m_control(control)
        , m_names(names)
        , m_columns { result.fieldIndex("Name"), result.fieldIndex("Laenge"),
            result.fieldIndex("Breite") }
        , m_rows(result.rowCount())
    {
        const auto cores
            = static_cast<std::uint64_t>(std::max(1u, std::thread::hardware_concurrency()));
        m_threads = static_cast<unsigned int>(
            std::clamp<std::uint64_t>(m_rows / kRowsPerThread, 1, cores));
        const std::uint64_t stretches = m_threads * kStretchesPerThread;
        m_cursors
            = result.cursors(std::max<std::uint64_t>(1, (m_rows + stretches - 1) / stretches));
        m_firstError.store(m_rows);
    }

    std::uint64_t rows() const { return m_rows; }
    unsigned int drawingThreads() const { return std::min(m_threads, kDrawingThreads); }
    const Columns &columns() const { return m_columns; }
    std::uint64_t firstError() const { return m_firstError.load(); }
    std::exception_ptr error() const { return m_error; }

    // A cursor on the row.
    RowCursor cursorAt(std::uint64_t row) const
    {
        const auto after = std::upper_bound(m_cursors.begin(), m_cursors.end(), row,
            [](std::uint64_t r, const RowCursor &c) { return r < c.row(); });
        RowCursor cursor = *(after - 1);
        while (cursor.row() < row)
            cursor.next();
        return cursor;
    }

    // Converts and places every row until the first that fails, and with names gathers the
    // characters of the rows before it.
    void convert()
    {
        run(m_threads, [&](RowCursor cursor, std::uint64_t end, unsigned int) {
            std::array<bool, 256> latin1 {};
            std::set<char32_t> others;
            for (; cursor.row() < end; cursor.next()) {
                if (cursor.row() >= m_firstError.load(std::memory_order_relaxed))
                    break;
                try {
                    placeOf(cursor, m_columns, m_control);
                } catch (...) {
                    failed(cursor.row(), std::current_exception());
                    break;
                }
                if (m_names) {
                    const QByteArrayView bytes = cursor.value(m_columns.name);
                    // ASCII is the same characters in both encodings.
                    if (std::all_of(bytes.begin(), bytes.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                        for (const char c : bytes)
                            latin1[static_cast<unsigned char>(c)] = true;
                        continue;
                    }
                    const QString name = cursor.text(m_columns.name);
                    bool surrogates = false;
                    for (const QChar c : name) {
                        if (c.unicode() < latin1.size())
                            latin1[c.unicode()] = true;
                        else if (c.isSurrogate())
                            surrogates = true;
                        else
                            others.insert(c.unicode());
                    }
                    if (surrogates)
                        charactersOf(name, [&](char32_t c) { others.insert(c); });
                }
            }
            for (char32_t c = 0; c < latin1.size(); ++c) {
                if (latin1[c])
                    others.insert(c);
            }
            const std::lock_guard lock(m_mutex);
            m_characters.insert(others.begin(), others.end());
        });
    }

    std::vector<char32_t> takeCharacters()
    {
        std::vector<char32_t> characters(m_characters.begin(), m_characters.end());
        m_characters.clear();
        return characters;
    }

    // Draws the rows before the first failing one into the layers, one a thread. A name whose
    // glyphs have not been made is drawn up to the first of them, and its characters are
    // gathered for takeCharacters(). Only memory can fail here, for a row that converted before.
    void draw(std::vector<platform::CanvasLayer> &layers)
    {
        run(static_cast<unsigned int>(layers.size()),
            [&](RowCursor cursor, std::uint64_t end, unsigned int thread) {
                platform::CanvasLayer &canvas = layers[thread];
                for (; cursor.row() < end; cursor.next()) {
                    if (cursor.row() >= m_firstError.load(std::memory_order_relaxed))
                        return;
                    try {
                        const QPoint place = placeOf(cursor, m_columns, m_control);
                        canvas.rectangle(markOffset(place.x(), -2), markOffset(place.y(), -2),
                            markOffset(place.x(), 2), markOffset(place.y(), 2));
                        if (m_names) {
                            const QString name = cursor.text(m_columns.name);
                            if (!canvas.textOut(markOffset(place.x(), 3), place.y(), name)) {
                                const std::lock_guard lock(m_mutex);
                                charactersOf(name, [&](char32_t c) { m_characters.insert(c); });
                            }
                        }
                    } catch (...) {
                        failed(cursor.row(), std::current_exception());
                        return;
                    }
                }
            });
    }

private:
    // Runs work(cursor, end, thread) for every stretch of rows [cursor.row(), end), the
    // stretches taken in order by the threads 0 to threads - 1 as each gets free, and waits for
    // all of them.
    template<typename Work> void run(unsigned int threads, Work &&work)
    {
        std::atomic<std::size_t> nextStretch = 0;
        const auto loop = [&](unsigned int thread) {
            for (;;) {
                const std::size_t stretch = nextStretch.fetch_add(1);
                if (stretch >= m_cursors.size())
                    return;
                const std::uint64_t end
                    = stretch + 1 < m_cursors.size() ? m_cursors[stretch + 1].row() : m_rows;
                work(m_cursors[stretch], end, thread);
            }
        };
        std::vector<std::jthread> others;
        for (unsigned int thread = 1; thread < threads; ++thread)
            others.emplace_back(loop, thread);
        loop(0);
    }

    void failed(std::uint64_t row, std::exception_ptr error)
    {
        const std::lock_guard lock(m_mutex);
        if (row < m_firstError.load()) {
            m_firstError.store(row);
            m_error = std::move(error);
        }
    }

    QSize m_control;
    bool m_names = false;
    Columns m_columns;
    std::uint64_t m_rows = 0;
    unsigned int m_threads = 1;
    std::vector<RowCursor> m_cursors;

    std::mutex m_mutex;
    std::atomic<std::uint64_t> m_firstError = 0;
    std::exception_ptr m_error;
    std::set<char32_t> m_characters;
};

} // namespace

int markOffset(int value, int delta)
{
    const long long moved = static_cast<long long>(value) + delta;
    return static_cast<int>(std::clamp<long long>(
        moved, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void drawPlace(platform::Canvas &canvas, int x, int y, const QString *name)
{
    canvas.setBrushStyle(platform::Canvas::BrushStyle::Clear);
    canvas.setPenColor(Qt::white);
    canvas.rectangle(markOffset(x, -2), markOffset(y, -2), markOffset(x, 2), markOffset(y, 2));
    if (name) {
        canvas.setFontColor(Qt::white);
        canvas.textOut(markOffset(x, 3), y, *name);
    }
}

std::uint64_t plotPlaces(const TMysqlResult &result, platform::Canvas &canvas, QSize control,
    bool names, const std::function<void()> &rowsRead)
{
    if (result.rowCount() == 0) {
        if (rowsRead)
            rowsRead();
        return 0;
    }
    Plot plot(result, control, names);
    // First the rows are read to find the first that fails, so that the picture is only ever
    // drawn on for the rows before it, and the glyphs of their names are made.
    plot.convert();
    std::vector<platform::CanvasLayer> layers;
    if (plot.firstError() > 0) {
        if (names)
            canvas.prepareGlyphs(plot.takeCharacters());
        for (unsigned int thread = 0; thread < plot.drawingThreads(); ++thread)
            layers.push_back(canvas.layer());
        plot.draw(layers);
        // A name that lacked a glyph is drawn whole once more: drawing a place again sets no
        // other pixel.
        for (std::vector<char32_t> missing = plot.takeCharacters(); !missing.empty();
             missing = plot.takeCharacters()) {
            canvas.prepareGlyphs(missing);
            for (platform::CanvasLayer &layer : layers)
                layer = canvas.layer();
            plot.draw(layers);
        }
    }
    // The pen is left where the last name drawn ended, as drawing that place last would leave
    // it; drawing it once more changes no pixel.
    const std::uint64_t drawn = plot.firstError();
    QPoint lastPlace;
    QString lastName;
    if (drawn > 0) {
        const RowCursor cursor = plot.cursorAt(drawn - 1);
        lastPlace = placeOf(cursor, plot.columns(), control);
        lastName = cursor.text(plot.columns().name);
    }
    const std::uint64_t rows = plot.rows();
    const std::exception_ptr error = plot.error();
    // Nothing reads the rows from here on.
    if (rowsRead)
        rowsRead();

    if (drawn > 0) {
        canvas.setBrushStyle(platform::Canvas::BrushStyle::Clear);
        canvas.setPenColor(Qt::white);
        canvas.setFontColor(Qt::white);
        canvas.paint(layers);
        drawPlace(canvas, lastPlace.x(), lastPlace.y(), names ? &lastName : nullptr);
    }
    if (drawn < rows)
        std::rethrow_exception(error);
    return drawn;
}

} // namespace kartimo
