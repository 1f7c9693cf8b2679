#!/usr/bin/env bash
# Installs the compiler toolchain and CMake when they are missing, builds the
# demo with the demo preset (Release, no tests) and runs it; extra arguments go
# to the demo. Its picture goes to build/demo/demo.svg unless --out is given.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/packages.sh
vkr_need_packages "${vkr_packages_build[@]}"
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(vkr_jobs)"
args=("$@")
[[ " $* " == *" --out "* ]] || args+=(--out build/demo/demo.svg)
./build/demo/examples/demo/velkor_demo "${args[@]}"
