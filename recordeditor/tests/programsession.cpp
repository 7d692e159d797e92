// SPDX-License-Identifier: MIT
#include "programsession.h"

#include "recordbytes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

// Runs a program in a forked child on a private X display and drives it through the xdotool
// command. A session copies the display's name, so the server has to stay up while the session is
// in use. start() records the child's pid, the waits look for windows of that pid by caption, and
// clicks go to the window that waitForMainWindow() stored. The waits and clicks ask isRunning() on
// the way, which collects an ended child and notes how it ended.
extern char **environ;

namespace fixture {

namespace {

// The limit of a single wait in milliseconds. answerDialog() may use it twice, once to find the
// dialog and once to see it close.
constexpr int kWaitMs = 20000;

// Each poll starts an xdotool process; without this gap the loops would start them back to back.
void pause()
{
    QThread::msleep(50);
}

// Ends a child of ours and collects it.
void endChild(pid_t pid)
{
    // m_pid is -1 when there is no child, and kill() with -1 would signal every process this user
    // may signal.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // Repeated only when a signal interrupted the wait; another error, such as a child already
    // collected, ends the loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace

// Sets m_display only when the script prints a line that starts with a colon, such as ":99";
// otherwise the script is stopped and isRunning() stays false.
XServer::XServer()
{
    // tools/display.sh starts Xvfb on a free display (of KARTIMO_X_DISPLAYS where that is set),
    // prints the display once the server there is ours and answers, and keeps it until it is
    // sent SIGTERM. Should this test die without its destructor, it is sent SIGTERM too.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child between fork and exec; the setting survives the exec of bash.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Any local user may connect: the program runs as "nobody" in some tests.
    m_process.start(
        "bash", { LENDARO_DISPLAY_SCRIPT, "xvfb", "--no-wm", "--size", "1024x768", "--any-user" });
    QElapsedTimer timer;
    timer.start();
    // Waits for a whole line, since a partial one could give a cut display name. The short waits
    // let the script's end and the limit of a minute be noticed.
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning
        && timer.elapsed() < 60000)
        m_process.waitForReadyRead(1000);
    const QByteArray line = m_process.readLine().trimmed();
    if (line.startsWith(':'))
        m_display = line;
    else
        stop();
}

XServer::~XServer()
{
    stop();
}

void XServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // SIGKILL comes only after ten seconds, because a killed script cannot end its server.
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(10000);
}

ProgramSession::ProgramSession(const XServer &server)
    : m_display(server.display())
{ }

ProgramSession::~ProgramSession()
{
    stop();
}

void ProgramSession::stop()
{
    // The child ends first, as it may still be using the runtime folder.
    endChild(m_pid);
    m_pid = -1;
    if (!m_runtimeFolder.isEmpty())
        removeTree(m_runtimeFolder);
    m_runtimeFolder.clear();
}

// True means only that the fork succeeded. What fails in the child shows later through isRunning()
// as an exit code: 120 for the change of user, 121 for the folder, 122 for exec, 123 for the size
// limit.
bool ProgramSession::start(const ProgramStart &start)
{
    const struct passwd *nobody = ::getpwnam("nobody");
    if (start.asNobody && !nobody)
        return false;
    // The 0 is never applied: without a "nobody" entry we get here only when asNobody is false.
    const uid_t uid = nobody ? nobody->pw_uid : 0;
    const gid_t gid = nobody ? nobody->pw_gid : 0;

    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<QByteArray> argumentBytes { start.program };
    for (const QByteArray &argument : start.arguments)
        argumentBytes.push_back(argument);
    // These pointers lead into argumentBytes, which must stay alive and unchanged until the child
    // calls exec.
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The "=" keeps HOME from matching HOMEPAGE. HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
    // FONTCONFIG_FILE get no new value here, so the program has them only if the caller passes
    // them.
    const QList<QByteArray> replaced { "DISPLAY=", "QT_QPA_PLATFORM=", "HOME=", "XDG_DATA_HOME=",
        "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "FONTCONFIG_FILE=" };
    std::vector<QByteArray> environmentBytes { "DISPLAY=" + m_display, "QT_QPA_PLATFORM=xcb" };
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        if (std::none_of(replaced.begin(), replaced.end(),
                [&](const QByteArray &name) { return variable.startsWith(name); }))
            environmentBytes.push_back(variable);
    }
    // Kept for a later start() until stop() removes it. Its owner must be the user the child ends
    // up as, hence the same condition as for dropToNobody.
    if (m_runtimeFolder.isEmpty())
        m_runtimeFolder = makeRuntimeFolder(start.asNobody && ::geteuid() == 0 ? uid : ::geteuid());
    if (m_runtimeFolder.isEmpty())
        return false;
    environmentBytes.push_back("XDG_RUNTIME_DIR=" + m_runtimeFolder);
    for (const QByteArray &entry : start.environment)
        environmentBytes.push_back(entry);
    std::vector<char *> envp;
    for (QByteArray &entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray directory = start.directory;
    const QByteArray program = start.program;
    const rlim_t limit = start.fileSizeLimit;
    const bool dropToNobody = start.asNobody && ::geteuid() == 0;

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The program starts as from a shell: SIGXFSZ at its default, whatever this test does.
        struct sigaction standard
        {
        };
        // Exec resets handled signals but leaves ignored ones ignored, so the child has to do this
        // itself.
        standard.sa_handler = SIG_DFL;
        ::sigaction(SIGXFSZ, &standard, nullptr);
        if (limit != RLIM_INFINITY) {
            struct rlimit lowered
            {
            };
            ::getrlimit(RLIMIT_FSIZE, &lowered);
            // Only the soft limit changes; the hard one stays, so that setFileSizeLimit() can
            // raise the soft one again.
            lowered.rlim_cur = limit;
            if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
                ::_exit(123);
        }
        // The groups can be changed only while still root, so setuid() comes last.
        if (dropToNobody
            && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(120);
        if (!directory.isEmpty() && ::chdir(directory.constData()) != 0)
            ::_exit(121);
        ::execve(program.constData(), argv.data(), envp.data());
        ::_exit(122);
    }
    m_pid = child;
    // The waits fill in a reason only where none is stored, so one from an earlier run must go.
    m_failure.clear();
    return true;
}

// waitpid() reports an ended child just once, so the reason is stored and the pid reset at that
// moment; later calls return at the first check and leave the text alone.
bool ProgramSession::isRunning()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
    if (ended == 0)
        return true;
    if (ended == m_pid) {
        if (WIFSIGNALED(status))
            m_failure = QStringLiteral("the program was killed by signal %1 (%2)")
                            .arg(WTERMSIG(status))
                            .arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(status))));
        else
            m_failure
                = QStringLiteral("the program ended with exit code %1").arg(WEXITSTATUS(status));
    } else {
        m_failure = QStringLiteral("the program is gone");
    }
    m_pid = -1;
    return false;
}

