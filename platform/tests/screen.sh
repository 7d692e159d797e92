# What the screen tests share: a private X server with openbox, the real program under it, and a
# look at the dialog as the screen shows it. Sourced by the programs' screen tests.
#
# The screen is read from the X server's own frame buffer (Xvfb -fbdir keeps it in a file), so
# the test sees exactly the pixels a monitor would show. "xwd -root" is no use here: it rebuilds
# the picture window by window through each window's colormap, and since every Qt window has a
# colormap of its own that is not installed, a window lying over another window of the same
# program comes out as a black box although the frame buffer holds it painted.

set -euo pipefail

SCREEN_PIDS=()
SCREEN_DIR=$(mktemp -d)

stop_screen() {
    local pid
    for ((i = ${#SCREEN_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${SCREEN_PIDS[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$SCREEN_DIR"
}
trap stop_screen EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Starts Xvfb on a display it picks itself, then openbox on it.
start_screen() {
    for tool in Xvfb openbox xdotool xprop xwininfo convert; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing" >&2; exit 77; }
    done
    mkdir "$SCREEN_DIR/framebuffer"
    Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -fbdir "$SCREEN_DIR/framebuffer" -nolisten tcp \
        3>"$SCREEN_DIR/display" \
        >"$SCREEN_DIR/xvfb.log" 2>&1 &
    SCREEN_PIDS+=($!)
    for _ in $(seq 100); do
        [[ -s $SCREEN_DIR/display ]] && break
        sleep 0.1
    done
    [[ -s $SCREEN_DIR/display ]] || fail "Xvfb did not start"
    export DISPLAY=":$(cat "$SCREEN_DIR/display")"
    openbox >"$SCREEN_DIR/openbox.log" 2>&1 &
    SCREEN_PIDS+=($!)
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    fail "openbox did not start"
}

# Runs the program in the background; its output goes to the log.
start_program() {
    QT_QPA_PLATFORM=xcb "$@" >"$SCREEN_DIR/program.log" 2>&1 &
    SCREEN_PIDS+=($!)
}

# Prints the id of the visible window with exactly this title once it has stayed for a moment.
wait_window() {
    local id
    for _ in $(seq 150); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)
        if [[ -n $id ]]; then
            sleep 0.5
            xdotool getwindowgeometry "$id" >/dev/null 2>&1 && { echo "$id"; return 0; }
        fi
        sleep 0.1
    done
    fail "no window titled '$1'"$'\n'"$(cat "$SCREEN_DIR/program.log")"
}

wait_gone() {
    for _ in $(seq 100); do
        xdotool getwindowgeometry "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "window $1 stayed open"
}

# Grabs the screen; SCREEN_SHOTS names a folder that keeps a copy as NAME.png.
grab_screen() {
    convert "xwd:$SCREEN_DIR/framebuffer/Xvfb_screen0" "$SCREEN_DIR/screen.png"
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
    ((light >= 500)) || fail "$name: the dialog is not painted (light $light per mille)"
    ((dark >= 100)) || fail "$name: no text in the dialog ($dark dark pixels)"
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
