// SPDX-License-Identifier: MIT
#include "placeplotter.h"

#include "mapviewer/core/decimalreader.h"
#include "mapviewer/core/geometry.h"
#include "placemark.h"
#include "platform/raster/canvas.h"
#include "platform/raster/glyphcache.h"

#include <QPoint>
#include <QString>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>

namespace kartimo {

namespace {

// Threads at most: each draws into a layer of 53.6 kB of its own, and more drew no faster
// (bench/README.md, "eight drawing threads").
constexpr std::size_t kDrawingThreads = 8;
// Chunks handed on and not yet drawn, at most, so that the rows wait at the server, not in
// memory, when the drawing falls behind (bench/README.md, "32 chunks in flight").
constexpr std::size_t kChunksInFlight = 32;
// Chunks waiting beyond which another thread is started: one or two threads keep up with the
// fetch, and each more costs a layer (bench/README.md, "a thread more at a backlog of 2").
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

struct PlotGlyphs::State
{
    explicit State(const platform::Canvas &drawn)
        : canvas(drawn)
        , glyphs(drawn.font())
    { }

    // Makes the glyphs of the characters that it lacks, for the canvas's layers.
    void make(const std::vector<char32_t> &characters)
    {
        std::vector<char32_t> missing;
        {
            const std::shared_lock reading(lock);
            for (const char32_t c : characters) {
                if (!glyphs.find(c))
                    missing.push_back(c);
            }
        }
        if (missing.empty())
            return;
        const std::lock_guard writing(lock);
        for (const char32_t c : missing)
            glyphs.glyph(c).offsetsFor(canvas.layerPitch());
    }

    const platform::Canvas &canvas;
    // Made under the lock held alone, looked up under it shared.
    platform::GlyphCache glyphs;
    std::shared_mutex lock;
    bool inUse = false; // by a plot
};

PlotGlyphs::PlotGlyphs(const platform::Canvas &canvas)
    : m_state(std::make_unique<State>(canvas))
{ }

PlotGlyphs::~PlotGlyphs() = default;

void PlotGlyphs::makeCommon()
{
    if (m_state->inUse)
        return;
    std::vector<char32_t> characters;
    for (char32_t c = 0x20; c <= 0xFF; ++c) {
        if (c < 0x7F || c >= 0xA0)
            characters.push_back(c);
    }
    m_state->make(characters);
}

class PlacePlotter::Work
{
public:
    Work(platform::Canvas &canvas, const QColor &color, QSize control, bool names,
        PlotGlyphs::State &glyphs);
    ~Work();

    void beginSet();
    void take(std::unique_ptr<RowChunk> chunk);
    bool wantsRows() const;
    void endSet();
    void cancelled();
    void finish();
    std::uint64_t paint();

private:
    struct Task
    {
        std::unique_ptr<RowChunk> chunk;
        std::uint64_t sequence = 0; // the chunk's number in its set
    };
    struct LastPlace
    {
        std::uint64_t row = 0;
        int y = 0;
        int penX = 0; // where its name ended
    };

    void work(std::size_t worker);
    void draw(Task &task, std::size_t worker);
    void waitUntilDrawn(std::unique_lock<std::mutex> &lock);

    platform::Canvas &m_canvas;
    QColor m_color;
    QSize m_control;
    bool m_names = false;
    PlotGlyphs::State &m_glyphs;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Task> m_queue;
    std::size_t m_busy = 0; // tasks taken by a worker and not done
    std::size_t m_idle = 0; // workers waiting for a task
    bool m_stopping = false;
    bool m_cancelled = false; // nothing more is drawn
    // No later row of the set arriving will be drawn: it comes after a failing row, or after
    // a cancel. Read without the lock.
    std::atomic<bool> m_unwanted = false;
    std::vector<std::thread> m_workers;
    std::size_t m_threads = 1; // at most
    std::exception_ptr m_failure;

    // The set arriving: its chunks handed out, those converted (all chunks before the first
    // not yet converted), the first row that failed and its error, one layer a worker, and the
    // last place drawn.
    bool m_ignoring = false; // the set comes after one with a failing row
    std::uint64_t m_sequence = 0;
    std::uint64_t m_converted = 0;
    std::set<std::uint64_t> m_convertedAhead;
    std::uint64_t m_failingRow = UINT64_MAX;
    std::exception_ptr m_error;
    std::vector<std::unique_ptr<platform::CanvasLayer>> m_layers;
    std::uint64_t m_drawn = 0;
    std::optional<LastPlace> m_last;

