#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Kartimo's dialogs as the screen shows them, under openbox: the error dialog of a failed
# connect (asked for with Enter on the first focus) and the exception display of a coordinate
# that is no number, each lying over the map.
#   tst_screendialogs.sh KARTIMO TEST_SERVER_DIR
source "$(dirname "$0")/../../platform/tests/screen.sh"

kartimo=$1
server=$2
config=$SCREEN_DIR/config
mkdir -p "$config/kartimo"

settings() {
    (umask 077 && printf '[connection]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword=%s\ndatabase=%s\n' \
        "$1" "$(cat "$server/user")" "$(cat "$server/password")" velmora_test \
        >"$config/kartimo/kartimo.conf")
}

start_screen

# A port on which nothing listens.
closed=
for port in $(shuf -i 20000-60000 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        closed=$port
        break
    fi
done
[[ -n $closed ]] || give_up "no closed port found"
settings "$closed"
XDG_CONFIG_HOME=$config start_program "$kartimo"
form=$(wait_window Orbana)
expect_own_icon "$form" kartimo
# "Suche Städte" has the focus at start, and Enter presses it.
xdotool windowactivate --sync "$form" 2>/dev/null || xdotool windowfocus --sync "$form"
xdotool key Return
dialog=$(wait_window Fehler)
expect_painted_dialog "$dialog" kartimo-error-dialog
expect_dialog_over "$dialog" "$form" kartimo-error-dialog
press_enter "$dialog"

# The settings are read at every click: now the test server, and a longitude that is no number.
settings "$(cat "$server/port")"
click_at "$form" 200 640
xdotool key ctrl+a BackSpace
xdotool type --delay 5 "SELECT 'Irgendwo' AS Name, '50' AS Breite, 'Ost' AS Laenge"
click_at "$form" 600 596
dialog=$(wait_window kartimo)
expect_painted_dialog "$dialog" kartimo-exception-dialog
expect_dialog_over "$dialog" "$form" kartimo-exception-dialog
press_enter "$dialog"
end_checks
