# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The one place that starts an X server or a weston for the scripts and tests that show a
# program on a screen of their own. Sourced by the shell ones (screenshot.sh, check-package.sh,
# platform/tests/screen.sh, wayland.sh):
#   start_xvfb [OPTIONS]   Xvfb on a free display, then openbox if installed; sets DISPLAY
#       --no-wm            without openbox
#       --framebuffer      keeps the screen in a frame buffer file, for grab_xvfb
#       --size WxH         the screen's size (default 1280x1024)
#       --any-user         any local user may connect (a test that runs a program as nobody)
#       --top-panel N      openbox keeps N pixels at the top free, as a desktop's panel does
#                          (the work area, _NET_WORKAREA, begins below them)
#   grab_xvfb OUT.png      the Xvfb screen as its frame buffer holds it
#   start_weston [--size WxH]  weston's headless backend (default 1280x1024) with a socket in a
#                          private XDG_RUNTIME_DIR; sets XDG_RUNTIME_DIR and WAYLAND_DISPLAY
#   display_program PID    a program shown on them, which stop_displays stops first
#   stop_program PID       stops such a program now
#   stop_displays          stops what the two started (call it from the EXIT trap)
# Run as a command by the C++ tests and benchmarks:
#   display.sh xvfb [OPTIONS]
# starts the same Xvfb, prints its display (":N") as the first line once it answers, and stays
# until it is sent SIGTERM (or SIGINT), when it stops the server and removes what it made; it
# exits 1 when the server does not start, and when the server ends on its own.
# KARTIMO_X_DISPLAYS=FIRST-LAST limits the X display numbers tried (default 90-199);
# KARTIMO_WAYLAND_SOCKET names weston's socket (default wayland-kartimo).
# Both start functions fail with a message that says why.

