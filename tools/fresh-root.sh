#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command of the project on a fresh Debian, as a new user meets it:
#   fresh-root.sh [--user] RELEASE COMMAND...
# RELEASE is a code name of a supported release (trixie: Debian 13, bookworm: Debian 12) or
# "other": the supported release that this machine is not. Needs root (debootstrap, chroot,
# namespaces).
#
# The root is a minimal Debian (debootstrap --variant=minbase), made once per release and kept
# as a tarball in $KARTIMO_CI_CACHE (default /var/cache/kartimo-ci; made again after 7 days),
# unpacked afresh for every run: no locale, no tool but what the README's set-up installs. The
# project goes in as a clone of this repository's committed HEAD (what is not committed is not
# there, as on any other machine), to /root/project, or with --user to /home/user/project of the
# ordinary user "user" (uid 1000, no sudo, the release's login umask). Then, as root and with the
# network, the README's set-up: git, and tools/install-deps.sh --ci. COMMAND runs after that in
# the project's folder with the environment of a login (no LANG), in namespaces of its own: a
# network with only the loopback device (its X and database servers meet no one else's, and
# nothing is downloaded), its own processes and its own mounts. When this script ends, however
# (a failure, a signal), everything in those namespaces is killed, their mounts go with them,
# and the root is removed; a root that a killed run left behind is removed by the next run.
# Exits with COMMAND's status (1 and a message where the root could not be made).
#
#   tools/fresh-root.sh other bash tools/run-tests.sh          (as .ci/run does)
#   tools/fresh-root.sh --user trixie bash -c 'umask; id'
set -euo pipefail

supported=(trixie bookworm)
usage="usage: $0 [--user] RELEASE|other COMMAND..."
user=""
if [[ ${1:-} == --user ]]; then
    user=yes
    shift
