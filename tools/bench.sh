#!/usr/bin/env bash
# Builds and runs the benchmark of the space against its peers.
#
#   tools/bench.sh              the whole table: bench/results/latest.{tsv,md,png},
#                               the ready-made jobs in bench/results/jobs.tsv,
#                               the read-only view in bench/results/view.tsv,
#                               the snapshot targets in bench/results/snapshot.tsv,
#                               the Bullet broad phase's in bench/results/broadphase.tsv
#                               (live worlds) and broadphase_replay.tsv (recorded boxes
#                               replayed through every broad phase),
#                               the FCL collision manager's in bench/results/fcl.tsv;
#                               the report gathers the targets of every table
#                               in bench/results/
#   tools/bench.sh --smoke      every workload at N = 1,000; exits non-zero when
#                               any two structures disagree on a hit, memory is
#                               not given back, the walk's trace hashes changed,
#                               this Release build does not save and replay the
#                               committed snapshot exactly as the tests' build
#                               does, or the Bullet broad phase's pairs differ
#                               from btDbvtBroadphase's rule on small scenes or on a
#                               short replay of the tower, or the FCL managers
#                               disagree at N = 1,000 (for CI)
#   tools/bench.sh --callgrind  instruction counts and simulated cache misses of
#                               the space's workloads (and of the peers the
#                               targets compare with) at N = 100,000:
#                               bench/results/callgrind.md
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
broadphase_bench=$root/build/release/bench/velkor_broadphase_bench
broadphase_replay=$root/build/release/bench/velkor_broadphase_replay
jobs_bench=$root/build/release/bench/velkor_jobs_bench
view_bench=$root/build/release/bench/velkor_view_bench
snapshot_bench=$root/build/release/bench/velkor_snapshot_bench
fcl_bench=$root/build/release/bench/velkor_fcl_bench

# The hashes of the walk's whole call sequence after a build and after moves
# must be those in bench/trace_hashes.txt: the speed work on the walk may not
# change what Enum calls, nor the tree. Sizes: the N of the file's lines.
# With a second argument, writes the outcome as a target line to that table.
check_trace() {
  local sizes=$1 table=${2:-} got met=met
  got=$("$bench" --scenes main --n "$sizes" --workloads trace,move --frames 10 \
    --structures space | grep '^TRACE')
  if ! diff <(grep -E " n=(${sizes//,/|}) " "$root/bench/trace_hashes.txt") <(echo "$got"); then
    echo "MISMATCH: the walk's trace hashes changed (bench/trace_hashes.txt)"
    met="not met"
  fi
  if [[ -n $table ]]; then
    printf 'target\t%s\t%s\t%s\t%s\t%s\n' "Enum's trace hashes, N=${sizes//,/ and }" \
      "$([[ $met == met ]] && echo unchanged || echo changed)" "unchanged" "$met" \
      "after the build and after 10 move frames, against bench/trace_hashes.txt" >"$table"
  fi
  [[ $met == met ]]
}

# The release preset: Release with link-time optimisation, in build/release.
build() {
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j "$(vkr_jobs)")
}

# Instruction counts and simulated cache misses of one workload, collected
# only inside the timed loop named by the toggle. The caches are given
# (32 KiB 8-way D1, 8 MiB 16-way last level) rather than taken from the host,
# whose reported last level is far larger than any one core's share.
cache_sim=(--cache-sim=yes --D1=32768,8,64 --LL=8388608,16,64)
callgrind_run() {
  local toggle=$1 out=$2
  shift 2
  valgrind --tool=callgrind "${cache_sim[@]}" --callgrind-out-file="$out" \
    --toggle-collect="$toggle" "$bench" --n 100000 --hard-n 100000 --reps 1 "$@" \
    >/dev/null 2>"$out.log"
}

# With --reps 1 the driver runs each query loop three times: once cold, and
# twice warm (the untimed run, then the timed one); moves run once.
callgrind_runs() {
  case $1 in
    move | batch) echo 1 ;;
    *) echo 3 ;;
  esac
}

