#!/usr/bin/env bash
# Installs into a temporary prefix, runs the installed program through the
# end-to-end tests of its frame and format, then uninstalls: every installed
# file goes, and so does every folder the install made, while a folder that
# was there before, and another program's file, stay.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
here="$(cd "$(dirname "$0")" && pwd)"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "$*"; exit 1; }

# What a machine has before: a bin folder with another program in it, and an
# empty applications folder.
mkdir -p "$prefix/bin" "$prefix/share/applications"
touch "$prefix/bin/other-program"
before=$(cd "$prefix" && find . | sort)

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/quorvel share/man/man1/quorvel.1.gz share/applications/quorvel.desktop \
            share/doc/quorvel/copyright share/doc/quorvel/changelog.gz \
            share/icons/hicolor/128x128/apps/quorvel.png; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
(cd "$here/e2e" &&
  QUORVEL="$prefix/bin/quorvel" PYTHONDONTWRITEBYTECODE=1 python3 -m unittest test_frame test_format.SmallFiles)

cmake --build "$build" --target uninstall >/dev/null
after=$(cd "$prefix" && find . | sort)
[ "$after" = "$before" ] || { echo "the uninstall left the prefix changed:"; diff <(echo "$before") <(echo "$after"); exit 1; }