fi
[[ $# -ge 2 ]] || {
    echo "$usage" >&2
    exit 2
}
release=$1
shift
[[ $(id -u) -eq 0 ]] || {
    echo "fresh-root: needs root (debootstrap, chroot, namespaces)" >&2
    exit 2
}
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=/dev/null
host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [[ $release == other ]]; then
    release=""
    for r in "${supported[@]}"; do
        [[ $r == "$host" ]] || release=${release:-$r}
    done
fi
[[ " ${supported[*]} " == *" $release "* ]] || {
    echo "fresh-root: $release is not a supported release (${supported[*]})" >&2
    exit 2
}

give_up() {
    echo "fresh-root: $*" >&2
    exit 1
}

# What the host itself needs: debootstrap, and git for the clone (CI has cloned already).
tools=()
command -v debootstrap >/dev/null || tools+=(debootstrap)
command -v git >/dev/null || tools+=(git)
command -v ip >/dev/null || tools+=(iproute2)
if [[ ${#tools[@]} -gt 0 ]]; then
    echo "fresh-root: installing ${tools[*]} on this machine" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${tools[@]}" \
        >/dev/null || give_up "apt-get install ${tools[*]} failed"
fi

cache=${KARTIMO_CI_CACHE:-/var/cache/kartimo-ci}
mkdir -p "$cache/roots"
chmod 700 "$cache"
base=$cache/$release-minbase.tar

# The host's mirror, and its security archive, for the release's own sources.
sources=$(cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null || true)
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p; s/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*/\2/p' <<<"$sources" |
    grep -v -- -security | head -n 1)
security=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p; s/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*/\2/p' <<<"$sources" |
    grep -- -security | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-http://deb.debian.org/debian-security}

# in_use ROOT: a process still runs in ROOT.
# shellcheck disable=SC2317 # run by finish
in_use() {
    local p
    for p in /proc/[0-9]*; do
        [[ $(readlink "$p/root" 2>/dev/null) == "$1" ]] && return 0
    done
    return 1
}

# A run that was killed leaves its root in $cache/roots/PID: removed once no process of that id
# runs and nothing is mounted inside it (its namespaces died with it).
for old in "$cache"/roots/*; do
    [[ -d $old ]] || continue
    pid=${old##*/}
    pid=${pid%-base}
    [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && continue
    findmnt -rn -o TARGET | grep -q "^$old/" && continue
    in_use "$old" && continue
    rm -rf --one-file-system "$old"
done

make_base() {
    local tmp=$cache/roots/$$-base
    rm -rf "$tmp"
    echo "fresh-root: making the $release base root (debootstrap, a few minutes)" >&2
    # debootstrap's script for the release, or, where this debootstrap is older than the
    # release, the one for unstable: Debian's releases since 12 are made alike.
    local script=/usr/share/debootstrap/scripts/$release
    [[ -e $script ]] || script=/usr/share/debootstrap/scripts/sid
    # In a mount namespace of its own, so that the /proc and /sys it mounts in the new root
    # go with it, also when it is stopped half way.
    setpriv --pdeathsig KILL unshare --mount -- \
        debootstrap --variant=minbase "$release" "$tmp" "$mirror" "$script" \
        >"$cache/debootstrap-$release.log" 2>&1 || {
        rm -rf --one-file-system "$tmp"
        give_up "debootstrap failed, see $cache/debootstrap-$release.log"
    }
    rm -f "$tmp/etc/apt/sources.list"
    cat >"$tmp/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $release $release-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: $release-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    printf '127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n' >"$tmp/etc/hosts"
    echo fresh >"$tmp/etc/hostname"
    chroot "$tmp" useradd -m -u 1000 -s /bin/bash user
    rm -rf "$tmp"/var/cache/apt/archives/*.deb "$tmp"/var/lib/apt/lists/*_*
    tar -C "$tmp" -cf "$base.new" . && mv "$base.new" "$base"
    rm -rf --one-file-system "$tmp"
}
# One run at a time makes the base; the others wait for it.
exec {lock}>"$cache/$release.lock"
flock "$lock"
if [[ ! -s $base ]] || [[ -n $(find "$base" -mtime +7) ]]; then
    make_base
fi
flock -u "$lock"

root=$cache/roots/$$
runner=""
# shellcheck disable=SC2317 # run by the traps
finish() {
    local status=$?
    trap - EXIT INT TERM HUP
    # The namespaces' first process: killing it kills everything in them, and their mounts go.
    if [[ -n $runner ]]; then
        kill -KILL "$runner" 2>/dev/null || true
        wait "$runner" 2>/dev/null || true
    fi
    # Their processes die at once, but not all in the same instant.
    local tries
    for ((tries = 0; tries < 50; tries++)); do
        in_use "$root" || break
        sleep 0.2
    done
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
        echo "fresh-root: $root still has mounts; left there" >&2
    else
        rm -rf --one-file-system "$root"
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mkdir "$root"
tar -C "$root" -xf "$base"
chmod 755 "$root"
home=/root
[[ -z $user ]] || home=/home/user
git clone -q --no-hardlinks "$repo" "$root$home/project"
[[ -z $user ]] || chroot "$root" chown -R user:user "$home/project"

# in_root NET COMMAND...: COMMAND in the root, in a process and mount namespace of its own (with
# NET=no also a network of its own, only loopback), with /proc, /sys, /dev of a system. The
# namespaces' first process is killed with this script (--kill-child), even on a signal, and
# even when this script is killed outright (--pdeathsig).
in_root() {
    local net=() own=$1
    [[ $own == no ]] && net=(--net)
    shift
    # shellcheck disable=SC2016 # expanded by the inner shell
    setpriv --pdeathsig KILL unshare --fork --pid --mount --kill-child "${net[@]}" -- bash -c '
        set -e
        own=$1 root=$2
        shift 2
        [[ $own == yes ]] || ip link set lo up
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount --bind /dev "$root/dev"
        mount --bind /dev/pts "$root/dev/pts"
        mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
        exec chroot "$root" "$@"' in_root "$own" "$root" "$@" &
    runner=$!
    local status=0
    wait "$runner" || status=$?
    runner=""
    return "$status"
}
login_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

echo "fresh-root: Debian $release, the README's set-up (git, tools/install-deps.sh --ci)" >&2
cp /etc/resolv.conf "$root/etc/resolv.conf"
log=$root/install-deps.log
in_root yes env -i HOME=/root PATH=$login_path DEBIAN_FRONTEND=noninteractive bash -c "
    apt-get update -q && apt-get upgrade -y -q &&
    apt-get install -y -q --no-install-recommends git ca-certificates &&
    cd $home/project && bash tools/install-deps.sh --ci" >"$log" 2>&1 || {
    tail -n 40 "$log" >&2
    give_up "the set-up failed in the $release root (above: the end of its log)"
}
rm -f "$log" "$root/etc/resolv.conf"

command=$(printf '%q ' "$@")
echo "fresh-root: Debian $release, ${user:+as user: }$command" >&2
status=0
if [[ -n $user ]]; then
    in_root no su - user -c "cd $home/project && $command" || status=$?
else
    in_root no env -i HOME=/root PATH=$login_path TERM=dumb USER=root LOGNAME=root SHELL=/bin/bash \
        bash -c "cd $home/project && $command" || status=$?
fi
echo "fresh-root: Debian $release: the command ended with status $status" >&2
exit "$status"
