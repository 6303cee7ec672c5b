#!/usr/bin/env bash
# Builds the .deb, checks what it holds, lints it, and (as root) installs it
# with dpkg, runs the installed program through the end-to-end tests and
# removes it.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here="$(cd "$(dirname "$0")" && pwd)"

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/packages/quorvel_*_*.deb)
files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sort)
expected=$(sort <<'EOF'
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
./usr/share/man/man1/quorvel.1.gz
./usr/share/metainfo/invalid.noreply.users.quorvel.metainfo.xml
./usr/share/mime/packages/quorvel.xml
./usr/share/nemo/actions/quorvel.nemo_action
EOF
)
[ "$files" = "$expected" ] || { echo "the package's files differ:"; diff <(echo "$expected") <(echo "$files"); exit 1; }

# Debian's own checks: no error and no warning; informational tags are shown.
lintian --display-info --fail-on error,warning "$deb" 2> >(grep -v 'root privileges' >&2)
if command -v desktop-file-validate >/dev/null; then
  mkdir -p "$build/packages/check"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/quorvel.desktop \
    > "$build/packages/check/quorvel.desktop"
  desktop-file-validate "$build/packages/check/quorvel.desktop"
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "installing with dpkg needs root: skipped"
  exit 77
fi
if dpkg-query -W quorvel >/dev/null 2>&1; then
  echo "quorvel is installed on this machine already; not touching it: skipped"
  exit 77
fi
trap 'dpkg -r quorvel >/dev/null' EXIT
dpkg -i "$deb" >/dev/null
man -w quorvel >/dev/null
cd "$here/e2e"
QUORVEL=/usr/bin/quorvel PYTHONDONTWRITEBYTECODE=1 python3 -m unittest test_frame test_format.SmallFiles
