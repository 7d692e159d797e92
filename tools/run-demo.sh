#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo in one command: installs what is missing, builds kartimo, starts a private MariaDB
# server with the demo database velmora and opens kartimo on it. Closing the window (or Ctrl-C)
# stops the server again. Everything lives in ${XDG_CACHE_HOME:-~/.cache}/kartimo-demo: the
# server's data, the demo user's password and kartimo's settings for the demo, so the system's
# MariaDB and your own ~/.config/kartimo/kartimo.conf stay as they are.
#
#   tools/run-demo.sh [kartimo arguments]
set -euo pipefail

die() {
    echo "run-demo: $*" >&2
    exit 1
}

say() {
    echo "run-demo: $*" >&2
}

# Without a screen Qt aborts with "Reinstalling the application may fix this problem".
[[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] ||
    die "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): run it in a desktop session"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# mariadbd is in /usr/sbin, which a user's PATH often leaves out.
export PATH="$PATH:/usr/sbin:/sbin"

demo=${XDG_CACHE_HOME:-$HOME/.cache}/kartimo-demo
server=$demo/server
config=$demo/config
dump=$root/data/velmora.sql.xz
database=velmora
demo_user=kartimo_demo

[[ -f $dump ]] || die "$dump is missing (tools/make-demo-db.sh makes it)"

mkdir -p "$demo"
chmod 700 "$demo"
# One demo at a time: a second one would stop the first one's server when it ends.
exec 9>"$demo/lock"
flock -n 9 || die "another demo is running (it holds $demo/lock)"

tools/install-deps.sh
# A build of its own, without the tests, so that the demo stays quick and leaves build/ alone.
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target kartimo
kartimo=$root/build-demo/mapviewer/kartimo
[[ -x $kartimo ]] || die "the build did not make $kartimo"

# Without a runtime folder (a "su -" login, a container) Qt would make /tmp/runtime-USER and
# leave it there: one in the demo's folder instead, which goes when the demo ends.
runtime=""
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
    runtime=$demo/runtime
    rm -rf "$runtime"
    mkdir -m 700 "$runtime"
    export XDG_RUNTIME_DIR=$runtime
fi

kartimo_pid=""
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    if [[ -n $kartimo_pid ]]; then
        kill "$kartimo_pid" 2>/dev/null || true
        wait "$kartimo_pid" 2>/dev/null || true
    fi
    # Of a server that never started there is nothing to say: mariadb-private.sh said what failed.
    if ! tools/mariadb-private.sh running "$server" 2>/dev/null; then
        tools/mariadb-private.sh stop "$server" 2>/dev/null || true
    elif tools/mariadb-private.sh stop "$server"; then
        say "the server has stopped"
    else
        say "stopping the server in $server failed"
    fi
    [[ -z $runtime ]] || rm -rf "$runtime"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The server must not inherit the lock, or a server left over by a killed demo would hold it.
port=$(tools/mariadb-private.sh start "$server" 9>&-) ||
    die "the private MariaDB server in $server did not start"
[[ $port =~ ^[0-9]+$ ]] || die "the server did not tell its port"

sql() {
    tools/mariadb-private.sh sql "$server" "$@"
}

# The database's comment records which dump was loaded, and is set only once the load has
# finished: a missing or other comment means the load is (re)done from the start.
stamp="kartimo demo, loaded from velmora.sql.xz sha256 $(sha256sum <"$dump" | cut -d' ' -f1)"
loaded=$(sql -N -B -e "SELECT SCHEMA_COMMENT FROM information_schema.SCHEMATA
    WHERE SCHEMA_NAME = '$database'")
if [[ $loaded != "$stamp" ]]; then
    say "loading the demo database $database (only this once)..."
    started=$SECONDS
    sql -e "DROP DATABASE IF EXISTS \`$database\`;
        CREATE DATABASE \`$database\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;"
    xz -dc "$dump" | sql "$database"
    sql -e "ALTER DATABASE \`$database\` COMMENT = '$stamp';"
    say "loaded in $((SECONDS - started)) s"
fi

# The demo user may only read velmora. Its password is made once and kept beside the server.
password_file=$demo/demo-password
if [[ ! -s $password_file ]]; then
    (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=\n' >"$password_file")
fi
chmod 600 "$password_file"
tools/mariadb-private.sh reader "$server" "$demo_user" "$database" "$password_file"
password=$(cat "$password_file")

conf=$config/kartimo/kartimo.conf
mkdir -p "$(dirname "$conf")"
chmod 700 "$config" "$(dirname "$conf")"
(
    umask 077
    cat >"$conf.new" <<EOF
[connection]
host=127.0.0.1
port=$port
user=$demo_user
password=$password
database=$database
EOF
)
chmod 600 "$conf.new"
mv "$conf.new" "$conf"

say "kartimo reads $database on 127.0.0.1:$port as $demo_user; the server stops when it closes"
# In the background and waited for, so that a signal to this script is acted on at once and
# ends kartimo too; bash would otherwise hold the trap back until the window closes.
XDG_CONFIG_HOME=$config "$kartimo" "$@" 9>&- &
kartimo_pid=$!
status=0
wait "$kartimo_pid" || status=$?
kartimo_pid=""
exit "$status"
