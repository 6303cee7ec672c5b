#!/usr/bin/env bash
# Builds the Debian packages with scripts/package.sh deb and checks them:
# the files the .deb holds, a debug symbols package, libstdc++ linked shared,
# the hardening features, lintian (pedantic) on the source and binary
# packages, blhc on the build log; then (as root) installs the .deb with
# dpkg, runs the installed program through the end-to-end tests and removes
# it again.
#   package_test.sh SOURCE_DIR
set -euo pipefail
root=$(cd "$1" && pwd)
fail() { echo "$*"; exit 1; }

output=$("$root/scripts/package.sh" deb)
echo "$output"
deb=$(grep '/quorvel_[^/]*_amd64\.deb$' <<<"$output") || fail "no .deb among the paths printed"
dbgsym=$(grep '/quorvel-dbgsym_[^/]*\.deb$' <<<"$output") || fail "no debug symbols package"
dsc=$(grep '\.dsc$' <<<"$output") || fail "no source package"
for file in "$deb" "$dbgsym" "$dsc"; do [ -f "$file" ] || fail "not made: $file"; done
out=$(dirname "$deb")

files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sort)
expected=$(sort <<'EOF_FILES'
./usr/bin/quorvel
./usr/share/applications/quorvel.desktop
./usr/share/doc/quorvel/changelog.gz
./usr/share/doc/quorvel/copyright
./usr/share/icons/hicolor/128x128/apps/quorvel.png
./usr/share/icons/hicolor/16x16/apps/quorvel.png
./usr/share/icons/hicolor/24x24/apps/quorvel.png
./usr/share/icons/hicolor/256x256/apps/quorvel.png
./usr/share/icons/hicolor/32x32/apps/quorvel.png
./usr/share/icons/hicolor/48x48/apps/quorvel.png
./usr/share/icons/hicolor/64x64/apps/quorvel.png
./usr/share/icons/hicolor/scalable/apps/quorvel.svg
./usr/share/kio/servicemenus/quorvel.desktop
./usr/share/lintian/overrides/quorvel
./usr/share/man/man1/quorvel.1.gz
./usr/share/metainfo/invalid.noreply.users.quorvel.metainfo.xml
./usr/share/mime/packages/quorvel.xml
./usr/share/nemo/actions/quorvel.nemo_action
EOF_FILES
)
[ "$files" = "$expected" ] || { echo "the package's files differ:"; diff <(echo "$expected") <(echo "$files"); exit 1; }

check=$(mktemp -d "$out/check.XXXXXX")
trap 'rm -rf "$check"' EXIT
dpkg-deb -x "$deb" "$check"
# Debian's security updates of libstdc++ must reach the program.
readelf -d "$check/usr/bin/quorvel" | grep -q 'NEEDED.*\[libstdc++\.so\.6\]' ||
  fail "the packaged program does not link libstdc++ shared"
# Control-flow protection is compiled in, but Debian 12's C start files lack
# the property, so the linked program cannot carry it.
hardening-check --nocfprotection "$check/usr/bin/quorvel"
blhc "$out/build.log"

# Debian's own checks: no error and no warning; the rest is shown.
lintian --pedantic --display-info --fail-on error,warning "$out"/quorvel_*.changes \
  2> >(grep -v 'root privileges' >&2)
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$check/usr/share/applications/quorvel.desktop"
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "installing with dpkg needs root: skipped"
  exit 77
fi
if dpkg-query -W quorvel >/dev/null 2>&1; then
  echo "quorvel is installed on this machine already; not touching it: skipped"
  exit 77
fi
trap 'rm -rf "$check"; dpkg -r quorvel >/dev/null' EXIT
dpkg -i "$deb" >/dev/null
man -w quorvel >/dev/null
cd "$root/tests/e2e"
QUORVEL=/usr/bin/quorvel PYTHONDONTWRITEBYTECODE=1 python3 -m unittest test_frame test_format.SmallFiles
