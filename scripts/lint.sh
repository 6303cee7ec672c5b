#!/usr/bin/env bash
# Source checks: formatting and clang-tidy over the project's own code, the
# *.cpp and *.h files under src, tests, bench and fuzz (build folders left
# out). Needs no git, so an unpacked source tarball is checked the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(find src tests bench fuzz -type d -name 'build*' -prune -o \
                         -type f \( -name '*.cpp' -o -name '*.h' \) -print | LC_ALL=C sort)
if [ ${#sources[@]} -eq 0 ]; then
  echo "lint: no *.cpp or *.h files under src, tests, bench or fuzz" >&2
  exit 1
fi
clang-format --dry-run --Werror "${sources[@]}"

# Each file is checked with the flags of the build that compiles it. The
# Windows layer is checked by its own compiler, with warnings as errors, in
# the cross-build.
cmake --preset tests -DQUORVEL_BUILD_BENCH=ON >/dev/null
cmake --preset fuzz >/dev/null
mapfile -t native < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v -e '^src/platform/windows/' -e '^tests/unit/windows_' -e '^fuzz/')
mapfile -t fuzzers < <(printf '%s\n' "${sources[@]}" | grep '^fuzz/.*\.cpp$')
tidy() {
  local build=$1
  shift
  if [ $# -eq 0 ]; then
    echo "lint: no sources to check with $build" >&2
    exit 1
  fi
  printf '%s\n' "$@" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet \
    2> >(grep -v 'warnings generated' >&2)
}
tidy build/tests "${native[@]}"
tidy build/fuzz "${fuzzers[@]}"
