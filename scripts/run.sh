#!/usr/bin/env bash
# Builds the program and runs it on one file: scripts/run.sh FILE
# A failure to set up says "set-up failed: ..." and exits with 2, which the
# program itself never does (its status is always 1).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
setup_failed() { echo "set-up failed: $1" >&2; exit 2; }
"$root/scripts/install-deps.sh" build >&2 ||
  setup_failed "could not install the build tools (scripts/install-deps.sh build)"
cmake --preset release -S "$root" >/dev/null || setup_failed "cmake could not configure build/release"
cmake --build "$root/build/release" --target quorvel >/dev/null ||
  setup_failed "the program did not build (cmake --build build/release)"
exec "$root/build/release/src/quorvel" "$@"
