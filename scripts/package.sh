#!/usr/bin/env bash
# Builds a package and prints the path of each file it made, one a line:
#   scripts/package.sh deb   the Debian source and binary packages (with the
#                            debug symbols), in build/deb/
#   scripts/package.sh zip|msi  the Windows packages, cross-built, in
#                            build/windows/packages/
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-}" in
  deb|zip|msi) ;;
  *) echo "usage: $0 deb|zip|msi" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" "$1"
# Every package's file times are the newest release's date, as
# dpkg-buildpackage takes it from debian/changelog.
release_date=$(sed -n 's/^ -- .*>  //p' "$root/debian/changelog" | head -n 1)
SOURCE_DATE_EPOCH=$(date -u -d "$release_date" +%s)
export SOURCE_DATE_EPOCH

if [ "$1" = deb ]; then
  # dpkg-buildpackage writes beside the source folder, so the source is a
  # copy inside build/deb, made afresh: nothing lands outside the project.
  version=$(sed -n '1s/^quorvel (\([^)]*\)).*/\1/p' "$root/debian/changelog")
  out=$root/build/deb
  rm -rf "$out"
  mkdir -p "$out/quorvel-$version"
  tar -C "$root" --exclude=./build --exclude=./.git --exclude=./.cache \
      --exclude='./quorvel-bench-*' --exclude=__pycache__ -cf - . |
    tar -C "$out/quorvel-$version" -xf -
  (cd "$out/quorvel-$version" && dpkg-buildpackage -us -uc) > "$out/build.log" 2>&1 ||
    { tail -n 40 "$out/build.log"; echo "dpkg-buildpackage failed: $out/build.log" >&2; exit 1; }
  rm -rf "$out/quorvel-$version"
  echo "build log: $out/build.log"
  ls "$out"/*.dsc "$out"/*.deb
  exit 0
fi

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
cmake --preset windows -S "$root" -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/windows" >/dev/null
cd "$root/build/windows"
if [ "$1" = msi ]; then
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)
  # Built afresh, so that signing or not follows this run's environment.
  rm -f "packages/quorvel-$version-windows-x86_64.msi"
  cmake --build . --target msi >/dev/null
  echo "$PWD/packages/quorvel-$version-windows-x86_64.msi"
else
  cpack -G ZIP | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p'
fi