# The callgrind workloads: name, operations collected, toggle, driver options.
# Ready-made queries run 1,000 queries (--queries 1000); the many-hit query is
# a tenth of them; moves are 10 frames of 10,000. (The moved pairs are left
# out: building Bullet's broadphase of 100,000 proxies under callgrind alone
# takes minutes.)
callgrind_workloads=(
  "move|100000|*vkr_BenchApplyMoves<vkr_CBenchSpaceAdapter>*|--structures space --scenes main --workloads move --frames 10"
  "batch|100000|*vkr_BenchApplyBatch*|--structures space --scenes main --workloads batch --frames 10"
  "query (custom job, Enum)|1000|*vkr_BenchRunQueries<vkr_CBenchSpaceAdapter>*|--structures space --scenes main --workloads query --queries 1000"
  "query (custom job, EnumPruned)|1000|*vkr_BenchRunPrunedQueries*|--structures space --scenes main --workloads query,pruned --queries 1000"
  "job_box (Run)|1000|*RunJobsTimed<(vkr_EBenchJobWalk)0, vkr_CEngJobsAabbJob*|--structures space --scenes main --workloads jobs --queries 1000"
  "job_box (EnumPruned)|1000|*RunJobsTimed<(vkr_EBenchJobWalk)2, vkr_CEngJobsAabbJob*|--structures space --scenes main --workloads jobs --queries 1000"
  "job_box (RunBatch)|1000|*RunJobsTimed<(vkr_EBenchJobWalk)3, vkr_CEngJobsAabbJob*|--structures space --scenes main --workloads jobs --queries 1000"
  "job_box, boost_rstar with the exact test|1000|*RunPeer<(anonymous namespace)::vkr_CBenchExactBox>*|--structures boost_rstar --scenes main --workloads jobs --queries 1000"
  "mesh job_box (Run)|1000|*RunJobsTimed<(vkr_EBenchJobWalk)0, vkr_CEngJobsAabbJob*|--structures space --scenes mesh --workloads jobs --queries 1000"
  "mesh job_box (RunBatch)|1000|*RunJobsTimed<(vkr_EBenchJobWalk)3, vkr_CEngJobsAabbJob*|--structures space --scenes mesh --workloads jobs --queries 1000"
  "mesh job_box, boost_rstar with the exact test|1000|*RunPeer<(anonymous namespace)::vkr_CBenchExactBox>*|--structures boost_rstar --scenes mesh --workloads jobs --queries 1000"
  "job_many (Run), per query|100|*RunJobsTimed<(vkr_EBenchJobWalk)0, vkr_CEngJobsAabbJob*|--structures space --scenes main --workloads many --queries 1000"
)

