#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, if any is missing.
#   install-deps.sh               building and the demo
#   install-deps.sh --screenshot  also what tools/screenshot.sh needs (Xvfb, openbox, xdotool, ...)
#   install-deps.sh --package     also what making and checking the .deb needs (dpkg-dev for
#                                 cpack's Depends, the desktop-entry and AppStream validators)
#   install-deps.sh --ci          all of the above, the test tools, the sanitizer runtime, the
#                                 fuzzing compiler and its tools (llvm-14: the symbolizer and the
#                                 coverage report) and weston for the Wayland check
# Options may be combined. Only the server's and client's binaries of MariaDB are installed
# (mariadb-server-core, mariadb-client): no system service is set up or started.
set -euo pipefail

packages=(cmake make g++ pkg-config qt6-base-dev libmariadb-dev qt6-qpa-plugins qt6-wayland
    fonts-liberation2 fonts-dejavu-core mariadb-server-core mariadb-client xz-utils)
screenshot=(xvfb xauth x11-utils x11-apps xdotool imagemagick openbox)
package=(dpkg-dev desktop-file-utils appstream)
for option in "$@"; do
    case $option in
    --screenshot) packages+=("${screenshot[@]}") ;;
    --package) packages+=("${package[@]}") ;;
    --ci)
        packages+=("${screenshot[@]}" "${package[@]}" libgtest-dev clang-format python3 openssl clang-14
            libclang-rt-14-dev llvm-14 weston)
        ;;
    *)
        echo "usage: $0 [--screenshot] [--package] [--ci]" >&2
        exit 2
        ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps: these packages are missing: ${missing[*]}" >&2
        echo "install-deps: installing them needs root; run this once as root, then try again:" >&2
        echo "  su -c 'bash $(cd "$(dirname "$0")" && pwd)/install-deps.sh${*:+ $*}'" >&2
        exit 1
    fi
    sudo=(sudo)
fi
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get)

"${apt[@]}" update
install=("${apt[@]}" install -y --no-install-recommends "${missing[@]}")
count=$("${install[@]}" --simulate | grep -c '^Inst ' || true)
# What apt still has to fetch: one line a file, "'URI' NAME SIZE CHECKSUM".
megabytes=$("${install[@]}" --print-uris | awk 'substr($1, 1, 1) == "\047" { bytes += $3 }
    END { printf "%.0f", bytes / 1e6 }')
echo "install-deps: installing $count packages (about $megabytes MB to download)" \
    "for: ${missing[*]}" >&2
"${install[@]}"
