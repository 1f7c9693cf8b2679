#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer, ASan and UBSan: the fuzz preset, in
# build/fuzz) and runs them for the given number of seconds in all (default
# 60), split evenly: the space fuzzer from the seed corpus in
# tests/fuzz/corpus, the snapshot fuzzer from tests/fuzz/snapshot_corpus.
# New interesting inputs collect in build/fuzz/corpus and
# build/fuzz/snapshot_corpus, crashing ones in build/fuzz/artifacts; any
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
mkdir -p "$build/corpus" "$build/snapshot_corpus" "$build/artifacts"
run() {
  local fuzzer=$1 corpus=$2 seeds=$3
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/tests/fuzz/$fuzzer" -max_total_time="$((seconds / 2))" -timeout=10 \
    -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
    "$corpus" "$seeds"
}
run velkor_space_fuzzer "$build/corpus" "$PWD/tests/fuzz/corpus"
run velkor_snapshot_fuzzer "$build/snapshot_corpus" "$PWD/tests/fuzz/snapshot_corpus"
