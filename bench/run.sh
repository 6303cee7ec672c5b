#!/usr/bin/env bash
# Builds the optimised program and its benchmarks, then measures: the
# keystream loop beside memcpy; whole runs beside the reference writer (the
# disk's durable limit for the same bytes), dd, cp, cat, openssl and age on a
# warm input; the large sizes with the limits alone; the same on a tmpfs,
# where `cp` is the yardstick; and on a cold input, read from the disk.
#   bench/run.sh [compare.py options, e.g. --runs 9]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" bench
cmake --preset release -S "$root" -DQUORVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/release" >/dev/null
"$root/build/release/bench/quorvel_keystream_bench" --benchmark_min_time=0.5
compare=("$root/bench/compare.py" --quorvel "$root/build/release/src/quorvel"
         --reference "$root/build/release/bench/quorvel_reference_writer")
"${compare[@]}" --sizes 1K,100M,1G "$@"
"${compare[@]}" --peers limits --sizes 4G "$@"
"${compare[@]}" --peers limits --sizes 1G --folder /dev/shm "$@"
"${compare[@]}" --peers limits --sizes 100M,1G --cold "$@"
