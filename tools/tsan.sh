#!/bin/sh
# Builds the concurrent-query tests with ThreadSanitizer in build-tsan and
# runs them: the space queried by several threads, and the ready-made jobs'
# parallel batches. Any reported race makes it exit non-zero.
#   tools/tsan.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-tsan

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKOR_SANITIZE=thread -DVELKOR_WERROR=ON -DVELKOR_BUILD_EXAMPLES=OFF
cmake --build "$build" -j "$(nproc)" --target velkor_concurrent_enum_test velkor_jobs_test velkor_alloc_stress_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$build" -L tsan --no-tests=error --output-on-failure
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$build/tests/jobs/velkor_jobs_test" --gtest_filter='JobsBatchTest.*'
