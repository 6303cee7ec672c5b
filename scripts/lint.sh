#!/usr/bin/env bash
# Source checks: formatting and clang-tidy over the project's own code.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'bench/*.cpp' 'fuzz/*.cpp')
clang-format --dry-run --Werror "${sources[@]}"
[ -f build/release/compile_commands.json ] || cmake --preset release >/dev/null
# The Windows layer is checked by its own compiler in the cross-build.
mapfile -t checked < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v '_windows\.cpp$')
clang-tidy -p build/release --quiet "${checked[@]}"
