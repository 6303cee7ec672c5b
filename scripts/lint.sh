#!/usr/bin/env bash
# Source checks: formatting and clang-tidy over the project's own code.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'fuzz/*.cpp')
clang-format --dry-run --Werror "${sources[@]}"

# Each file is checked with the flags of the build that compiles it. The
# Windows layer is checked by its own compiler, with warnings as errors, in
# the cross-build.
cmake --preset release -DQUORVEL_BUILD_BENCH=ON >/dev/null
cmake --preset fuzz >/dev/null
mapfile -t native < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v -e '^src/platform/windows/' -e '^tests/unit/windows_' -e '^fuzz/')
mapfile -t fuzzers < <(printf '%s\n' "${sources[@]}" | grep '^fuzz/.*\.cpp$')
tidy() {
  local build=$1
  shift
  printf '%s\n' "$@" | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet \
    2> >(grep -v 'warnings generated' >&2)
}
tidy build/release "${native[@]}"
tidy build/fuzz "${fuzzers[@]}"
