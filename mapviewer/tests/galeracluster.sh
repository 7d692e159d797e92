#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test run's own Galera cluster of three nodes (tools/galera-private.sh), a CTest fixture:
#   galeracluster.sh start DIR SQL   start the nodes in DIR/1, DIR/2, DIR/3, each holding the test
#                                    database and the test user
#   galeracluster.sh stop DIR        stop them and remove DIR
# DIR/N/port, DIR/N/user and DIR/N/password tell the tests how to log in at node N.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
galera=$here/../../tools/galera-private.sh
command=$1
dir=$2

case $command in
start)
    sql=$3
    "$galera" stop "$dir" || true
    rm -rf "$dir"
    (umask 077 && mkdir -p "$dir")
    (umask 077 && head -c 12 /dev/urandom | base64 | tr -d '/+=' >"$dir/password")
    password=$(cat "$dir/password")
    {
        echo "CREATE DATABASE velmora_test;"
        echo "USE velmora_test;"
        cat "$sql"
        for host in localhost 127.0.0.1; do
            echo "CREATE USER 'kartimo'@'$host' IDENTIFIED BY '$password';"
            echo "GRANT SELECT, INSERT, UPDATE, DELETE, CREATE ON velmora_test.* TO 'kartimo'@'$host';"
        done
    } >"$dir/setup.sql"
    GALERA_PRIVATE_SETUP=$dir/setup.sql "$galera" start "$dir" >/dev/null
    for n in 1 2 3; do
        echo kartimo >"$dir/$n/user"
        cp "$dir/password" "$dir/$n/password"
    done
    ;;
stop)
    "$galera" stop "$dir"
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start DIR SQL | stop DIR" >&2
    exit 1
    ;;
esac
