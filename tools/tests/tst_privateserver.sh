#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The private MariaDB server of tools/mariadb-private.sh as another local user would meet it:
# no password in any process's arguments, a reader who can write nowhere, and a socket in a
# folder that only we own. Starts two servers of its own (a short folder and one too deep for a
# socket path) and stops them again. Ends with a line "tst_privateserver.sh: N passed, M failed".
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
private=$here/../mariadb-private.sh
velmora_sql=$here/../../mapviewer/tests/data/velmora_test.sql
unset XDG_RUNTIME_DIR

# shellcheck source=tools/tests/harness.sh
source "$here/harness.sh"
# What the commands of the checks print is of no interest.
# shellcheck disable=SC2317 # run through check and refuse
quiet() { "$@" >/dev/null; }
# expect NAME COMMAND...: the command must succeed.
expect() {
    local name=$1
    shift
    check "$name" quiet "$@"
}
# reject NAME COMMAND...: the command must fail.
reject() {
    local name=$1
    shift
    refuse "$name" quiet "$@"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tst_privateserver.XXXXXX")
short=$scratch/s
# Deep enough that DIR/sock would not fit in a socket path (107 bytes).
deep=$scratch/$(printf 'tief%.0s' {1..30})/server
bare=$scratch/bare
sampler=""
sleeper=""
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
    [[ -n $sampler ]] && kill "$sampler" 2>/dev/null
    [[ -n $sleeper ]] && kill "$sleeper" 2>/dev/null
    "$private" stop "$short" >/dev/null 2>&1
    "$private" stop "$deep" >/dev/null 2>&1
    "$private" stop "$bare" >/dev/null 2>&1
    rm -rf "$scratch"
}
trap cleanup EXIT

mode_of() { stat -c %a "$1"; }
owner_of() { stat -c %u "$1"; }
socket_folder() { dirname "$(cat "$1/socket-path")"; }

# --- Every mariadb client the scripts start records its arguments; a sampler besides reads the
# arguments of every process on the machine, for the rest. While the short server starts for the
# first time, each client call also tries root without a password over TCP, as any local user
# could as soon as the port is open.
wrappers=$scratch/bin
export TST_ARGUMENTS_LOG=$scratch/arguments.log
export TST_OPEN_LOG=$scratch/open.log
TST_MARIADB=$(command -v mariadb)
export TST_MARIADB
mkdir -p "$wrappers"
for tool in mariadb mariadb-admin mysql mysqladmin; do
    real=$(command -v "$tool") || continue
    {
        echo '#!/usr/bin/env bash'
        printf 'real=%q\n' "$real"
        cat <<'EOF'
printf '%s\n' "$0 $*" >>"$TST_ARGUMENTS_LOG"
if [[ -n ${TST_PROBE_DIR:-} && -f $TST_PROBE_DIR/port ]] &&
    env -u MYSQL_PWD "$TST_MARIADB" --no-defaults --skip-ssl --protocol=TCP --host=127.0.0.1 \
        --port="$(cat "$TST_PROBE_DIR/port")" --user=root -e 'SELECT 1' >/dev/null 2>&1; then
    echo "root without a password during: $0 $*" >>"$TST_OPEN_LOG"
fi
exec "$real" "$@"
EOF
    } >"$wrappers/$tool"
    chmod 755 "$wrappers/$tool"
done
export PATH="$wrappers:$PATH"

seen_log=$scratch/seen.log
touch "$scratch/sampling"
# It holds none of the test's output (ctest waits for that to close), and ends with the test
# should the test be killed before it can stop it.
(
    while [[ -e $scratch/sampling ]] && kill -0 $$ 2>/dev/null; do
        grep -a -h -e mariadb -e mysql -e IDENTIFIED -e password /proc/[0-9]*/cmdline \
            2>/dev/null | tr '\0' ' ' >>"$seen_log"
    done
) </dev/null >/dev/null 2>&1 &
sampler=$!

