#!/usr/bin/env bash
# Runs one of Kartimo's benchmarks on a variant of the committed tree, to measure a change
# before it is made, or the state before one that was made.
#
#   bench/kartimo/run-variant.sh [--files-from REV] [--patch FILE]... BENCH [ARGUMENTS...]
#
# BENCH is kartimo_startup_bench or kartimo_query_bench; the arguments go to it. The variant is
# HEAD exported to a folder of its own, with the drawing and database files
# (platform/widgets/canvas.*, mapviewer/client/*, mapviewer/core/decimalreader.cpp) as they
# were at REV when --files-from is given, and each patch applied (patch -p1, from the top of the tree). The query benchmark uses
# the server of the build in build-bench, or $KARTIMO_BENCH_SERVER, unless --server-dir is among
# the arguments. The folder is removed afterwards.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rev=
patches=()
while [[ $# -gt 0 ]]; do
    case $1 in
    --files-from)
        rev=$2
        shift 2
        ;;
    --patch)
        patches+=("$(realpath "$2")")
        shift 2
        ;;
    *)
        break
        ;;
    esac
done
if [[ $# -lt 1 ]]; then
    echo "usage: $0 [--files-from REV] [--patch FILE]... BENCH [ARGUMENTS...]" >&2
    exit 1
fi
bench=$1
shift

work=$(mktemp -d /tmp/kartimo-variant.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
git -C "$root" archive HEAD | tar -x -C "$work/src"
if [[ -n $rev ]]; then
    for file in platform/widgets/canvas.cpp platform/widgets/canvas.h \
        mapviewer/client/tmysqlclient.cpp mapviewer/client/tmysqlclient.h \
        mapviewer/client/tmysqlresult.cpp mapviewer/client/tmysqlresult.h \
        mapviewer/core/decimalreader.cpp; do
        git -C "$root" show "$rev:$file" >"$work/src/$file"
    done
fi
for file in "${patches[@]}"; do
    (cd "$work/src" && patch -p1 --quiet <"$file")
done

echo "building the variant in $work ..." >&2
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j8 --target "$bench" >"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log" >&2; exit 1; }

arguments=("$@")
if [[ $bench == kartimo_query_bench && " ${arguments[*]} " != *" --server-dir "* ]]; then
    arguments+=(--server-dir "${KARTIMO_BENCH_SERVER:-$root/build-bench/bench/kartimo/queryserver}")
fi
"$work/build/bench/kartimo/$bench" "${arguments[@]}"