case $mode in
  --full)
    vkr_need_packages "${vkr_packages_bench[@]}" python3-matplotlib
    build
    mkdir -p "$results"
    # A disagreement still leaves the table written, and then fails the run.
    status=0
    "$bench" --out "$results/latest.tsv" || status=$?
    "$jobs_bench" --n 100000 --out "$results/jobs.tsv" || status=$?
    check_trace 1000,100000 "$results/trace.tsv" || status=1
    "$view_bench" --out "$results/view.tsv" || status=$?
    "$snapshot_bench" --golden "$root/tests/data" --out "$results/snapshot.tsv" || status=$?
    # Bullet's world over each broad phase, three scenes of 600 steps: target
    # rows only, collected into the report's Targets table.
    "$broadphase_bench" --out "$results/broadphase.tsv" || status=$?
    # The FCL collision manager against FCL's own managers, 1k to 100k objects.
    "$fcl_bench" --out "$results/fcl.tsv" || status=$?
    "$broadphase_replay" --out "$results/broadphase_replay.tsv" || status=$?
    # Other programs of the release build that write target lines into a
    # table of their own, when they are built.
    for program in velkor_tracker_bench; do
      path=$root/build/release/bench/$program
      [[ -x $path ]] && { "$path" --out "$results/${program%_bench}.tsv" || status=$?; }
    done
    /usr/bin/python3 "$root/tools/bench_plot.py" "$results/latest.tsv" "$results/latest.md" \
      "$results/latest.png" --command "tools/bench.sh" --tables "$results"/*.tsv
    echo "wrote $results/latest.md and latest.png"
    exit $status
    ;;
  --smoke)
    vkr_need_packages "${vkr_packages_bench[@]}"
    build
    status=0
    "$bench" --n 1000 --hard-n 1000 --queries 2000 --reps 1 --frames 20 --whole-frames 20 \
      --whole-frame-n 1000 || status=$?
    "$jobs_bench" --n 1000 --queries 1000 --reps 1 || status=$?
    "$view_bench" --build-n 1000 --scenes mesh@2000,main@2000,armadillo --queries 200 --reps 1 || status=$?
    "$snapshot_bench" --golden "$root/tests/data" --n 1000 || status=$?
    check_trace 1000 || status=1
    "$broadphase_bench" --smoke || status=$?
    "$fcl_bench" --smoke || status=$?
    "$broadphase_replay" --scenes tower --steps 60 --rounds 1 --broadphases dbvt,margin,exact ||
      status=$?
    exit $status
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
    {
      echo "# Instruction counts (callgrind)"
      echo
      echo "N = 100,000, Release build; only the timed loop of each workload is collected."
      echo "Made by \`tools/bench.sh --callgrind\`, which runs for each row"
      echo
      echo '```'
      echo "valgrind --tool=callgrind ${cache_sim[*]} --toggle-collect='TOGGLE' \\"
      echo "  build/release/bench/velkor_bench --n 100000 --hard-n 100000 OPTIONS"
      echo '```'
      echo
      echo "with the toggle and options of the row (see \`callgrind_workloads\` in the script)."
      echo "Simulated caches (32 KiB D1, 8 MiB last level); prefetch hints do not count in"
      echo "them, only in the timed runs. Per operation: per moved box, per query."
      echo "A query loop is collected over its three runs of \`--reps 1\` (one after the caches"
      echo "were evicted, then an untimed and a timed run warm), and the operations count all"
      echo "three; moves run once."
      echo
      echo "| workload | operations | instructions | D1 misses | LL misses |"
      echo "|---|---:|---:|---:|---:|"
    } >"$tmp/summary.md"
    : >"$tmp/detail.md"
    i=0
    for workload in "${callgrind_workloads[@]}"; do
      IFS='|' read -r name ops toggle options <<<"$workload"
      i=$((i + 1))
      # shellcheck disable=SC2086
      callgrind_run "$toggle" "$tmp/$i.out" $options
      read -r total d1 ll < <(callgrind_annotate "$tmp/$i.out" 2>/dev/null |
        awk '/PROGRAM TOTALS/ {gsub(",", ""); print $1, $9 + $11, $15 + $17}')
      ops=$((ops * $(callgrind_runs "$name")))
      awk -v n="$name" -v o="$ops" -v t="$total" -v d="$d1" -v l="$ll" \
        'BEGIN {printf "| %s | %d | %.0f | %.1f | %.1f |\n", n, o, t / o, d / o, l / o}' \
        >>"$tmp/summary.md"
      {
        echo "## $name"
        echo
        echo "Functions by their own instructions (total $total):"
        echo
        echo '```'
        callgrind_annotate --auto=no --threshold=98 --show=Ir "$tmp/$i.out" 2>/dev/null |
          awk '/file:function/ {body = 1; next} body && NF && !/^-/' | head -15 |
          sed -E 's/ \[[^]]*\]$//; s/\?\?\?://'
        echo '```'
        echo
      } >>"$tmp/detail.md"
    done
    cat "$tmp/summary.md" <(echo) "$tmp/detail.md" >"$results/callgrind.md"
    rm -rf "$tmp"
    echo "wrote $results/callgrind.md"
    ;;
  *)
    echo "usage: $0 [--full|--smoke|--callgrind|--tracker]" >&2
    exit 2
    ;;
esac
