// SPDX-License-Identifier: MIT
// Start-up benchmark: how long Kartimo takes from being started until its window is painted on
// the screen, against a Qt Widgets program that shows one empty window and against one that
// shows Kartimo's controls, texts and picture without any of its logic (startup_controls.cpp).
//
// Each run spawns a fresh probe process. The time starts just before the spawn, in this process,
// and ends when the probe's first frame has been painted and flushed, read from the same system
// clock inside the probe. So it covers exec, loading the libraries, static initialisation,
// main() and the first expose and paint. The probes run interleaved, the order swapped every
// round, under the offscreen platform and under an Xvfb server that this program starts
// (tools/display.sh).
//
//   kartimo_startup_bench [--runs N] [--warmup N] [--platforms offscreen,xcb] [--probe
//   NAME=PATH]...
//
// --probe adds a probe program of one's own to the same rounds, for example Kartimo's probe built
// from another revision, so that two forms of the program are measured side by side.
// KARTIMO_X_DISPLAYS=FIRST-LAST keeps the Xvfb server to those display numbers.

#include "benchsupport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Probe
{
    std::string label;
    std::string program;
};

struct Sample
{
    double total = 0, toMain = 0, application = 0, window = 0, firstFrame = 0;
};

// Qt's warnings of the probes go here, not between the results.
std::string g_errorLog;

Sample measure(const Probe &probe, const std::vector<std::string> &environment)
{
    const bench::Run run = bench::runProgram({ { probe.program }, environment, false, g_errorLog });
    if (!run.exitedCleanly())
        bench::fail(probe.program + " failed, see " + g_errorLog);
    const std::string &line = run.output;
    const auto at = [&](const char *key) { return bench::field(line, key); };
    const auto ms = [](std::int64_t ns) { return static_cast<double>(ns) / 1e6; };
    Sample sample;
    sample.total = ms(at("shown") - run.started);
    sample.toMain = ms(at("entered") - run.started);
    sample.application = ms(at("ready") - at("entered"));
    sample.window = ms(at("built") - at("ready"));
    sample.firstFrame = ms(at("shown") - at("built"));
    return sample;
}

// An Xvfb server of our own from tools/display.sh, on a free display (of KARTIMO_X_DISPLAYS
// where that is set), stopped again by stopXvfb. The script prints the display once the server
// answers there and keeps it until it is sent SIGTERM.
pid_t startXvfb(std::string &display)
{
    int ends[2];
    if (pipe(ends) != 0)
        bench::fail("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execlp("bash", "bash", KARTIMO_DISPLAY_SCRIPT, "xvfb", "--no-wm",
            static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    std::string line;
    char c = 0;
    while (read(ends[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(ends[0]);
    if (line.empty() || line[0] != ':') {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    display = line;
    return pid;
}

void stopXvfb(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

std::vector<std::string> splitList(const std::string &text)
{
    std::vector<std::string> items;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = text.find(',', from);
        const std::size_t to = comma == std::string::npos ? text.size() : comma;
        if (to > from)
            items.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return items;
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 11;
    int warmup = 2;
    std::vector<std::string> platforms { "offscreen", "xcb" };
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (option == "--warmup" && i + 1 < argc)
            warmup = std::max(0, std::atoi(argv[++i]));
        else if (option == "--platforms" && i + 1 < argc)
            platforms = splitList(argv[++i]);
        else if (option == "--probe" && i + 1 < argc && std::strchr(argv[i + 1], '='))
            extra.push_back(argv[++i]);
        else
            bench::fail("usage: kartimo_startup_bench [--runs N] [--warmup N] "
                        "[--platforms offscreen,xcb] [--probe NAME=PATH]...");
    }

    const std::string folder = bench::executableFolder();
    // The first is the yardstick of the Qt start, the second that of Kartimo's widgets; the label
    // program only shows what text costs.
    std::vector<Probe> probes { { "minimal QWidget", folder + "/startup_minimal" },
        { "same controls", folder + "/startup_controls" },
        { "kartimo", folder + "/startup_kartimo" },
        { "QWidget + QLabel", folder + "/startup_label" } };
    for (const std::string &probe : extra) {
        const std::size_t equals = probe.find('=');
        probes.push_back({ probe.substr(0, equals), probe.substr(equals + 1) });
    }

    const std::string scratch = bench::temporaryFolder("kartimo-startup");
    g_errorLog = scratch + "/probes.log";
    std::printf("Start-up to the first painted frame, %d runs each, interleaved, %ld cores\n\n",
        runs, sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<std::vector<std::string>> table { { "platform", "program", "median ms", "min ms",
        "max ms", "exec+load", "QApplication", "window", "show+paint", "vs minimal",
        "vs same controls" } };
    for (const std::string &platform : platforms) {
        std::vector<std::string> environment { "QT_QPA_PLATFORM=" + platform,
            "XDG_RUNTIME_DIR=" + scratch };
        pid_t xvfb = -1;
        if (platform == "xcb") {
            std::string display;
            xvfb = startXvfb(display);
            if (xvfb < 0) {
                std::fprintf(stderr, "Xvfb did not start; skipping xcb\n");
                continue;
            }
            environment.push_back("DISPLAY=" + display);
        }
        for (int i = 0; i < warmup; ++i)
            for (const Probe &probe : probes)
                measure(probe, environment);
        std::map<std::string, std::vector<Sample>> samples;
        for (int round = 0; round < runs; ++round) {
            // Each probe runs first, in the middle and last in turn.
            for (std::size_t k = 0; k < probes.size(); ++k) {
                const Probe &probe = probes[(k + static_cast<std::size_t>(round)) % probes.size()];
                samples[probe.label].push_back(measure(probe, environment));
            }
        }
        if (xvfb > 0)
            stopXvfb(xvfb);

        const auto values = [&](const Probe &probe, double Sample::*part) {
            std::vector<double> series;
            for (const Sample &s : samples[probe.label])
                series.push_back(s.*part);
            return series;
        };
        const double minimal = bench::median(values(probes[0], &Sample::total));
        const double controls = bench::median(values(probes[1], &Sample::total));
        for (const Probe &probe : probes) {
            const auto column = [&](double Sample::*part) { return values(probe, part); };
            const double total = bench::median(column(&Sample::total));
            table.push_back({ platform == "xcb" ? "xcb (Xvfb)" : platform, probe.label,
                bench::fixed(total, 1), bench::fixed(bench::minimum(column(&Sample::total)), 1),
                bench::fixed(bench::maximum(column(&Sample::total)), 1),
                bench::fixed(bench::median(column(&Sample::toMain)), 1),
                bench::fixed(bench::median(column(&Sample::application)), 1),
                bench::fixed(bench::median(column(&Sample::window)), 1),
                bench::fixed(bench::median(column(&Sample::firstFrame)), 1),
                bench::fixed(total / minimal, 2) + " x",
                bench::fixed(total / controls, 2) + " x" });
        }
    }
    bench::printTable(table);
    std::printf("\nThe stage columns are medians of their own: exec+load is spawn to main(),\n"
                "QApplication its construction, window building the window, show+paint from\n"
                "show() until the first frame has been painted and flushed.\n");
    std::filesystem::remove_all(scratch);
    return 0;
}
