#!/usr/bin/env bash
# Builds the program and runs it on one file: scripts/run.sh FILE
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build >&2
cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build/release" --target quorvel >/dev/null
exec "$root/build/release/src/quorvel" "$@"
