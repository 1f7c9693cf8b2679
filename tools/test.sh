#!/usr/bin/env bash
# Installs what the tests need when it is missing, builds with warnings as
# errors and runs every test.
#   tools/test.sh                  the dev preset, in build/dev
#   tools/test.sh --sanitize       AddressSanitizer + UndefinedBehaviorSanitizer: the asan
#                                  preset, in build/asan
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/packages.sh
preset=dev
case ${1:-} in
  "") ;;
  --sanitize) preset=asan ;;
  *)
    echo "usage: $0 [--sanitize]" >&2
    exit 2
    ;;
esac
vkr_need_packages "${vkr_packages_test[@]}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(vkr_jobs)"
ctest --preset "$preset" -j "$(vkr_jobs)"
