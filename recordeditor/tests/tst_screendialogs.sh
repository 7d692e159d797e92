#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lendaro's dialogs as the screen shows them, under openbox: the start message with the data
# file's path, the error of a data file that cannot be opened (a folder of its name beside a copy
# of the program) and the error of a button pressed with Enter while the file is closed, a
# dialog of the main window.
#   tst_screendialogs.sh LENDARO
source "$(dirname "$0")/../../platform/tests/screen.sh"

mkdir -p "$SCREEN_DIR/program/geodaten.dat"
cp "$1" "$SCREEN_DIR/program/lendaro"

start_screen
start_program "$SCREEN_DIR/program/lendaro"
dialog=$(wait_window lendaro)
expect_painted_dialog "$dialog" lendaro-message-dialog
press_enter "$dialog"
dialog=$(wait_window lendaro)
expect_painted_dialog "$dialog" lendaro-open-error
press_enter "$dialog"

# Over the window: "Nächster" with the file closed. It has the focus at start, and Enter
# presses it.
form=$(wait_window "Geo-Information auf Datei-Basis")
expect_own_icon "$form" lendaro
xdotool windowmove --sync "$form" 420 440 || true
xdotool windowactivate --sync "$form" 2>/dev/null || xdotool windowfocus --sync "$form"
xdotool key Return
dialog=$(wait_window lendaro)
expect_painted_dialog "$dialog" lendaro-button-error
expect_dialog_over "$dialog" "$form" lendaro-button-error
press_enter "$dialog"
end_checks
