#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks of the installed form, one step per CTest test (label "package", see
# CMakeLists.txt beside this file). Each step writes only files of its own in OUT, the build's
# package-check folder, and names its log where it fails.
#   package.sh install BUILD OUT           cmake --install into OUT/prefix
#   package.sh entry OUT ID PROGRAM        the desktop entry validates and starts PROGRAM
#   package.sh metainfo OUT ID             the AppStream file validates
#   package.sh icons OUT ID                every icon the entry names, scalable and in each size
#   package.sh deb BUILD OUT               cpack -G DEB: one .deb in BUILD, unpacked in OUT/unpacked
#   package.sh contents BUILD OUT          the .deb holds both programs and entries, at a
#                                          package's modes; its Depends hold what they need
#   package.sh hardening BINARY LOG        the program is hardened (the one the .deb holds, or the
#                                          one it installed: tools/check-package.sh)
#   package.sh fortify BUILD               every compile command has the _FORTIFY_SOURCE of
#                                          dpkg-buildflags
#   package.sh buildflags BUILD            every compile command has the code-generating
#                                          hardening flags of dpkg-buildflags
#   package.sh lintian BUILD OUT           lintian finds no error or warning in the .deb
set -euo pipefail

# shellcheck source=tools/tests/harness.sh
source "$(dirname "$0")/../../tools/tests/harness.sh"
harness_name="package $1"
step=$1
shift

programs=(kartimo lendaro)
applications=(org.kartimo.Kartimo org.kartimo.Lendaro)
icon_sizes=(16x16 24x24 32x32 48x48 64x64 128x128 256x256)

# need TOOL...: every tool is on the PATH.
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null ||
            give_up "$tool is missing (tools/install-deps.sh --package)"
    done
}

# run_logged LOG COMMAND...: runs COMMAND with its output in LOG, shown when it fails.
run_logged() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 && return 0
    echo "--- $log" >&2
    tail -n 40 "$log" >&2
    return 1
}

# the_deb BUILD: the one package that the step "deb" left in BUILD.
the_deb() {
    local debs=("$1"/kartimo_*.deb)
    [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] ||
        give_up "one package in $1 (found: ${debs[*]##*/})"
    echo "${debs[0]}"
}

# The binaries as the package installs them carry the hardening of this release's
# dpkg-buildflags (hardening=+all, as the build takes them): PIE, the stack protector, full RELRO
# with BIND_NOW and _FORTIFY_SOURCE, and the marks of control-flow protection (x86: IBT and
# SHSTK, from -fcf-protection, which Debian 13's flags give and 12's do not) and of branch
# protection (AArch64: BTI and PAC, from -mbranch-protection; hardening-check of Debian 13 asks
# for it on every architecture) where the release can give them. The linker marks a program only
# when every object it links has the mark, and the C library's start files of Debian 12 and 13
# have none: there no program has it, not even the system's own, and the compile commands
# show the flag instead (step "buildflags"). Nor can hardening-check see _FORTIFY_SOURCE where
# every call that could be checked was proven safe while compiling (no __*_chk call is left in
# the binary): that flag, too, is checked in the build's own commands (step "fortify").
# shellcheck disable=SC2317 # run through check
hardened() {
    local flags help options=(--nofortify)
    flags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
    [[ $flags == *-fcf-protection* ]] && start_files_have 'x86 feature: IBT, SHSTK' ||
        options+=(--nocfprotection)
    # Debian 12's hardening-check has no such check, nor the option.
    help=$(hardening-check --help 2>&1 || true)
    if ! { [[ $flags == *-mbranch-protection* ]] && start_files_have 'AArch64 feature: BTI, PAC'; } &&
        [[ $help == *--nobranchprotection* ]]; then
        options+=(--nobranchprotection)
    fi
    echo "hardening-check ${options[*]} $1" >"$2"
    run_logged "$2.out" hardening-check "${options[@]}" "$1" || { cat "$2.out" >>"$2"; return 1; }
    cat "$2.out" >>"$2"
    rm -f "$2.out"
}

