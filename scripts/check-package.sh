#!/usr/bin/env bash
# Checks a Debian package of the program as a clean machine would see it:
#   scripts/check-package.sh PATH.deb
# its dependencies hold no server, compiler or test tool; unpacked into a scratch root it lays out
# the program, its demo database, the menu entry, the icon and the AppStream metadata; the
# program finds every library it links; the menu entry and the metadata pass their validators.
set -euo pipefail
deb=${1:?package file}
id=org.talvane.Talvane

fail() { echo "Package check failed: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Each dependency's package name, one a line.
names=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | grep -v '^$')
forbidden='^(postgresql(-[0-9]+)?|postgresql-client.*|clang.*|libclang.*|llvm.*|gcc.*|g\+\+.*|cmake|ninja-build|xvfb|xauth|imagemagick.*|python3.*|sqlite3|desktop-file-utils|appstream|dpkg-dev|.*-dev)$'
if bad=$(grep -E "$forbidden" <<<"$names"); then
  fail "build or test tools among the dependencies: $(tr '\n' ' ' <<<"$bad")"
fi

root=$(mktemp -d /tmp/talvane-package.XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for f in usr/bin/talvane usr/share/talvane/demo.db "usr/share/applications/$id.desktop" \
  "usr/share/icons/hicolor/scalable/apps/$id.svg" "usr/share/metainfo/$id.metainfo.xml"; do
  [ -s "$root/$f" ] || fail "/$f is missing"
done
[ -x "$root/usr/bin/talvane" ] || fail "/usr/bin/talvane is not executable"
if missing=$(ldd "$root/usr/bin/talvane" | grep 'not found'); then
  fail "libraries not found: $missing"
fi
tables=$(sqlite3 "file:$root/usr/share/talvane/demo.db?mode=ro" \
  "SELECT count(*) FROM sqlite_schema WHERE type = 'table'")
[ "$tables" -gt 0 ] || fail "the demo database holds no table"

desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "appstreamcli validate"
echo "Package check passed: $(basename "$deb")"
