// SPDX-License-Identifier: MIT
#pragma once

// The start-up probes' common end: the first time the shown window has been painted, the probe
// prints the moments it passed, on the clock its parent uses, and leaves the event loop.

#include <QObject>

#include <cstdint>

class QWidget;

namespace bench {

class FirstFrame : public QObject
{
public:
    // entered: main() was reached; ready: the application object and what the program sets up
    // with it exist; built: the window object is complete, not yet shown.
    FirstFrame(QWidget *window, std::int64_t entered, std::int64_t ready, std::int64_t built);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report();

    QWidget *m_window = nullptr;
    std::int64_t m_entered = 0;
    std::int64_t m_ready = 0;
    std::int64_t m_built = 0;
    std::int64_t m_firstPaint = 0;
};

} // namespace bench
