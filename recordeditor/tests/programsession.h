// SPDX-License-Identifier: MIT
#pragma once

// The real lendaro executable on an X server of the test's own, driven as a user drives it with
// xdotool: its dialogs are found by their caption and answered with Enter, its fields and buttons
// clicked and typed. The texts of the dialogs are not read here (the tests of the window check
// them); what only the program shows is: its signals, its limits, the path it runs from, its user.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <sys/resource.h>
#include <sys/types.h>

namespace fixture {

// Xvfb on a free display, from tools/display.sh, stopped at the end.
class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    QByteArray display() const { return m_display; }

private:
    void stop();

    QProcess m_process;
    QByteArray m_display;
};

struct ProgramStart
{
    QByteArray program; // the executable to run, as bytes
    QList<QByteArray> arguments; // after the program's name
    QList<QByteArray> environment; // NAME=value, added to DISPLAY and the platform
    QByteArray directory; // the working directory
    bool asNobody = false; // drop to the user "nobody" before exec when we are root
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

class ProgramSession
{
public:
    explicit ProgramSession(const XServer &server);
    ~ProgramSession();
    ProgramSession(const ProgramSession &) = delete;
    ProgramSession &operator=(const ProgramSession &) = delete;

    // Starts the program; false when it could not be started.
    bool start(const ProgramStart &start);

    // Waits for the next dialog of the program (every one is captioned "lendaro") and answers it
    // with Enter. False when none appeared; then failure() says why (the program ended, a signal
    // ended it, or it just waits).
    bool answerDialog();
    // Waits for the main window.
    bool waitForMainWindow();
    // Clicks at a point of the main window's client area and types the text.
    bool clickAt(int x, int y, const QByteArray &typed = {});
    // Clicks there as often as asked, the given time apart, as fast as a user's fingers and
    // faster; returns once the clicks are sent.
    bool clickRepeatedly(int x, int y, int count, int apartMs);
    pid_t pid() const { return m_pid; }
    // True while the program runs; false once it ended, with failure() saying how.
    bool isRunning();
    QString failure() const { return m_failure; }
    // Lowers or lifts the file-size limit of the running program.
    bool setFileSizeLimit(rlim_t bytes);

private:
    QByteArray findWindow(const QByteArray &titlePattern, int timeoutMs);
    bool xdotool(const QList<QByteArray> &arguments, QByteArray *output = nullptr);
    void stop();

    QByteArray m_display;
    pid_t m_pid = -1;
    QByteArray m_runtimeFolder;
    QByteArray m_mainWindow;
    QString m_failure;
};

} // namespace fixture
