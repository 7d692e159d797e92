#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite: format check, a build with warnings as errors and its tests (with those of
# the installed form and the Debian package, label "package"), as root the package installed and
# its programs run (tools/check-package.sh), then the build and tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer.
# Tests start their own MariaDB server.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

"$root/tools/install-deps.sh" --ci

# The tests' temporary files go into a folder of this run, open to everyone as /tmp is (some
# tests run a child as "nobody"). A test must remove what it made: after each stage the folder
# must be empty again, and at the end it goes, whatever happened.
scratch=$(mktemp -d /tmp/kartimo-tests.XXXXXX)
chmod 1777 "$scratch"
export TMPDIR=$scratch
# Without a runtime folder (a root login, su) Qt makes /tmp/runtime-USER and leaves it.
runtime=""
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
    runtime=$(mktemp -d /tmp/kartimo-runtime.XXXXXX)
    export XDG_RUNTIME_DIR=$runtime
fi
# The sanitizers' suppressions where a child that runs as "nobody" can read them too (the
# project may lie in a home that only its owner may enter).
suppressions=$(mktemp -d /tmp/kartimo-suppressions.XXXXXX)
chmod 755 "$suppressions"
install -m 644 "$root/tools/tsan.supp" "$suppressions/tsan.supp"
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    rm -rf "$scratch" "$suppressions"
    [[ -z $runtime ]] || rm -rf "$runtime"
}
trap finish EXIT
nothing_left() {
    local left
    left=$(find "$scratch" -mindepth 1 -maxdepth 1 -printf '  %f\n')
    [[ -z $left ]] && return 0
    echo "FAILED: $1 left in the temporary folder:" >&2
    echo "$left" >&2
    return 1
}

echo "== clang-format"
# The sources, found without git: a source tarball has no checkout. Build folders and
# node_modules hold no sources of ours.
find . \( -path './build*' -o -name node_modules -o -name '.?*' \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror

run_suite() {
    local dir=$1
    shift
    echo "== build $dir"
    cmake -S . -B "$dir" -DKARTIMO_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    echo "== test $dir"
    (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 900)
    nothing_left "the tests in $dir"
}

# The map picture's maker and the benchmarks are built too, so that they keep compiling.
run_suite build-ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARTIMO_BUILD_MAPIMAGE=ON -DKARTIMO_BUILD_BENCH=ON

# The installed form was checked by build-ci's ctest (label "package": the prefix, the .deb,
# lintian, the query tests under weston); as root the .deb those tests left is installed and its
# programs run. The sanitizer builds have no package tests.
echo "== package"
"$root/tools/check-package.sh" --tested build-ci
nothing_left "the package check"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKARTIMO_SANITIZE=ON

# The tests whose clicks wait on a worker thread or draw on several, under ThreadSanitizer, and
# the close of the real window. Qt is not instrumented, so the threads hand over nothing through
# Qt; tools/tsan.supp leaves out what QtTest's own watchdog thread and Qt's threads of a real
# window show. The tests start the mariadb client, hence die_after_fork=0.
echo "== build build-tsan"
cmake -S . -B build-tsan -DKARTIMO_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DKARTIMO_TSAN=ON >/dev/null
# They carry the label "threads"; the target threaded_tests builds what they run.
cmake --build build-tsan -j"$jobs" --target threaded_tests
echo "== test build-tsan"
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1:die_after_fork=0:suppressions=$suppressions/tsan.supp" \
    ctest --output-on-failure --timeout 900 -L '^threads$')
nothing_left "the tests in build-tsan"

# A short fuzz run, fixed time: every target in fuzz/ for 20 s, all at once (tools/fuzz.sh).
echo "== fuzz"
"$root/tools/fuzz.sh" 20
nothing_left "the fuzz run"
