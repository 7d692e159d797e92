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
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

extern char **environ;

namespace fixture {

namespace {

// The displays this test may use; the first free one is taken.
constexpr int kFirstDisplay = LENDARO_TEST_FIRST_DISPLAY;
constexpr int kDisplayCount = 9;
constexpr int kWaitMs = 20000;

void pause()
{
    QThread::msleep(50);
}

bool displayAnswers(const QByteArray &display)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromLatin1(display));
    probe.setProcessEnvironment(environment);
    probe.start("xdotool", { "getdisplaygeometry" });
    return probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit
        && probe.exitCode() == 0;
}

// Ends a child of ours and collects it.
void endChild(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace

XServer::XServer()
{
    for (int number = kFirstDisplay; number < kFirstDisplay + kDisplayCount; ++number) {
        const QByteArray lock = "/tmp/.X" + QByteArray::number(number) + "-lock";
        if (::access(lock.constData(), F_OK) == 0)
            continue;
        const QByteArray display = ':' + QByteArray::number(number);
        // Xvfb writes the display's number to this pipe once it listens on all of the
        // display's sockets, and gives up where another X server holds one (a test of another
        // run that started at the same moment, or an X server of another root that shares the
        // network): only then is the server that answers on the display ours.
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            if (::dup2(ready[1], 3) != 3 || ::fcntl(3, F_SETFD, 0) != 0)
                ::_exit(126);
            ::execlp("Xvfb", "Xvfb", display.constData(), "-displayfd", "3", "-noreset", "-screen",
                "0", "1024x768x24", "-nolisten", "tcp", "-ac", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        struct pollfd readable
        {
            ready[0], POLLIN, 0
        };
        char written = 0;
        const bool listening
            = ::poll(&readable, 1, 10000) == 1 && ::read(ready[0], &written, 1) == 1;
        ::close(ready[0]);
        if (listening) {
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 10000) {
                int status = 0;
                if (::waitpid(child, &status, WNOHANG) == child)
                    break;
                if (displayAnswers(display)) {
                    m_pid = child;
                    m_display = display;
                    return;
                }
                pause();
            }
        }
        endChild(child);
    }
}

XServer::~XServer()
{
    endChild(m_pid);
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
    endChild(m_pid);
    m_pid = -1;
    if (!m_runtimeFolder.isEmpty())
        removeTree(m_runtimeFolder);
    m_runtimeFolder.clear();
}

bool ProgramSession::start(const ProgramStart &start)
{
    const struct passwd *nobody = ::getpwnam("nobody");
    if (start.asNobody && !nobody)
        return false;
    const uid_t uid = nobody ? nobody->pw_uid : 0;
    const gid_t gid = nobody ? nobody->pw_gid : 0;

    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<QByteArray> argumentBytes { start.program };
    for (const QByteArray &argument : start.arguments)
        argumentBytes.push_back(argument);
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const QList<QByteArray> replaced { "DISPLAY=", "QT_QPA_PLATFORM=", "HOME=", "XDG_DATA_HOME=",
        "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "FONTCONFIG_FILE=" };
    std::vector<QByteArray> environmentBytes { "DISPLAY=" + m_display, "QT_QPA_PLATFORM=xcb" };
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        if (std::none_of(replaced.begin(), replaced.end(),
                [&](const QByteArray &name) { return variable.startsWith(name); }))
            environmentBytes.push_back(variable);
    }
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
        standard.sa_handler = SIG_DFL;
        ::sigaction(SIGXFSZ, &standard, nullptr);
        if (limit != RLIM_INFINITY) {
            struct rlimit lowered
            {
            };
            ::getrlimit(RLIMIT_FSIZE, &lowered);
            lowered.rlim_cur = limit;
            if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
                ::_exit(123);
        }
        if (dropToNobody
            && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(120);
        if (!directory.isEmpty() && ::chdir(directory.constData()) != 0)
            ::_exit(121);
        ::execve(program.constData(), argv.data(), envp.data());
        ::_exit(122);
    }
    m_pid = child;
    m_failure.clear();
    return true;
}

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
    if (!xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "Return" }))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs && isRunning()) {
        QByteArray visible;
        xdotool({ "search", "--all", "--onlyvisible", "--pid", QByteArray::number(m_pid), "--name",
                    "^lendaro$" },
            &visible);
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
    QList<QByteArray> arguments { "windowfocus", m_mainWindow, "mousemove", "--window",
        m_mainWindow, QByteArray::number(x), QByteArray::number(y), "click", "1" };
    if (!typed.isEmpty())
        arguments << "type"
                  << "--delay"
                  << "20" << typed;
    return isRunning() && xdotool(arguments);
}

bool ProgramSession::setFileSizeLimit(rlim_t bytes)
{
    struct rlimit limit
    {
    };
    if (::prlimit(m_pid, RLIMIT_FSIZE, nullptr, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return ::prlimit(m_pid, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

} // namespace fixture
