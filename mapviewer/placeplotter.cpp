// SPDX-License-Identifier: MIT
#include "placeplotter.h"

#include "mapviewer/core/decimalreader.h"
#include "mapviewer/core/geometry.h"
#include "platform/raster/canvas.h"
#include "platform/raster/glyphcache.h"

#include <QPoint>
#include <QThread>

#include <algorithm>
#include <array>
#include <limits>

namespace kartimo {

namespace {

// Drawing takes a layer of 53.6 kB a thread; beyond this many threads the memory buys little
// time.
constexpr std::size_t kDrawingThreads = 8;
// Chunks handed on and not yet drawn, at most: the rows that wait cost memory, and a few are
// enough to keep the threads busy while the next ones arrive.
constexpr std::size_t kChunksInFlight = 32;
// Chunks waiting beyond which another thread is started.
constexpr std::size_t kBacklog = 2;

enum Column { kName, kLaenge, kBreite };

// Short ASCII text straight from the bytes; any other, and any that fails, as the row loop
// reads it, with its error.
double coordinateOf(const RowChunk &chunk, std::size_t row, int column)
{
    double value = 0;
    if (asciiCoordinateToDouble(chunk.value(row, column), value))
        return value;
    return coordinateToDouble(chunk.text(row, column));
}

// A row's place: converted and placed as the row loop does it, in its order, so that a row
// with two faults fails with the same one.
QPoint placeOf(const RowChunk &chunk, std::size_t row, QSize control)
{
    const double longitude = coordinateOf(chunk, row, kLaenge);
    const double latitude = coordinateOf(chunk, row, kBreite);
    const int x = longitudeToColumn(longitude, control.width());
    const int y = latitudeToRow(latitude, control.height());
    return QPoint(x, y);
}

// The characters of names as the canvas reads them, pairs of surrogates taken together.
class Characters
{
public:
    void add(QByteArrayView bytes, const RowChunk &chunk, std::size_t row)
    {
        // ASCII is the same characters in both encodings.
        if (std::all_of(bytes.begin(), bytes.end(),
                [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            for (const char c : bytes)
                m_latin1[static_cast<unsigned char>(c)] = true;
            return;
        }
        for (const char32_t c : chunk.text(row, kName).toUcs4()) {
            if (c < m_latin1.size())
                m_latin1[c] = true;
            else
                m_others.insert(c);
        }
    }

    std::vector<char32_t> all() const
    {
        std::vector<char32_t> characters;
        for (char32_t c = 0; c < m_latin1.size(); ++c) {
            if (m_latin1[c])
                characters.push_back(c);
        }
        characters.insert(characters.end(), m_others.begin(), m_others.end());
        return characters;
    }

private:
    std::array<bool, 256> m_latin1 {};
    std::set<char32_t> m_others;
};

} // namespace

int markOffset(int value, int delta)
{
    const long long moved = static_cast<long long>(value) + delta;
    return static_cast<int>(std::clamp<long long>(
        moved, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void drawPlace(platform::Canvas &canvas, const QColor &color, int x, int y, const QString *name)
{
    canvas.setBrushStyle(platform::Canvas::BrushStyle::Clear);
    canvas.setPenColor(color);
    canvas.rectangle(markOffset(x, -2), markOffset(y, -2), markOffset(x, 2), markOffset(y, 2));
    if (name) {
        canvas.setFontColor(color);
        canvas.textOut(markOffset(x, 3), y, *name);
    }
}

const std::vector<QByteArrayView> &PlacePlotter::columns()
{
    static const std::vector<QByteArrayView> names { "Name", "Laenge", "Breite" };
    return names;
}

PlacePlotter::PlacePlotter(platform::Canvas &canvas, const QColor &color, QSize control, bool names,
    platform::GlyphCache &glyphs)
    : m_canvas(canvas)
    , m_color(color)
    , m_control(control)
    , m_names(names)
    , m_glyphs(glyphs)
    // The processors this process may run on (a taskset's or a container's share), not all
    // that the machine has.
    , m_threads(std::clamp<std::size_t>(
          static_cast<std::size_t>(std::max(QThread::idealThreadCount(), 1)), 1, kDrawingThreads))
    , m_whole(std::make_unique<platform::CanvasLayer>(canvas.layer()))
{}

PlacePlotter::~PlacePlotter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

void PlacePlotter::waitUntilDrawn(std::unique_lock<std::mutex> &lock)
{
    m_changed.wait(lock, [this] { return m_queue.empty() && m_busy == 0; });
}

void PlacePlotter::beginSet()
{
    std::unique_lock lock(m_mutex);
    waitUntilDrawn(lock);
    m_sequence = 0;
    m_converted = 0;
    m_convertedAhead.clear();
    m_failingRow = UINT64_MAX;
    m_error = nullptr;
    for (std::unique_ptr<platform::CanvasLayer> &layer : m_layers)
        layer.reset();
    m_drawn = 0;
    m_last.reset();
    m_unwanted = m_cancelled || m_ignoring;
}

bool PlacePlotter::wantsRows() const
{
    return !m_unwanted.load(std::memory_order_relaxed);
}

void PlacePlotter::take(std::unique_ptr<RowChunk> chunk)
{
    std::unique_lock lock(m_mutex);
    // Rows after a failing one are never drawn, nor any after a cancel.
    if (m_cancelled || m_ignoring || m_failingRow < chunk->firstRow())
        return;
    m_changed.wait(
        lock, [this] { return m_cancelled || m_queue.size() + m_busy < kChunksInFlight; });
    if (m_cancelled)
        return;
    m_queue.push_back({ std::move(chunk), m_sequence++ });
    // A thread more only when the ones there fall behind: each costs a layer of its own.
    if (m_idle == 0 && (m_workers.empty() || m_queue.size() > kBacklog)
        && m_workers.size() < m_threads) {
        const std::size_t worker = m_workers.size();
        m_layers.resize(std::max(m_layers.size(), worker + 1));
        try {
            m_workers.emplace_back([this, worker] { work(worker); });
        } catch (...) {
            // Fewer threads will do; none will not.
            if (m_workers.empty()) {
                m_queue.pop_back();
                --m_sequence;
                throw;
            }
        }
    }
    m_changed.notify_all();
}

void PlacePlotter::endSet()
{
    std::unique_lock lock(m_mutex);
    waitUntilDrawn(lock);
    if (m_ignoring)
        return;
    for (const std::unique_ptr<platform::CanvasLayer> &layer : m_layers) {
        if (layer)
            m_whole->add(*layer);
    }
    m_wholeDrawn += m_drawn;
    if (m_last)
        m_wholeLast = std::move(m_last);
    // A failing row ends the plot with its set.
    if (m_error) {
        m_wholeError = m_error;
        m_ignoring = true;
    }
}

void PlacePlotter::cancelled()
{
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_unwanted = true;
        m_queue.clear();
    }
    m_changed.notify_all();
}

void PlacePlotter::finish()
{
    {
        std::unique_lock lock(m_mutex);
        waitUntilDrawn(lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
    m_workers.clear();
    if (m_failure)
        std::rethrow_exception(m_failure);
}

std::uint64_t PlacePlotter::paint()
{
    if (m_cancelled)
        return 0;
    if (m_wholeDrawn > 0) {
        std::vector<platform::CanvasLayer> layers;
        layers.push_back(std::move(*m_whole));
        m_whole.reset();
        m_canvas.paint(layers, m_color);
        // The pen is left where the last name drawn ended, as drawing that place last would
        // leave it.
        if (m_names)
            m_canvas.moveTo(m_wholeLast->penX, m_wholeLast->y);
    }
    if (m_wholeError)
        std::rethrow_exception(m_wholeError);
    return m_wholeDrawn;
}

void PlacePlotter::work(std::size_t worker)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        if (m_queue.empty())
            return;
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_busy;
        lock.unlock();
        try {
            draw(task, worker);
        } catch (...) {
            lock.lock();
            if (!m_failure)
                m_failure = std::current_exception();
            lock.unlock();
        }
        // The rows go once drawn.
        task.chunk.reset();
        lock.lock();
        --m_busy;
        m_changed.notify_all();
    }
}

void PlacePlotter::draw(Task &task, std::size_t worker)
{
    const RowChunk &chunk = *task.chunk;
    const std::uint64_t first = chunk.firstRow();
    // First the rows are converted, to find the first that fails, and the glyphs of their names
    // are made.
    const auto pointless = [&] {
        const std::lock_guard lock(m_mutex);
        return m_cancelled || m_failingRow < first;
    };
    std::vector<QPoint> places;
    std::size_t end = 0;
    std::exception_ptr error;
    std::exception_ptr failure;
    try {
        places.reserve(chunk.rows());
        Characters characters;
        for (; end < chunk.rows(); ++end) {
            // Nothing of the chunk is drawn after a cancel or an earlier failing row.
            if (end % 256 == 0 && m_unwanted.load(std::memory_order_relaxed) && pointless())
                break;
            try {
                places.push_back(placeOf(chunk, end, m_control));
            } catch (...) {
                error = std::current_exception();
                break;
            }
            if (m_names)
                characters.add(chunk.value(end, kName), chunk, end);
        }
        if (m_names)
            makeGlyphs(characters.all());
    } catch (...) {
        // Out of memory: nothing of the chunk is drawn, and the plot fails.
        failure = std::current_exception();
        end = 0;
    }

    // Drawn only once every chunk before it is converted: a row of one of them may fail.
    platform::CanvasLayer *layer = nullptr;
    {
        std::unique_lock lock(m_mutex);
        if (failure && !m_failure)
            m_failure = failure;
        if (error && first + end < m_failingRow) {
            m_failingRow = first + end;
            m_error = error;
            m_unwanted = true;
        }
        if (task.sequence == m_converted) {
            ++m_converted;
            while (!m_convertedAhead.empty() && *m_convertedAhead.begin() == m_converted) {
                m_convertedAhead.erase(m_convertedAhead.begin());
                ++m_converted;
            }
        } else {
            m_convertedAhead.insert(task.sequence);
        }
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_converted > task.sequence; });
        if (m_failingRow < first || m_cancelled)
            end = 0;
        if (end == 0)
            return;
        std::unique_ptr<platform::CanvasLayer> &own = m_layers[worker];
        if (!own)
            own = std::make_unique<platform::CanvasLayer>(m_canvas.layer());
        layer = own.get();
    }

    int penX = 0;
    {
        std::shared_lock glyphs(m_glyphLock, std::defer_lock);
        if (m_names)
            glyphs.lock();
        for (std::size_t row = 0; row < end; ++row) {
            const QPoint place = places[row];
            layer->rectangle(markOffset(place.x(), -2), markOffset(place.y(), -2),
                markOffset(place.x(), 2), markOffset(place.y(), 2));
            if (m_names)
                layer->textOut(markOffset(place.x(), 3), place.y(), chunk.text(row, kName),
                    m_glyphs, row + 1 == end ? &penX : nullptr);
        }
    }

    const std::lock_guard lock(m_mutex);
    m_drawn += end;
    const std::uint64_t last = first + end - 1;
    if (!m_last || m_last->row < last) {
        m_last = LastPlace { last, places[end - 1].y(), penX };
    }
}

void PlacePlotter::makeGlyphs(const std::vector<char32_t> &characters)
{
    std::vector<char32_t> missing;
    {
        const std::shared_lock lock(m_glyphLock);
        for (const char32_t c : characters) {
            if (!m_glyphs.find(c))
                missing.push_back(c);
        }
    }
    if (missing.empty())
        return;
    const std::lock_guard lock(m_glyphLock);
    for (const char32_t c : missing)
        m_glyphs.glyph(c).offsetsFor(m_canvas.layerPitch());
}

} // namespace kartimo
