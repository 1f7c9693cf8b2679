#!/usr/bin/env bash
# Builds the space fuzzer (clang, libFuzzer, ASan and UBSan: the fuzz preset,
# in build/fuzz) and runs it for the given number of seconds (default 60),
# starting from the seed corpus in tests/fuzz/corpus. New interesting inputs
# collect in build/fuzz/corpus, crashing ones in build/fuzz/artifacts; any
# crash, leak or timeout makes the script exit non-zero.
#   tools/fuzz.sh [seconds]
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
source tools/lib/packages.sh
vkr_need_packages "${vkr_packages_fuzz[@]}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(vkr_jobs)"
build=$PWD/build/fuzz
mkdir -p "$build/corpus" "$build/artifacts"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$build/tests/fuzz/velkor_space_fuzzer" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
  "$build/corpus" "$PWD/tests/fuzz/corpus"