# start_files_have PROPERTY: every start file that the compiler links into a program (PIE) has
# the GNU property PROPERTY, and so a program can have it.
# shellcheck disable=SC2317 # run by hardened
start_files_have() {
    local file path
    for file in Scrt1.o crti.o crtbeginS.o crtendS.o crtn.o; do
        path=$(c++ -print-file-name="$file")
        readelf -n "$path" 2>/dev/null | grep -q "Properties: $1" || return 1
    done
}

# odd_modes CONDITION MODE: no entry of the package's listing ($listing) that the awk CONDITION
# selects has another mode than MODE or another owner than root/root; those that do are shown.
# shellcheck disable=SC2317 # run through check
odd_modes() {
    local odd
    odd=$(awk "($1) && (\$1 != \"$2\" || \$2 != \"root/root\") { print \$1, \$2, \$NF }" <<<"$listing")
    [[ -z $odd ]] && return 0
    head -n 10 <<<"$odd" >&2
    return 1
}

# lint DEB OUT: lintian, its unpacked copies in a folder of this step that goes again.
# shellcheck disable=SC2317 # run through check
lint() {
    rm -rf "$2/lintian-tmp"
    mkdir -p "$2/lintian-tmp"
    local status=0
    TMPDIR=$2/lintian-tmp run_logged "$2/lintian.log" \
        lintian --fail-on error,warning --display-info "$1" || status=$?
    rm -rf "$2/lintian-tmp"
    return "$status"
}

case $step in
install)
    build=$1 out=$2
    rm -rf "$out/prefix"
    mkdir -p "$out"
    check "cmake --install into $out/prefix" \
        run_logged "$out/install.log" cmake --install "$build" --prefix "$out/prefix"
    ;;
entry)
    out=$1 id=$2 program=$3
    need desktop-file-validate
    desktop=$out/prefix/share/applications/$id.desktop
    check "$id.desktop validates" desktop-file-validate "$desktop"
    exec_line=$(sed -n 's/^Exec=//p' "$desktop" 2>/dev/null || true)
    check "$id.desktop starts $program (Exec=$exec_line)" \
        test "$exec_line" = "$program" -a -x "$out/prefix/bin/$program"
    ;;
metainfo)
    out=$1 id=$2
    need appstreamcli
    check "$id.metainfo.xml validates" appstreamcli validate --no-net --no-color \
        "$out/prefix/share/metainfo/$id.metainfo.xml"
    ;;
icons)
    out=$1 id=$2
    need identify
    icon=$(sed -n 's/^Icon=//p' "$out/prefix/share/applications/$id.desktop" 2>/dev/null || true)
    [[ -n $icon ]] || give_up "$id.desktop names an icon"
    pass "$id.desktop names the icon $icon"
    check "icon $icon, scalable" test -s "$out/prefix/share/icons/hicolor/scalable/apps/$icon.svg"
    for size in "${icon_sizes[@]}"; do
        png=$out/prefix/share/icons/hicolor/$size/apps/$icon.png
        check "icon $icon, $size" test "$(identify -format %m%wx%h "$png" 2>&1)" = "PNG$size"
    done
    ;;
deb)
    build=$1 out=$2
    need cpack dpkg-deb
    rm -f "$build"/kartimo_*.deb
    rm -rf "$out/unpacked"
    mkdir -p "$out"
    # Made under a user's login umask of Debian 13, whoever runs the tests: the package's modes
    # must not depend on it (step "contents").
    (cd "$build" && umask 0002 && run_logged "$out/cpack.log" cpack -G DEB) ||
        give_up "cpack -G DEB (log: $out/cpack.log)"
    deb=$(the_deb "$build") || end_checks
    pass "cpack made one package (${deb##*/})"
    check "the package unpacks" dpkg-deb -x "$deb" "$out/unpacked"
    ;;
