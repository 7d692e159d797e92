#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes a screenshot of a program's window under Xvfb, with openbox so that the window has its
# frame (tools/install-deps.sh --screenshot installs what this needs).
#   screenshot.sh PROGRAM OUT.png [SECONDS] [KEYS...]
# PROGRAM is started with the environment as it is (set XDG_CONFIG_HOME for Kartimo's settings);
# after SECONDS (default 2) each of KEYS is sent with xdotool (e.g. Return to close a message
# box, or click:X,Y to click at a screen position), then the screen is grabbed from the X
# server's frame buffer. Fails, and writes no picture, when the program is not running then.
# The display is the first free one of KARTIMO_X_DISPLAYS (default 90-199).
set -euo pipefail

[[ $# -ge 2 ]] || {
    echo "usage: $0 PROGRAM OUT.png [SECONDS] [KEYS...]" >&2
    exit 1
}
program=$1
out=$2
wait=${3:-2}
shift $(($# >= 3 ? 3 : 2))

for tool in xdotool convert; do
    command -v "$tool" >/dev/null || {
        echo "screenshot: $tool is missing (tools/install-deps.sh --screenshot)" >&2
        exit 1
    }
done

# shellcheck source=tools/display.sh
source "$(dirname "${BASH_SOURCE[0]}")/display.sh"
program_pid=""
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    if [[ -n $program_pid ]]; then kill "$program_pid" 2>/dev/null || true; fi
    stop_displays
}
trap finish EXIT
start_xvfb --framebuffer

QT_QPA_PLATFORM=xcb "$program" &
program_pid=$!
sleep "$wait"
for key in "$@"; do
    if [[ $key == click:* ]]; then
        xy=${key#click:}
        xdotool mousemove "${xy%,*}" "${xy#*,}" click 1
    elif [[ $key == move:* ]]; then
        xy=${key#move:}
        xdotool mousemove "${xy%,*}" "${xy#*,}"
    else
        xdotool key "$key"
    fi
    sleep 1
done
if ! kill -0 "$program_pid" 2>/dev/null; then
    status=0
    wait "$program_pid" || status=$?
    program_pid=""
    echo "screenshot: $program is not running (it ended with status $status)" >&2
    exit 1
fi
grab_xvfb "$out"
echo "$out"
