// SPDX-License-Identifier: MIT
// Query benchmark: one click on "Suche Städte" in the real Kartimo window against the floor
// under it, a bare client over Connector/C fetching the same statement (taking the result whole,
// and row by row), and against the mariadb command-line client as the peer, all over TCP with
// compression, or without, from a private server with tables of places.
//
//   kartimo_query_bench [--runs N] [--million-runs N] [--ten-million-runs N] [--no-million]
//                       [--hundred-runs N] [--fifty-million] [--cpus LIST] [--server-cpus LIST]
//                       [--server-dir DIR] [--probe NAME=PATH]... [--compression yes|no|both]
//
// The server is started with tools/mariadb-private.sh in DIR (by default "queryserver" beside
// this program) and left running for the next run; the places are made once, from a fixed seed,
// and made again only when the generator changes. Each round runs the five programs in an order
// that turns every round, each in a new process:
//   - mariadb client: from spawn until it has been reaped, output to /dev/null; its memory is
//     the peak resident set (wait4) less that of the same client running "DO 1";
//   - bare client, store and use: from mysql_init to the end of mysql_close, inside the probe,
//     the library started before; memory as for Kartimo;
//   - kartimo: the click alone, from inside the probe, the window already on the screen; its
//     memory is the peak resident set during the click less the resident set before it.
// --compression no runs every program without the protocol's compression (Kartimo with
// compression=no in its settings), both runs each program both ways in the same rounds; the
// ratios are then to the bare client and the mariadb client of the same form.
// --hundred-runs adds rounds of the first 100 rows, where a click's fixed cost shows. --probe
// adds a click probe built elsewhere (another revision, a variant) to the same rounds, names
// off and on, so that two builds are compared against the same server at the same time.
// Each round also runs `kartimo --render` on the same statement, names off and on, as a whole
// process from spawn until it has been reaped (its start, writing the PNG and its end
// included), against the click of the same round ("render vs click", paired); its memory is
// its peak resident set (wait4) less that of the same render of "DO 1", a statement without
// rows.
// --fifty-million then clicks once on 50,000,000 rows (Ort10m five times over) in a Kartimo
// whose address space is limited with prlimit --as to 1.5 GiB above its size before the click.
// --cpus runs the measured programs (not the server) on those processors only (taskset -c);
// --server-cpus keeps every thread of the server on those (taskset -a), so that the two never
// take each other's processors. "vs use" is the ratio of the medians; "paired" is the median of
// each run's ratio to the streaming fetch of the same round, which leaves out how the server's
// speed drifts from round to round.

#include "benchsupport.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bump when the places change, so that an existing server gets them anew.
const std::string kDataVersion = "places-2";
constexpr int kTenMillion = 10'000'000;
constexpr int kMillion = 1'000'000;
constexpr int kHundredThousand = 100'000;

std::string g_script;
std::string g_serverDir;
std::string g_errorLog;
// The processors the measured programs run on (taskset -c), all when empty.
std::string g_cpus;
// The processors of the server's threads, all when empty.
std::string g_serverCpus;

// The command, under taskset when the processors are chosen.
std::vector<std::string> onCpus(std::vector<std::string> command)
{
    if (!g_cpus.empty())
        command.insert(command.begin(), { "taskset", "-c", g_cpus });
    return command;
}

// splitmix64: the same places on every machine and with every library.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    std::uint64_t below(std::uint64_t n) { return next() % n; }

private:
    std::uint64_t m_state;
};

