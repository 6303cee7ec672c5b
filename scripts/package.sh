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
if [ "$1" != deb ]; then
  # scripts/sign.sh signs the exe, and the installer, as they are built.
  signed=quorvel.exe
  [ "$1" = zip ] || signed="quorvel.exe and the installer"
  if [ -n "${QUORVEL_SIGNING_CERT:-}" ] && [ -n "${QUORVEL_SIGNING_KEY:-}" ]; then
    echo "signing $signed with $QUORVEL_SIGNING_CERT"
  elif [ -n "${QUORVEL_SIGNING_CERT:-}${QUORVEL_SIGNING_KEY:-}" ]; then
    echo "signing needs both QUORVEL_SIGNING_CERT and QUORVEL_SIGNING_KEY" >&2
    exit 2
  else
    echo "not signing $signed: QUORVEL_SIGNING_CERT and QUORVEL_SIGNING_KEY are unset"
  fi
fi
cmake --preset "$preset" -S "$root" -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/$preset" >/dev/null
cd "$root/build/$preset"
if [ "$1" = msi ]; then
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)
  # Built afresh, so that signing or not follows this run's environment.
  rm -f "packages/quorvel-$version-windows-x86_64.msi"
  cmake --build . --target msi >/dev/null
  echo "package: $PWD/packages/quorvel-$version-windows-x86_64.msi"
else
  cpack -G "$(tr a-z A-Z <<<"$1")" | grep "package:"
fi
