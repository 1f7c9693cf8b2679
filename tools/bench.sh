#!/usr/bin/env bash
# Builds and runs the benchmark of the space against its peers.
#
#   tools/bench.sh              the whole table: bench/results/latest.{tsv,md,png},
#                               the ready-made jobs in bench/results/jobs.tsv,
#                               the read-only view in bench/results/view.tsv,
#                               the snapshot targets in bench/results/snapshot.tsv;
#                               the report gathers the targets of every table
#                               in bench/results/
#   tools/bench.sh --smoke      every workload at N = 1,000; exits non-zero when
#                               any two structures disagree on a hit, memory is
#                               not given back, the walk's trace hashes
#                               changed, or when this Release build does not
#                               save and replay the committed snapshot exactly
#                               as the tests' build does (for CI)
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
jobs_bench=$root/build/release/bench/velkor_jobs_bench
view_bench=$root/build/release/bench/velkor_view_bench
snapshot_bench=$root/build/release/bench/velkor_snapshot_bench

# The hashes of the walk's whole call sequence after a build and after moves
# must be those in bench/trace_hashes.txt: the speed work on the walk may not
# change what Enum calls, nor the tree. Sizes: the N of the file's lines.
check_trace() {
  local sizes=$1 got
  got=$("$bench" --scenes main --n "$sizes" --workloads trace,move --frames 10 \
    --structures space | grep '^TRACE')
  if ! diff <(grep -E " n=(${sizes//,/|}) " "$root/bench/trace_hashes.txt") <(echo "$got"); then
    echo "MISMATCH: the walk's trace hashes changed (bench/trace_hashes.txt)"
    return 1
  fi
}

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
    "$jobs_bench" --n 100000 --out "$results/jobs.tsv" || status=$?
    "$view_bench" --out "$results/view.tsv" || status=$?
    "$snapshot_bench" --golden "$root/tests/data" --out "$results/snapshot.tsv" || status=$?
    check_trace 1000,100000 || status=1
    /usr/bin/python3 "$root/tools/bench_plot.py" "$results/latest.tsv" "$results/latest.md" \
      "$results/latest.png" --command "tools/bench.sh" --tables "$results"/*.tsv
    echo "wrote $results/latest.md and latest.png"
    exit $status
    ;;
  --smoke)
    vkr_need_packages "${vkr_packages_bench[@]}"
    build
    status=0
    "$bench" --n 1000 --hard-n 1000 --frames 20 --whole-frames 20 --whole-frame-n 1000 ||
      status=$?
    "$jobs_bench" --n 1000 --queries 1000 || status=$?
    "$view_bench" --build-n 1000 --n 2000 --queries 200 --reps 1 || status=$?
    "$snapshot_bench" --golden "$root/tests/data" --n 1000 || status=$?
    check_trace 1000 || status=1
    exit $status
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
    echo "usage: $0 [--full|--smoke|--callgrind]" >&2
    exit 2
    ;;
esac
