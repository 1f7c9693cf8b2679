#!/bin/sh
# Builds the soak run in build-hard and runs it long: 50000 entries for the
# given number of frames (default 5000), checked every 100 frames. Extra
# arguments go to velkor_soak (--seed S, --entries N, --check-every K).
#   tools/soak.sh [frames] [velkor_soak options]
set -eu

frames=${1:-5000}
[ $# -gt 0 ] && shift
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-hard

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_WERROR=ON
cmake --build "$build" -j "$(nproc)" --target velkor_soak
"$build/tests/hardening/velkor_soak" --entries 50000 --frames "$frames" --check-every 100 "$@"