// Place names of 5 to 20 characters put together from German-sounding parts, some with
// umlauts or ß.
std::string placeName(Random &random)
{
    static const char *const starts[] = { "Alt", "Neu", "Ober", "Unter", "Groß", "Klein", "Mühl",
        "Bär", "Süd", "Nord", "Ost", "West", "Hoh", "Kirch", "Wald", "Stein", "Rosen", "Linden",
        "Eich", "Buch", "Wies", "Mar", "Sankt ", "Bad ", "Kal", "Tor", "Lieb", "Schön", "Brück",
        "Fürst", "Köl", "Dür", "Hag", "Rot", "Weiß", "Grün", "Lau", "Mos", "Reh", "Sal" };
    static const char *const middles[]
        = { "", "", "", "en", "er", "el", "in", "au", "ing", "ers", "ös", "an", "ül", "ob", "ach" };
    static const char *const ends[]
        = { "berg", "burg", "dorf", "hausen", "heim", "ingen", "stadt", "feld", "bach", "au", "hof",
              "rode", "brück", "furt", "tal", "see", "walde", "leben", "stedt", "weiler", "kirchen",
              "hagen", "münde", "gräben", "wörth", "büttel", "ow", "itz", "en", "ach" };
    const auto count = [](const std::string &utf8) {
        std::size_t n = 0;
        for (unsigned char c : utf8)
            n += (c & 0xC0) != 0x80;
        return n;
    };
    for (;;) {
        std::string name = starts[random.below(std::size(starts))];
        name += middles[random.below(std::size(middles))];
        name += ends[random.below(std::size(ends))];
        if (random.below(5) == 0) {
            static const char *const suffixes[] = { " am Main", " an der Saale", " (Ost)",
                " im Tal", " bei Köln", "-Süd", "-Nord" };
            name += suffixes[random.below(std::size(suffixes))];
        }
        const std::size_t length = count(name);
        if (length >= 5 && length <= 20)
            return name;
    }
}

// Degrees with four decimals, lo..hi inclusive.
std::string degrees(Random &random, int lo, int hi)
{
    const long long span = static_cast<long long>(hi - lo) * 10000 + 1;
    const long long value = static_cast<long long>(lo) * 10000
        + static_cast<long long>(random.below(static_cast<std::uint64_t>(span)));
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%04lld", value < 0 ? "-" : "",
        std::llabs(value) / 10000, std::llabs(value) % 10000);
    return text;
}

bench::Run privateServer(const std::vector<std::string> &arguments, bool discard = false)
{
    std::vector<std::string> command { g_script };
    command.insert(command.end(), arguments.begin(), arguments.end());
    return bench::runProgram({ command, {}, discard, g_errorLog });
}

std::string sql(const std::string &statements)
{
    const bench::Run run = privateServer({ "sql", g_serverDir, "-N", "-B", "-e", statements });
    if (!run.exitedCleanly())
        bench::fail("SQL failed, see " + g_errorLog + ": " + statements.substr(0, 200));
    std::string out = run.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        bench::fail("cannot write " + path);
}

void makePlaces()
{
    const std::string tsv = g_serverDir + "/places.tsv";
    {
        std::ofstream out(tsv, std::ios::binary | std::ios::trunc);
        Random random(20240611);
        for (int onr = 1; onr <= kTenMillion; ++onr) {
            const std::string name = placeName(random);
            const std::string laenge = degrees(random, -25, 60);
            const std::string breite = degrees(random, 34, 72);
            out << onr << '\t' << name << '\t' << breite << '\t' << laenge << '\n';
        }
        if (!out)
            bench::fail("cannot write " + tsv);
    }
    const bench::Run run = privateServer({ "sql", g_serverDir, "--local-infile=1", "-e",
        "DROP DATABASE IF EXISTS kartimo_bench;"
        "CREATE DATABASE kartimo_bench CHARACTER SET utf8mb4;"
        "USE kartimo_bench;"
        "CREATE TABLE Ort10m (ONR INT PRIMARY KEY, Name VARCHAR(60) NULL, Breite DOUBLE NULL,"
        " Laenge DOUBLE NULL) DEFAULT CHARSET = utf8mb4;"
        "LOAD DATA LOCAL INFILE '"
            + tsv
            + "' INTO TABLE Ort10m CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t'"
              " LINES TERMINATED BY '\\n' (ONR, Name, Breite, Laenge);"
              "CREATE TABLE Ort1m LIKE Ort10m;"
              "INSERT INTO Ort1m SELECT * FROM Ort10m WHERE ONR <= 1000000;"
              "CREATE TABLE Ort100k LIKE Ort10m;"
              "INSERT INTO Ort100k SELECT * FROM Ort10m WHERE ONR <= 100000;"
              "CREATE TABLE BenchInfo (Version VARCHAR(40));"
              "INSERT INTO BenchInfo VALUES ('"
            + kDataVersion + "');" });
    unlink(tsv.c_str());
    if (!run.exitedCleanly())
        bench::fail("loading the places failed, see " + g_errorLog);
}

