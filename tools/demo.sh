#!/usr/bin/env bash
# Builds the project in release mode and runs the demo; extra arguments go to the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELKOR_BUILD_TESTS=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target velkor_demo
./build/release/examples/demo/velkor_demo "$@"
