#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Closing Kartimo's window (as the desktop asks, with Alt+F4 under openbox) ends the program with
# status 0. Under ThreadSanitizer that holds only while its reports are of our code alone.
#   tst_windowclose.sh KARTIMO
source "$(dirname "$0")/../../platform/tests/screen.sh"

kartimo=$1
start_screen
# No settings file: nothing is clicked, so the program connects nowhere.
XDG_CONFIG_HOME=$SCREEN_DIR/config start_program "$kartimo"
pid=${SCREEN_PIDS[-1]}
form=$(wait_window Orbana)
xdotool windowactivate --sync "$form" 2>/dev/null || xdotool windowfocus --sync "$form"
xdotool key alt+F4
wait_gone "$form"
status=0
wait "$pid" || status=$?
if [[ $status -eq 0 ]]; then pass "kartimo ended with status 0"; else
    fail "kartimo ended with status $status"$'\n'"$(cat "$SCREEN_DIR/program.log")"; fi
end_checks
