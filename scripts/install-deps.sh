#!/usr/bin/env bash
# Installs, on Debian 12, what is missing for one purpose:
#   install-deps.sh run       building and running the program (the default)
#   install-deps.sh package   that, and building and checking its Debian package
#   install-deps.sh test      that, and the tests: a PostgreSQL server, clang for the fuzz targets,
#                             a virtual display, the screenshot tool, the source formatter, and
#                             what runs the generated Python and Java programs (psycopg, a JDK,
#                             the JDBC drivers)
set -euo pipefail

run=(
  cmake ninja-build g++ qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libpq-dev libsqlite3-dev
  libicu-dev sqlite3 fonts-liberation
)
package=(dpkg-dev file desktop-file-utils appstream)
test=(
  postgresql-15 postgresql-client-15 python3 xvfb xauth imagemagick clang libclang-rt-14-dev
  clang-format python3-psycopg default-jdk-headless libxerial-sqlite-jdbc-java libpostgresql-jdbc-java
)

case "${1:-run}" in
run) packages=("${run[@]}") ;;
package) packages=("${run[@]}" "${package[@]}") ;;
test) packages=("${run[@]}" "${package[@]}" "${test[@]}") ;;
*) echo "usage: $0 [run|package|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run this as root, or install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
