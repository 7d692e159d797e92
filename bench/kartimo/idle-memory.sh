#!/bin/bash
# SPDX-License-Identifier: MIT
# The resident memory of Kartimo once it has started and settled, before any click:
#   bench/kartimo/idle-memory.sh BINARY [RUNS]
# Starts BINARY offscreen RUNS times (default 3), waits 1.5 s each time and prints VmRSS, RssAnon
# and RssFile from /proc/PID/status in kB.
set -euo pipefail
binary=${1:?usage: idle-memory.sh BINARY [RUNS]}
runs=${2:-3}
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
for _ in $(seq 1 "$runs"); do
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$runtime "$binary" 2>/dev/null &
    pid=$!
    sleep 1.5
    grep -E '^(VmRSS|RssAnon|RssFile):' "/proc/$pid/status" | tr -s ' \t' ' ' | tr '\n' ' '
    echo
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done
