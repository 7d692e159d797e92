#!/usr/bin/env bash
# A private MariaDB server in a folder of its own, for the tests, the benchmarks and the demo.
# It never touches the system's service, its files or a fixed port.
#
#   mariadb-private.sh start DIR     create DIR on first use, start the server on a free port of
#                                    127.0.0.1, print the port; DIR/port and DIR/root-password
#                                    (mode 600) tell clients how to log in
#   mariadb-private.sh stop DIR      stop the server started in DIR (no error if none runs)
#   mariadb-private.sh sql DIR ...   run the mariadb client as root over the server's socket,
#                                    passing the remaining arguments on
#   mariadb-private.sh running DIR   exit 0 if the server in DIR answers
set -euo pipefail

die() {
    echo "mariadb-private: $*" >&2
    exit 1
}

[[ $# -ge 2 ]] || die "usage: $0 start|stop|sql|running DIR [client arguments]"
command=$1
dir=$2
shift 2

as_root=()
[[ $(id -u) -eq 0 ]] && as_root=(--user=root)

socket_of() {
    # A socket path must stay under 108 bytes; the folder itself may be deep.
    if [[ -f $dir/socket-path ]]; then
        cat "$dir/socket-path"
    else
        local s
        s=$(mktemp -d /tmp/mariadb-private.XXXXXX)/sock
        echo "$s" >"$dir/socket-path"
        echo "$s"
    fi
}

client() {
    local sock
    sock=$(cat "$dir/socket-path")
    MYSQL_PWD=$(cat "$dir/root-password") mariadb --no-defaults --protocol=socket \
        --socket="$sock" -uroot "$@"
}

answers() {
    [[ -f $dir/socket-path && -f $dir/root-password ]] || return 1
    client -e 'SELECT 1' >/dev/null 2>&1
}

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

initialise() {
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    [[ -d $dir/data/mysql ]] && return 0
    rm -rf "$dir/data"
    mariadb-install-db --no-defaults --auth-root-authentication-method=normal \
        --datadir="$dir/data" "${as_root[@]}" >"$dir/install.log" 2>&1 ||
        die "mariadb-install-db failed, see $dir/install.log"
    (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$dir/root-password")
}

launch() {
    local port=$1 sock extra
    # Further server options, split at spaces (a test's TLS certificate, for instance).
    read -ra extra <<<"${MARIADB_PRIVATE_EXTRA_OPTIONS:-}"
    sock=$(socket_of)
    mkdir -p "$(dirname "$sock")"
    mariadbd --no-defaults --datadir="$dir/data" --socket="$sock" --port="$port" \
        --bind-address=127.0.0.1 --pid-file="$dir/mariadbd.pid" --log-error="$dir/error.log" \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --innodb-flush-log-at-trx-commit=2 --max-allowed-packet=256M \
        "${as_root[@]}" "${extra[@]}" </dev/null >/dev/null 2>&1 &
    local pid=$!
    for _ in $(seq 1 300); do
        if ! kill -0 "$pid" 2>/dev/null; then
            return 1
        fi
        if mariadb-admin --no-defaults --protocol=socket --socket="$sock" -uroot \
            --password="$(cat "$dir/root-password")" ping >/dev/null 2>&1 ||
            mariadb-admin --no-defaults --protocol=socket --socket="$sock" -uroot ping \
                >/dev/null 2>&1; then
            echo "$port" >"$dir/port"
            echo "$port" >"$dir/last-port"
            return 0
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    return 1
}

set_root_password() {
    local sock pw
    sock=$(cat "$dir/socket-path")
    pw=$(cat "$dir/root-password")
    # Fresh data folder: root has no password yet.
    if mariadb --no-defaults --protocol=socket --socket="$sock" -uroot -e 'SELECT 1' \
        >/dev/null 2>&1; then
        local statements="" user host
        # Anonymous users would catch logins of the test users; every root gets the password.
        while IFS='|' read -r user host; do
            if [[ -z $user ]]; then
                statements+="DROP USER ''@'$host';"
            else
                statements+="ALTER USER 'root'@'$host' IDENTIFIED BY '$pw';"
            fi
        done < <(mariadb --no-defaults --protocol=socket --socket="$sock" -uroot -N -B \
            -e "SELECT CONCAT(User, '|', Host) FROM mysql.user WHERE User IN ('', 'root')")
        mariadb --no-defaults --protocol=socket --socket="$sock" -uroot \
            -e "$statements FLUSH PRIVILEGES;"
    fi
}

case $command in
start)
    initialise
    if answers; then
        cat "$dir/port"
        exit 0
    fi
    # A restarted server comes back on its last port when that is still free.
    last=$(cat "$dir/last-port" 2>/dev/null || true)
    for attempt in $(seq 1 20); do
        port=$((20000 + RANDOM % 40000))
        [[ $attempt -eq 1 && -n $last ]] && port=$last
        port_in_use "$port" && continue
        if launch "$port"; then
            set_root_password
            cat "$dir/port"
            exit 0
        fi
    done
    die "the server did not start, see $dir/error.log"
    ;;
stop)
    [[ -d $dir ]] || exit 0
    dir=$(cd "$dir" && pwd)
    if [[ -f $dir/mariadbd.pid ]]; then
        pid=$(cat "$dir/mariadbd.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 300); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/mariadbd.pid" "$dir/port"
    fi
    ;;
sql)
    dir=$(cd "$dir" && pwd)
    client "$@"
    ;;
running)
    [[ -d $dir ]] || exit 1
    dir=$(cd "$dir" && pwd)
    answers
    ;;
*)
    die "unknown command $command"
    ;;
esac
