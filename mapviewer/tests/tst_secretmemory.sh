#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The database password in the real program after a click: by the time the click's dialog shows,
# nothing of the process's memory holds it or its second half (looked for as UTF-8 and as
# UTF-16, as Qt keeps text), after a statement and after a refused login; no other process of the user may read
# that memory; and the process leaves no core dump on SIGABRT.
#   tst_secretmemory.sh KARTIMO TEST_SERVER_DIR MARIADB_PRIVATE
source "$(dirname "$0")/../../platform/tests/screen.sh"

# Absolute: the program runs in a folder of its own.
kartimo=$(readlink -f "$1")
server=$2
private=$3
command -v python3 >/dev/null || skip "python3 is missing"

# A user of the test's own, with a password that appears nowhere else.
user=geheim_$$
password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
(umask 077 && printf '%s' "$password" >"$SCREEN_DIR/password")
"$private" reader "$server" "$user" velmora_test "$SCREEN_DIR/password" ||
    give_up "the test's user could not be made"
config=$SCREEN_DIR/config
mkdir -p "$config/kartimo" "$SCREEN_DIR/run"

settings() {
    (umask 077 && printf '[connection]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword=%s\ndatabase=%s\n' \
        "$(cat "$server/port")" "$user" "$password" "$1" >"$config/kartimo/kartimo.conf")
}

# Every readable mapping of the process, searched for the password.
look_for_password() {
    local found
    found=$(python3 -c '
import sys
pid, password = sys.argv[1], sys.argv[2]
# Its second half as well: freeing a block overwrites its first 16 bytes with the pointers
# of the allocator and leaves the rest.
needles = [text.encode(encoding) for text in (password, password[len(password) // 2:])
           for encoding in ("utf-8", "utf-16-le")]
try:
    mem = open(f"/proc/{pid}/mem", "rb", buffering=0)
except OSError as error:
    print(f"unreadable: {error.strerror}")
    sys.exit()
hits = 0
for line in open(f"/proc/{pid}/maps"):
    fields = line.split()
    if "r" not in fields[1]:
        continue
    start, end = (int(x, 16) for x in fields[0].split("-"))
    # A sanitizer reserves terabytes of shadow memory, which holds no text.
    if end - start > 1 << 32:
        continue
    try:
        mem.seek(start)
        data = mem.read(end - start)
    except OSError:
        continue
    hits += sum(data.count(needle) for needle in needles)
print(f"copies: {hits}")
' "$pid" "$password")
    if [[ $(id -u) -eq 0 ]]; then
        # Root reads any process's memory: what it finds is what a core would hold.
        check "$1: no copy of the password in memory ($found)" test "$found" = "copies: 0"
    else
        check "$1: another process of the user cannot read the memory ($found)" \
            test "${found%%:*}" = unreadable
    fi
}

settings velmora_test
# Core files go into the working folder when the system writes them as files there.
core_pattern=$(cat /proc/sys/kernel/core_pattern)
start_screen
XDG_CONFIG_HOME=$config start_program bash -c \
    'cd "$1" && { ulimit -c unlimited 2>/dev/null || true; } && exec "$2"' - "$SCREEN_DIR/run" "$kartimo"
pid=${SCREEN_PIDS[-1]}
form=$(wait_window Orbana)

# A statement that fails after the login: its dialog shows that the click's logins are over.
click_at "$form" 200 640
xdotool key ctrl+a BackSpace
xdotool type --delay 5 "SELECT Name FROM GibtEsNicht"
click_at "$form" 600 596
dialog=$(wait_window Fehler)
# The connection stays open until the dialog is closed: the login went through.
check "the click logged in" test "$("$private" sql "$server" -N -B -e \
    "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '$user'")" = 1
look_for_password "after a statement"
press_enter "$dialog"

# A login that the server refuses once the password was checked (a database the user may not
# use): the library frees its copy then.
settings mysql
click_at "$form" 600 596
wait_window Fehler >/dev/null
look_for_password "after a refused login"

kill -ABRT "$pid"
wait "$pid" 2>/dev/null || true
if [[ $core_pattern == */* || $core_pattern == \|* || $(ulimit -Hc) == 0 ]]; then
    echo "not checked here: a core file (core_pattern '$core_pattern', hard limit $(ulimit -Hc))"
else
    cores=$(find "$SCREEN_DIR/run" -maxdepth 1 -name 'core*' | wc -l)
    if ((cores > 0)); then
        fail "SIGABRT left a core dump, $(cat "$SCREEN_DIR"/run/core* | grep -c -a -F "$password") lines with the password"
    else
        pass "SIGABRT left no core dump"
    fi
fi
end_checks
