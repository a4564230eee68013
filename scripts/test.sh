#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the fuzz corpora once, builds and checks the Debian package, then
# every test against SQLite and a throwaway PostgreSQL 15 cluster.
# Exits with ctest's status; ctest's summary is the last thing printed.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
test_user=talvanetest

bash "$repo/scripts/install-deps.sh" test

pgdir=""
smallfs=""
smallfs_mounted=false
scratch=()
# shellcheck disable=SC2317  # called through the EXIT trap
cleanup() {
  set +e
  if [ -n "$pgdir" ]; then
    bash "$repo/scripts/pg-server.sh" stop "$pgdir" >/dev/null 2>&1
    rm -rf "$pgdir"
  fi
  if [ -n "$smallfs" ]; then
    $smallfs_mounted && umount "$smallfs" >/dev/null 2>&1
    rmdir "$smallfs" >/dev/null 2>&1
  fi
  [ ${#scratch[@]} -gt 0 ] && rm -rf "${scratch[@]}"
  return 0
}
trap cleanup EXIT

# Permission tests only mean something for a user who cannot write everywhere, so root runs the
# tests as an unprivileged user of their own.
as_root=false
[ "$(id -u)" = 0 ] && as_root=true
src="$repo"
if $as_root; then
  if ! id -u "$test_user" >/dev/null 2>&1; then
    useradd --create-home --shell /usr/sbin/nologin "$test_user"
  fi
  test_home=$(getent passwd "$test_user" | cut -d: -f6)
  if [ -z "$test_home" ] || [ ! -d "$test_home" ]; then
    test_home=$(mktemp -d /tmp/talvane-home.XXXXXX)
    scratch+=("$test_home")
    chown "$test_user" "$test_home"
  fi
  # A checkout the test user cannot read (under /root, say) is tested from a readable copy.
  if ! runuser -u "$test_user" -- test -r "$repo/tests/CMakeLists.txt"; then
    src=$(mktemp -d /tmp/talvane-src.XXXXXX)
    scratch+=("$src")
    tar -C "$repo" --exclude=./.git --exclude='./build*' -cf - . |
      tar -C "$src" -xf -
    chmod -R a+rX "$src"
    echo "Testing a copy of the sources in $src (the checkout is not readable by $test_user)"
  fi
fi
build="$src/build-test"

# Sources as the formatter leaves them (.clang-format holds the style).
mapfile -t sources < <(cd "$src" && find app common client results documents assist execution history tests bench fuzz \
  -path fuzz/corpus -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
if ! (cd "$src" && clang-format --dry-run --Werror "${sources[@]}"); then
  echo "Sources differ from .clang-format: run clang-format -i on the files above" >&2
  exit 1
fi

# A compiler cache, when the machine has one, makes a rebuild in a fresh clone quick.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$src"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVANE_SANITIZE=ON -DTALVANE_WERROR=ON \
  "${launcher[@]}" >/dev/null
ninja -C "$build" -j"$(nproc)"

# The fuzz targets, built with clang, each run once over its stored corpus as a regression.
shopt -s nullglob
fuzz_sources=("$src"/fuzz/fuzz_*.cpp)
shopt -u nullglob
if [ ${#fuzz_sources[@]} -gt 0 ]; then
  fuzz_build="$src/build-fuzz"
  CC=clang CXX=clang++ cmake -S "$src" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTALVANE_FUZZ=ON -DTALVANE_TESTS=OFF -DTALVANE_BENCH=OFF "${launcher[@]}" >/dev/null
  targets=()
  for f in "${fuzz_sources[@]}"; do targets+=("$(basename "$f" .cpp)"); done
  ninja -C "$fuzz_build" -j"$(nproc)" "${targets[@]}"
  for t in "${targets[@]}"; do
    corpus="$src/fuzz/corpus/$t"
    if [ ! -d "$corpus" ]; then
      corpus=$(mktemp -d /tmp/talvane-corpus.XXXXXX)
      scratch+=("$corpus")
    fi
    log=$(mktemp /tmp/talvane-fuzz.XXXXXX)
    scratch+=("$log")
    if ! LSAN_OPTIONS="suppressions=$src/tests/lsan.supp" "$fuzz_build/fuzz/$t" -runs=0 "$corpus" >"$log" 2>&1; then
      cat "$log"
      echo "Fuzz regression failed: $t over $corpus" >&2
      exit 1
    fi
    echo "Fuzz regression passed: $t ($(find "$corpus" -type f | wc -l) inputs)"
  done
fi

# The package, built from a Release configuration without tests in the folder run.sh uses, and
# checked as a clean machine would see it.
deb=$(BUILD_DIR="$src/build" bash "$src/scripts/package.sh" | tail -n 1)
bash "$src/scripts/check-package.sh" "$deb"

pgdir=$(mktemp -d /tmp/talvane-pg.XXXXXX)
bash "$repo/scripts/pg-server.sh" start "$pgdir"
# shellcheck disable=SC1091
source "$pgdir/env"

# A tiny file system for the full-disk tests; they skip when there is none.
if $as_root; then
  smallfs=$(mktemp -d /tmp/talvane-smallfs.XXXXXX)
  if mount -t tmpfs -o size=256k,mode=1777 tmpfs "$smallfs" >/dev/null 2>&1; then
    smallfs_mounted=true
    export TALVANE_TEST_SMALLFS="$smallfs"
  fi
fi

status=0
if $as_root; then
  chown -R "$test_user" "$build"
  mapfile -t talvane_env < <(env | grep '^TALVANE_' || true)
  runuser -u "$test_user" -- env HOME="$test_home" PATH="$PATH" "${talvane_env[@]}" \
    ctest --test-dir "$build" --output-on-failure || status=$?
else
  ctest --test-dir "$build" --output-on-failure || status=$?
fi
exit "$status"
