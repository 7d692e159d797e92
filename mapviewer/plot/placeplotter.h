// SPDX-License-Identifier: MIT
#pragma once

// Plotting the rows of a statement as they arrive: the same picture as drawing each row's
// place in turn (drawPlace) once all of them have arrived. Every mark and every name has the
// plot's one colour, so the finished picture does not depend on the order in which the places
// are drawn: each chunk of rows is converted and drawn on worker threads into layers of its
// result set while the next chunk arrives, and is let go then. A set's layers count only once
// the set has arrived whole, and go into the picture only at the end. A row whose coordinates
// do not convert or cannot be placed ends the plot as the row loop ends it: the sets before it
// and the rows before it in its set are drawn, none after, and its error is thrown.

#include "mapviewer/client/rowstream.h"

#include <QByteArrayView>
#include <QColor>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class Canvas;
}

namespace kartimo {

// The glyphs that plots on a canvas write names with, in its font, kept from one plot to the
// next. Used by one plot at a time.
class PlotGlyphs
{
public:
    explicit PlotGlyphs(const platform::Canvas &canvas);
    ~PlotGlyphs();
    PlotGlyphs(const PlotGlyphs &) = delete;
    PlotGlyphs &operator=(const PlotGlyphs &) = delete;

    // Makes the glyphs of the printable Latin-1 characters, of which most names are written,
    // so that a plot need not; does nothing while a plot uses the glyphs.
    void makeCommon();

private:
    friend class PlacePlotter;
    struct State;
    std::unique_ptr<State> m_state;
};

class PlacePlotter final : public RowSink
{
public:
    // The columns the rows must bring, in this order.
    static const std::vector<QByteArrayView> &columns();

    // Plots on the canvas in the colour, placing the rows by the size of the picture control
    // (control), with their names when names is set, written with the glyphs; it makes those it
    // lacks, and they are kept for the next plot. Draws nothing on the canvas before paint().
    PlacePlotter(platform::Canvas &canvas, const QColor &color, QSize control, bool names,
        PlotGlyphs &glyphs);
    ~PlacePlotter() override;
    PlacePlotter(const PlacePlotter &) = delete;
    PlacePlotter &operator=(const PlacePlotter &) = delete;

    // From the thread that runs the statement; take() waits while too many rows are not yet drawn.
    void beginSet() override;
    void take(std::unique_ptr<RowChunk> chunk) override;
    bool wantsRows() const override;
    void endSet() override;
    void cancelled() override;
    // Waits until every row taken is drawn; throws what failed in the drawing (memory, not a
    // row). A set not ended counts for nothing.
    void finish();

    // After finish(), on the canvas's thread: sets the places of the sets that arrived whole
    // into the picture and returns how many were drawn; then throws the error of a failing row,
    // if one of them had one. Draws nothing once cancelled.
    std::uint64_t paint();

private:
    class Work;
    std::unique_ptr<Work> m_work;
};

} // namespace kartimo
