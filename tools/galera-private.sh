#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A private MariaDB Galera cluster of three nodes on 127.0.0.1, for the tests: each node a server
# of tools/mariadb-private.sh in a folder of its own (DIR/1, DIR/2, DIR/3). The nodes talk to
# each other on free ports of 127.0.0.1 only; nothing of the system's service is touched.
#
#   galera-private.sh start DIR   start the three nodes and print their SQL ports, one a line,
#                                 once each is ready, Synced and Primary. DIR/N/port,
#                                 DIR/N/client.cnf and 'mariadb-private.sh sql DIR/N' as for any
#                                 private server. GALERA_PRIVATE_SETUP may name a file of
#                                 statements that go into the data before the cluster is made
#                                 (InnoDB tables, users), so that every node starts with them.
#                                 On failure every node started is stopped again.
#   galera-private.sh stop DIR    stop the nodes (no error where none runs)
#
# No state transfer scripts are needed (they come only with the full mariadb-server package,
# which sets up the system's service): the data of all three nodes is one folder made by
# mariadb-install-db and copied before any node runs with replication, the first node makes the
# cluster, and the others join with wsrep_sst_method=skip and the cluster's position as their
# saved state, which is sound because their data is the cluster's.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
private=$here/mariadb-private.sh
provider=/usr/lib/galera/libgalera_smm.so
nodes=(1 2 3)

die() {
    echo "galera-private: $*" >&2
    exit 1
}

[[ $# -eq 2 ]] || die "usage: $0 start|stop DIR"
command=$1
dir=$2

# Free ports of 127.0.0.1, each different from the others: bound all at once, then let go.
free_ports() {
    python3 - "$1" <<'EOF'
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
EOF
}

# The node's state as "ready state status", e.g. "ON Synced Primary".
node_state() {
    "$private" sql "$1" -N -B -e "SHOW GLOBAL STATUS WHERE Variable_name IN
        ('wsrep_ready', 'wsrep_local_state_comment', 'wsrep_cluster_status')" 2>/dev/null |
        sort | cut -f2 | tr '\n' ' '
}

healthy() {
    # Sorted by name: wsrep_cluster_status, wsrep_local_state_comment, wsrep_ready.
    [[ $(node_state "$1") == "Primary Synced ON " ]]
}

stop_all() {
    local n
    for n in 3 2 1; do
        [[ -d $dir/$n ]] && "$private" stop "$dir/$n"
    done
    return 0
}

# The server options of node N: its gcomm port, its port for incremental state transfer, and
# failure detection in a few seconds, so that a test sees a node cut off soon; a node that finds
# no primary component comes up outside one and waits.
node_options() {
    local k=$(($1 - 1))
    echo "--wsrep-on=ON --wsrep-provider=$provider --wsrep-cluster-address=$members" \
        "--wsrep-cluster-name=kartimo-test --wsrep-node-name=node$1" \
        "--wsrep-node-address=127.0.0.1:${gcomm[k]} --wsrep-node-incoming-address=127.0.0.1" \
        "--wsrep-provider-options=base_host=127.0.0.1;base_port=${gcomm[k]};gmcast.listen_addr=tcp://127.0.0.1:${gcomm[k]};ist.recv_addr=127.0.0.1:${ist[k]};gcache.size=32M;evs.keepalive_period=PT1S;evs.suspect_timeout=PT4S;evs.inactive_timeout=PT6S;evs.install_timeout=PT6S;pc.wait_prim=no" \
        "--wsrep-sst-method=skip --binlog-format=ROW --default-storage-engine=InnoDB" \
        "--innodb-autoinc-lock-mode=2 ${2:-}"
}

# Starts node N with replication, in the cluster's non-primary component until the first node
# bootstraps it. mariadb-private.sh's own first statement meets a node that is not ready yet
# (error 1047); the server runs on, and once the node is healthy a second start finds it
# answering.
launch_node() {
    local n=$1
    MARIADB_PRIVATE_EXTRA_OPTIONS="$(node_options "$n" "${2:-}")" \
        "$private" start "$dir/$n" >/dev/null 2>"$dir/$n/start.log" || true
    [[ -f $dir/$n/mariadbd.pid ]] || die "node $n did not start, see $dir/$n/error.log"
}

wait_healthy() {
    local n=$1
    for _ in $(seq 1 300); do
        healthy "$dir/$n" && break
        sleep 0.1
    done
    healthy "$dir/$n" ||
        die "node $n is not ready, Synced and Primary ($(node_state "$dir/$n")), see $dir/$n/error.log"
    "$private" start "$dir/$n" >/dev/null 2>>"$dir/$n/start.log" ||
        die "node $n does not answer, see $dir/$n/start.log"
}

case $command in
start)
    [[ -f $provider ]] || die "$provider is missing (Debian package galera-4)"
    stop_all
    rm -rf "${dir:?}"/[123]
    (umask 077 && mkdir -p "$dir" "$dir/1")
    trap 'status=$?; [[ $status -eq 0 ]] || stop_all' EXIT
    read -r g1 g2 g3 i1 i2 i3 <<<"$(free_ports 6)"
    gcomm=("$g1" "$g2" "$g3")
    ist=("$i1" "$i2" "$i3")
    members="gcomm://127.0.0.1:$g1,127.0.0.1:$g2,127.0.0.1:$g3"
    # One data folder for all, made and filled by a plain server that is stopped again.
    "$private" start "$dir/1" >/dev/null
    if [[ -n ${GALERA_PRIVATE_SETUP:-} ]]; then
        "$private" sql "$dir/1" <"$GALERA_PRIVATE_SETUP"
    fi
    "$private" stop "$dir/1"
    rm -f "$dir/1/last-port"
    for n in 2 3; do
        (umask 077 && mkdir -p "$dir/$n")
        cp -a "$dir/1/data" "$dir/1/root-password" "$dir/$n/"
    done
    # The first node makes the cluster. Its only transactions since are mariadb-private.sh's
    # own statements at start, which leave the data as it was (they find nothing to remove), so
    # each copy holds the cluster's state at its last transaction: the joiner's saved state says
    # so, and it joins there without a transfer.
    launch_node 1 --wsrep-new-cluster
    wait_healthy 1
    for n in 2 3; do
        position=$("$private" sql "$dir/1" -N -B -e "SELECT CONCAT(
            (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS
                WHERE VARIABLE_NAME = 'wsrep_cluster_state_uuid'), ':',
            (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS
                WHERE VARIABLE_NAME = 'wsrep_last_committed'))")
        printf '# GALERA saved state\nversion: 2.1\nuuid:    %s\nseqno:   %s\nsafe_to_bootstrap: 0\n' \
            "${position%%:*}" "${position##*:}" >"$dir/$n/data/grastate.dat"
        launch_node "$n"
        wait_healthy "$n"
    done
    for n in "${nodes[@]}"; do
        cat "$dir/$n/port"
    done
    ;;
stop)
    [[ -d $dir ]] || exit 0
    stop_all
    ;;
*)
    die "usage: $0 start|stop DIR"
    ;;
esac
