#!/usr/bin/env bash
# Builds the project in release mode and runs the demo; extra arguments go to
# the demo. Its picture goes to build/release/demo.svg unless --out is given.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target velkor_demo
args=("$@")
[[ " $* " == *" --out "* ]] || args+=(--out build/release/demo.svg)
./build/release/examples/demo/velkor_demo "${args[@]}"