struct Server
{
    std::string port;
    std::string user = "bench";
    std::string password;
};

Server prepareServer()
{
    mkdir(g_serverDir.c_str(), 0755);
    const bench::Run started = privateServer({ "start", g_serverDir });
    if (!started.exitedCleanly())
        bench::fail("the private server did not start, see " + g_errorLog);
    Server server;
    server.port = started.output.substr(0, started.output.find('\n'));
    if (!g_serverCpus.empty()) {
        const std::string pid = readFile(g_serverDir + "/mariadbd.pid");
        const auto pinned = [&] {
            return bench::runProgram(
                { { "taskset", "-a", "-p", "-c", g_serverCpus, pid }, {}, false, g_errorLog });
        };
        if (pid.empty() || !pinned().exitedCleanly())
            bench::fail("the server could not be kept to processors " + g_serverCpus);
    }

    const bool known = sql("SELECT COUNT(*) FROM information_schema.tables"
                           " WHERE table_schema = 'kartimo_bench' AND table_name = 'BenchInfo'")
        == "1";
    const std::string version
        = known ? sql("SELECT MAX(Version) FROM kartimo_bench.BenchInfo") : std::string();
    if (version != kDataVersion) {
        std::fprintf(stderr, "making %d places, once...\n", kTenMillion);
        makePlaces();
    }
    if (sql("SELECT COUNT(*) FROM kartimo_bench.Ort100k") != std::to_string(kHundredThousand)
        || sql("SELECT COUNT(*) FROM kartimo_bench.Ort1m") != std::to_string(kMillion)
        || sql("SELECT COUNT(*) FROM kartimo_bench.Ort10m") != std::to_string(kTenMillion))
        bench::fail("the tables of places are incomplete");

    const std::string passwordFile = g_serverDir + "/bench-password";
    server.password = readFile(passwordFile);
    if (server.password.empty()) {
        Random random(static_cast<std::uint64_t>(bench::monotonicNanoseconds()) ^ getpid());
        for (int i = 0; i < 20; ++i)
            server.password
                += "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"[random.below(56)];
        umask(077);
        writeFile(passwordFile, server.password + "\n");
    }
    // The password goes to the server on standard input, never in a process's arguments.
    const bench::Run reader
        = privateServer({ "reader", g_serverDir, server.user, "kartimo_bench", passwordFile });
    if (!reader.exitedCleanly())
        bench::fail("the bench user could not be made, see " + g_errorLog);
    return server;
}

struct Series
{
    std::vector<double> milliseconds;
    std::vector<double> repaint;
    std::vector<double> growthKilobytes;
    std::vector<double> peakKilobytes;
    long changedPixels = -1;
};

