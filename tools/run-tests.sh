#!/usr/bin/env bash
# The whole test suite: format check, a build with warnings as errors and its tests, the checks of
# the installed programs and the Debian package (tools/check-package.sh), then the build and tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the threaded tests under
# ThreadSanitizer. Tests start their own MariaDB server.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

"$root/tools/install-deps.sh" --ci

echo "== clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

run_suite() {
    local dir=$1
    shift
    echo "== build $dir"
    cmake -S . -B "$dir" -DKARTIMO_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    echo "== test $dir"
    (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 900)
}

run_suite build-ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARTIMO_BUILD_MAPIMAGE=ON

# The installed programs, the desktop files and the .deb, from the same build.
echo "== package"
"$root/tools/check-package.sh" build-ci

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKARTIMO_SANITIZE=ON

# The tests whose clicks wait on a worker thread or draw on several, under ThreadSanitizer.
# Qt is not instrumented, so the threads hand over nothing through Qt; tools/tsan.supp leaves
# out what QtTest's own watchdog thread shows. The tests start the mariadb client, hence
# die_after_fork=0.
echo "== build build-tsan"
cmake -S . -B build-tsan -DKARTIMO_WERROR=ON -DCMAKE_BUILD_TYPE=Debug -DKARTIMO_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target tst_blockingcall tst_cancel tst_query tst_placeplotter tst_plotlayers
echo "== test build-tsan"
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1:die_after_fork=0:suppressions=$root/tools/tsan.supp" \
    ctest --output-on-failure --timeout 900 -R '^(tst_blockingcall|tst_cancel|tst_query|tst_placeplotter|tst_plotlayers)$')

# A short fuzz run, fixed time: every target in fuzz/ for 20 s, all at once (tools/fuzz.sh).
echo "== fuzz"
"$root/tools/fuzz.sh" 20