// Output is filled even when xdotool exits with an error code, but left untouched when it crashes
// or takes over ten seconds.
bool ProgramSession::xdotool(const QList<QByteArray> &arguments, QByteArray *output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromLatin1(m_display));
    process.setProcessEnvironment(environment);
    QStringList texts;
    for (const QByteArray &argument : arguments)
        texts << QString::fromUtf8(argument);
    process.start("xdotool", texts);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    if (output)
        *output = process.readAllStandardOutput().trimmed();
    return process.exitCode() == 0;
}

QByteArray ProgramSession::findWindow(const QByteArray &titlePattern, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && isRunning()) {
        QByteArray found;
        // With --all a window must match both pid and name; by default either would do.
        if (xdotool({ "search", "--all", "--onlyvisible", "--pid", QByteArray::number(m_pid),
                        "--name", titlePattern },
                &found)
            && !found.isEmpty())
            return found.split('\n').last();
        pause();
    }
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("no window %1 appeared").arg(QString::fromUtf8(titlePattern));
    return {};
}

bool ProgramSession::answerDialog()
{
    const QByteArray window = findWindow("^lendaro$", kWaitMs);
    if (window.isEmpty())
        return false;
    // --sync waits until the dialog has the focus, so that Return does not go to another window.
    if (!xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "Return" }))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs && isRunning()) {
        QByteArray visible;
        xdotool({ "search", "--all", "--onlyvisible", "--pid", QByteArray::number(m_pid), "--name",
                    "^lendaro$" },
            &visible);
        // Compares the window's id, since the next dialog has the same caption: if 4194310 was
        // answered and only 4194320 is listed, the first has closed.
        if (!visible.split('\n').contains(window))
            return true;
        pause();
    }
    m_failure = QStringLiteral("the dialog did not close");
    return false;
}

bool ProgramSession::waitForMainWindow()
{
    // A dialog before the window is an error that start-up showed.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs && isRunning()) {
        QByteArray found;
        // One search covers both captions, so an unexpected dialog fails the wait at once instead
        // of after the time limit.
        if (xdotool({ "search", "--all", "--onlyvisible", "--pid", QByteArray::number(m_pid),
                        "--name", "^(lendaro|Geo-Information auf Datei-Basis)$" },
                &found)
            && !found.isEmpty()) {
            QByteArray name;
            xdotool({ "getwindowname", found.split('\n').last() }, &name);
            if (name == "lendaro") {
                m_failure = QStringLiteral("a further dialog came before the main window");
                return false;
            }
            // clickAt() and clickRepeatedly() aim at this id, so this wait must succeed before
            // either is called.
            m_mainWindow = found.split('\n').last();
            return true;
        }
        pause();
    }
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("the main window did not appear");
    return false;
}

bool ProgramSession::clickAt(int x, int y, const QByteArray &typed)
{
    // xdotool runs these chained commands in order. The typing has to come last, as "type" takes
    // the arguments after it as text.
    QList<QByteArray> arguments { "windowfocus", m_mainWindow, "mousemove", "--window",
        m_mainWindow, QByteArray::number(x), QByteArray::number(y), "click", "1" };
    if (!typed.isEmpty())
        arguments << "type"
                  << "--delay"
                  << "20" << typed;
    return isRunning() && xdotool(arguments);
}

// xdotool() gives up after ten seconds, so count times apartMs must stay below that: 100 clicks 50
// ms apart take about five seconds.
bool ProgramSession::clickRepeatedly(int x, int y, int count, int apartMs)
{
    return isRunning()
        && xdotool({ "windowfocus", m_mainWindow, "mousemove", "--window", m_mainWindow,
            QByteArray::number(x), QByteArray::number(y), "click", "--repeat",
            QByteArray::number(count), "--delay", QByteArray::number(apartMs), "1" });
}

bool ProgramSession::setFileSizeLimit(rlim_t bytes)
{
    struct rlimit limit
    {
    };
    // Read first so that the hard limit is written back as it was; without privileges a lowered
    // one could not be raised again.
    if (::prlimit(m_pid, RLIMIT_FSIZE, nullptr, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return ::prlimit(m_pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

} // namespace fixture