double ms(std::int64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

std::vector<std::string> clientCommand(
    const Server &server, const std::string &statement, bool compress = true)
{
    std::vector<std::string> command { "mariadb", "--no-defaults", "--protocol=TCP",
        "--host=127.0.0.1", "--port=" + server.port, "--user=" + server.user,
        "--database=kartimo_bench", "--batch", "--execute=" + statement };
    if (compress)
        command.push_back("--compress");
    return command;
}

void runClient(const Server &server, const std::string &statement, bool compress, Series &series)
{
    const bench::Run run = bench::runProgram({ onCpus(clientCommand(server, statement, compress)),
        { "MYSQL_PWD=" + server.password }, true, g_errorLog });
    if (!run.exitedCleanly())
        bench::fail("the mariadb client failed, see " + g_errorLog);
    series.milliseconds.push_back(ms(run.ended - run.started));
    series.peakKilobytes.push_back(static_cast<double>(run.maxResidentKilobytes));
}

// What a probe printed, as its line of key=value words.
void addProbeRun(const std::string &line, Series &series)
{
    series.milliseconds.push_back(ms(bench::field(line, "click")));
    series.repaint.push_back(ms(bench::field(line, "paint")));
    series.growthKilobytes.push_back(
        static_cast<double>(bench::field(line, "hwm") - bench::field(line, "rssBefore")));
    series.peakKilobytes.push_back(static_cast<double>(bench::field(line, "hwm")));
    if (line.find("changed=") != std::string::npos)
        series.changedPixels = static_cast<long>(bench::field(line, "changed"));
}

void runKartimo(const std::string &probe, const std::vector<std::string> &environment,
    const std::string &statementFile, bool names, Series &series)
{
    const bench::Run run = bench::runProgram(
        { onCpus({ probe, statementFile, names ? "on" : "off" }), environment, false, g_errorLog });
    if (!run.exitedCleanly())
        bench::fail("the click probe failed, see " + g_errorLog);
    addProbeRun(run.output, series);
}

void runRender(const std::vector<std::string> &environment, const std::string &statementFile,
    const std::string &picture, bool names, Series &series)
{
    std::vector<std::string> command { KARTIMO_EXECUTABLE, "--render", picture, "--sql",
        statementFile };
    if (names)
        command.push_back("--names");
    const bench::Run run = bench::runProgram({ onCpus(command), environment, true, g_errorLog });
    if (!run.exitedCleanly())
        bench::fail("kartimo --render failed, see " + g_errorLog);
    series.milliseconds.push_back(ms(run.ended - run.started));
    series.peakKilobytes.push_back(static_cast<double>(run.maxResidentKilobytes));
}

void runFetch(const std::string &probe, const Server &server, const std::string &statementFile,
    bool store, bool compress, Series &series)
{
    const bench::Run run = bench::runProgram(
        { onCpus({ probe, store ? "store" : "use", statementFile, server.port, server.user,
              g_serverDir + "/bench-password", "kartimo_bench", compress ? "compress" : "plain" }),
            {}, false, g_errorLog });
    if (!run.exitedCleanly())
        bench::fail("the fetch probe failed, see " + g_errorLog);
    addProbeRun(run.output, series);
}

// One click on 50,000,000 rows in a Kartimo whose address space may grow by 1.5 GiB.
void fiftyMillion(const std::string &probe, const std::vector<std::string> &environment,
    const std::string &scratch)
{
    const std::string idleFile = scratch + "/idle.sql";
    writeFile(idleFile, "DO 1");
    const bench::Run idle
        = bench::runProgram({ { probe, idleFile, "on" }, environment, false, g_errorLog });
    if (!idle.exitedCleanly())
        bench::fail("the click probe failed, see " + g_errorLog);
    const std::int64_t idleKilobytes = bench::field(idle.output, "vmBefore");
    const std::int64_t limit = idleKilobytes * 1024 + (std::int64_t(3) << 29);
    const std::string statementFile = scratch + "/fifty.sql";
    writeFile(statementFile, "SELECT Name, Laenge, Breite FROM Ort10m, seq_1_to_5");
    const bench::Run run = bench::runProgram(
        { { "prlimit", "--as=" + std::to_string(limit), probe, statementFile, "on" }, environment,
            false, g_errorLog });
    std::printf("\n50,000,000 rows, names on, under prlimit --as=%lld (idle address space %lld kB "
                "+ 1.5 GiB): %s\n",
        static_cast<long long>(limit), static_cast<long long>(idleKilobytes),
        run.exitedCleanly() ? "plotted" : "FAILED, see the error log");
    if (run.exitedCleanly()) {
        const std::string &line = run.output;
        std::printf("click %.1f s, memory growth %.1f MB, address space %lld kB before the click "
                    "and %lld kB at its peak, %lld pixels changed\n",
            static_cast<double>(bench::field(line, "click")) / 1e9,
            static_cast<double>(bench::field(line, "hwm") - bench::field(line, "rssBefore")) / 1024,
            static_cast<long long>(bench::field(line, "vmBefore")),
            static_cast<long long>(bench::field(line, "vmPeak")),
            static_cast<long long>(bench::field(line, "changed")));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    int hundredRuns = 0;
    int runs = 7;
    int millionRuns = 5;
    int tenMillionRuns = 3;
    bool fifty = false;
    std::string compression = "yes";
    std::vector<std::string> probes; // NAME=PATH
    g_serverDir = bench::executableFolder() + "/queryserver";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (option == "--million-runs" && i + 1 < argc)
            millionRuns = std::max(0, std::atoi(argv[++i]));
        else if (option == "--ten-million-runs" && i + 1 < argc)
            tenMillionRuns = std::max(0, std::atoi(argv[++i]));
        else if (option == "--no-million")
            millionRuns = tenMillionRuns = 0;
        else if (option == "--hundred-runs" && i + 1 < argc)
            hundredRuns = std::max(0, std::atoi(argv[++i]));
        else if (option == "--probe" && i + 1 < argc && std::strchr(argv[i + 1], '='))
            probes.push_back(argv[++i]);
        else if (option == "--compression" && i + 1 < argc)
            compression = argv[++i];
        else if (option == "--fifty-million")
            fifty = true;
        else if (option == "--server-dir" && i + 1 < argc)
            g_serverDir = argv[++i];
        else if (option == "--cpus" && i + 1 < argc)
            g_cpus = argv[++i];
        else if (option == "--server-cpus" && i + 1 < argc)
            g_serverCpus = argv[++i];
        else
            bench::fail("usage: kartimo_query_bench [--runs N] [--million-runs N]"
                        " [--ten-million-runs N] [--no-million] [--hundred-runs N]"
                        " [--fifty-million] [--cpus LIST] [--server-cpus LIST] [--server-dir DIR]"
                        " [--probe NAME=PATH]... [--compression yes|no|both]");
    }
    g_script = KARTIMO_MARIADB_PRIVATE;
    const std::string scratch = bench::temporaryFolder("kartimo-query");
    g_errorLog = scratch + "/messages.log";

    const Server server = prepareServer();
    // The click probe's environment, with a settings file of its own in folder.
    const auto settingsIn = [&](const std::string &folder, const std::string &more) {
        mkdir((scratch + "/" + folder).c_str(), 0700);
        mkdir((scratch + "/" + folder + "/kartimo").c_str(), 0700);
        writeFile(scratch + "/" + folder + "/kartimo/kartimo.conf",
            "[connection]\nhost=127.0.0.1\nport=" + server.port + "\nuser=" + server.user
                + "\npassword=" + server.password + "\ndatabase=kartimo_bench\n" + more);
        // Kartimo refuses a password that others may read.
        chmod((scratch + "/" + folder + "/kartimo/kartimo.conf").c_str(), 0600);
        return std::vector<std::string> { "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + scratch,
            "XDG_CONFIG_HOME=" + scratch + "/" + folder };
    };
    const std::vector<std::string> environment = settingsIn("config", "");
    const std::vector<std::string> plainEnvironment = settingsIn("plain", "compression=no\n");
    // The forms measured: with the protocol's compression, and without.
    std::vector<bool> forms;
    if (compression == "yes" || compression == "both")
        forms.push_back(true);
    if (compression == "no" || compression == "both")
        forms.push_back(false);
    if (forms.empty())
        bench::fail("--compression takes yes, no or both");
    const std::string probe = bench::executableFolder() + "/kartimo_click_probe";
    const std::string fetchProbe = bench::executableFolder() + "/kartimo_fetch_probe";

    std::printf("One click on \"Suche Staedte\" against the bare client's fetch and the mariadb"
                " client, median of the runs, interleaved, %ld cores%s%s\n\n",
        sysconf(_SC_NPROCESSORS_ONLN),
        g_cpus.empty() ? "" : (", the programs on processors " + g_cpus).c_str(),
        g_serverCpus.empty() ? "" : (", the server on processors " + g_serverCpus).c_str());
    std::vector<std::vector<std::string>> table { { "rows", "program", "runs", "median ms",
        "min ms", "max ms", "vs use", "paired", "vs client", "repaint ms", "memory growth MB",
        "vs use", "bytes/row" } };
    std::vector<std::string> notes;

    struct Size
    {
        int rows;
        std::string table;
        int runs;
    };
    for (const Size &size : { Size { 100, "Ort100k LIMIT 100", hundredRuns },
             Size { kHundredThousand, "Ort100k", runs }, Size { kMillion, "Ort1m", millionRuns },
             Size { kTenMillion, "Ort10m", tenMillionRuns } }) {
        if (size.runs == 0)
            continue;
        const std::string statement = "SELECT Name, Laenge, Breite FROM " + size.table;
        const std::string statementFile = scratch + "/" + std::to_string(size.rows) + ".sql";
        writeFile(statementFile, statement);
        const std::string picture = scratch + "/render.png";

        // What the result is as text, for scale.
        const bench::Run text = bench::runProgram({ clientCommand(server, statement),
            { "MYSQL_PWD=" + server.password }, false, g_errorLog, true });
        notes.push_back(std::to_string(size.rows) + " rows: the client prints "
            + bench::fixed(static_cast<double>(text.outputBytes) / 1e6, 1) + " MB of text");

        // The programs of a round, each with its series, for each form; the first three of a
        // form are its mariadb client, its stored and its streaming fetch.
        struct Program
        {
            std::string label;
            std::function<void(Series &)> run;
            bool click = false;
            bool compress = true;
            Series series;
        };
        std::vector<Program> programs;
        for (const bool compress : forms) {
            const std::string plain = compress ? "" : ", plain";
            programs.push_back({ compress ? "mariadb --compress" : "mariadb",
                [&, compress](Series &s) { runClient(server, statement, compress, s); }, false,
                compress, {} });
            programs.push_back({ "bare client, store" + plain,
                [&, compress](
                    Series &s) { runFetch(fetchProbe, server, statementFile, true, compress, s); },
                false, compress, {} });
            programs.push_back({ "bare client, use" + plain,
                [&, compress](
                    Series &s) { runFetch(fetchProbe, server, statementFile, false, compress, s); },
                false, compress, {} });
            const auto addClicks = [&](const std::string &name, const std::string &path) {
                const std::vector<std::string> &settings
                    = compress ? environment : plainEnvironment;
                for (const bool names : { false, true }) {
                    programs.push_back({ name + (names ? ", names on" : ", names off")
                            + (compress ? "" : ", compression=no"),
                        [&settings, &statementFile, path, names](
                            Series &s) { runKartimo(path, settings, statementFile, names, s); },
                        true, compress, {} });
                }
            };
            addClicks("kartimo", probe);
            for (const bool names : { false, true }) {
                const std::vector<std::string> &settings
                    = compress ? environment : plainEnvironment;
                programs.push_back(
                    { std::string("kartimo --render") + (names ? ", names on" : ", names off")
                            + (compress ? "" : ", compression=no"),
                        [&settings, &statementFile, &picture, names](
                            Series &s) { runRender(settings, statementFile, picture, names, s); },
                        false, compress, {} });
            }
            for (const std::string &extra : probes) {
                const std::size_t equals = extra.find('=');
                addClicks(extra.substr(0, equals), extra.substr(equals + 1));
            }
        }
        // The reference programs of a form.
        const auto reference = [&](bool compress, std::size_t which) -> Program & {
            for (std::size_t k = 0; k < programs.size(); ++k) {
                if (programs[k].compress == compress)
                    return programs[k + which];
            }
            return programs[which];
        };
        std::vector<Series> baselines(2);
        std::vector<Series> renderBaselines(2);
        const std::string idleFile = scratch + "/idle.sql";
        writeFile(idleFile, "DO 1");
        const auto round = [&](int turn, bool counted) {
            Series scrap;
            for (const bool compress : forms) {
                runClient(server, "DO 1", compress, counted ? baselines[compress] : scrap);
                runRender(compress ? environment : plainEnvironment, idleFile, picture, false,
                    counted ? renderBaselines[compress] : scrap);
            }
            for (std::size_t k = 0; k < programs.size(); ++k) {
                Program &program = programs[(k + static_cast<std::size_t>(turn)) % programs.size()];
                program.run(counted ? program.series : scrap);
            }
        };
        round(0, false);
        for (int turn = 0; turn < size.runs; ++turn)
            round(turn, true);
        for (const bool compress : forms) {
            // The client grows from what the same client needs for "DO 1".
            const double base = bench::median(baselines[compress].peakKilobytes);
            Series &client = reference(compress, 0).series;
            for (double peak : client.peakKilobytes)
                client.growthKilobytes.push_back(peak - base);
            notes.push_back(std::to_string(size.rows) + " rows" + (compress ? "" : ", plain")
                + ": the client's own start (DO 1) peaks at " + bench::fixed(base / 1024, 1)
                + " MB");
            const double renderBase = bench::median(renderBaselines[compress].peakKilobytes);
            notes.push_back(std::to_string(size.rows) + " rows" + (compress ? "" : ", plain")
                + ": kartimo --render of DO 1 peaks at " + bench::fixed(renderBase / 1024, 1)
                + " MB");
            for (Program &program : programs) {
                if (program.compress != compress || program.label.rfind("kartimo --render", 0) != 0)
                    continue;
                for (double peak : program.series.peakKilobytes)
                    program.series.growthKilobytes.push_back(peak - renderBase);
            }
        }
        // The render against the click of the same names and form, round by round.
        for (const Program &render : programs) {
            if (render.label.rfind("kartimo --render", 0) != 0)
                continue;
            const std::string kind = render.label.substr(std::string("kartimo --render").size());
            for (const Program &click : programs) {
                if (!click.click || click.compress != render.compress
                    || click.label != "kartimo" + kind)
                    continue;
                std::vector<double> paired;
                for (std::size_t i = 0; i < render.series.milliseconds.size(); ++i)
                    paired.push_back(render.series.milliseconds[i] / click.series.milliseconds[i]);
                notes.push_back(std::to_string(size.rows) + " rows: " + render.label
                    + " against the click: "
                    + bench::fixed(bench::median(render.series.milliseconds)
                            / bench::median(click.series.milliseconds),
                        3)
                    + " x the median, " + bench::fixed(bench::median(paired), 3)
                    + " x paired; peak resident set "
                    + bench::fixed(bench::median(render.series.peakKilobytes) / 1024, 1) + " MB");
            }
        }
        const auto row = [&](const Program &program) {
            const Series &s = program.series;
            const Series &used = reference(program.compress, 2).series;
            const double useMs = bench::median(used.milliseconds);
            const double useGrowth = bench::median(used.growthKilobytes);
            const double clientMs
                = bench::median(reference(program.compress, 0).series.milliseconds);
            const double t = bench::median(s.milliseconds);
            // Every series has one run a round, in the order of the rounds.
            std::vector<double> paired;
            for (std::size_t i = 0; i < s.milliseconds.size(); ++i)
                paired.push_back(s.milliseconds[i] / used.milliseconds[i]);
            const double growth = bench::median(s.growthKilobytes);
            table.push_back({ std::to_string(size.rows), program.label,
                std::to_string(s.milliseconds.size()), bench::fixed(t, 1),
                bench::fixed(bench::minimum(s.milliseconds), 1),
                bench::fixed(bench::maximum(s.milliseconds), 1), bench::fixed(t / useMs, 3) + " x",
                bench::fixed(bench::median(paired), 3) + " x", bench::fixed(t / clientMs, 2) + " x",
                program.click ? bench::fixed(bench::median(s.repaint), 1) : "",
                bench::fixed(growth / 1024, 1), bench::fixed(growth / useGrowth, 2) + " x",
                bench::fixed(growth * 1024 / size.rows, 1) });
        };
        for (const Program &program : programs)
            row(program);
        for (const Program &program : programs) {
            if (program.click)
                notes.push_back(std::to_string(size.rows) + " rows: " + program.label + " changed "
                    + std::to_string(program.series.changedPixels) + " pixels");
        }
    }
    bench::printTable(table);
    std::printf("\n");
    for (const std::string &note : notes)
        std::printf("%s\n", note.c_str());
    if (fifty)
        fiftyMillion(probe, environment, scratch);
    std::printf("The server in %s is left running; tools/mariadb-private.sh stop DIR stops it.\n",
        g_serverDir.c_str());
    std::filesystem::remove_all(scratch);
    return 0;
}
