#!/usr/bin/env bash
# Two builds from two clean clones at different paths give the same bytes:
# the Debian packages, the Windows executable and the zip (the .msi and any
# signature are left out: the installer tool stamps its own time and
# identifiers).
#   reproducible_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
root=$(cd "$1" && pwd)
if ! git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  echo "not a git checkout: nothing to clone: skipped"
  exit 77
fi
work=$(mktemp -d "$2/reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

clones=("$work/one/quorvel" "$work/second/clone/at/a/longer/path/quorvel")
for clone in "${clones[@]}"; do
  git clone -q --no-local "$root" "$clone"
  "$clone/scripts/package.sh" deb >/dev/null
  "$clone/scripts/package.sh" zip >/dev/null
done

status=0
one=${clones[0]} two=${clones[1]}
mapfile -t made < <(cd "$one" && ls build/deb/*.deb build/windows/packages/*.zip build/windows/src/quorvel.exe)
[ ${#made[@]} -eq 4 ] || { echo "expected two .debs, a zip and an exe, found: ${made[*]}"; exit 1; }
for file in "${made[@]}"; do
  if cmp "$one/$file" "$two/$file"; then
    echo "same bytes: $file"
  else
    status=1
  fi
done
exit $status
