# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# What the screen tests share: a private X server with openbox, the real program under it, and a
# look at the dialog as the screen shows it. Sourced by the programs' screen tests.
#
# The screen is read from the X server's own frame buffer (Xvfb -fbdir keeps it in a file), so
# the test sees exactly the pixels a monitor would show. "xwd -root" is no use here: it rebuilds
# the picture window by window through each window's colormap, and since every Qt window has a
# colormap of its own that is not installed, a window lying over another window of the same
# program comes out as a black box although the frame buffer holds it painted.

set -euo pipefail

# shellcheck source=tools/tests/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/tests/harness.sh"
# shellcheck source=tools/display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/display.sh"

SCREEN_PIDS=()
SCREEN_DIR=$(mktemp -d)

stop_screen() {
    local pid
    for ((i = ${#SCREEN_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${SCREEN_PIDS[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    stop_displays
    rm -rf "$SCREEN_DIR"
}
trap stop_screen EXIT

# Starts Xvfb on a free display, then openbox on it (tools/display.sh); SCREEN_SIZE is its size
# (default 1280x1024), TOP_PANEL the pixels openbox keeps free at the top as a panel does.
start_screen() {
    for tool in Xvfb openbox xdotool xprop xwininfo convert; do
        command -v "$tool" >/dev/null || skip "$tool is missing"
    done
    start_xvfb --framebuffer --size "${SCREEN_SIZE:-1280x1024}" --top-panel "${TOP_PANEL:-0}" ||
        give_up "Xvfb with openbox started"
}

# Runs the program in the background; its output goes to the log.
start_program() {
    QT_QPA_PLATFORM=xcb "$@" >"$SCREEN_DIR/program.log" 2>&1 &
    SCREEN_PIDS+=($!)
}

# Prints the id of the visible window with exactly this title once it has stayed for a moment.
# A program's window may take long to come or go on a busy machine: the waits are by the clock,
# not by a count of tries, which take longer there too.
wait_window() {
    local id until=$((SECONDS + 60))
    while ((SECONDS < until)); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)
        if [[ -n $id ]]; then
            sleep 0.5
            xdotool getwindowgeometry "$id" >/dev/null 2>&1 && { echo "$id"; return 0; }
        fi
        sleep 0.1
    done
    give_up "no window titled '$1'"$'\n'"$(cat "$SCREEN_DIR/program.log")"
}

wait_gone() {
    local until=$((SECONDS + 30))
    while ((SECONDS < until)); do
        xdotool getwindowgeometry "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    give_up "window $1 stayed open"
}

# Grabs the screen; SCREEN_SHOTS names a folder that keeps a copy as NAME.png.
grab_screen() {
    grab_xvfb "$SCREEN_DIR/screen.png"
    if [[ -n ${SCREEN_SHOTS:-} ]]; then
        mkdir -p "$SCREEN_SHOTS"
        cp "$SCREEN_DIR/screen.png" "$SCREEN_SHOTS/$1.png"
    fi
}

# The dialog's inside on the screen is a light face with dark text on it: a black box has no
# light pixels, an empty face no dark ones. A slow machine gets five seconds to paint it.
expect_painted_dialog() {
    local id=$1 name=$2 X Y WIDTH HEIGHT light dark
    # xwininfo, not xdotool: under openbox xdotool puts the window a title bar too low.
    read -r X Y WIDTH HEIGHT < <(xwininfo -id "$id" | awk '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')
    for _ in $(seq 10); do
        grab_screen "$name"
        read -r light dark < <(convert "$SCREEN_DIR/screen.png" \
            -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -colorspace Gray \
            \( +clone -threshold 75% -format '%[fx:int(1000*mean)] ' -write info: +delete \) \
            -threshold 35% -format '%[fx:int(w*h*(1-mean))]\n' info:)
        ((light >= 500 && dark >= 100)) && break
        sleep 0.5
    done
    echo "$name: ${WIDTH}x${HEIGHT} at $X,$Y, light $light per mille, $dark dark pixels"
    if ((light >= 500)); then pass "$name: the dialog is painted"; else
        fail "$name: the dialog is not painted (light $light per mille)"; fi
    if ((dark >= 100)); then pass "$name: text in the dialog"; else
        fail "$name: no text in the dialog ($dark dark pixels)"; fi
}

# Prints the frame of a window as X Y WIDTH HEIGHT: its client area with the frame extents the
# window manager gives it.
frame_geometry() {
    local extents
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')
    xwininfo -id "$1" | awk -v extents="${extents:-0,0,0,0}" '
        BEGIN { split(extents, e, ",") }
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF }
        END { print x - e[1], y - e[3], w + e[1] + e[2], h + e[3] + e[4] }'
}

# The dialog is the desktop's kind of dialog, transient for the main window (so that the window
# manager keeps it above that window), and asks for no minimise or maximise button.
expect_dialog_over() {
    local dialog=$1 main=$2 name=$3 transient type functions actions
    transient=$(xprop -id "$dialog" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
    if ((transient == main)); then pass "$name: transient for the window $main"; else
        fail "$name: transient for ${transient:-nothing}, not for the window $main"; fi
    type=$(xprop -id "$dialog" _NET_WM_WINDOW_TYPE | sed -n 's/.* = //p')
    if [[ $type == _NET_WM_WINDOW_TYPE_DIALOG* ]]; then pass "$name: a dialog"; else
        fail "$name: window type $type"; fi
    # The functions of the Motif hints: 0x8 minimise, 0x10 maximise.
    functions=$(xprop -id "$dialog" _MOTIF_WM_HINTS | sed -n 's/.* = [^,]*, \([^,]*\),.*/\1/p')
    if ((functions != 0 && (functions & 0x19) == 0)); then
        pass "$name: Motif functions $functions allow neither minimising nor maximising"
    else fail "$name: Motif functions $functions allow minimising or maximising"; fi
    actions=$(xprop -id "$dialog" _NET_WM_ALLOWED_ACTIONS)
    if [[ $actions != *MAXIMIZE* ]]; then pass "$name: the window manager offers no maximising"
    else fail "$name: the window manager lets it be maximised"; fi
}

# The window carries the program's own icon in several sizes (openbox puts a single 48 x 48
# icon of its own on a window that has none).
expect_own_icon() {
    local sizes
    sizes=$(xprop -id "$1" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    echo "$2: icons $sizes"
    if [[ $sizes == *"(32 x 32)"* && $sizes == *"(64 x 64)"* ]]; then pass "$2: the program's icon"
    else fail "$2: not the program's icon"; fi
}

# Answers the dialog with Enter, as a user would, and waits until it has gone.
press_enter() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    xdotool key Return
    wait_gone "$1"
}

# Clicks at a point of the window's client area.
click_at() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}
