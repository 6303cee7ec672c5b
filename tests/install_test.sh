#!/usr/bin/env bash
# Installs into a temporary prefix and runs the installed program through the
# end-to-end tests of its frame and format.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
here="$(cd "$(dirname "$0")" && pwd)"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/quorvel share/man/man1/quorvel.1.gz share/applications/quorvel.desktop \
            share/doc/quorvel/copyright share/doc/quorvel/changelog.gz \
            share/icons/hicolor/128x128/apps/quorvel.png; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
cd "$here/e2e"
QUORVEL="$prefix/bin/quorvel" PYTHONDONTWRITEBYTECODE=1 python3 -m unittest test_frame test_format.SmallFiles
