// SPDX-License-Identifier: MIT
#pragma once

// MariaDB Connector/C, opened when the first client needs it instead of with the program, so
// that loading it and the TLS library it stands on is no part of the start (bench/README.md,
// "Connector/C opened at its first use"). The functions the client uses are looked up once;
// each has the type and the name of the library's own.

#include <mysql.h>

#include <QLoggingCategory>

#include <cstddef>

namespace kartimo {

// What the client tells when its library cannot be used, before a click shows it in a dialog:
// off unless asked for (QT_LOGGING_RULES="kartimo.client=true"), since that dialog says the same.
Q_DECLARE_LOGGING_CATEGORY(lcClient)

// What the library calls after each read (mode 0) and write (mode 1) of any connection, with
// the bytes and their count, or -1 as a size_t for a failure. Not in the library's headers.
using TransferWatch
    = void (*)(int mode, MYSQL *mysql, const unsigned char *bytes, std::size_t count);

struct Connector
{
    decltype(&::mysql_character_set_name) mysql_character_set_name = nullptr;
    decltype(&::mysql_close) mysql_close = nullptr;
    decltype(&::mysql_data_seek) mysql_data_seek = nullptr;
    decltype(&::mysql_errno) mysql_errno = nullptr;
    decltype(&::mysql_error) mysql_error = nullptr;
    decltype(&::mysql_fetch_fields) mysql_fetch_fields = nullptr;
    decltype(&::mysql_fetch_lengths) mysql_fetch_lengths = nullptr;
    decltype(&::mysql_fetch_row) mysql_fetch_row = nullptr;
    decltype(&::mysql_field_count) mysql_field_count = nullptr;
    decltype(&::mysql_free_result) mysql_free_result = nullptr;
    decltype(&::mysql_get_client_version) mysql_get_client_version = nullptr;
    decltype(&::mysql_get_socket) mysql_get_socket = nullptr;
    decltype(&::mysql_get_ssl_cipher) mysql_get_ssl_cipher = nullptr;
    decltype(&::mysql_init) mysql_init = nullptr;
    decltype(&::mysql_next_result) mysql_next_result = nullptr;
    decltype(&::mysql_num_fields) mysql_num_fields = nullptr;
    decltype(&::mysql_num_rows) mysql_num_rows = nullptr;
    decltype(&::mysql_optionsv) mysql_optionsv = nullptr;
    decltype(&::mysql_real_connect) mysql_real_connect = nullptr;
    decltype(&::mysql_real_query) mysql_real_query = nullptr;
    decltype(&::mysql_server_init) mysql_server_init = nullptr;
    decltype(&::mysql_store_result) mysql_store_result = nullptr;
    decltype(&::mysql_thread_id) mysql_thread_id = nullptr;
    // Adds (true) or removes a TransferWatch for every connection of the process.
    int (*ma_pvio_register_callback)(my_bool add, TransferWatch watch) = nullptr;
    decltype(&::mysql_use_result) mysql_use_result = nullptr;
    decltype(&::mariadb_get_infov) mariadb_get_infov = nullptr;
};

// The library's functions, opening it at the first call (safe from any thread). Throws
// platform::Error, saying why, when it cannot be opened or lacks one of them.
const Connector &connector();

} // namespace kartimo
