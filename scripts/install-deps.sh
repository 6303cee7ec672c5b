#!/usr/bin/env bash
# Installs the Debian packages that a task needs, when any is missing. Each
# package is declared once: what building needs as Build-Depends in
# debian/control, the tools that only tests, benchmarks and the Windows
# packages use in tests/packages.txt.
#   install-deps.sh build         the program alone: a C++ compiler, CMake, Ninja
#   install-deps.sh deb           the Debian package, its unit tests included
#   install-deps.sh test|bench|zip|msi   all of the above and every tool
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program's own build leaves out what only the package build and the
# tests need: the nocheck profile drops the tests' entries, and debhelper
# (which cannot carry a profile) is dropped here.
mkdir "$work/debian"
profiles=()
tools=()
case "${1:-}" in
  build)
    grep -v '^ *debhelper-compat' "$root/debian/control" > "$work/debian/control"
    profiles=(-P nocheck) ;;
  deb) cp "$root/debian/control" "$work/debian/control" ;;
  test|bench|zip|msi)
    cp "$root/debian/control" "$work/debian/control"
    mapfile -t tools < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$root/tests/packages.txt") ;;
  *) echo "usage: $0 build|deb|test|bench|zip|msi" >&2; exit 2 ;;
esac

# A simulated run lists what is missing; it fails on a machine whose package
# lists are still empty, which then needs the update anyway.
missing() {
  { apt-get -s build-dep "${profiles[@]}" "$work" &&
    { [ ${#tools[@]} -eq 0 ] || apt-get -s install "${tools[@]}"; }; } 2>/dev/null |
    grep -q '^Inst ' && return 0
  [ "${PIPESTATUS[0]}" -ne 0 ]
}
missing || exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get build-dep -y --no-install-recommends "${profiles[@]}" "$work"
if [ ${#tools[@]} -gt 0 ]; then
  "${as_root[@]}" apt-get install -y "${tools[@]}"
fi
