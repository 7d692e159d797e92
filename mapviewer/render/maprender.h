// SPDX-License-Identifier: MIT
#pragma once

// The map made from the command line, without a window or a display: the statement runs
// against the server of the settings, its places are drawn on the fresh map picture exactly as
// a click draws them (the grid first when asked), and the picture is written to a PNG file.
// Every failure is told on the standard error as the window's dialog tells it, and leaves no
// file. SIGINT and SIGTERM end the statement at the server as Escape ends a click's.

#include <QByteArray>
#include <QMap>
#include <QString>

namespace kartimo {

struct RenderRequest
{
    QString output; // the PNG file
    bool grid = false;
    bool names = false;
    // The file the statement is read from, "-" for the standard input; empty for the box's
    // start text.
    QString sql;
};

// The request of the command line's own options, when --render is among them.
bool renderRequested(const QMap<QString, QByteArray> &options, RenderRequest &request);

// Makes the map, with the application the fonts need (on the offscreen platform); returns the
// exit status: 0 once the file is written, 1 on any failure. A signal that ended the statement
// ends the program with that signal.
int renderMap(int &argc, char **argv, const RenderRequest &request);

} // namespace kartimo
