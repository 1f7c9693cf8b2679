#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer (the tsan preset, in build/tsan) and
# runs every test labelled tsan: the space queried by several threads, the
# ready-made jobs' parallel batches and whatever else runs threads. Any
# reported race makes it exit non-zero.
#   tools/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/packages.sh
vkr_need_packages "${vkr_packages_test[@]}"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$(vkr_jobs)"
ctest --preset tsan -j "$(vkr_jobs)"
