#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Both programs' windows on a 1366 x 768 screen under openbox, below a panel of TOP_PANEL pixels
# (default none), at the scales a desktop may set (QT_SCALE_FACTOR 1, 1.25, 1.5, 2, and a font
# of 120 dots per inch, Xft.dpi): the frame always inside the work area (_NET_WORKAREA), and
# the window as designed wherever that fits. SCREEN_SHOTS keeps the screens, and Kartimo's
# again after Tab has taken the focus to "Gitter" at the top and to "Hauptstädte" at the bottom.
#   tst_screenfit.sh KARTIMO LENDARO
source "$(dirname "$0")/screen.sh"

kartimo=$1
lendaro=$2
panel=${TOP_PANEL:-0}
SCREEN_SIZE=1366x768 start_screen
# openbox sets the work area once it has taken the screen, which may come after it started.
for _ in $(seq 1 50); do
    xprop -root _NET_WORKAREA 2>/dev/null | grep -q ' = ' && break
    sleep 0.1
done
IFS=, read -r area_x area_y area_width area_height < <(xprop -root _NET_WORKAREA |
    sed -n 's/.* = //p' | tr -d ' ' | cut -d, -f1-4)
echo "work area ${area_width}x${area_height} at $area_x,$area_y"
((area_y == panel && area_height == 768 - panel)) || give_up "the work area leaves $panel pixels for the panel"

# client_size WINDOW: the client area's width and height in screen pixels
client_size() {
    xwininfo -id "$1" | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w, h }'
}

# expect_inside WINDOW NAME: the frame lies inside the work area
expect_inside() {
    local x y width height
    read -r x y width height < <(frame_geometry "$1")
    echo "$2: frame ${width}x${height} at $x,$y"
    if ((x >= area_x && y >= area_y && x + width <= area_x + area_width
        && y + height <= area_y + area_height)); then
        pass "$2: the frame lies inside the work area"
    else fail "$2: the frame ${width}x${height} at $x,$y leaves the work area"; fi
}

# tab NAME COUNT: COUNT presses of Tab on the focused window, then the screen as NAME
tab() {
    local i
    for ((i = 0; i < $2; i++)); do xdotool key Tab; done
    sleep 0.5
    grab_screen "$1"
}

for setting in 1 1.25 1.5 2 dpi120; do
    scale=$setting
    if [[ $setting == dpi120 ]]; then
        scale=1
        xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xft.dpi:\t120\n'
    fi
    name="${panel}px-panel-$setting"

    QT_SCALE_FACTOR=$scale XDG_CONFIG_HOME=$SCREEN_DIR start_program "$kartimo"
    form=$(wait_window Orbana)
    sleep 0.5
    expect_inside "$form" "kartimo-$name"
    grab_screen "kartimo-$name"
    if [[ $setting == 1 ]] && ((panel == 0)); then
        read -r width height < <(client_size "$form")
        if ((width == 816 && height == 716)); then pass "kartimo-$name: the designed 816x716"
        else fail "kartimo-$name: ${width}x${height}, not the designed 816x716"; fi
    fi
    xdotool windowactivate --sync "$form" 2>/dev/null || xdotool windowfocus --sync "$form"
    # From "Suche Städte": Tab 8 times to "Gitter", then 5 more to "Hauptstädte".
    tab "kartimo-$name-gitter" 8
    tab "kartimo-$name-hauptstaedte" 5
    kill "${SCREEN_PIDS[-1]}"
    wait_gone "$form"

    QT_SCALE_FACTOR=$scale start_program "$lendaro" "$SCREEN_DIR/geodaten.dat"
    press_enter "$(wait_window lendaro)"
    editor=$(wait_window 'Geo-Information auf Datei-Basis')
    sleep 0.5
    expect_inside "$editor" "lendaro-$name"
    grab_screen "lendaro-$name"
    kill "${SCREEN_PIDS[-1]}"
    wait_gone "$editor"
    [[ $setting != dpi120 ]] || xprop -root -remove RESOURCE_MANAGER
done
end_checks
