#!/usr/bin/env bash
# Takes a screenshot of a program's window under Xvfb.
#   screenshot.sh PROGRAM OUT.png [SECONDS] [KEYS...]
# PROGRAM is started with the environment as it is (set XDG_CONFIG_HOME for Kartimo's settings);
# after SECONDS (default 2) each of KEYS is sent with xdotool (e.g. Return to close a message
# box, or click:X,Y to click at a screen position), then the screen is grabbed.
set -euo pipefail

[[ $# -ge 2 ]] || {
    echo "usage: $0 PROGRAM OUT.png [SECONDS] [KEYS...]" >&2
    exit 1
}
program=$1
out=$2
wait=${3:-2}
shift $(($# >= 3 ? 3 : 2))

for tool in Xvfb xdotool xwd convert; do
    command -v "$tool" >/dev/null || {
        echo "screenshot: $tool is missing (apt-get install xvfb xdotool x11-apps imagemagick)" >&2
        exit 1
    }
done

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$program_pid" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1

DISPLAY=$display QT_QPA_PLATFORM=xcb "$program" &
program_pid=$!
sleep "$wait"
for key in "$@"; do
    if [[ $key == click:* ]]; then
        xy=${key#click:}
        DISPLAY=$display xdotool mousemove "${xy%,*}" "${xy#*,}" click 1
    elif [[ $key == move:* ]]; then
        xy=${key#move:}
        DISPLAY=$display xdotool mousemove "${xy%,*}" "${xy#*,}"
    else
        DISPLAY=$display xdotool key "$key"
    fi
    sleep 1
done
DISPLAY=$display xwd -root -silent | convert xwd:- png:"$out"
echo "$out"
