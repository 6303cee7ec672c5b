#!/usr/bin/env bash
# Builds a package: scripts/package.sh deb (Linux), or zip or msi (Windows,
# cross-built). The package lands in build/<preset>/packages/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  deb) preset=release ;;
  zip|msi) preset=windows ;;
  *) echo "usage: $0 deb|zip|msi" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" "$1"
cmake --preset "$preset" -S "$root" -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/$preset" >/dev/null
cd "$root/build/$preset"
if [ "$1" = msi ]; then
  cmake --build . --target msi >/dev/null
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)
  echo "package: $PWD/packages/quorvel-$version-windows-x86_64.msi"
else
  cpack -G "$(tr a-z A-Z <<<"$1")" | grep "package:"
fi
