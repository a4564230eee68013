#!/usr/bin/env bash
# Throwaway PostgreSQL 15 cluster on a free loopback port, for the tests and the bench.
#   scripts/pg-server.sh start DIR   -> starts it, writes DIR/env (source it for TALVANE_TEST_PG*)
#   scripts/pg-server.sh stop DIR
# initdb refuses root, so the cluster belongs to the "postgres" user.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?cluster folder}
bin=/usr/lib/postgresql/15/bin
owner=postgres
as_owner() { if [ "$(id -u)" = 0 ]; then runuser -u "$owner" -- "$@"; else "$@"; fi; }

case "$cmd" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" = 0 ] && chown "$owner" "$dir"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  as_owner "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log"
  # A role that must log on with a password; every other role is trusted on loopback.
  cat >"$dir/data/pg_hba.conf" <<HBA
host all talvane_pw 127.0.0.1/32 scram-sha-256
host all all 127.0.0.1/32 trust
local all all trust
HBA
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" start >/dev/null
  as_owner "$bin/psql" -h 127.0.0.1 -p "$port" -U postgres -d postgres -qAt \
    -c "CREATE ROLE talvane_pw LOGIN PASSWORD 'Secret-Pw-4711' CREATEDB" >/dev/null
  cat >"$dir/env" <<ENV
export TALVANE_TEST_PGHOST=127.0.0.1
export TALVANE_TEST_PGPORT=$port
export TALVANE_TEST_PGUSER=postgres
export TALVANE_TEST_PGDATA=$dir/data
ENV
  echo "PostgreSQL on 127.0.0.1:$port ($dir)"
  ;;
stop)
  [ -d "$dir/data" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
