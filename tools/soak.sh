#!/usr/bin/env bash
# Builds the soak run (the dev preset, in build/dev) and runs it long: 50000
# entries for the given number of frames (default 5000), checked every 100
# frames. Extra arguments go to velkor_soak (--seed S, --entries N,
# --check-every K).
#   tools/soak.sh [frames] [velkor_soak options]
set -euo pipefail
frames=${1:-5000}
(($#)) && shift
cd "$(dirname "$0")/.."
source tools/lib/packages.sh
vkr_need_packages "${vkr_packages_test[@]}"
cmake --preset dev >/dev/null
cmake --build --preset soak -j "$(vkr_jobs)"
./build/dev/tests/hardening/velkor_soak --entries 50000 --frames "$frames" --check-every 100 "$@"
