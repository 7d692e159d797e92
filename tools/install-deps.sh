#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, if any is missing.
#   install-deps.sh          build, tests and demo
#   install-deps.sh --ci     also the sanitizer runtime, the fuzzing compiler and its tools
#                            (llvm-14: the symbolizer and the coverage report)
set -euo pipefail

packages=(cmake make g++ pkg-config qt6-base-dev libmariadb-dev libgtest-dev qt6-qpa-plugins
    fonts-liberation2 fonts-dejavu-core mariadb-server mariadb-client xz-utils python3 openssl
    clang-format)
if [[ ${1:-} == --ci ]]; then
    packages+=(clang-14 libclang-rt-14-dev llvm-14 xvfb xauth)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
