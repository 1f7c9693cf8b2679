#!/usr/bin/env bash
# Builds the project with warnings as errors and runs every test.
#   tools/test.sh                  the normal build, in build/test
#   tools/test.sh --sanitize       AddressSanitizer + UndefinedBehaviorSanitizer, in build/asan
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/test
flags=()
if [[ "${1:-}" == "--sanitize" ]]; then
  dir=build/asan
  flags=(-DVELKOR_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug)
fi
jobs=$(nproc)
cmake -S . -B "$dir" -DVELKOR_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
