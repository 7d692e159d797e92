#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where both programs open their windows under openbox, on a screen of SCREEN_SIZE at the scale
# QT_SCREEN_SCALE_FACTORS (default 1): at the laid-out position 192, 114 where the frame fits
# the screen, else moved up and left just enough to fit, never past the screen's corner.
#   tst_screenplacement.sh KARTIMO LENDARO
source "$(dirname "$0")/screen.sh"

kartimo=$1
lendaro=$2
scale=${QT_SCREEN_SCALE_FACTORS:-1}
start_screen
read -r screen_width screen_height < <(xdotool getdisplaygeometry)

# expect_placed WINDOW NAME: the frame lies where the rule puts it, in the screen's pixels. At a
# scale above 1 the program places its window in its own larger pixels, and a frame of an odd
# number of screen pixels may come out one off; it still lies on the screen.
expect_placed() {
    local x y width height want_x want_y slack=$((scale - 1))
    read -r x y width height < <(frame_geometry "$1")
    want_x=$((192 * scale))
    want_y=$((114 * scale))
    ((want_x + width <= screen_width)) || want_x=$((screen_width - width))
    ((want_y + height <= screen_height)) || want_y=$((screen_height - height))
    ((want_x >= 0)) || want_x=0
    ((want_y >= 0)) || want_y=0
    echo "$2: frame ${width}x${height} at $x,$y on ${screen_width}x${screen_height}"
    grab_screen "$2"
    if ((x >= 0 && y >= 0 && x + width <= screen_width && y + height <= screen_height)); then
        pass "$2: the frame lies on the screen"
    else fail "$2: the frame at $x,$y does not lie on the screen"; fi
    if ((x >= want_x - slack && x <= want_x + slack && y >= want_y - slack && y <= want_y + slack))
    then pass "$2: the frame is at $want_x,$want_y"
    else fail "$2: the frame is at $x,$y, not at $want_x,$want_y"; fi
}

XDG_CONFIG_HOME=$SCREEN_DIR start_program "$kartimo"
expect_placed "$(wait_window Orbana)" "kartimo-${screen_width}x${screen_height}"

start_program "$lendaro" "$SCREEN_DIR/geodaten.dat"
press_enter "$(wait_window lendaro)"
expect_placed "$(wait_window 'Geo-Information auf Datei-Basis')" \
    "lendaro-${screen_width}x${screen_height}"
end_checks
