#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the installed form of both programs, from a build folder that is already built:
#   1. `cmake --install` into a scratch prefix: both desktop entries and both AppStream files
#      validate, and every icon that an entry names is there in each size;
#   2. `cpack -G DEB`: the package holds both programs and both entries, and its Depends names
#      the Qt and MariaDB client libraries, the platform plugins and the fonts; its programs pass
#      hardening-check, and lintian finds no error or warning;
#   3. the build's query tests pass under a headless weston (Qt's wayland platform);
#   4. as root only: the package is installed with apt, both installed programs start under Xvfb
#      (openbox) and under a headless weston (Qt's wayland platform), stay up, show their
#      windows and say nothing about a missing platform plugin; then the package is removed
#      again, if it was not installed before.
# Logs and the screenshots of step 4 are left in BUILD/package-check/.
#   check-package.sh [BUILD]        (default build-ci)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-ci}" && pwd)
out=$build/package-check
applications=(org.kartimo.Kartimo org.kartimo.Lendaro)
programs=(kartimo lendaro)
icon_sizes=(16x16 24x24 32x32 48x48 64x64 128x128 256x256)

failures=0
passes=0
pass() {
    echo "ok: $*"
    passes=$((passes + 1))
}
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# shellcheck source=tools/display.sh
source "$root/tools/display.sh"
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

rm -rf "$out"
mkdir -p "$out"

echo "== install into a prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$out/install.log"
for i in "${!applications[@]}"; do
    id=${applications[$i]}
    desktop=$prefix/share/applications/$id.desktop
    metainfo=$prefix/share/metainfo/$id.metainfo.xml
    check "$id.desktop validates" desktop-file-validate "$desktop"
    check "$id.metainfo.xml validates" appstreamcli validate --no-net --no-color "$metainfo"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop" 2>/dev/null || true)
    check "$id.desktop starts ${programs[$i]} (Exec=$exec_line)" \
        test "$exec_line" = "${programs[$i]}" -a -x "$prefix/bin/${programs[$i]}"
    icon=$(sed -n 's/^Icon=//p' "$desktop" 2>/dev/null || true)
    check "$id.desktop names an icon" test -n "$icon"
    check "icon $icon, scalable" test -s "$prefix/share/icons/hicolor/scalable/apps/$icon.svg"
    for size in "${icon_sizes[@]}"; do
        png=$prefix/share/icons/hicolor/$size/apps/$icon.png
        check "icon $icon, $size" test "$(identify -format %m%wx%h "$png" 2>&1)" = "PNG$size"
    done
done

echo "== Debian package"
rm -f "$build"/kartimo_*.deb
(cd "$build" && cpack -G DEB) >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log" >&2
    fail "cpack -G DEB"
}
debs=()
for deb in "$build"/kartimo_*.deb; do
    [[ -f $deb ]] && debs+=("$deb")
done
check "cpack made one package (${debs[*]##*/})" test ${#debs[@]} -eq 1
if [[ ${#debs[@]} -ne 1 ]]; then
    echo "check-package: $passes passed, $failures failed"
    exit 1
fi
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
files=("${programs[@]/#//usr/bin/}")
for id in "${applications[@]}"; do
    files+=("/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml")
done
for file in "${files[@]}"; do
    check "package holds $file" grep -qxF ".$file" <<<"$contents"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libqt6core6 libqt6gui6 libqt6widgets6 libmariadb3 qt6-qpa-plugins \
    fonts-liberation2; do
    check "Depends names $library" grep -qE "(^|, )$library( |,|$)" <<<"$depends"
done

echo "== hardening and lintian"
# The binaries as the package installs them carry the hardening of Debian 12's dpkg-buildflags:
# PIE, the stack protector, full RELRO with BIND_NOW, and _FORTIFY_SOURCE. Control-flow
# protection is not among those flags, so hardening-check leaves it out. Nor can it see
# _FORTIFY_SOURCE where every call that could be checked was proven safe while compiling (no
# __*_chk call is left in the binary): that flag is checked in the build's own commands.
hardened() {
    hardening-check --nofortify --nocfprotection "$1" \
        >"$out/hardening-${1##*/}.log" 2>&1
}
dpkg-deb -x "$deb" "$scratch/unpacked"
for program in "${programs[@]}"; do
    check "$program in the package is hardened (log: $out/hardening-$program.log)" \
        hardened "$scratch/unpacked/usr/bin/$program"
done
check "every compile command of the build has -D_FORTIFY_SOURCE=2" \
    sh -c '! grep "\"command\":" "$1" | grep -q -v -e "-D_FORTIFY_SOURCE=2"' - \
    "$build/compile_commands.json"
check "lintian finds no error or warning (log: $out/lintian.log)" \
    sh -c 'TMPDIR="$3" lintian --fail-on error,warning --display-info "$1" >"$2" 2>&1' - "$deb" "$out/lintian.log" "$scratch"

echo "== the query tests under weston"
# Plotting and the error dialogs under Qt's wayland platform: the build's query tests, against a
# test server of their own.
query_test=$(find "$build" -name tst_query -type f -executable | head -n 1)
server_script=$root/mapviewer/tests/testserver.sh
check "the build has the query tests ($query_test)" test -n "$query_test"
if [[ -n $query_test ]] && start_weston; then
    server=$scratch/testserver
    if "$server_script" start "$server" "$(dirname "$server_script")/data/velmora_test.sql" \
        >"$out/testserver.log" 2>&1; then
        check "the query tests pass under wayland (log: $out/tst_query-wayland.log)" \
            env QT_QPA_PLATFORM=wayland KARTIMO_TEST_SERVER="$server" \
            KARTIMO_MARIADB_PRIVATE="$root/tools/mariadb-private.sh" "$query_test" \
            -o "$out/tst_query-wayland.log,txt"
    else
        fail "the test server started (log: $out/testserver.log)"
    fi
    "$server_script" stop "$server" >>"$out/testserver.log" 2>&1 || true
    stop_displays
elif [[ -n $query_test ]]; then
    fail "weston started"
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "check-package: not root, so the package is not installed and run here"
    echo "check-package: $passes passed, $failures failed"
    [[ $failures -eq 0 ]]
    exit
fi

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
    check "/usr/bin/$program is hardened" hardened "/usr/bin/$program"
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

echo "check-package: $passes passed, $failures failed"
[[ $failures -eq 0 ]]
