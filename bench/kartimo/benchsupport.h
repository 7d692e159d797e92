// SPDX-License-Identifier: MIT
#pragma once

// What both benchmark drivers share: the clock, starting a program and waiting for it, and the
// statistics of a series of runs.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: one clock for every process of the machine, so a child's
// reading can be set against the parent's.
std::int64_t monotonicNanoseconds();

struct Run
{
    std::int64_t started = 0; // just before the program was spawned
    std::int64_t ended = 0; // just after it was reaped
    int status = 0; // as waitpid reports it
    bool exitedCleanly() const;
    std::string output; // its standard output, unless sent elsewhere or only counted
    std::size_t outputBytes = 0;
    long maxResidentKilobytes = 0; // the child's peak resident set, from wait4
};

struct Launch
{
    std::vector<std::string> arguments; // arguments[0] is the program, looked up on PATH
    std::vector<std::string> environment; // NAME=VALUE entries set on top of ours
    bool discardOutput = false; // standard output to /dev/null instead of being captured
    std::string errorLog; // when set, standard error is appended to this file
    // Standard output read and counted but not kept, so that a large one does not swell this
    // process: a child spawned from it starts with this process's peak resident set.
    bool countOutputOnly = false;
};

// Starts the program with standard input from /dev/null and standard error passed through.
Run runProgram(const Launch &launch);

// A new folder of mode 700 under /tmp, for XDG_RUNTIME_DIR and the like.
std::string temporaryFolder(const std::string &prefix);

double median(std::vector<double> values);
double minimum(const std::vector<double> &values);
double maximum(const std::vector<double> &values);

// The folder of the running executable, to find the programs built beside it.
std::string executableFolder();

// Splits "key=value key=value" into the value of one key; throws when the key is missing.
std::int64_t field(const std::string &line, const std::string &key);

// Prints rows of cells as a Markdown table, the first row being the header.
void printTable(const std::vector<std::vector<std::string>> &rows);
std::string fixed(double value, int decimals);

// A line such as "VmHWM:   12345 kB" of /proc/self/status, in kilobytes; -1 when missing.
long statusKilobytes(const char *key);
// From here on VmHWM counts the peak from the present resident set.
bool resetPeak();

[[noreturn]] void fail(const std::string &message);

} // namespace bench
