#!/usr/bin/env bash
# Installs what the tests need when it is missing, builds with warnings as
# errors and runs the tests, all but those labelled slow (big scenes, long
# random runs, exhaustive sweeps), which have a run of their own.
#   tools/test.sh                  the dev preset, in build/dev
#   tools/test.sh --sanitize       AddressSanitizer + UndefinedBehaviorSanitizer: the asan
#                                  preset, in build/asan
#   tools/test.sh --slow           only the tests labelled slow, of the dev preset (CI runs it)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/packages.sh
preset=dev
labels=(-LE slow)
case ${1:-} in
  "") ;;
  --sanitize) preset=asan ;;
  --slow) labels=(-L slow) ;;
  *)
    echo "usage: $0 [--sanitize | --slow]" >&2
    exit 2
    ;;
esac
vkr_need_packages "${vkr_packages_test[@]}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(vkr_jobs)"
ctest --preset "$preset" -j "$(vkr_jobs)" "${labels[@]}"