contents)
    build=$1 out=$2
    need dpkg-deb
    deb=$(the_deb "$build") || end_checks
    contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
    files=("${programs[@]/#//usr/bin/}")
    for id in "${applications[@]}"; do
        files+=("/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml")
    done
    for file in "${files[@]}"; do
        check "package holds $file" grep -qxF ".$file" <<<"$contents"
    done
    # Every folder and file as a package installs it, whatever the umask of whoever built it.
    listing=$(dpkg-deb -c "$deb")
    check "every folder of the package is drwxr-xr-x root/root" odd_modes '/^d/' drwxr-xr-x
    # shellcheck disable=SC2016 # awk's own fields
    check "every program of the package is -rwxr-xr-x root/root" \
        odd_modes '/^-/ && $NF ~ "^./usr/bin/"' -rwxr-xr-x
    # shellcheck disable=SC2016 # awk's own fields
    check "every other file of the package is -rw-r--r-- root/root" \
        odd_modes '/^-/ && $NF !~ "^./usr/bin/"' -rw-r--r--
    # What the programs need at run time, each by its file: the libraries they link, Qt's X11
    # platform plugin, the fonts that stand in for "MS Sans Serif" and "Courier New", and
    # Connector/C, which Kartimo opens. Each must be held by a package that Depends names, as
    # that package is installed here: a name of another release, or an empty transitional
    # package, holds none.
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    need readelf dpkg-query
    needed=()
    for program in "${programs[@]}"; do
        while read -r library; do
            needed+=("$library")
        done < <(readelf -d "$out/unpacked/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    done
    [[ ${#needed[@]} -gt 0 ]] || fail "the programs link libraries (readelf -d)"
    needed+=(libqxcb.so LiberationSans-Regular.ttf LiberationMono-Regular.ttf libmariadb.so.3)
    # The names of Depends, each alternative, without versions.
    mapfile -t named < <(tr '|' ',' <<<"$depends" | sed 's/([^)]*)//g; s/ //g' | tr ',' '\n' | grep .)
    held=$(dpkg-query -L "${named[@]}" 2>/dev/null || true)
    for file in $(printf '%s\n' "${needed[@]}" | sort -u); do
        check "a package that Depends names holds $file" grep -q "/$file\$" <<<"$held"
    done
    ;;
hardening)
    binary=$1 log=$2
    need hardening-check
    check "$binary is hardened (log: $log)" hardened "$binary" "$log"
    ;;
fortify)
    build=$1
    need dpkg-buildflags
    commands=$(grep '"command":' "$build/compile_commands.json") ||
        give_up "no compile commands in $build/compile_commands.json"
    fortify=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS |
        grep -o -e '-D_FORTIFY_SOURCE=[0-9]*') || give_up "dpkg-buildflags gives _FORTIFY_SOURCE"
    refuse "every compile command of the build has $fortify" \
        grep -q -v -e "$fortify" <<<"$commands"
    ;;
buildflags)
    build=$1
    need dpkg-buildflags
    commands=$(grep '"command":' "$build/compile_commands.json") ||
        give_up "no compile commands in $build/compile_commands.json"
    # The flags that make hardened code (not the warnings, the optimisation or the paths).
    flags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS | tr ' ' '\n' |
        grep -E '^-(fstack-protector|fstack-clash-protection|fcf-protection|mbranch-protection)')
    [[ -n $flags ]] || give_up "dpkg-buildflags gives the stack protector"
    for flag in $flags; do
        refuse "every compile command of the build has $flag" \
            grep -q -v -e " $flag " <<<"$commands"
    done
    ;;
lintian)
    build=$1 out=$2
    need lintian
    deb=$(the_deb "$build") || end_checks
    check "lintian finds no error or warning (log: $out/lintian.log)" lint "$deb" "$out"
    ;;
*)
    give_up "no step $step"
    ;;
esac
end_checks
