// SPDX-License-Identifier: MIT
// The floor under Kartimo's click: a bare client over Connector/C that runs the statement with
// compression (or, with "plain", without) and fetches every row, timed and weighed from inside
// as the click probe times and weighs the click.
//
//   kartimo_fetch_probe store|use STATEMENT-FILE PORT USER PASSWORD-FILE DATABASE [compress|plain]
//
// "store" takes the whole result with mysql_store_result, as the mariadb client does; "use"
// reads it row by row with mysql_use_result, as the mariadb client's --quick does. The library
// is started before the clock runs, as Kartimo starts it after its first frame. It prints the
// time from mysql_init to the end of mysql_close, the resident memory before and the peak
// during, in the click probe's words, and the number of rows and of bytes of the three columns.

#include "benchsupport.h"

#include <mysql.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readFile(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
        content.pop_back();
    return content;
}

[[noreturn]] void failed(MYSQL *mysql, const char *what)
{
    bench::fail(std::string(what) + ": " + mysql_error(mysql));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 7 || argc > 8
        || (std::strcmp(argv[1], "store") != 0 && std::strcmp(argv[1], "use") != 0)
        || (argc == 8 && std::strcmp(argv[7], "compress") != 0
            && std::strcmp(argv[7], "plain") != 0))
        bench::fail("usage: kartimo_fetch_probe store|use STATEMENT-FILE PORT USER PASSWORD-FILE "
                    "DATABASE [compress|plain]");
    const bool compress = argc == 7 || std::strcmp(argv[7], "compress") == 0;
    const bool store = std::strcmp(argv[1], "store") == 0;
    const std::string statement = readFile(argv[2]);
    const unsigned int port = static_cast<unsigned int>(std::stoul(argv[3]));
    const std::string password = readFile(argv[5]);
    if (mysql_server_init(0, nullptr, nullptr) != 0)
        bench::fail("the client library did not start");

    const long before = bench::statusKilobytes("VmRSS");
    if (!bench::resetPeak())
        bench::fail("cannot reset the peak through /proc/self/clear_refs");
    const std::int64_t start = bench::monotonicNanoseconds();
    MYSQL *mysql = mysql_init(nullptr);
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    if (compress)
        mysql_optionsv(mysql, MYSQL_OPT_COMPRESS, nullptr);
    if (!mysql_real_connect(
            mysql, "127.0.0.1", argv[4], password.c_str(), argv[6], port, nullptr, 0))
        failed(mysql, "connect");
    if (mysql_real_query(mysql, statement.data(), statement.size()) != 0)
        failed(mysql, "query");
    MYSQL_RES *result = store ? mysql_store_result(mysql) : mysql_use_result(mysql);
    if (!result)
        failed(mysql, "result");
    std::uint64_t rows = 0;
    std::uint64_t bytes = 0;
    while (const MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long *lengths = mysql_fetch_lengths(result);
        for (int i = 0; i < 3; ++i)
            bytes += row[i] ? lengths[i] : 0;
        ++rows;
    }
    if (mysql_errno(mysql) != 0)
        failed(mysql, "fetch");
    mysql_free_result(result);
    mysql_close(mysql);
    const std::int64_t end = bench::monotonicNanoseconds();
    std::printf("click=%" PRId64 " paint=0 rssBefore=%ld hwm=%ld rows=%" PRIu64 " bytes=%" PRIu64
                "\n",
        end - start, before, bench::statusKilobytes("VmHWM"), rows, bytes);
    return 0;
}
