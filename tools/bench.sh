#!/usr/bin/env bash
# Builds and runs the benchmark of the space against its peers.
#
#   tools/bench.sh              the whole table: bench/results/latest.{tsv,md,png},
#                               the snapshot targets: bench/results/snapshot.tsv,
#                               the Bullet broad phase's: bench/results/broadphase.tsv
#   tools/bench.sh --smoke      N = 1,000 only; exits non-zero when any two
#                               structures disagree on a hit or memory is not
#                               given back, when this Release build does not
#                               save and replay the committed snapshot exactly
#                               as the tests' build does, or when the Bullet
#                               broad phase's pairs differ from btDbvtBroadphase's
#                               rule on small scenes (for CI)
#   tools/bench.sh --callgrind  instruction counts of the space's move and query
#                               workloads at N = 100,000: bench/results/callgrind.md
#   tools/bench.sh --tracker    the pair tracker against btDbvtBroadphase on one
#                               recorded sequence of frames; prints target rows
#                               and writes them to build/release/bench/tracker_targets.tsv
#
# Installs what it needs from Debian when it is missing. Every mode builds the
# release preset, in build/release.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:---full}
results=$root/bench/results

source "$root/tools/lib/packages.sh"
bench=$root/build/release/bench/velkor_bench
snapshot_bench=$root/build/release/bench/velkor_snapshot_bench
broadphase_bench=$root/build/release/bench/velkor_broadphase_bench

# The release preset: Release with link-time optimisation, in build/release.
build() {
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j "$(vkr_jobs)")
}

# Instruction counts and simulated cache misses of one workload of the space,
# collected only inside the driver's timed loop for it. The caches are given
# (32 KiB 8-way D1, 8 MiB 16-way last level) rather than taken from the host,
# whose reported last level is far larger than any one core's share.
cache_sim=(--cache-sim=yes --D1=32768,8,64 --LL=8388608,16,64)
callgrind_run() {
  local loop=$1 workload=$2 out=$3
  valgrind --tool=callgrind "${cache_sim[@]}" --callgrind-out-file="$out" \
    --toggle-collect="*${loop}*" \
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
    "$snapshot_bench" --golden "$root/tests/data" --out "$results/snapshot.tsv" || status=$?
    # Bullet's world over each broad phase, three scenes of 600 steps: target
    # rows only, collected into the report's Targets table.
    "$broadphase_bench" --out "$results/broadphase.tsv" || status=$?
    /usr/bin/python3 "$root/tools/bench_plot.py" "$results/latest.tsv" "$results/latest.md" \
      "$results/latest.png" --command "tools/bench.sh"
    echo "wrote $results/latest.md and latest.png"
    exit $status
    ;;
  --smoke)
    vkr_need_packages "${vkr_packages_bench[@]}"
    build
    "$bench" --n 1000 --hard-n 1000
    "$snapshot_bench" --golden "$root/tests/data" --n 1000
    "$broadphase_bench" --smoke
    ;;
  --tracker)
    vkr_need_packages "${vkr_packages_bench[@]}"
    build
    "$root/build/release/bench/velkor_tracker_bench" --out "$root/build/release/bench/tracker_targets.tsv"
    ;;
  --callgrind)
    vkr_need_packages "${vkr_packages_bench[@]}" valgrind
    build
    tmp=$(mktemp -d)
    callgrind_run "vkr_BenchApplyMoves<vkr_CBenchSpaceAdapter>" move "$tmp/move.out"
    callgrind_run vkr_BenchApplyBatch batch "$tmp/batch.out"
    callgrind_run "vkr_BenchRunQueries<vkr_CBenchSpaceAdapter>" query "$tmp/query.out"
    {
      echo "# Instruction counts of the space (callgrind)"
      echo
      echo "Main scene, N = 100,000, Release build; only the driver's timed loop is collected."
      echo "Made by \`tools/bench.sh --callgrind\`, which runs for each workload:"
      echo
      echo '```'
      echo "valgrind --tool=callgrind ${cache_sim[*]} \\"
      echo "  --toggle-collect='*vkr_BenchApplyMoves<vkr_CBenchSpaceAdapter>*' \\"
      echo "  build/release/bench/velkor_bench --structures space --scenes main --n 100000 --workloads move"
      echo "  (batch: --toggle-collect='*vkr_BenchApplyBatch*' ... --workloads batch;"
      echo "   query: --toggle-collect='*vkr_BenchRunQueries<vkr_CBenchSpaceAdapter>*' ... --workloads query)"
      echo '```'
      echo
      echo "Simulated caches: the prefetches of the walk and of batch placement do not count"
      echo "in them (callgrind ignores prefetch hints), only in the timed runs."
      echo
      for w in move batch query; do
        read -r total d1 ll < <(callgrind_annotate "$tmp/$w.out" 2>/dev/null |
          awk '/PROGRAM TOTALS/ {gsub(",", ""); print $1, $9 + $11, $15 + $17}')
        if [[ $w == query ]]; then ops=10000; unit="query (10,000)"; else ops=1000000; unit="moved box (100 frames x 10,000)"; fi
        echo "## $w: $((total / ops)) instructions per $unit"
        echo
        echo "Cache misses per operation: D1 $(awk -v m="$d1" -v o=$ops 'BEGIN {printf "%.1f", m / o}'),"
        echo "last level $(awk -v m="$ll" -v o=$ops 'BEGIN {printf "%.1f", m / o}')."
        echo
        echo "Total $total instructions. Functions by their own instructions:"
        echo
        echo '```'
        callgrind_annotate --auto=no --threshold=98 --show=Ir "$tmp/$w.out" 2>/dev/null |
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
    echo "usage: $0 [--full|--smoke|--callgrind|--tracker]" >&2
    exit 2
    ;;
esac
