#!/bin/sh
# A throw-away PostgreSQL server for the tests of the PostgreSQL store.
#
#   pg_server.sh start DIR   makes a new cluster in a temporary folder, starts
#                            it on a Unix socket only (no TCP) and writes its
#                            connection URI to DIR/uri
#   pg_server.sh stop DIR    stops that server and removes its cluster
#
# The server refuses to run as root; under root the cluster belongs to the
# postgres system user and every server command runs as that user.
set -eu

BIN=${KVPL3_PG_BIN:-/usr/lib/postgresql/15/bin}
action=${1:?start or stop}
dir=${2:?state folder}

as_owner() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop_server() {
  [ -f "$dir/cluster" ] || return 0
  cluster=$(cat "$dir/cluster")
  if [ -f "$cluster/data/postmaster.pid" ]; then
    as_owner "$BIN/pg_ctl" -D "$cluster/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$cluster"
  rm -f "$dir/cluster" "$dir/uri"
}

case "$action" in
  start)
    mkdir -p "$dir"
    stop_server
    # Under root the server's user must reach the folder: /tmp, not a
    # private TMPDIR.
    base=${TMPDIR:-/tmp}
    if [ "$(id -u)" = 0 ]; then base=/tmp; fi
    cluster=$(mktemp -d "$base/kvpl3_pg.XXXXXX")
    echo "$cluster" > "$dir/cluster"
    mkdir -p "$cluster/socket"
    if [ "$(id -u)" = 0 ]; then chown -R postgres "$cluster"; fi
    # The socket lives in the cluster's own folder, so the port number only
    # names the socket file and cannot collide with another server.
    port=54329
    as_owner "$BIN/initdb" -D "$cluster/data" -U kvpl3 --auth=trust -E UTF8 --locale=C \
      >"$cluster/initdb.log" 2>&1 || { cat "$cluster/initdb.log" >&2; exit 1; }
    as_owner "$BIN/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 \
      -o "-c listen_addresses= -k $cluster/socket -p $port -c fsync=off -c max_connections=200" \
      start >/dev/null || { cat "$cluster/server.log" >&2; exit 1; }
    echo "postgresql:///postgres?host=$cluster/socket&port=$port&user=kvpl3" > "$dir/uri"
    ;;
  stop)
    stop_server
    ;;
  *)
    echo "pg_server.sh: start or stop" >&2
    exit 2
    ;;
esac
