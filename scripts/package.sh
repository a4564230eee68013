#!/usr/bin/env bash
# Installs what is missing, builds the program in Release and its Debian package; prints the
# package's path. Install it with: apt-get install ./build/package/talvane_*.deb
# BUILD_DIR picks the build folder (default build/, the one scripts/run.sh uses).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build}

bash "$repo/scripts/install-deps.sh" package >&2
# A compiler cache, when the machine has one, makes a rebuild in a fresh clone quick.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$repo"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVANE_TESTS=OFF -DTALVANE_BENCH=OFF \
  "${launcher[@]}" >/dev/null
ninja -C "$build" -j"$(nproc)" >&2
rm -f "$build"/package/talvane_*.deb
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
ls "$build"/package/talvane_*.deb
