// SPDX-License-Identifier: MIT
#include "benchsupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <limits.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs other programs for the benchmarks, measures them from outside, and turns the readings into
// tables. runProgram() builds the argument and environment arrays, spawns the child, drains its
// output and only then reaps it, returning everything in one Run. In the query benchmark a probe's
// captured line goes through field(), the numbers through median(), minimum() and maximum(), and
// the results through fixed() into printTable(). A program that cannot be spawned ends this
// process through fail(), while statusKilobytes() and resetPeak() report failure by their return
// value.
extern char **environ;

namespace bench {

std::int64_t monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so that the product is computed in 64 bits whatever the width of
    // time_t.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool Run::exitedCleanly() const
{
    // The exit code is only meaningful after a normal exit; a child killed by a signal counts as
    // not clean.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void fail(const std::string &message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

namespace {

std::string nameOf(const std::string &entry)
{
    // Without a '=', find gives npos and the whole entry is taken as the name.
    return entry.substr(0, entry.find('='));
}

} // namespace

Run runProgram(const Launch &launch)
{
    // Our environment with the launch's entries replacing or adding to it.
    std::vector<std::string> entries;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        // Names are compared whole: a launch entry "PATH=/x" drops our "PATH=/bin" but keeps
        // "PATHEXT=a".
        const bool replaced = std::any_of(launch.environment.begin(), launch.environment.end(),
            [&](const std::string &own) { return nameOf(own) == nameOf(entry); });
        if (!replaced)
            entries.push_back(entry);
    }
    entries.insert(entries.end(), launch.environment.begin(), launch.environment.end());
    // These pointers lead into the strings of entries, which must neither change nor go away
    // before the spawn.
    std::vector<char *> envp;
    for (std::string &entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = launch.arguments;
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeEnds[2] = { -1, -1 };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (launch.discardOutput) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        // Both ends close by themselves on exec; the copy that dup2 makes as standard output does
        // not inherit the flag and stays open in the child.
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            fail("pipe: " + std::string(std::strerror(errno)));
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    }
    if (!launch.errorLog.empty())
        posix_spawn_file_actions_addopen(
            &actions, STDERR_FILENO, launch.errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

    Run run;
    pid_t pid = 0;
    run.started = monotonicNanoseconds();
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (error != 0)
        fail("cannot start " + arguments[0] + ": " + std::strerror(error));
    if (!launch.discardOutput) {
        // While this process holds a write end, read would never report the end of the output.
        close(pipeEnds[1]);
        char buffer[4096];
        ssize_t got = 0;
        // Read to the end before waiting: a child blocked on a full pipe could not exit, and wait4
        // would not return.
        while ((got = read(pipeEnds[0], buffer, sizeof buffer)) != 0) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            run.outputBytes += static_cast<std::size_t>(got);
            if (!launch.countOutputOnly)
                run.output.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipeEnds[0]);
    }
    rusage usage {};
    while (wait4(pid, &run.status, 0, &usage) < 0 && errno == EINTR) {}
    run.ended = monotonicNanoseconds();
    run.maxResidentKilobytes = usage.ru_maxrss;
    return run;
}

std::string temporaryFolder(const std::string &prefix)
{
    // mkdtemp overwrites the six X in place, so the pattern becomes the folder's path.
    std::string pattern = "/tmp/" + prefix + ".XXXXXX";
    if (!mkdtemp(pattern.data()))
        fail("mkdtemp: " + std::string(std::strerror(errno)));
    return pattern;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An even count averages the middle two: 1, 2, 4, 9 gives 3.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double minimum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::string executableFolder()
{
    char path[PATH_MAX] {};
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        fail("cannot read /proc/self/exe");
    std::string folder(path, static_cast<std::size_t>(length));
    return folder.substr(0, folder.rfind('/'));
}

std::int64_t field(const std::string &line, const std::string &key)
{
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        // The '=' must follow the key directly, so "rss" does not match "rssBefore=10"; the size
        // check comes first to keep the index inside the word.
        if (word.size() > key.size() && word.compare(0, key.size(), key) == 0
            && word[key.size()] == '=')
            return std::stoll(word.substr(key.size() + 1));
    }
    fail("no " + key + " in the line '" + line + "'");
}

void printTable(const std::vector<std::vector<std::string>> &rows)
{
    std::vector<std::size_t> widths;
    for (const auto &row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    const auto line = [&](const std::vector<std::string> &row) {
        std::string text = "|";
        for (std::size_t i = 0; i < widths.size(); ++i) {
            // A row shorter than the widest one is filled up with empty cells.
            const std::string cell = i < row.size() ? row[i] : std::string();
            text += ' ' + cell + std::string(widths[i] - cell.size(), ' ') + " |";
        }
        std::printf("%s\n", text.c_str());
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        line(rows[r]);
        if (r == 0) {
            std::string rule = "|";
            for (std::size_t width : widths)
                rule += std::string(width + 2, '-') + '|';
            std::printf("%s\n", rule.c_str());
        }
    }
    std::fflush(stdout);
}

long statusKilobytes(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ':';
    while (std::getline(status, line)) {
        // stol skips the blanks after the colon and stops before " kB".
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Flushed here so that a refused write shows in the stream's state before it is returned.
    clear.flush();
    return static_cast<bool>(clear);
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace bench
