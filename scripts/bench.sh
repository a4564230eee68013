#!/usr/bin/env bash
# Builds the bench program in Release and runs it against sqlite3 and a throwaway PostgreSQL
# cluster, each figure beside its peer in the same run.
#   scripts/bench.sh [bench options]     e.g. --rows 100000 for a quick run (default 10,000,000)
# BUILD_DIR picks the build folder (default build-bench/ in the repository). The SQLite data stays
# in BUILD_DIR/bench-data between runs; the PostgreSQL cluster lives only for this run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVANE_SANITIZE=OFF -DTALVANE_TESTS=OFF >/dev/null
ninja -C "$build" talvane_bench

pgdir=$(mktemp -d /tmp/talvane-bench-pg.XXXXXX)
cleanup() {
  "$root/scripts/pg-server.sh" stop "$pgdir" || true
  rm -rf "$pgdir"
}
trap cleanup EXIT INT TERM
"$root/scripts/pg-server.sh" start "$pgdir" >/dev/null
# shellcheck disable=SC1091
source "$pgdir/env"

"$build/bench/talvane_bench" --data-dir "$build/bench-data" "$@"
