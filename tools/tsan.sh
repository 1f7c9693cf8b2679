#!/bin/sh
# Builds the concurrent-query test with ThreadSanitizer in build-tsan and
# runs the tests labelled tsan; any reported race makes it exit non-zero.
#   tools/tsan.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-tsan

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKOR_SANITIZE=thread -DVELKOR_WERROR=ON -DVELKOR_BUILD_EXAMPLES=OFF
cmake --build "$build" -j "$(nproc)" --target velkor_concurrent_enum_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$build" -L tsan --no-tests=error --output-on-failure
