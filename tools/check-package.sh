#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the installed form of both programs, from a build folder that is already built and
# optimised with the hardening flags (RelWithDebInfo, as tools/run-tests.sh builds build-ci):
#   1. `ctest -L package` in the build (packaging/tests): `cmake --install` into a prefix, where
#      both desktop entries and both AppStream files validate and every icon that an entry
#      names is there in each size; `cpack -G DEB`, whose package holds both programs and both
#      entries at a package's modes, whose Depends hold every library, the X11 platform plugin
#      and the fonts the programs need, has hardened programs and no lintian error or warning;
#      the build's query tests under a headless weston (Qt's wayland platform). --tested leaves
#      this out, for a build whose ctest has just run them; the .deb they left in BUILD is taken
#      as it is.
#   2. as root only: the package is installed with apt, both installed programs start under Xvfb
#      (openbox) and under a headless weston (Qt's wayland platform), stay up, show their
#      windows and say nothing about a missing platform plugin; then the package is removed
#      again, if it was not installed before.
# Logs and the screenshots of step 2 are left in BUILD/package-check/.
#   check-package.sh [--tested] [BUILD]        (default build-ci)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tested=""
if [[ ${1:-} == --tested ]]; then
    tested=yes
    shift
fi
build=$(cd "${1:-$root/build-ci}" && pwd)
out=$build/package-check
applications=(org.kartimo.Kartimo org.kartimo.Lendaro)
programs=(kartimo lendaro)

if [[ -z $tested ]]; then
    echo "== ctest -L package"
    (cd "$build" && ctest -L package --output-on-failure)
fi
if [[ $(id -u) -ne 0 ]]; then
    echo "check-package: not root, so the package is not installed and run here"
    exit 0
fi

# shellcheck source=tools/tests/harness.sh
source "$root/tools/tests/harness.sh"
# shellcheck source=tools/display.sh
source "$root/tools/display.sh"
debs=("$build"/kartimo_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] ||
    give_up "one package in $build, as ctest -L package leaves it (found: ${debs[*]##*/})"
deb=${debs[0]}
mkdir -p "$out"
scratch=$(mktemp -d /tmp/check-package.XXXXXX)
started=()
installed_here=""
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    stop_displays
    if [[ -n $installed_here ]]; then
        apt-get remove -y -qq kartimo >/dev/null || echo "check-package: removing kartimo failed" >&2
    fi
    rm -rf "$scratch"
}
trap finish EXIT

echo "== install the package with apt"
if ! dpkg-query -W -f='${Status}' kartimo 2>/dev/null | grep -q "install ok installed"; then
    installed_here=yes
fi
records_before=""
[[ -e /usr/bin/geodaten.dat ]] && records_before=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "$deb" >"$out/apt.log" 2>&1 || cat "$out/apt.log" >&2
for program in "${programs[@]}"; do
    check "/usr/bin/$program installed by the package" \
        sh -c "dpkg -S /usr/bin/$program | grep -q '^kartimo:'"
    check "/usr/bin/$program is hardened" "$root/packaging/tests/package.sh" hardening \
        "/usr/bin/$program" "$out/hardening-installed-$program.log"
done
for id in "${applications[@]}"; do
    check "$id.desktop in the menu folder" desktop-file-validate "/usr/share/applications/$id.desktop"
done

# The installed programs read their settings from a folder of this check only, and Lendaro keeps
# its records in one.
export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
mkdir -p "$XDG_CONFIG_HOME"

# start PROGRAM PLATFORM: starts it in the background; its output goes to $out/PROGRAM-PLATFORM.err
start() {
    QT_QPA_PLATFORM=$2 "/usr/bin/$1" >"$out/$1-$2.err" 2>&1 &
    started+=($!)
    last_pid=$!
}

