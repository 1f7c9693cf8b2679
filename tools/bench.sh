#!/usr/bin/env bash
# Builds and runs the benchmark of the space against its peers.
#
#   tools/bench.sh              the whole table: bench/results/latest.{tsv,md,png}
#   tools/bench.sh --smoke      N = 1,000 only; exits non-zero when any two
#                               structures disagree on a hit or memory is not
#                               given back (for CI)
#   tools/bench.sh --callgrind  instruction counts of the space's move and query
#                               workloads at N = 100,000: bench/results/callgrind.md
#
# Installs what it needs from Debian when it is missing. Every mode builds the
# release preset, in build/release.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:---full}
results=$root/bench/results

source "$root/tools/lib/packages.sh"
bench=$root/build/release/bench/velkor_bench

# The release preset: Release with link-time optimisation, in build/release.
build() {
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j "$(vkr_jobs)")
}

# Instruction counts of one workload of the space, collected only inside the
# driver's timed loop for it.
callgrind_run() {
  local loop=$1 workload=$2 out=$3
  valgrind --tool=callgrind --callgrind-out-file="$out" \
    --toggle-collect="*${loop}<vkr_CBenchSpaceAdapter>*" \
    "$bench" --structures space --scenes main --n 100000 \
    --workloads "$workload" >/dev/null 2>"$out.log"
}

case $mode in
  --full)
    vkr_need_packages "${vkr_packages_bench[@]}" python3-matplotlib
    build
    mkdir -p "$results"
    # A disagreement still leaves the table written, and then fails the run.
    status=0
    "$bench" --out "$results/latest.tsv" || status=$?
    /usr/bin/python3 "$root/tools/bench_plot.py" "$results/latest.tsv" "$results/latest.md" \
      "$results/latest.png" --command "tools/bench.sh"
    echo "wrote $results/latest.md and latest.png"
    exit $status
    ;;
  --smoke)
    vkr_need_packages "${vkr_packages_bench[@]}"
    build
    "$bench" --n 1000 --hard-n 1000
    ;;
  --callgrind)
    vkr_need_packages "${vkr_packages_bench[@]}" valgrind
    build
    tmp=$(mktemp -d)
    callgrind_run vkr_BenchApplyMoves move "$tmp/move.out"
    callgrind_run vkr_BenchRunQueries query "$tmp/query.out"
    {
      echo "# Instruction counts of the space (callgrind)"
      echo
      echo "Main scene, N = 100,000, Release build; only the driver's timed loop is collected."
      echo "Made by \`tools/bench.sh --callgrind\`, which runs for each workload:"
      echo
      echo '```'
      echo "valgrind --tool=callgrind --toggle-collect='*vkr_BenchApplyMoves<vkr_CBenchSpaceAdapter>*' \\"
      echo "  build/release/bench/velkor_bench --structures space --scenes main --n 100000 --workloads move"
      echo "valgrind --tool=callgrind --toggle-collect='*vkr_BenchRunQueries<vkr_CBenchSpaceAdapter>*' \\"
      echo "  build/release/bench/velkor_bench --structures space --scenes main --n 100000 --workloads query"
      echo '```'
      echo
      for w in move query; do
        total=$(callgrind_annotate "$tmp/$w.out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
        if [[ $w == move ]]; then ops=1000000; unit="moved box (100 frames x 10,000)"; else ops=10000; unit="query (10,000)"; fi
        echo "## $w: $((total / ops)) instructions per $unit"
        echo
        echo "Total $total instructions. Functions by their own instructions:"
        echo
        echo '```'
        callgrind_annotate --auto=no --threshold=98 "$tmp/$w.out" 2>/dev/null |
          awk '/file:function/ {body = 1; next} body && NF && !/^-/' | head -25 |
          sed -E 's/ \[[^]]*\]$//; s/\?\?\?://'
        echo '```'
        echo
      done
    } >"$results/callgrind.md"
    rm -rf "$tmp"
    echo "wrote $results/callgrind.md"
    ;;
  *)
    echo "usage: $0 [--full|--smoke|--callgrind]" >&2
    exit 2
    ;;
esac
