#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Frame-buffer pictures of one click on "Suche Städte" while its statement runs, under Xvfb with
# openbox: how the map and the window's title look as the rows arrive.
#   click-shots.sh KARTIMO OUT-PREFIX STATEMENT [INTERVAL]
# KARTIMO is started with the environment as it is (XDG_CONFIG_HOME for its settings); the
# statement is typed into the SQL box and the button clicked; then every INTERVAL seconds
# (default 1) the screen is grabbed to OUT-PREFIX-N.png and the title printed, until the title
# is the window's own again, and a last picture OUT-PREFIX-end.png. tools/install-deps.sh
# --screenshot installs what this needs.
set -euo pipefail

[[ $# -ge 3 ]] || {
    echo "usage: $0 KARTIMO OUT-PREFIX STATEMENT [INTERVAL]" >&2
    exit 1
}
program=$1
out=$2
statement=$3
interval=${4:-1}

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
window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --pid "$program_pid" --name '^Orbana$' 2>/dev/null | head -n1) || true
    [[ -n $window ]] && break
    sleep 0.1
done
[[ -n $window ]] || {
    echo "click-shots: no window of $program" >&2
    exit 1
}
own=$(xdotool getwindowname "$window")
sleep 1
# The SQL box at 8, 584 and the button at 552, 584 of the client area.
xdotool mousemove --window "$window" 40 600 click 1 key ctrl+a type --delay 5 "$statement"
xdotool mousemove --window "$window" 600 596 click 1
shot=1
start=$(date +%s.%N)
while :; do
    sleep "$interval"
    title=$(xdotool getwindowname "$window")
    [[ $title == "$own" ]] && break
    grab_xvfb "$out-$shot.png"
    printf '%s  %5.1f s  %s\n' "$out-$shot.png" "$(echo "$(date +%s.%N) - $start" | bc)" "$title"
    shot=$((shot + 1))
done
sleep 0.5
grab_xvfb "$out-end.png"
printf '%s  %5.1f s  %s\n' "$out-end.png" "$(echo "$(date +%s.%N) - $start" | bc)" \
    "$(xdotool getwindowname "$window")"