# --- A server in a short folder: start it, load velmora, make the reader, restart it.
reader_password_file=$scratch/reader-password
(umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=\n' >"$reader_password_file")

port=$(TST_PROBE_DIR=$short "$private" start "$short") || {
    give_up "the server in a short folder starts"
}
reject "root never logs in without a password over TCP" test -s "$TST_OPEN_LOG"
short_socket_folder=$(socket_folder "$short")
"$private" start "$short" >/dev/null || fail "a second start finds the running server"
{
    echo "CREATE DATABASE velmora;"
    echo "USE velmora;"
    cat "$velmora_sql"
} | "$private" sql "$short" || fail "velmora loads"
"$private" reader "$short" kartimo_demo velmora "$reader_password_file" ||
    fail "the reader is made"
open_password_file=$scratch/open-password
cp "$reader_password_file" "$open_password_file"
chmod 644 "$open_password_file"
reject "no reader from a password file that others may read" \
    "$private" reader "$short" kartimo_other velmora "$open_password_file"
"$private" stop "$short"
port=$("$private" start "$short") || fail "the server restarts"
"$private" reader "$short" kartimo_demo velmora "$reader_password_file" ||
    fail "the reader is made again"

rm -f "$scratch/sampling"
wait "$sampler"
sampler=""

# --- No password in any arguments.
root_password=$(cat "$short/root-password")
reader_password=$(cat "$reader_password_file")
for secret in root:"$root_password" reader:"$reader_password"; do
    name=${secret%%:*}
    value=${secret#*:}
    reject "the $name password is in no client's arguments" grep -q -F -- "$value" "$TST_ARGUMENTS_LOG"
    reject "the $name password is in no process's arguments" grep -q -F -- "$value" "$seen_log"
done
expect "the sampler saw the scripts' clients" grep -q -F -- "--socket" "$seen_log"

# --- The server's folder and secrets are ours alone.
expect "the server folder is mode 700" test "$(mode_of "$short")" = 700
expect "the root password file is mode 600" test "$(mode_of "$short/root-password")" = 600
expect "the socket lives in the server folder" test "$short_socket_folder" = "$short"

# --- The reader may read velmora and write nowhere. (The server offers no TLS: skip-ssl, which
# clients of MariaDB 11.4 and later otherwise insist on.)
reader_options=$scratch/reader.cnf
(
    umask 077
    printf '[client]\nuser=kartimo_demo\npassword=%s\nhost=127.0.0.1\nport=%s\nprotocol=tcp\n%s\n' \
        "$reader_password" "$port" skip-ssl >"$reader_options"
)
as_reader() {
    mariadb --defaults-file="$reader_options" -N -B -e "$1" 2>"$scratch/reader.err"
}
# A write counts as refused only when the server says so: a typing error in a statement here
# must not pass for a refusal.
expect_denied() {
    local statement=$1
    if as_reader "$statement" >/dev/null; then
        fail "the reader may not: $statement (it succeeded)"
    elif grep -q -i "denied" "$scratch/reader.err"; then
        pass "the reader may not: $statement"
    else
        fail "the reader may not: $statement ($(cat "$scratch/reader.err"))"
    fi
}
writes=(
    "CREATE DATABASE kartimo_extra"
    "CREATE DATABASE test_extra"
    "CREATE TABLE test.x AS SELECT * FROM velmora.Ort"
    "CREATE TABLE velmora.x (i INT)"
    "CREATE TEMPORARY TABLE velmora.t (i INT)"
    "INSERT INTO velmora.Ort VALUES (900, 'Neu', 1, 1, 1, 1)"
    "UPDATE velmora.Ort SET Name = 'X' WHERE ONR = 1"
    "DELETE FROM velmora.Ort"
    "DROP TABLE velmora.Ort"
    "CREATE PROCEDURE velmora.p() SELECT 1"
    "CREATE PROCEDURE test.p() SELECT 1"
    "CREATE VIEW velmora.v AS SELECT 1"
)
read_count=$(as_reader "SELECT COUNT(*) FROM velmora.Ort")
expect "the reader reads velmora.Ort" test "${read_count:-0}" -gt 0
for statement in "${writes[@]}"; do
    expect_denied "$statement"
done
everyone_grants=$(echo "SELECT COUNT(*) FROM mysql.db WHERE Db LIKE 'test%' OR User = ''" |
    "$private" sql "$short" -N -B)
expect "no database grants for every user" test "$everyone_grants" = 0

# A server made before --skip-test-db has the test database and its grants for everyone: a
# start removes them.
echo "CREATE DATABASE IF NOT EXISTS test;
    INSERT IGNORE INTO mysql.db (Host, Db, User, Select_priv, Insert_priv, Create_priv)
        VALUES ('%', 'test\\_%', '', 'Y', 'Y', 'Y'), ('%', 'test', '', 'Y', 'Y', 'Y');
    FLUSH PRIVILEGES;" | "$private" sql "$short"
"$private" stop "$short"
port=$("$private" start "$short") || fail "the server restarts after the old grants"
expect_denied "CREATE TABLE test.y (i INT)"
expect_denied "CREATE DATABASE test_again"

# --- stop signals only the server of its own folder: after a crash the pid file may name a
# process that got the number since, or the server of another folder.
stale=$scratch/stale
mkdir -m 700 "$stale"
sleep 300 &
sleeper=$!
echo "$sleeper" >"$stale/mariadbd.pid"
said=$("$private" stop "$stale" 2>&1)
expect "stop leaves alone a process that merely has the pid of the pid file" kill -0 "$sleeper"
expect "and says so" grep -qF "process $sleeper of $stale/mariadbd.pid is not the server of" \
    <<<"$said"
kill "$sleeper"
wait "$sleeper" 2>/dev/null
sleeper=""
cp "$short/mariadbd.pid" "$stale/mariadbd.pid"
said=$("$private" stop "$stale" 2>&1)
expect "stop leaves alone the server of another folder" "$private" running "$short"
expect "and says so" grep -qF "is not the server of $stale; left alone" <<<"$said"
echo 4194304999 >"$stale/mariadbd.pid"
said=$("$private" stop "$stale" 2>&1)
expect "a pid file whose process has gone is removed without a word" \
    test ! -e "$stale/mariadbd.pid" -a -z "$said"

"$private" stop "$short"
if [[ $short_socket_folder != "$short" ]]; then
    reject "stop removes the socket folder outside the server folder" test -e "$short_socket_folder"
fi

# --- A server too deep for DIR/sock: the socket goes to a folder of our own, checked each time.
mkdir -p "$(dirname "$deep")"
if ! "$private" start "$deep" >/dev/null; then
    fail "the server in a deep folder starts"
else
    socket=$(cat "$deep/socket-path")
    folder=$(dirname "$socket")
    expect "the socket path fits" test "$(printf %s "$socket" | wc -c)" -le 107
    expect "the socket folder is ours" test "$(owner_of "$folder")" = "$(id -u)"
    expect "the socket folder is mode 700" test "$(mode_of "$folder")" = 700
    expect "the server answers over its socket" "$private" sql "$deep" -e "SELECT 1"

    # A socket folder that is not ours, or open to others, or a link is not talked to.
    # Only root can give a folder away.
    if [[ $(id -u) -eq 0 ]]; then
        chown nobody "$folder"
        reject "no SQL through a socket folder of another user" "$private" sql "$deep" -e "SELECT 1"
        reject "no answer through a socket folder of another user" "$private" running "$deep"
        chown "$(id -u)" "$folder"
    else
        echo "SKIP a socket folder of another user: only root can make one"
    fi
    chmod 755 "$folder"
    reject "no SQL through a socket folder open to others" "$private" sql "$deep" -e "SELECT 1"
    chmod 700 "$folder"
    mv "$folder" "$folder.real"
    ln -s "$folder.real" "$folder"
    reject "no SQL through a socket folder that is a link" "$private" sql "$deep" -e "SELECT 1"
    rm "$folder"
    mv "$folder.real" "$folder"
    expect "the server answers again once the folder is ours" "$private" running "$deep"

    "$private" stop "$deep"
    reject "stop removes the socket folder" test -e "$folder"

    # After a crash and a reboot another user makes the recorded folder again.
    "$private" start "$deep" >/dev/null
    folder=$(socket_folder "$deep")
    kill -9 "$(cat "$deep/mariadbd.pid")"
    sleep 1
    rm -rf "$folder"
    mkdir -m 777 "$folder"
    [[ $(id -u) -eq 0 ]] && chown nobody "$folder"
    reject "start refuses a socket folder another user made" "$private" start "$deep"
    expect "nothing was put into that folder" test -z "$(ls -A "$folder")"
    "$private" stop "$deep"
    if "$private" start "$deep" >/dev/null; then
        pass "after stop the server starts again"
        expect "in a new socket folder" test "$(socket_folder "$deep")" != "$folder"
        "$private" stop "$deep"
    else
        fail "after stop the server starts again"
    fi
    rm -rf "$folder"

    # A runtime folder of ours takes the socket.
    runtime=$scratch/run
    mkdir -m 700 "$runtime"
    XDG_RUNTIME_DIR=$runtime "$private" start "$deep" >/dev/null
    folder=$(socket_folder "$deep")
    expect "the socket goes into XDG_RUNTIME_DIR" test "$(dirname "$folder")" = "$runtime"
    "$private" stop "$deep"
    expect "stop empties XDG_RUNTIME_DIR again" test -z "$(ls -A "$runtime")"
fi

# --- A first start where the machine helps little: a PATH without /usr/sbin, where mariadbd
# lives (an ordinary user's), and no /etc/hosts (minimal roots, some containers), so that
# neither the machine's name nor "localhost" resolves. Hiding /etc/hosts takes a mount
# namespace of our own: root's, or a user namespace's where the system allows one.
without_sbin=$(tr ':' '\n' <<<"$PATH" | grep -v -E '(^|/)sbin$' | paste -s -d:)
if env PATH="$without_sbin" "$private" start "$bare" >/dev/null; then
    pass "the server starts with /usr/sbin off the PATH"
else
    fail "the server starts with /usr/sbin off the PATH ($(tail -n 3 "$bare/install.log" 2>&1))"
fi
"$private" stop "$bare"
rm -rf "$bare"
# (Inside a chroot no mount namespace can be had: its root is no mount point.)
hide_hosts=()
if [[ $(id -u) -eq 0 ]] && unshare --mount true 2>/dev/null; then
    hide_hosts=(unshare --mount)
elif unshare --map-root-user --mount true 2>/dev/null; then
    hide_hosts=(unshare --map-root-user --mount)
fi
if [[ ${#hide_hosts[@]} -gt 0 ]]; then
    # shellcheck disable=SC2016 # expanded by the inner shell
    if "${hide_hosts[@]}" bash -c 'mount --bind /dev/null /etc/hosts &&
        "$1" start "$2" && "$1" stop "$2"' \
        - "$private" "$bare" >/dev/null; then
        pass "the server starts without /etc/hosts"
    else
        fail "the server starts without /etc/hosts ($(tail -n 3 "$bare/install.log" 2>&1))"
    fi
else
    echo "SKIP the server without /etc/hosts: hiding it takes a mount namespace, which root" \
        "or a user namespace gives outside a chroot"
fi

end_checks
