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
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kartimo {

namespace {

// Fewer rows than this a thread are not worth starting it for.
constexpr std::uint64_t kRowsPerThread = 4096;
// Rows are handed out in stretches, several for each thread, so that a thread that gets less
// of the machine than the others does not hold up the end.
constexpr std::uint64_t kStretchesPerThread = 8;

constexpr std::uint64_t kNoError = std::numeric_limits<std::uint64_t>::max();

struct Columns
{
    int name = -1;
    int laenge = -1;
    int breite = -1;
};

// A row's place: converted and placed as the row loop does it, in its order, so that a row
// with two faults fails with the same one.
QPoint placeOf(const RowCursor &cursor, const Columns &columns, QSize control)
{
    const QString longitudeText = cursor.text(columns.laenge);
    const QString latitudeText = cursor.text(columns.breite);
    const double longitude = coordinateToDouble(longitudeText);
    const double latitude = coordinateToDouble(latitudeText);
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

// What every thread found; the first failing row over all threads wins.
class Plot
{
public:
    Plot(const TMysqlResult &result, platform::Canvas &canvas, QSize control, bool names)
        : m_control(control)
        , m_names(names)
        , m_columns { result.fieldIndex("Name"), result.fieldIndex("Laenge"),
            result.fieldIndex("Breite") }
    {
        const std::uint64_t rows = result.rowCount();
        const auto cores
            = static_cast<std::uint64_t>(std::max(1u, std::thread::hardware_concurrency()));
        m_threads
            = static_cast<unsigned int>(std::clamp<std::uint64_t>(rows / kRowsPerThread, 1, cores));
        const std::uint64_t stretches = m_threads * kStretchesPerThread;
        m_cursors = result.cursors(std::max<std::uint64_t>(1, (rows + stretches - 1) / stretches));
        m_rows = rows;
        for (unsigned int i = 0; i < m_threads; ++i)
            m_layers.push_back(canvas.layer());
    }

    std::uint64_t rows() const { return m_rows; }
    std::vector<platform::CanvasLayer> &layers() { return m_layers; }
    const std::vector<RowCursor> &cursors() const { return m_cursors; }
    const Columns &columns() const { return m_columns; }

    // Every character of the names of the rows before limit.
    std::vector<char32_t> characters(std::uint64_t limit)
    {
        std::vector<std::set<char32_t>> found(m_threads);
        run([&](unsigned int thread, RowCursor cursor, std::uint64_t end) {
            std::array<bool, 128> ascii {};
            for (; cursor.valid() && cursor.row() < std::min(end, limit); cursor.next()) {
                const QByteArrayView bytes = cursor.value(m_columns.name);
                // ASCII is the same characters in both encodings.
                if (std::all_of(bytes.begin(), bytes.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                    for (const char c : bytes)
                        ascii[static_cast<unsigned char>(c)] = true;
                } else {
                    charactersOf(
                        cursor.text(m_columns.name), [&](char32_t c) { found[thread].insert(c); });
                }
            }
            for (char32_t c = 0; c < ascii.size(); ++c) {
                if (ascii[c])
                    found[thread].insert(c);
            }
        });
        std::set<char32_t> all;
        for (const std::set<char32_t> &set : found)
            all.insert(set.begin(), set.end());
        return std::vector<char32_t>(all.begin(), all.end());
    }

    // Draws the rows before limit into the layers. The first failing row stops the drawing;
    // the rows after it that were drawn before it was found stay in the layers. Names whose
    // glyphs have not been made are noted in missing() and drawn only up to those.
    void draw(std::uint64_t limit)
    {
        m_firstError.store(limit);
        run([&](unsigned int thread, RowCursor cursor, std::uint64_t end) {
            platform::CanvasLayer &layer = m_layers[thread];
            for (; cursor.valid() && cursor.row() < end; cursor.next()) {
                if (cursor.row() >= m_firstError.load(std::memory_order_relaxed))
                    return;
                try {
                    const QPoint place = placeOf(cursor, m_columns, m_control);
                    layer.rectangle(markOffset(place.x(), -2), markOffset(place.y(), -2),
                        markOffset(place.x(), 2), markOffset(place.y(), 2));
                    if (m_names) {
                        const QString name = cursor.text(m_columns.name);
                        if (!layer.textOut(markOffset(place.x(), 3), place.y(), name))
                            noteMissing(name);
                    }
                } catch (...) {
                    failed(cursor.row(), std::current_exception());
                    return;
                }
            }
        });
    }

    std::uint64_t firstError() const { return m_firstError.load(); }
    std::exception_ptr error() const { return m_error; }
    std::vector<char32_t> takeMissing()
    {
        std::vector<char32_t> missing(m_missing.begin(), m_missing.end());
        m_missing.clear();
        return missing;
    }

private:
    // Runs work(thread, cursor, end) for every stretch of rows [cursor.row(), end), the
    // stretches taken in order by the threads as each gets free, and waits for all of them.
    template<typename Work> void run(Work &&work)
    {
        std::atomic<std::size_t> nextStretch = 0;
        const auto loop = [&](unsigned int thread) {
            for (;;) {
                const std::size_t stretch = nextStretch.fetch_add(1);
                if (stretch >= m_cursors.size())
                    return;
                const std::uint64_t end
                    = stretch + 1 < m_cursors.size() ? m_cursors[stretch + 1].row() : m_rows;
                work(thread, m_cursors[stretch], end);
            }
        };
        std::vector<std::jthread> others;
        for (unsigned int thread = 1; thread < m_threads; ++thread)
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

    void noteMissing(const QString &name)
    {
        const std::lock_guard lock(m_mutex);
        charactersOf(name, [&](char32_t c) { m_missing.insert(c); });
    }

    QSize m_control;
    bool m_names = false;
    Columns m_columns;
    std::uint64_t m_rows = 0;
    unsigned int m_threads = 1;
    std::vector<RowCursor> m_cursors;
    std::vector<platform::CanvasLayer> m_layers;

    std::mutex m_mutex;
    std::atomic<std::uint64_t> m_firstError = kNoError;
    std::exception_ptr m_error;
    std::set<char32_t> m_missing;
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

std::uint64_t plotPlaces(
    const TMysqlResult &result, platform::Canvas &canvas, QSize control, bool names)
{
    if (result.rowCount() == 0)
        return 0;
    // The layers are set into the picture in the pen colour, the colour of marks and names.
    canvas.setBrushStyle(platform::Canvas::BrushStyle::Clear);
    canvas.setPenColor(Qt::white);
    canvas.setFontColor(Qt::white);

    Plot plot(result, canvas, control, names);
    if (names)
        canvas.prepareGlyphs(plot.characters(plot.rows()));
    std::uint64_t drawn = plot.rows();
    plot.draw(drawn);
    // Rows after a failing one may be in the layers, and names may lack glyphs that the look
    // beforehand missed: then the rows before the failing one are drawn again.
    for (;;) {
        const std::uint64_t failed = plot.firstError();
        const std::vector<char32_t> missing = plot.takeMissing();
        if (failed == drawn && missing.empty())
            break;
        canvas.prepareGlyphs(missing);
        for (platform::CanvasLayer &layer : plot.layers())
            layer.clear();
        drawn = failed;
        plot.draw(drawn);
    }
    canvas.paint(plot.layers());

    if (drawn > 0) {
        // The pen is left where the last name drawn ended, as drawing it last would leave it;
        // drawing it once more changes no pixel.
        const std::vector<RowCursor> &cursors = plot.cursors();
        const auto stretch
            = std::upper_bound(cursors.begin(), cursors.end(), drawn - 1,
                  [](std::uint64_t row, const RowCursor &c) { return row < c.row(); })
            - 1;
        RowCursor last = *stretch;
        while (last.row() < drawn - 1)
            last.next();
        const QPoint place = placeOf(last, plot.columns(), control);
        const QString name = last.text(plot.columns().name);
        drawPlace(canvas, place.x(), place.y(), names ? &name : nullptr);
    }
    if (drawn < plot.rows())
        std::rethrow_exception(plot.error());
    return drawn;
}

} // namespace kartimo
