#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the demo aliases.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build"

bash "$repo/scripts/install-deps.sh" run
# The same configuration as scripts/package.sh, so either one reuses what the other built.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVANE_TESTS=OFF -DTALVANE_BENCH=OFF >/dev/null
ninja -C "$build" -j"$(nproc)" talvane demo_db

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built $build/talvane, but there is no display to show it on (DISPLAY is not set)." >&2
  echo "Start it from a desktop session, or under a virtual one: xvfb-run -a $build/talvane" >&2
  exit 1
fi
# Param.ini, Client.ini and the aliases folder live beside the executable.
exec "$build/talvane"
