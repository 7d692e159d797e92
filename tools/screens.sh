#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The screens of both programs as a user sees them, read from the X server's frame buffer under
# Xvfb with openbox, for comparing two builds pixel by pixel:
#   kartimo-start.png   Kartimo just started
#   kartimo-grid.png    after "Gitter"
#   kartimo-plot.png    then "Suche Städte" with the statement in the box, names shown
#   lendaro-start.png   Lendaro after its data file's message box
#   lendaro-record.png  a record typed in, saved, and shown again from the file with "Anfang"
#
#   screens.sh BUILD OUT-DIR
#
# BUILD is a build folder with mapviewer/kartimo and recordeditor/lendaro. Kartimo reads its
# settings from $XDG_CONFIG_HOME as always (point it at a server with the demo database for a
# plot); Lendaro gets an empty data folder of its own. Compare two folders with
#   for f in A/*.png; do compare -metric AE "$f" "B/${f##*/}" null:; echo " ${f##*/}"; done
set -euo pipefail

[[ $# -eq 2 ]] || {
    echo "usage: $0 BUILD OUT-DIR" >&2
    exit 1
}
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

# shellcheck source=tools/display.sh
source "$(dirname "${BASH_SOURCE[0]}")/display.sh"
data=$(mktemp -d "${TMPDIR:-/tmp}/screens.XXXXXX")
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    stop_displays
    rm -rf "$data"
}
trap finish EXIT
start_xvfb --framebuffer

# window TITLE: the id of the visible window of that exact title
window() {
    xdotool search --onlyvisible --name "^$1\$" | head -n 1
}

# click WINDOW X Y: a click at a point of the window's client area
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 1
}

# The pointer off every window, so that no hover shows in the pictures.
park() {
    xdotool mousemove 0 0
    sleep 1
}

QT_QPA_PLATFORM=xcb "$build/mapviewer/kartimo" &
program_pid=$!
display_program "$program_pid"
display_wait "$program_pid" window Orbana
kartimo=$(window Orbana)
park
grab_xvfb "$out/kartimo-start.png"
click "$kartimo" 461 20 # Gitter
park
grab_xvfb "$out/kartimo-grid.png"
click "$kartimo" 608 596 # Suche Städte
sleep 2
park
grab_xvfb "$out/kartimo-plot.png"
stop_program "$program_pid"

XDG_DATA_HOME=$data QT_QPA_PLATFORM=xcb "$build/recordeditor/lendaro" &
program_pid=$!
display_program "$program_pid"
display_wait "$program_pid" window lendaro
xdotool windowactivate --sync "$(window lendaro)" >/dev/null 2>&1 || true
xdotool key Return
display_wait "$program_pid" window 'Geo-Information auf Datei-Basis'
lendaro=$(window 'Geo-Information auf Datei-Basis')
park
grab_xvfb "$out/lendaro-start.png"
for field in "42 Frankreich" "74 67000000" "106 Paris"; do
    click "$lendaro" 140 "${field%% *}"
    xdotool type --delay 50 "${field#* }"
done
click "$lendaro" 269 108 # Speichern
click "$lendaro" 357 44  # Anfang
park
grab_xvfb "$out/lendaro-record.png"
stop_program "$program_pid"
ls "$out"/*.png
