#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the demo dump as kartimo's user meets it: loads it into a private MariaDB server of its
# own, runs kartimo's four prepared statements on it (as the program puts them into its box,
# printed by the build's kartimo_statements) and checks that the places a German user looks for
# come back under their German names. Prints the row count of each statement.
#
#   tools/demodb/check.sh STATEMENTS [DUMP.sql.xz]
#
# STATEMENTS is the built kartimo_statements (build/tools/demodb/kartimo_statements); the dump
# is data/velmora.sql.xz by default.
# Exits 1 when a check fails. Needs the MariaDB server and client binaries and xz.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
statements=${1:?usage: check.sh STATEMENTS [DUMP.sql.xz]}
dump=${2:-$root/data/velmora.sql.xz}
export PATH="$PATH:/usr/sbin:/sbin"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-check.XXXXXX")
server=$work/server
# shellcheck disable=SC2317 # run by the EXIT trap
finish() {
    "$root/tools/mariadb-private.sh" stop "$server" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap finish EXIT

"$root/tools/mariadb-private.sh" start "$server" >/dev/null
sql() {
    "$root/tools/mariadb-private.sh" sql "$server" "$@"
}
sql -e "CREATE DATABASE velmora CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"
xz -dc "$dump" | sql velmora

# shellcheck source=tools/tests/harness.sh
source "$root/tools/tests/harness.sh"

declare -A result
texts=$work/statements
"$statements" >"$texts"
while IFS= read -r -d '' fn && IFS= read -r -d '' text; do
    result[$fn]=$(sql -N -B velmora <<<"$text" | cut -f1)
    rows=0
    [[ -n ${result[$fn]} ]] && rows=$(wc -l <<<"${result[$fn]}")
    echo "$fn: $rows rows"
done <"$texts"
check "four statements from $statements (got ${#result[@]})" test "${#result[@]}" -eq 4

# expect FUNCTION NAME...: each NAME is among the places the statement returns.
expect() {
    local fn=$1 name
    shift
    for name in "$@"; do
        check "$fn returns \"$name\"" grep -Fxq -- "$name" <<<"${result[$fn]}"
    done
}

expect millionCitiesQuery Moskau "Sankt Petersburg" Istanbul "Nischni Nowgorod" Kasan München \
    Wien Rom Mailand Warschau Prag Kopenhagen Brüssel Bukarest Belgrad Kiew Charkiw
expect capitalsQuery Moskau Wien Rom Warschau Prag Kopenhagen Brüssel Lissabon Athen Belgrad \
    Bukarest Kiew Luxemburg Nikosia
expect rhineCitiesQuery Köln Straßburg Basel Rotterdam Arnheim
expect riverCitiesQuery Wien Belgrad Warschau Prag Lissabon Florenz "Rostow am Don" Wolgograd

# The English names that the data gives and a German map must not show.
for english in Munich Cologne Vienna Rome Warsaw Prague Moscow Copenhagen Brussels Milan \
    Naples Lisbon Belgrade Bucharest Athens Florence Genoa Kyiv "Saint Petersburg"; do
    for fn in "${!result[@]}"; do
        if grep -Fxq -- "$english" <<<"${result[$fn]}"; then
            fail "$fn returns the English name \"$english\""
        fi
    done
done

# Single places by GeoNames id: German names from the list, Greek names without their accent
# and diaeresis marks, and the Italian village Cologne, which keeps its name although Köln is
# "Cologne" in English.
while IFS='|' read -r onr name; do
    got=$(sql -N -B velmora -e "SELECT Name FROM Ort WHERE ONR = $onr")
    check "place $onr is \"$name\" (got \"$got\")" test "$got" = "$name"
done <<'PLACES'
2886242|Köln
3178287|Cologne
734077|Thessaloniki
260114|Chania
734426|Ptolemaida
261745|Heraklion
2792482|Löwen
PLACES

# The countries under their German names, Russia and Türkiye on the map's continent.
countries=$(sql -N -B velmora -e "SELECT Name, KNR FROM Land WHERE Name IN
    ('Russland', 'Türkei', 'Deutschland', 'Tschechien', 'Kasachstan')" | sort)
expected=$(printf '%s\t%s\n' Deutschland EU Kasachstan AS Russland EU Tschechien EU Türkei EU)
check "countries and codes (got \"$countries\")" test "$countries" = "$expected"

end_checks
