// SPDX-License-Identifier: MIT
#include "connector.h"

#include "platform/core/errors.h"

#include <QString>

#include <dlfcn.h>

#include <type_traits>

namespace kartimo {

// Loads the MariaDB client library at run time and hands out a table of its functions. The first
// connector() call runs open(), which fills the table or records an error text. Either result is
// kept for the rest of the process, so a failed load is not tried again and later calls throw the
// same text.
Q_LOGGING_CATEGORY(lcClient, "kartimo.client", QtCriticalMsg)

namespace {

// The library of the version the client was built against, found as the dynamic linker finds
// any library of the program.
constexpr const char *kLibrary = "libmariadb.so.3";

// dlerror() clears the error it returns, so this is asked once per failure, before another dl
// call; the fallback covers a null answer.
QString lastLoadError()
{
    const char *error = dlerror();
    return QString::fromLocal8Bit(error ? error : "unbekannter Fehler");
}

// The functions may be used only while error is empty; otherwise some or all are null.
struct Opened
{
    Connector functions;
    QString error;
};

Opened open()
{
    Opened opened;
    // Never closed: the library stays for the rest of the run, as a linked one would.
    void *const library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        opened.error = QStringLiteral("Die Client-Bibliothek %1 lässt sich nicht laden: %2")
                           .arg(QLatin1StringView(kLibrary), lastLoadError());
        return opened;
    }
    Connector &c = opened.functions;
    // After the first missing function the remaining lookups do nothing, so the error names that
    // one and not the last.
    const auto find = [&](auto &function, const char *name) {
        if (!opened.error.isEmpty())
            return;
        using Function = std::remove_reference_t<decltype(function)>;
        function = reinterpret_cast<Function>(dlsym(library, name));
        if (!function)
            opened.error = QStringLiteral("Die Client-Bibliothek %1 ist unvollständig: %2")
                               .arg(QLatin1StringView(kLibrary), lastLoadError());
    };
    // The compiler does not check that name and field belong together, and a field without a line
    // here stays null with no error reported.
    find(c.mysql_character_set_name, "mysql_character_set_name");
    find(c.mysql_close, "mysql_close");
    find(c.mysql_data_seek, "mysql_data_seek");
    find(c.mysql_errno, "mysql_errno");
    find(c.mysql_error, "mysql_error");
    find(c.mysql_fetch_fields, "mysql_fetch_fields");
    find(c.mysql_fetch_lengths, "mysql_fetch_lengths");
    find(c.mysql_fetch_row, "mysql_fetch_row");
    find(c.mysql_field_count, "mysql_field_count");
    find(c.mysql_free_result, "mysql_free_result");
    find(c.mysql_get_client_version, "mysql_get_client_version");
    find(c.mysql_get_socket, "mysql_get_socket");
    find(c.mysql_get_ssl_cipher, "mysql_get_ssl_cipher");
    find(c.mysql_init, "mysql_init");
    find(c.mysql_next_result, "mysql_next_result");
    find(c.mysql_num_fields, "mysql_num_fields");
    find(c.mysql_num_rows, "mysql_num_rows");
    find(c.mysql_optionsv, "mysql_optionsv");
    find(c.mysql_real_connect, "mysql_real_connect");
    find(c.mysql_real_query, "mysql_real_query");
    find(c.mysql_server_init, "mysql_server_init");
    find(c.mysql_store_result, "mysql_store_result");
    find(c.mysql_thread_id, "mysql_thread_id");
    find(c.ma_pvio_register_callback, "ma_pvio_register_callback");
    find(c.mysql_use_result, "mysql_use_result");
    find(c.mariadb_get_infov, "mariadb_get_infov");
    return opened;
}

} // namespace

const Connector &connector()
{
    // open() returns its error instead of throwing: an exception leaving this initialiser would
    // make the next call load again.
    static const Opened opened = open();
    if (!opened.error.isEmpty())
        throw platform::Error(opened.error);
    return opened.functions;
}

} // namespace kartimo