display_pids=()
display_dirs=()
display_programs=()
display_name=${0##*/}

display_fail() {
    echo "$display_name: $*" >&2
    return 1
}

# Waits up to 10 s for COMMAND to succeed while process PID lives.
display_wait() {
    local pid=$1
    shift
    for _ in $(seq 1 100); do
        "$@" >/dev/null 2>&1 && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# shellcheck disable=SC2120 # the options are optional
start_xvfb() {
    local wm=yes framebuffer="" size=1280x1024 access=() panel=0
    while [[ $# -gt 0 ]]; do
        case $1 in
        --no-wm) wm="" ;;
        --top-panel)
            panel=$2
            shift
            ;;
        --framebuffer) framebuffer=yes ;;
        --size)
            size=$2
            shift
            ;;
        --any-user) access=(-ac) ;;
        *) display_fail "start_xvfb: no option $1" || return ;;
        esac
        shift
    done
    command -v Xvfb >/dev/null && command -v xdpyinfo >/dev/null ||
        display_fail "Xvfb or xdpyinfo is missing (tools/install-deps.sh --screenshot)" || return
    local range=${KARTIMO_X_DISPLAYS:-90-199} n pid dir log started="" fbdir=()
    dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX")
    display_dirs+=("$dir")
    log=$dir/log
    if [[ -n $framebuffer ]]; then
        # The screen is read from the server's own frame buffer: "xwd -root" rebuilds it window
        # by window and shows a window over another of the same program as a black box.
        mkdir "$dir/framebuffer"
        display_framebuffer=$dir/framebuffer/Xvfb_screen0
        fbdir=(-fbdir "$dir/framebuffer")
    fi
    for ((n = ${range%-*}; n <= ${range#*-}; n++)); do
        # Taken: another X server has its socket or lock file there.
        [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
        rm -f "$dir/display"
        Xvfb ":$n" -displayfd 3 -noreset -screen 0 "${size}x24" "${fbdir[@]}" -nolisten tcp \
            "${access[@]}" 3>"$dir/display" >"$log" 2>&1 &
        pid=$!
        # An X server of another root that shares the network has no lock file here but holds
        # the display's abstract socket, and answers on it while ours is still starting. Ours
        # writes the display's number only once it listens on all of the display's sockets
        # (else it gives up): from then on the server that answers is this one.
        if display_wait "$pid" test -s "$dir/display" &&
            display_wait "$pid" env DISPLAY=":$n" xdpyinfo; then
            display_pids+=("$pid")
            export DISPLAY=:$n
            started=yes
            break
        fi
        # Lost a race for the display, or Xvfb cannot start at all: try the next one.
        display_end "$pid"
    done
    [[ -n $started ]] ||
        display_fail "Xvfb did not start on any display in $range: $(tail -n 3 "$log")" || return
    [[ -n $wm ]] || return 0
    if ! command -v openbox >/dev/null; then
        echo "$display_name: openbox is missing, windows get no frame" \
            "(tools/install-deps.sh --screenshot)" >&2
        return 0
    fi
    local config=()
    if ((panel > 0)); then
        sed "/<margins>/,/<\/margins>/s|<top>[0-9]*</top>|<top>$panel</top>|" \
            /etc/xdg/openbox/rc.xml >"$dir/rc.xml"
        config=(--config-file "$dir/rc.xml")
    fi
    openbox --sm-disable "${config[@]}" >>"$log" 2>&1 &
    pid=$!
    display_pids+=("$pid")
    display_wait "$pid" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
        display_fail "openbox did not start on $DISPLAY: $(tail -n 3 "$log")"
}

start_weston() {
    command -v weston >/dev/null ||
        display_fail "weston is missing (tools/install-deps.sh --ci)" || return
    local runtime pid size=1280x1024
    if [[ ${1:-} == --size ]]; then
        size=$2
    elif [[ $# -gt 0 ]]; then
        display_fail "start_weston: no option $1" || return
    fi
    runtime=$(mktemp -d "${TMPDIR:-/tmp}/weston-runtime.XXXXXX")
    chmod 700 "$runtime"
    display_dirs+=("$runtime")
    # Given back by stop_displays: a runtime folder that is gone would be made again by the
    # next program that asks for it, and left behind.
    [[ -n ${display_runtime_before+set} ]] || display_runtime_before=${XDG_RUNTIME_DIR:-}
    export XDG_RUNTIME_DIR=$runtime
    export WAYLAND_DISPLAY=${KARTIMO_WAYLAND_SOCKET:-wayland-kartimo}
    # Pixman renders into memory, so that the screenshooter (enabled by --debug) has a picture.
    weston --backend=headless-backend.so --use-pixman --debug --idle-time=0 --width="${size%x*}" \
        --height="${size#*x}" --socket="$WAYLAND_DISPLAY" >"$runtime/weston.log" 2>&1 &
    pid=$!
    display_pids+=("$pid")
    display_wait "$pid" test -S "$runtime/$WAYLAND_DISPLAY" ||
        display_fail "weston did not start: $(tail -n 3 "$runtime/weston.log")"
}

grab_xvfb() {
    [[ -n ${display_framebuffer:-} && -s $display_framebuffer ]] ||
        display_fail "no frame buffer of an Xvfb started here" || return
    convert "xwd:$display_framebuffer" "png:$1"
}

display_program() {
    display_programs+=("$1")
}

display_end() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

stop_program() {
    local pid left=()
    display_end "$1"
    # Once reaped, its number may be another process's.
    for pid in "${display_programs[@]}"; do
        [[ $pid == "$1" ]] || left+=("$pid")
    done
    display_programs=("${left[@]}")
}

stop_displays() {
    local pid
    for pid in "${display_programs[@]}" "${display_pids[@]}"; do
        display_end "$pid"
    done
    display_programs=()
    display_pids=()
    rm -rf "${display_dirs[@]}"
    display_dirs=()
    unset display_framebuffer
    if [[ -n ${display_runtime_before+set} ]]; then
        if [[ -n $display_runtime_before ]]; then
            export XDG_RUNTIME_DIR=$display_runtime_before
        else
            unset XDG_RUNTIME_DIR
        fi
        unset WAYLAND_DISPLAY display_runtime_before
    fi
}

# The command form: the server stays while this script runs.
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -euo pipefail
    [[ ${1:-} == xvfb ]] || {
        echo "usage: $0 xvfb [--no-wm] [--framebuffer] [--size WxH] [--any-user]" >&2
        exit 2
    }
    shift
    trap 'stop_displays; exit 0' TERM INT
    trap stop_displays EXIT
    start_xvfb "$@" || exit 1
    echo "$DISPLAY"
    # Xvfb is the first process started; wait returns early when a signal comes.
    wait "${display_pids[0]}" || true
    display_fail "Xvfb on $DISPLAY ended on its own"
    exit 1
fi
