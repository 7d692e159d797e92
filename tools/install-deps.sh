#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building, testing and the demo need, if any is missing.
#   install-deps.sh               building and the demo (dpkg-dev: the distribution's
#                                 hardening flags, from dpkg-buildflags)
#   install-deps.sh --screenshot  also what tools/screenshot.sh needs (Xvfb, openbox, xdotool, ...)
#   install-deps.sh --package     also what making and checking the .deb needs (file for
#                                 cpack, lintian, hardening-check from devscripts, the
#                                 desktop-entry and AppStream validators)
#   install-deps.sh --ci          all of the above, the test tools, the sanitizer runtime, the
#                                 fuzzing compiler and its tools (llvm: the symbolizer and the
#                                 coverage report), weston for the Wayland check, Galera
#                                 (galera-4) for tools/galera-private.sh, and the server's
#                                 ed25519 login plugin (see below)
# The fuzzing compiler is the release's own default clang (Debian's unversioned clang, llvm and
# libclang-rt-dev: 14 on Debian 12, 19 on Debian 13); tools/fuzz.sh takes its tools from the
# folder of the clang++ it finds, so compiler, runtime and tools are always of one version.
# Options may be combined. Only the server's and client's binaries of MariaDB are installed
# (mariadb-server-core, mariadb-client): no system service is set up or started.
set -euo pipefail

# The server's ed25519 login plugin, which the login tests load, comes only with mariadb-server,
# and that package sets up and starts the system's MariaDB service. So --ci takes the plugin
# alone out of that package, of the version of the installed mariadb-server-core, into a folder
# of its own, which tools/mariadb-private.sh gives its servers as their plugin folder.
plugin_cache=/var/cache/kartimo-tests/mariadb-plugins
plugin_file=auth_ed25519.so
server_version() { dpkg-query -W -f='${Version}' mariadb-server-core 2>/dev/null; }
have_plugin() {
    [[ -f /usr/lib/mysql/plugin/$plugin_file || -f $plugin_cache/$(server_version)/$plugin_file ]]
}

packages=(cmake make g++ dpkg-dev pkg-config qt6-base-dev libmariadb-dev qt6-qpa-plugins fontconfig
    qt6-wayland fonts-liberation2 fonts-dejavu-core mariadb-server-core mariadb-client xz-utils)
screenshot=(xvfb xauth x11-utils x11-apps xdotool imagemagick openbox)
package=(file desktop-file-utils appstream lintian devscripts)
plugin=""
for option in "$@"; do
    case $option in
    --screenshot) packages+=("${screenshot[@]}") ;;
    --package) packages+=("${package[@]}") ;;
    --ci)
        packages+=("${screenshot[@]}" "${package[@]}" libgtest-dev clang-format python3 openssl clang
            libclang-rt-dev llvm weston galera-4)
        plugin=yes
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
[[ -n $plugin ]] && have_plugin && plugin=""
[[ ${#missing[@]} -eq 0 && -z $plugin ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        [[ ${#missing[@]} -eq 0 ]] ||
            echo "install-deps: these packages are missing: ${missing[*]}" >&2
        [[ -z $plugin ]] ||
            echo "install-deps: the server's $plugin_file is missing from $plugin_cache" >&2
        echo "install-deps: installing them needs root; run this once as root, then try again:" >&2
        echo "  su -c 'bash $(cd "$(dirname "$0")" && pwd)/install-deps.sh${*:+ $*}'" >&2
        exit 1
    fi
    sudo=(sudo)
fi
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get)

"${apt[@]}" update
if [[ ${#missing[@]} -gt 0 ]]; then
    install=("${apt[@]}" install -y --no-install-recommends "${missing[@]}")
    count=$("${install[@]}" --simulate | grep -c '^Inst ' || true)
    # What apt still has to fetch: one line a file, "'URI' NAME SIZE CHECKSUM".
    megabytes=$("${install[@]}" --print-uris | awk 'substr($1, 1, 1) == "\047" { bytes += $3 }
        END { printf "%.0f", bytes / 1e6 }')
    echo "install-deps: installing $count packages (about $megabytes MB to download)" \
        "for: ${missing[*]}" >&2
    "${install[@]}"
fi

if [[ -n $plugin ]] && ! have_plugin; then
    version=$(server_version)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    chmod 755 "$work" # apt's download user writes into it
    echo "install-deps: taking $plugin_file out of mariadb-server $version" \
        "(the package itself is not installed)" >&2
    (cd "$work" && "${apt[@]}" -o APT::Sandbox::User=root download "mariadb-server=$version")
    dpkg-deb -x "$work"/mariadb-server_*.deb "$work/tree"
    "${sudo[@]}" install -D -m 644 "$work/tree/usr/lib/mysql/plugin/$plugin_file" \
        "$plugin_cache/$version/$plugin_file"
fi
