#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/screenshot.sh as its users meet it: a picture of the program's window, read from the X
# server's frame buffer; a failure and no picture when the program is not running; and never the
# screen of another X server that answers on the display (one of another root that shares the
# network, whose lock file we cannot see). Exits 77 without Xvfb.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
screenshot=$here/../screenshot.sh
# shellcheck source=tools/tests/harness.sh
source "$here/harness.sh"
for tool in Xvfb xdotool xmessage convert; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tst_screenshot.XXXXXX")
foreign=""
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
    [[ -n $foreign ]] && kill "$foreign" 2>/dev/null && wait "$foreign" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# A free display of our range: neither a lock file nor a server that answers.
free_display() {
    local n
    for ((n = $1; n <= 199; n++)); do
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        DISPLAY=:$n xdpyinfo >/dev/null 2>&1 && continue
        echo "$n"
        return 0
    done
    return 1
}

# The program records the display it was given, then shows a window.
program=$scratch/program
cat >"$program" <<SCRIPT
#!/bin/sh
echo "\$DISPLAY" >"$scratch/display"
exec xmessage -geometry 400x200+100+100 -bg black -fg white "Bildschirmfoto"
SCRIPT
chmod 755 "$program"

# The window, and only the frame buffer's picture of it.
first=$(free_display 150) || skip "no free display"
if KARTIMO_X_DISPLAYS=$first-199 "$screenshot" "$program" "$scratch/shot.png" 1 \
    >"$scratch/out.log" 2>&1; then
    dark=$(convert "$scratch/shot.png" -crop 300x100+150+150 -colorspace Gray -threshold 20% \
        -format '%[fx:int(w*h*(1-mean))]' info:)
    check "the picture shows the window ($dark dark pixels)" test "$dark" -gt 20000
else
    fail "a running program: screenshot.sh failed: $(cat "$scratch/out.log")"
fi

# No program, no picture.
if KARTIMO_X_DISPLAYS=$first-199 "$screenshot" "$scratch/no-such-program" "$scratch/none.png" 1 \
    >"$scratch/out.log" 2>&1; then
    fail "a program that never started: screenshot.sh exited 0"
fi
refuse "a program that never started: no picture" test -e "$scratch/none.png"
if grep -q "is not running" "$scratch/out.log"; then
    pass "a program that never started: screenshot.sh says so"
else
    fail "no word of the program: $(cat "$scratch/out.log")"
fi

# Another X server on the first display of the range, its lock file and socket file out of our
# sight in a /tmp of its own: it holds the display's abstract socket. Only root can hide them,
# and not inside a chroot, whose root is no mount point.
if [[ $(id -u) -eq 0 ]] && unshare --mount true 2>/dev/null; then
    taken=$(free_display 150)
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount sh -c 'mount -t tmpfs tmpfs /tmp && exec Xvfb ":$1" -nolisten tcp' - "$taken" \
        >"$scratch/foreign.log" 2>&1 &
    foreign=$!
    for _ in $(seq 50); do
        DISPLAY=:$taken xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    DISPLAY=:$taken xdpyinfo >/dev/null 2>&1 ||
        fail "the other X server did not start: $(cat "$scratch/foreign.log")"
    rm -f "$scratch/display"
    if KARTIMO_X_DISPLAYS=$taken-199 "$screenshot" "$program" "$scratch/shot.png" 1 \
        >"$scratch/out.log" 2>&1; then
        refuse "the program kept off the other X server on :$taken" \
            test "$(cat "$scratch/display" 2>/dev/null)" = ":$taken"
    else
        fail "beside another X server: screenshot.sh failed: $(cat "$scratch/out.log")"
    fi
else
    echo "SKIP another X server on the display: hiding its lock file takes root outside a chroot"
fi

end_checks
