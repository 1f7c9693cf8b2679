#!/bin/sh
# Builds the space fuzzer (clang, libFuzzer, ASan and UBSan) in build-fuzz
# and runs it for the given number of seconds (default 60), starting from
# the seed corpus in tests/fuzz/corpus. New interesting inputs collect in
# build-fuzz/corpus, crashing ones in build-fuzz/artifacts; any crash, leak
# or timeout makes the script exit non-zero.
#   tools/fuzz.sh [seconds]
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

# libFuzzer ships with clang's runtime libraries.
if ! command -v clang++ >/dev/null ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  sudo=$(command -v sudo || true)
  $sudo apt-get update
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y clang libclang-rt-14-dev
fi

CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKOR_BUILD_FUZZ=ON -DVELKOR_SANITIZE=address,undefined -DVELKOR_WERROR=ON \
  -DVELKOR_BUILD_EXAMPLES=OFF
cmake --build "$build" -j "$(nproc)" --target velkor_space_fuzzer

mkdir -p "$build/corpus" "$build/artifacts"
cd "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ./tests/fuzz/velkor_space_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
  "$build/corpus" "$root/tests/fuzz/corpus"
