#!/usr/bin/env bash
# Checks the demo dump as kartimo's user meets it: loads it into a private MariaDB server of its
# own, runs kartimo's four prepared statements on it (read from mapviewer/core/preparedqueries.cpp,
# so that they are the texts the program puts into its box) and checks that the places a German
# user looks for come back under their German names. Prints the row count of each statement.
#
#   tools/demodb/check.sh [DUMP.sql.xz]      default: data/velmora.sql.xz
#
# Exits 1 when a check fails. Needs the MariaDB server and client binaries and xz.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dump=${1:-$root/data/velmora.sql.xz}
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

# The statement of one function of preparedqueries.cpp: its QStringLiteral lines joined by CR LF.
statement() {
    awk -v fn="$1" '
        $0 ~ "^QString " fn "\\(\\)" { inside = 1; next }
        inside && /^}/ { exit }
        inside && /QStringLiteral\("/ {
            line = $0
            sub(/^[^"]*"/, "", line)
            sub(/"\),?[[:space:]]*$/, "", line)
            text = text (n++ ? "\r\n" : "") line
        }
        END { printf "%s", text }
    ' "$root/mapviewer/core/preparedqueries.cpp"
}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

declare -A result
for fn in millionCitiesQuery rhineCitiesQuery riverCitiesQuery capitalsQuery; do
    text=$(statement "$fn")
    [[ -n $text ]] || {
        fail "no statement $fn in mapviewer/core/preparedqueries.cpp"
        continue
    }
    result[$fn]=$(sql -N -B velmora <<<"$text" | cut -f1)
    rows=0
    [[ -n ${result[$fn]} ]] && rows=$(wc -l <<<"${result[$fn]}")
    echo "$fn: $rows rows"
done

# expect FUNCTION NAME...: each NAME is among the places the statement returns.
expect() {
    local fn=$1 name
    shift
    for name in "$@"; do
        grep -Fxq -- "$name" <<<"${result[$fn]}" || fail "$fn does not return \"$name\""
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
    [[ $got == "$name" ]] || fail "place $onr is \"$got\", not \"$name\""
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
[[ $countries == "$expected" ]] || fail "countries and codes: got \"$countries\""

if ((failures)); then
    echo "$failures checks failed" >&2
    exit 1
fi
echo "all checks passed"
