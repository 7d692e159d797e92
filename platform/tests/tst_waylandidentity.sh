#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Under Wayland each program's windows carry its desktop entry's name as app_id, by which the
# desktop finds the entry, its name and its icon. Read from the program's own protocol log.
#   tst_waylandidentity.sh KARTIMO LENDARO
set -euo pipefail
# shellcheck source=tools/tests/harness.sh
source "$(dirname "$0")/../../tools/tests/harness.sh"
command -v weston >/dev/null || skip "weston is missing"
# shellcheck source=tools/display.sh
source "$(dirname "$0")/../../tools/display.sh"
scratch=$(mktemp -d)
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    stop_displays
    rm -rf "$scratch"
}
trap finish EXIT
start_weston || give_up "weston started"

# expect_app_id NAME APP_ID COMMAND...: the first window of COMMAND is given APP_ID. The debug log
# names the object xdg_toplevel@15 up to libwayland 1.22, xdg_toplevel#15 from 1.23 on.
expect_app_id() {
    local name=$1 want=$2 log=$scratch/$1.log
    shift 2
    WAYLAND_DEBUG=client QT_QPA_PLATFORM=wayland XDG_CONFIG_HOME=$scratch "$@" >"$log" 2>&1 &
    local program=$!
    display_program "$program"
    for _ in $(seq 100); do
        grep -q 'xdg_toplevel[@#][0-9]*\.set_app_id(' "$log" && break
        sleep 0.1
    done
    stop_program "$program"
    local given
    given=$(sed -n 's/.*xdg_toplevel[@#][0-9]*\.set_app_id("\(.*\)").*/\1/p' "$log" | head -n 1)
    check "$name: app_id '${given:-(none)}', $want" test "$given" = "$want"
}

expect_app_id kartimo org.kartimo.Kartimo "$1"
expect_app_id lendaro org.kartimo.Lendaro "$2" "$scratch/geodaten.dat"
end_checks