# stays_up PROGRAM PLATFORM PID: it still runs and has said nothing of a missing platform
stays_up() {
    check "$1 ($2) still runs" kill -0 "$3"
    check "$1 ($2) loaded its platform plugin" \
        sh -c "! grep -E 'Could not (load|find) the Qt platform plugin|Reinstalling the application' '$out/$1-$2.err'"
}

# window NAME: an X window of that exact title exists
# shellcheck disable=SC2317 # run through check and display_wait
window() {
    xdotool search --onlyvisible --name "^$1\$" >/dev/null
}

stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

echo "== run under Xvfb"
if start_xvfb --framebuffer; then
    start lendaro xcb
    lendaro=$last_pid
    # The data file's message box comes first; Return closes it and the window opens.
    display_wait "$lendaro" window lendaro || true
    check "lendaro (xcb) shows its message box" window lendaro
    grab_xvfb "$out/lendaro-x11-message.png"
    xdotool search --onlyvisible --name '^lendaro$' windowactivate --sync >/dev/null 2>&1 || true
    xdotool key Return
    display_wait "$lendaro" window 'Geo-Information auf Datei-Basis' || true
    check "lendaro (xcb) shows its window" window 'Geo-Information auf Datei-Basis'
    grab_xvfb "$out/lendaro-x11.png"
    start kartimo xcb
    kartimo=$last_pid
    display_wait "$kartimo" window Orbana || true
    check "kartimo (xcb) shows its window Orbana" window Orbana
    sleep 3
    grab_xvfb "$out/x11.png"
    stays_up kartimo xcb "$kartimo"
    stays_up lendaro xcb "$lendaro"
    stop "$kartimo"
    stop "$lendaro"
    # Run by root, the installed Lendaro keeps its records in root's data folder, not beside
    # itself in /usr/bin, where every other user's Lendaro would then take them.
    check "lendaro (xcb) keeps its records in the data folder" \
        test -f "$XDG_DATA_HOME/lendaro/geodaten.dat"
    check "lendaro (xcb) left nothing in /usr/bin" \
        test -n "$records_before" -o ! -e /usr/bin/geodaten.dat
    stop_displays
    unset DISPLAY
else
    fail "Xvfb started"
fi

echo "== run under weston (headless)"
# The screen before and after a program starts: its window must change a good many pixels.
screenshot() {
    (cd "$scratch" && rm -f wayland-screenshot-*.png && weston-screenshooter >/dev/null 2>&1 &&
        mv wayland-screenshot-*.png "$1")
}
changed_pixels() {
    compare -metric AE "$1" "$2" null: 2>&1 | awk '{ printf "%d", $1 }'
}
# The empty desktop, once weston has drawn it and a window just closed has gone: two shots in a
# row that differ in little more than the clock.
settled_screenshot() {
    screenshot "$1" || return
    for _ in $(seq 1 20); do
        sleep 0.5
        screenshot "$scratch/again.png" || return
        [[ $(changed_pixels "$1" "$scratch/again.png") -lt 5000 ]] && return 0
        mv "$scratch/again.png" "$1"
    done
    return 1
}
# shellcheck disable=SC2317 # run through check
shows_window() {
    local changed
    changed=$(changed_pixels "$1" "$2")
    echo "$3: $changed pixels changed"
    [[ $changed =~ ^[0-9]+$ && $changed -ge 10000 ]]
}
if start_weston; then
    for program in "${programs[@]}"; do
        settled_screenshot "$out/wayland-empty.png" || fail "an empty weston desktop before $program"
        start "$program" wayland
        pid=$last_pid
        sleep 4
        stays_up "$program" wayland "$pid"
        if screenshot "$out/$program-wayland.png"; then
            check "$program (wayland) shows a window" \
                shows_window "$out/wayland-empty.png" "$out/$program-wayland.png" "$program"
        else
            fail "weston-screenshooter with $program"
        fi
        stop "$pid"
    done
    stop_displays
else
    fail "weston started"
fi

end_checks
