#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A private MariaDB server in a folder of its own, for the tests, the benchmarks and the demo.
# It never touches the system's service, its files or a fixed port. The server offers TLS only
# with a certificate given in MARIADB_PRIVATE_EXTRA_OPTIONS (--ssl-cert=... --ssl-key=...).
#
#   mariadb-private.sh start DIR     create DIR (mode 700) on first use, start the server on a
#                                    free port of 127.0.0.1, print the port; DIR/port and
#                                    DIR/root-password (mode 600) tell clients how to log in
#   mariadb-private.sh stop DIR      stop the server started in DIR (no error if none runs)
#   mariadb-private.sh sql DIR ...   run the mariadb client as root over the server's socket,
#                                    passing the remaining arguments on
#   mariadb-private.sh running DIR   exit 0 if the server in DIR answers
#   mariadb-private.sh reader DIR USER DATABASE PASSWORD_FILE
#                                    make USER (at localhost and 127.0.0.1) a user who may only
#                                    read DATABASE, with the password held in PASSWORD_FILE
set -euo pipefail

# mariadbd lives in /usr/sbin, which an ordinary user's PATH leaves out.
export PATH="$PATH:/usr/sbin:/sbin"

die() {
    echo "mariadb-private: $*" >&2
    exit 1
}

[[ $# -ge 2 ]] || die "usage: $0 start|stop|sql|running|reader DIR [arguments]"
command=$1
dir=$2
shift 2

as_root=()
[[ $(id -u) -eq 0 ]] && as_root=(--user=root)

# DIR as a physical path, and a folder of ours.
enter() {
    dir=$(cd "$dir" && pwd -P)
    [[ $(stat -c %u "$dir") == "$(id -u)" ]] || die "$dir is not a folder of ours"
}

# A folder nobody else may enter or replace: a folder, no link, ours, mode 700.
private_folder() {
    [[ -d $1 && ! -L $1 && $(stat -c '%u %a' "$1") == "$(id -u) 700" ]]
}

byte_length() {
    printf %s "$1" | wc -c
}

# The server's socket lives in DIR when the path fits in a socket address (107 bytes), else in a
# fresh folder of ours under XDG_RUNTIME_DIR or TMPDIR, which stop removes again. DIR/socket-path
# records it while the server runs.
new_socket() {
    local sock=$dir/sock base
    if [[ $(byte_length "$sock") -gt 107 ]]; then
        base=${TMPDIR:-/tmp}
        if [[ -n ${XDG_RUNTIME_DIR:-} ]] && private_folder "$XDG_RUNTIME_DIR"; then
            base=$XDG_RUNTIME_DIR
        fi
        sock=$(mktemp -d "$base/mariadb-private.XXXXXX")/sock
        [[ $(byte_length "$sock") -le 107 ]] || die "$sock is too long for a socket path"
    fi
    echo "$sock" >"$dir/socket-path"
}

# The recorded socket, as long as its folder is still ours alone: a folder that someone else
# made or opened (after a reboot emptied /tmp, say) could hold a server of theirs.
recorded_socket() {
    local sock folder
    [[ -f $dir/socket-path ]] || {
        echo "mariadb-private: no server was started in $dir" >&2
        return 1
    }
    sock=$(cat "$dir/socket-path")
    folder=$(dirname "$sock")
    if ! private_folder "$folder"; then
        echo "mariadb-private: refusing the socket folder $folder, which is not ours alone" \
            "(ours, mode 700, no link); 'mariadb-private.sh stop $dir' forgets it" >&2
        return 1
    fi
    echo "$sock"
}

# Removes the record, and the socket's folder when it is one of ours outside DIR.
forget_socket() {
    [[ -f $dir/socket-path ]] || return 0
    local sock folder
    sock=$(cat "$dir/socket-path")
    folder=$(dirname "$sock")
    if [[ $folder != "$dir" && -d $folder && ! -L $folder &&
        $(stat -c %u "$folder") == "$(id -u)" ]]; then
        rm -f "$sock" "$sock.lock"
        rmdir "$folder" 2>/dev/null || true
    fi
    rm -f "$dir/socket-path" "$dir/client.cnf"
}

# Secrets never go into a process's arguments, which every local user can read: the clients
# log in as root with DIR/client.cnf (mode 600), and statements that hold a password go in on
# standard input.
write_client_options() {
    local sock=$1 password
    password=$(cat "$dir/root-password")
    (
        umask 077
        # The character set of the data, not of the locale: without LANG the client would take
        # latin1 and garble every umlaut that goes in or comes out. No TLS over the socket, which
        # no one else can listen to: the clients of MariaDB 11.4 and later otherwise insist on
        # it and refuse a server without it.
        printf '[client]\nuser=root\npassword=%s\nprotocol=socket\nsocket=%s\n%s\n%s\n' \
            "$password" "$sock" default-character-set=utf8mb4 skip-ssl >"$dir/client.cnf.new"
    )
    chmod 600 "$dir/client.cnf.new"
    mv "$dir/client.cnf.new" "$dir/client.cnf"
}

client() {
    recorded_socket >/dev/null || return 1
    mariadb --defaults-file="$dir/client.cnf" "$@"
}

answers() {
    [[ -f $dir/client.cnf ]] || return 1
    client -e 'SELECT 1' >/dev/null 2>&1
}

# PID is a mariadbd of ours that serves DIR: after a crash the pid file may name a process that
# got the number since, and stop must never signal that one.
is_server_of_dir() {
    local pid=$1 exe
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || return 1
    # An upgrade replaces the binary under a running server.
    [[ ${exe% (deleted)} == */mariadbd ]] || return 1
    [[ $(stat -c %u "/proc/$pid") == "$(id -u)" ]] || return 1
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "--datadir=$dir/data"
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

initialise() {
    (umask 077 && mkdir -p "$dir")
    enter
    chmod 700 "$dir"
    [[ -f $dir/root-password ]] && chmod 600 "$dir/root-password"
    [[ -d $dir/data/mysql ]] && return 0
    command -v mariadbd >/dev/null || die "mariadbd is missing (Debian package mariadb-server-core)"
    rm -rf "$dir/data" "$dir/data.new"
    # Each server's temporary files in a folder of its own: servers set up at the same time
    # in a shared /tmp trip over each other's files.
    mkdir -p "$dir/tmp"
    # Without the test database and its grants, which would let every user create databases
    # and tables there. --force: without it the script first looks up the machine's name and
    # "localhost", and gives up where neither resolves (no /etc/hosts); the server needs
    # neither, and root's accounts for other hosts are dropped below anyway.
    mariadb-install-db --no-defaults --auth-root-authentication-method=normal --skip-test-db \
        --force \
        --datadir="$dir/data.new" --tmpdir="$dir/tmp" "${as_root[@]}" >"$dir/install.log" 2>&1 ||
        die "mariadb-install-db failed: $(tail -n 3 "$dir/install.log" | tr '\n' ' ')(see $dir/install.log)"
    (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$dir/root-password")
    set_root_password "$dir/data.new"
    # Only a data folder whose root has its password becomes the server's.
    mv "$dir/data.new" "$dir/data"
}

# Root gets its password before the server ever listens on a port, from a server without
# networking that reads the statements on standard input: anonymous users would catch the
# logins of other users, and a root that logs in from elsewhere is not needed.
set_root_password() {
    local data=$1 password
    password=$(cat "$dir/root-password")
    echo "FLUSH PRIVILEGES;
        DELETE FROM mysql.global_priv
            WHERE User = '' OR (User = 'root' AND Host NOT IN ('localhost', '127.0.0.1'));
        FLUSH PRIVILEGES;
        ALTER USER IF EXISTS 'root'@'localhost' IDENTIFIED BY '$password',
            'root'@'127.0.0.1' IDENTIFIED BY '$password';" |
        mariadbd --no-defaults --bootstrap --datadir="$data" --tmpdir="$dir/tmp" \
            --log-error="$dir/install.log" "${as_root[@]}" >/dev/null 2>&1 ||
        die "the root password could not be set, see $dir/install.log"
}

launch() {
    local port=$1 sock extra
    # Further server options, split at spaces (a test's TLS certificate, for instance).
    read -ra extra <<<"${MARIADB_PRIVATE_EXTRA_OPTIONS:-}"
    # TLS only with a certificate that the caller gives, as MariaDB before 11.4 had it: from
    # 11.4 on the server makes a certificate of its own and offers TLS, and the tests and
    # benchmarks would meet a different server on each release.
    [[ " ${extra[*]} " == *" --ssl"* ]] || extra+=(--skip-ssl)
    # The ed25519 login plugin comes with mariadb-server only: where that is not installed,
    # tools/install-deps.sh --ci keeps the plugin of the installed server's version apart.
    local version plugins
    version=$(dpkg-query -W -f='${Version}' mariadb-server-core 2>/dev/null || true)
    plugins=/var/cache/kartimo-tests/mariadb-plugins/$version
    if [[ ! -f /usr/lib/mysql/plugin/auth_ed25519.so && -f $plugins/auth_ed25519.so ]]; then
        extra+=(--plugin-dir="$plugins")
    fi
    sock=$(cat "$dir/socket-path")
    mkdir -p "$dir/tmp"
    mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$sock" \
        --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mariadbd.pid" \
        --log-error="$dir/error.log" --character-set-server=utf8mb4 \
        --collation-server=utf8mb4_general_ci --innodb-flush-log-at-trx-commit=2 \
        --max-allowed-packet=256M \
        "${as_root[@]}" "${extra[@]}" </dev/null >/dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 1 300); do
        if ! kill -0 "$pid" 2>/dev/null; then
            return 1
        fi
        if mariadb-admin --defaults-file="$dir/client.cnf" ping >/dev/null 2>&1; then
            echo "$port" >"$dir/port"
            echo "$port" >"$dir/last-port"
            return 0
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    return 1
}

make_reader() {
    local user=$1 database=$2 password_file=$3 password grants="" host account
    [[ $user =~ ^[A-Za-z0-9_]+$ ]] || die "$user is no usable user name"
    [[ $database =~ ^[A-Za-z0-9_]+$ ]] || die "$database is no usable database name"
    [[ -f $password_file && $(stat -c '%u %a' "$password_file") == "$(id -u) 600" ]] ||
        die "$password_file must be a file of ours with mode 600"
    password=$(cat "$password_file")
    [[ $password =~ ^[A-Za-z0-9]+$ ]] || die "$password_file holds no usable password"
    for host in localhost 127.0.0.1; do
        account="'$user'@'$host'"
        grants+="CREATE USER IF NOT EXISTS $account IDENTIFIED BY '$password';
            ALTER USER $account IDENTIFIED BY '$password';
            REVOKE ALL PRIVILEGES, GRANT OPTION FROM $account;
            GRANT SELECT ON \`$database\`.* TO $account;"
    done
    echo "$grants" | client
}

# Database grants for every user (an empty user name matches any user), as mariadb-install-db
# made them before --skip-test-db, must not outlive a start.
drop_grants_for_everyone() {
    echo "DELETE FROM mysql.db WHERE User = '' OR Db IN ('test', 'test\\_%');
        FLUSH PRIVILEGES;" | client
}

case $command in
start)
    initialise
    if [[ -f $dir/socket-path ]]; then
        folder=$(dirname "$(cat "$dir/socket-path")")
        if [[ -e $folder || -L $folder ]]; then
            sock=$(recorded_socket) || exit 1
            write_client_options "$sock"
            if answers; then
                cat "$dir/port"
                exit 0
            fi
        fi
        # The server has gone (a crash, or a reboot that took its socket folder): a fresh socket.
        forget_socket
    fi
    new_socket
    write_client_options "$(cat "$dir/socket-path")"
    # A restarted server comes back on its last port when that is still free.
    last=$(cat "$dir/last-port" 2>/dev/null || true)
    for attempt in $(seq 1 20); do
        port=$((20000 + RANDOM % 40000))
        [[ $attempt -eq 1 && -n $last ]] && port=$last
        port_in_use "$port" && continue
        if launch "$port"; then
            drop_grants_for_everyone
            cat "$dir/port"
            exit 0
        fi
    done
    die "the server did not start, see $dir/error.log"
    ;;
stop)
    [[ -d $dir ]] || exit 0
    enter
    if [[ -f $dir/mariadbd.pid ]]; then
        pid=$(cat "$dir/mariadbd.pid")
        if is_server_of_dir "$pid"; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 1 300); do
                is_server_of_dir "$pid" || break
                sleep 0.1
            done
            if is_server_of_dir "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
        elif [[ $pid =~ ^[0-9]+$ && -n $(tr -d '\0' 2>/dev/null <"/proc/$pid/cmdline") ]]; then
            # A process that lives: procfs gives every file the size 0, its text tells; a zombie
            # (the server just killed) has none.
            echo "mariadb-private: process $pid of $dir/mariadbd.pid is not the server of $dir;" \
                "left alone" >&2
        fi
        rm -f "$dir/mariadbd.pid" "$dir/port"
    fi
    forget_socket
    ;;
sql)
    enter
    client "$@"
    ;;
reader)
    [[ $# -eq 3 ]] || die "usage: $0 reader DIR USER DATABASE PASSWORD_FILE"
    enter
    make_reader "$@"
    ;;
running)
    [[ -d $dir ]] || exit 1
    enter
    answers
    ;;
*)
    die "unknown command $command"
    ;;
esac