    // The sets that arrived whole.
    std::unique_ptr<platform::CanvasLayer> m_whole;
    std::uint64_t m_wholeDrawn = 0;
    std::optional<LastPlace> m_wholeLast;
    std::exception_ptr m_wholeError;
};

namespace {

// A worker's layer as drawMark() draws on it, the names with the plot's glyphs; end is set
// to where the canvas would leave its pen after the name.
struct LayerSurface
{
    platform::CanvasLayer &layer;
    const platform::GlyphCache &glyphs;
    int *end = nullptr;

    void rectangle(int left, int top, int right, int bottom)
    {
        layer.rectangle(left, top, right, bottom);
    }
    void text(int x, int y, const QString &name) { layer.textOut(x, y, name, glyphs, end); }
};

} // namespace

const std::vector<QByteArrayView> &PlacePlotter::columns()
{
    static const std::vector<QByteArrayView> names { "Name", "Laenge", "Breite" };
    return names;
}

PlacePlotter::Work::Work(platform::Canvas &canvas, const QColor &color, QSize control, bool names,
    PlotGlyphs::State &glyphs)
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
{
    m_glyphs.inUse = true;
}

PlacePlotter::Work::~Work()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
    m_glyphs.inUse = false;
}

void PlacePlotter::Work::waitUntilDrawn(std::unique_lock<std::mutex> &lock)
{
    m_changed.wait(lock, [this] { return m_queue.empty() && m_busy == 0; });
}

void PlacePlotter::Work::beginSet()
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

bool PlacePlotter::Work::wantsRows() const
{
    return !m_unwanted.load(std::memory_order_relaxed);
}

void PlacePlotter::Work::take(std::unique_ptr<RowChunk> chunk)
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

void PlacePlotter::Work::endSet()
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

void PlacePlotter::Work::cancelled()
{
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_unwanted = true;
        m_queue.clear();
    }
    m_changed.notify_all();
}

void PlacePlotter::Work::finish()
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

std::uint64_t PlacePlotter::Work::paint()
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

void PlacePlotter::Work::work(std::size_t worker)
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

void PlacePlotter::Work::draw(Task &task, std::size_t worker)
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
            // Nothing of the chunk is drawn after a cancel or an earlier failing row. Looked at
            // every 256 rows: once a later row has failed, each look takes the plot's lock
            // (bench/README.md, "a cancel looked for every 256 rows").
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
            m_glyphs.make(characters.all());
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
        std::shared_lock glyphs(m_glyphs.lock, std::defer_lock);
        if (m_names)
            glyphs.lock();
        LayerSurface surface { *layer, m_glyphs.glyphs };
        QString name;
        for (std::size_t row = 0; row < end; ++row) {
            const QPoint place = places[row];
            if (m_names)
                name = chunk.text(row, kName);
            if (row + 1 == end)
                surface.end = &penX;
            drawMark(surface, place.x(), place.y(), m_names ? &name : nullptr);
        }
    }

    const std::lock_guard lock(m_mutex);
    m_drawn += end;
    const std::uint64_t last = first + end - 1;
    if (!m_last || m_last->row < last) {
        m_last = LastPlace { last, places[end - 1].y(), penX };
    }
}

PlacePlotter::PlacePlotter(
    platform::Canvas &canvas, const QColor &color, QSize control, bool names, PlotGlyphs &glyphs)
    : m_work(std::make_unique<Work>(canvas, color, control, names, *glyphs.m_state))
{ }

PlacePlotter::~PlacePlotter() = default;

void PlacePlotter::beginSet()
{
    m_work->beginSet();
}

void PlacePlotter::take(std::unique_ptr<RowChunk> chunk)
{
    m_work->take(std::move(chunk));
}

bool PlacePlotter::wantsRows() const
{
    return m_work->wantsRows();
}

void PlacePlotter::endSet()
{
    m_work->endSet();
}

void PlacePlotter::cancelled()
{
    m_work->cancelled();
}

void PlacePlotter::finish()
{
    m_work->finish();
}

std::uint64_t PlacePlotter::paint()
{
    return m_work->paint();
}

} // namespace kartimo
