#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test run's own MariaDB server, a CTest fixture:
#   testserver.sh start DIR SQL   start a private server in DIR and load the test database
#   testserver.sh stop DIR        stop it and remove DIR
# DIR/port, DIR/user and DIR/password tell the tests how to log in as the test user.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
private=$here/../../tools/mariadb-private.sh
command=$1
dir=$2

case $command in
start)
    sql=$3
    "$private" stop "$dir" || true
    rm -rf "$dir"
    mkdir -p "$dir"
    "$private" start "$dir" >/dev/null
    (umask 077 && head -c 12 /dev/urandom | base64 | tr -d '/+=' >"$dir/password")
    echo kartimo >"$dir/user"
    password=$(cat "$dir/password")
    {
        echo "CREATE DATABASE velmora_test;"
        echo "USE velmora_test;"
        cat "$sql"
        for host in localhost 127.0.0.1; do
            echo "CREATE USER 'kartimo'@'$host' IDENTIFIED BY '$password';"
            echo "GRANT SELECT, INSERT, UPDATE, DELETE, CREATE ON velmora_test.* TO 'kartimo'@'$host';"
            echo "CREATE USER 'ohnerechte'@'$host' IDENTIFIED BY '$password';"
            echo "GRANT SELECT ON velmora_test.Land TO 'ohnerechte'@'$host';"
        done
    } | "$private" sql "$dir"
    ;;
stop)
    "$private" stop "$dir"
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start DIR SQL | stop DIR" >&2
    exit 1
    ;;
esac
