// SPDX-License-Identifier: MIT
#pragma once

// Plotting the rows of a statement as they arrive: the same picture as calling ZeichneOrt for
// each row in turn once all of them have arrived. Every mark and every name has the plot's one
// colour, so the finished picture does not depend on the order in which the places are drawn:
// each chunk of rows is converted and drawn on worker threads into layers of its result set
// while the next chunk arrives, and is let go then. A set's layers count only once the set has
// arrived whole, and go into the picture only at the end. A row whose coordinates do not convert
// or cannot be placed ends the plot as the row loop ends it: the sets before it and the rows
// before it in its set are drawn, none after, and its error is thrown.

#include "mapviewer/client/rowstream.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace platform {
class Canvas;
class CanvasLayer;
class GlyphCache;
} // namespace platform

namespace kartimo {

// A mark's corner a few pixels from the place: a place far outside the picture must not
// overflow.
int markOffset(int value, int delta);

// The square of a place at column x, row y, and with names its name, drawn in the colour with
// the clear brush, the canvas left set so.
void drawPlace(platform::Canvas &canvas, const QColor &color, int x, int y, const QString *name);

class PlacePlotter final : public RowSink
{
public:
    // The columns the rows must bring, in this order.
    static const std::vector<QByteArrayView> &columns();

    // Plots on the canvas in the colour, placing the rows by the size of the picture control
    // (control), with their names when names is set, written with the glyphs, a cache in the
    // canvas's font that no other thread uses meanwhile: the plot makes the glyphs it lacks on
    // its workers, and they are kept for the next plot. Draws nothing on the canvas before
    // paint().
    PlacePlotter(platform::Canvas &canvas, const QColor &color, QSize control, bool names,
        platform::GlyphCache &glyphs);
    ~PlacePlotter() override;
    PlacePlotter(const PlacePlotter &) = delete;
    PlacePlotter &operator=(const PlacePlotter &) = delete;

    // From the thread that runs the statement; take() waits while too many rows are not yet drawn.
    void beginSet() override;
    void take(std::unique_ptr<RowChunk> chunk) override;
    bool wantsRows() const override;
    void endSet() override;
    void cancelled() override;
    // Waits until every row taken is drawn and ends the threads; throws what failed in them
    // (memory, not a row). A set not ended counts for nothing.
    void finish();

    // After finish(), on the canvas's thread: sets the places of the sets that arrived whole
    // into the picture and returns how many were drawn; then throws the error of a failing row,
    // if one of them had one. Draws nothing once cancelled.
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
    void makeGlyphs(const std::vector<char32_t> &characters);
    void waitUntilDrawn(std::unique_lock<std::mutex> &lock);

    platform::Canvas &m_canvas;
    QColor m_color;
    QSize m_control;
    bool m_names = false;
    // The glyphs of the names: made under the lock held alone, looked up under it shared.
    platform::GlyphCache &m_glyphs;
    std::shared_mutex m_glyphLock;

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

} // namespace kartimo
