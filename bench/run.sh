#!/usr/bin/env bash
# Builds the optimised program and its benchmarks, then measures: the
# keystream loop beside memcpy, and whole runs beside dd, cat, openssl and age.
#   bench/run.sh [compare.py options, e.g. --runs 5 --sizes 1K,100M,1G]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" bench
cmake --preset release -S "$root" -DQUORVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/release" >/dev/null
"$root/build/release/bench/quorvel_keystream_bench" --benchmark_min_time=0.5
"$root/bench/compare.py" --quorvel "$root/build/release/src/quorvel" "$@"
