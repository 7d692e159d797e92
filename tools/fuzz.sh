#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets of fuzz/ in build-fuzz (the release's default
# clang, see tools/install-deps.sh; everything instrumented with
# AddressSanitizer, UndefinedBehaviorSanitizer and coverage) and runs them all at the same time,
# each for SECONDS (default 600), from its seeds in fuzz/corpus/NAME/ and the corpus that earlier
# runs grew in build-fuzz/corpus/NAME/. Then replays each grown corpus once to measure which
# lines and branches of the reader's own source file (NAME.cpp outside fuzz/) it reaches, and
# prints one line a target. Exits non-zero when a target found anything; what it found is in
# build-fuzz/findings/NAME/ (emptied at the start of each run), the output in build-fuzz/logs/.
#   tools/fuzz.sh [SECONDS [NAME...]]      NAME: decimalreader, cp1252, ... (default: all)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-600}
[[ $# -gt 0 ]] && shift
build=$root/build-fuzz

"$root/tools/install-deps.sh" --ci

if [[ $# -gt 0 ]]; then
    names=("$@")
else
    names=()
    for source in fuzz/fuzz_*.cpp; do
        name=${source#fuzz/fuzz_}
        names+=("${name%.cpp}")
    done
fi

# The tools that read what the compiler wrote (the profile's format, the symbols) come from the
# same LLVM as the compiler: the folder that clang++ really lies in (/usr/lib/llvm-N/bin).
clang=$(command -v clang++) || {
    echo "fuzz: clang++ is missing (run tools/install-deps.sh --ci)" >&2
    exit 1
}
llvm=$(dirname "$(readlink -f "$clang")")
compiler=$llvm/clang++
for tool in clang++ llvm-symbolizer llvm-profdata llvm-cov; do
    [[ -x $llvm/$tool ]] || {
        echo "fuzz: $llvm/$tool is missing (run tools/install-deps.sh --ci)" >&2
        exit 1
    }
done

echo "== build $build ($("$compiler" --version | head -n 1))"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Debug \
    -DKARTIMO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${names[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:symbolize=1"
export ASAN_SYMBOLIZER_PATH=$llvm/llvm-symbolizer
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== fuzz ${seconds} s a target, all at once: ${names[*]}"
mkdir -p "$build/logs" "$build/coverage"
for name in "${names[@]}"; do
    rm -rf "$build/findings/$name"
    mkdir -p "$build/corpus/$name" "$build/findings/$name"
    dictionary=()
    [[ -f fuzz/$name.dict ]] && dictionary=(-dict="fuzz/$name.dict")
    (
        start=$(date +%s)
        status=0
        LLVM_PROFILE_FILE=/dev/null "$build/fuzz/fuzz_$name" -max_total_time="$seconds" \
            -timeout=10 -print_final_stats=1 "${dictionary[@]}" \
            -artifact_prefix="$build/findings/$name/" \
            "$build/corpus/$name" "fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1 || status=$?
        echo "$status $(($(date +%s) - start))" >"$build/logs/$name.status"
    ) &
done
wait

echo "== coverage of each reader by its corpus"
for name in "${names[@]}"; do
    reader=$(find . \( -path './build*' -o -path ./fuzz -o -name node_modules \) -prune -o \
        -name "$name.cpp" -print | sed 's|^\./||' | head -n 1)
    profile=$build/coverage/$name
    LLVM_PROFILE_FILE=$profile.profraw "$build/fuzz/fuzz_$name" -runs=0 \
        "$build/corpus/$name" "fuzz/corpus/$name" >"$build/logs/$name.replay.log" 2>&1 || true
    "$llvm/llvm-profdata" merge -sparse "$profile.profraw" -o "$profile.profdata"
    "$llvm/llvm-cov" report "$build/fuzz/fuzz_$name" -instr-profile="$profile.profdata" \
        "$root/$reader" | awk -v reader="$reader" '$1 ~ reader "$" {
            printf "%s lines %d/%d branches %d/%d\n", reader, $8 - $9, $8, $11 - $12, $11 }' \
        >"$profile.summary"
done

echo "== summary"
failed=0
passed=0
for name in "${names[@]}"; do
    log=$build/logs/$name.log
    read -r status elapsed <"$build/logs/$name.status"
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
    edges=$(grep -oE 'cov: [0-9]+' <<<"$last" | cut -d' ' -f2)
    features=$(grep -oE 'ft: [0-9]+' <<<"$last" | cut -d' ' -f2)
    corpus=$(grep -oE 'corp: [0-9]+' <<<"$last" | cut -d' ' -f2)
    findings=$(find "$build/findings/$name" -type f | wc -l)
    printf '%-14s %4s s  %10s runs  %7s/s  cov %5s  ft %6s  corpus %5s  findings %s  %s\n' \
        "$name" "$elapsed" "${executions:-?}" "${rate:-?}" "${edges:-?}" "${features:-?}" \
        "${corpus:-?}" "$findings" "$(cat "$build/coverage/$name.summary")"
    if [[ $status -eq 0 && $findings -eq 0 ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "  FOUND (exit $status): $(find "$build/findings/$name" -type f | tr '\n' ' ')"
        grep -m 1 -E 'fuzz check failed|==ERROR|runtime error|^ASSERT|deadly signal' "$log" |
            sed 's/^/  /' || true
        echo "  log: $log"
    fi
done
echo "fuzz: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
