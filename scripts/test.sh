#!/usr/bin/env bash
# Installs what the tests need, builds every configuration and passes every
# test: the optimised build (with a few runs under valgrind), the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
# pipeline's tests under ThreadSanitizer, the fuzzers for a few seconds each, the Windows executable cross-built and tested under
# wine, then the source checks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
for preset in tests asan tsan fuzz windows; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
scripts/lint.sh
