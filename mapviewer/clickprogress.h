// SPDX-License-Identifier: MIT
#pragma once

#include "platform/raster/bitmap.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>

class QWidget;

namespace kartimo {

class MapPicture;
class PlacePlotter;

// How far a click is while its statement runs, a few times a second: the picture control shows
// the places drawn so far over a copy of the picture, and the window's title says how many
// places have arrived, for how long the click has run, and that Escape ends it (the title, so
// that the designed form keeps its controls and sizes; a screen reader hears the window's name
// change). Nothing shows before the first tick, so a short click looks as it did; when this
// goes, the control shows the picture itself again and the title is the window's own.
class ClickProgress : public QObject
{
public:
    static constexpr std::chrono::milliseconds kInterval { 200 };

    ClickProgress(QWidget *window, MapPicture *control, const platform::Bitmap &picture,
        PlacePlotter &plotter);
    ~ClickProgress() override;
    ClickProgress(const ClickProgress &) = delete;
    ClickProgress &operator=(const ClickProgress &) = delete;

    // The title while a click has run for the time with the places arrived: "12.345 Orte, 3 s –
    // Esc bricht ab – " before the window's own.
    static QString title(const QString &windowTitle, std::uint64_t places, qint64 seconds);

private:
    void tick();

    QWidget *m_window = nullptr;
    MapPicture *m_control = nullptr;
    const platform::Bitmap &m_picture;
    PlacePlotter &m_plotter;
    QString m_windowTitle;
    QElapsedTimer m_clock;
    QTimer m_timer;
    platform::Bitmap m_preview;
    std::uint64_t m_shown = 0; // places in the picture shown
};

} // namespace kartimo
