"""The markdown report of one run: the cost of every structure per workload,
scene and box count, with its ratio to the space (peer / space: above 1 the
space is faster)."""

import datetime
import os
import platform
import subprocess

from . import targets as targets_section
from .table import sizes_of, value

SPACE = "space"
PEERS = ["bullet", "bullet_margin", "boost_rstar", "boost_quadratic", "boost_packed", "linear"]
STRUCTURES = [SPACE] + PEERS
RTREES = ["boost_rstar", "boost_quadratic", "boost_packed"]
SPACE_WALKS = ["space", "space_pruned", "space_batch", "space_batch_pruned"]
TIMED = ["build", "move", "query", "ray", "teardown"]
UNITS = {"build": "ns/insert", "move": "ns per moved box", "query": "ns/query",
         "ray": "ns/ray", "teardown": "ns/remove", "memory": "bytes/box",
         "job_box": "ns/query", "job_many": "ns/hit"}
NEAREST = ["nearest_k1", "nearest_k8", "nearest_k64"]
JOBS = [("job_box", "box"), ("job_sphere", "sphere"), ("job_point", "point"),
        ("job_obox", "oriented box"), ("job_ray", "segment")]
HARD_SCENES = ["point", "shift1e4", "shift1e5", "shift1e6", "shift1e7", "large", "sorted", "mesh"]
FRAME_STRUCTURES = ["space", "bullet", "bullet_margin", "boost_rstar", "boost_quadratic"]


def fmt(v):
    if v >= 100:
        return f"{v:,.0f}"
    return f"{v:.1f}"


def ratio_cell(peer, space):
    if peer is None:
        return "-"
    if space is None or space == 0:
        return fmt(peer)
    return f"{fmt(peer)} ({peer / space:.2f}x)"


def structures_of(rows):
    present = {st for (_, _, st, _) in rows}
    return [st for st in STRUCTURES if st in present]


def main_tables(rows, out):
    peers = [p for p in structures_of(rows) if p != SPACE]
    for workload in TIMED + ["memory"]:
        if not any(k[3] == workload and k[0] == "main" for k in rows):
            continue
        out.append(f"### {workload} ({UNITS[workload]})\n")
        out.append("| N | space | " + " | ".join(peers) + " |")
        out.append("|---:|---:|" + "---:|" * len(peers))
        for n in sizes_of(rows, "main"):
            space = value(rows, "main", n, SPACE, workload)
            cells = [ratio_cell(value(rows, "main", n, p, workload), space) for p in peers]
            out.append(f"| {n:,} | {fmt(space) if space is not None else '-'} | "
                       + " | ".join(cells) + " |")
        out.append("")
    sampled = [(n, r["ops"]) for (s, n, st, w), r in rows.items()
               if s == "main" and st == "linear" and w == "query" and r["ops"] < 10000]
    if sampled:
        notes = ", ".join(f"{ops:,} at N={n:,}" for n, ops in sorted(sampled))
        out.append(f"The linear scan ran only the first queries and rays of the list ({notes}); "
                   "its hits were compared on those.\n")


def pruned_table(rows, out):
    if not any(k[2] == "space_pruned" and k[3] == "query" for k in rows):
        return
    out.append("### the custom box job through the pruning walk (ns/query)\n")
    out.append("The minimal custom box job of the query table through `EnumPruned`, beside "
               "itself through `Enum` and the R-trees' box query; ratios against the pruning "
               "walk.\n")
    out.append("| scene | N | space, EnumPruned | space, Enum | " + " | ".join(RTREES) + " |")
    out.append("|---|---:|---:|---:|" + "---:|" * len(RTREES))
    for scene in ["main", "mesh"]:
        for n in sizes_of(rows, scene, "query"):
            pruned = value(rows, scene, n, "space_pruned", "query")
            if pruned is None:
                continue
            cells = [ratio_cell(value(rows, scene, n, p, "query"), pruned)
                     for p in [SPACE] + RTREES]
            out.append(f"| {scene} | {n:,} | {fmt(pruned)} | " + " | ".join(cells) + " |")
    out.append("")


def batch_table(rows, out):
    if not any(k[3] == "move_batch" and k[0] == "main" for k in rows):
        return
    out.append("### batch placement (ns per moved box)\n")
    out.append("The same move frames placed by one `AppointBatch` call per frame, on a space "
               "of their own; ratios one-by-one / batch and Bullet's margin refit / batch.\n")
    out.append("| N | space, Appoint | space, AppointBatch | bullet_margin |")
    out.append("|---:|---:|---:|---:|")
    for n in sizes_of(rows, "main"):
        batch = value(rows, "main", n, SPACE, "move_batch")
        if batch is None:
            continue
        one = value(rows, "main", n, SPACE, "move")
        margin = value(rows, "main", n, "bullet_margin", "move")
        out.append(f"| {n:,} | {ratio_cell(one, batch)} | {fmt(batch)} | "
                   f"{ratio_cell(margin, batch)} |")
    out.append("")


def hits_table(rows, out):
    out.append("### hits per query and per ray (equal for every structure, checked)\n")
    out.append("| scene | N | hits/query | hits/ray |")
    out.append("|---|---:|---:|---:|")
    for scene in ["main"] + HARD_SCENES:
        for n in sizes_of(rows, scene):
            q = rows.get((scene, n, SPACE, "query"))
            r = rows.get((scene, n, SPACE, "ray"))
            if q and r:
                out.append(f"| {scene} | {n:,} | {q['hits']:.2f} | {r['hits']:.2f} |")
    out.append("")


def ready_made_tables(rows, out):
    if not any(k[3].startswith("job_") for k in rows):
        return
    out.append("## Ready-made queries, like for like\n")
    out.append("The space runs each query as its ready-made job: one at a time through `Enum` "
               "(`space`) and `EnumPruned` (`space_pruned`), or all 10,000 at once on one "
               "thread through `vkr_EngJobsRunBatch` (`space_batch`) and "
               "`EnumBatch(..., true)` (`space_batch_pruned`). The R-trees fetch candidates "
               "by their own query on world bounds and run on each the job's exact test "
               "(one at a time). ns per query, ratio against `space`; hits equal, checked. "
               "Queries: the main scene's boxes (half extent 10), spheres of radius 10 and "
               "points at their centres, oriented boxes of half extents (10, 5, 2.5), the "
               "segments; on the mesh-like scene its boxes one box wide.\n")
    for scene in ["main", "mesh"]:
        for workload, label in JOBS:
            ns = sizes_of(rows, scene, workload)
            if not ns:
                continue
            out.append(f"### {scene} scene, {label} ({workload}, ns/query)\n")
            names = SPACE_WALKS[1:] + RTREES
            out.append("| N | hits | space | " + " | ".join(names) + " |")
            out.append("|---:|---:|---:|" + "---:|" * len(names))
            for n in ns:
                space = value(rows, scene, n, SPACE, workload)
                hits = rows[(scene, n, SPACE, workload)]["hits"]
                cells = [ratio_cell(value(rows, scene, n, p, workload), space) for p in names]
                out.append(f"| {n:,} | {hits:.2f} | {fmt(space)} | " + " | ".join(cells) + " |")
            out.append("")
    ns = sizes_of(rows, "main", "job_many")
    if ns:
        out.append("### many hits (job_many, ns per hit)\n")
        out.append("The ready-made box query of half extent 100 around the first tenth of the "
                   "query centres; time per query divided by its hits.\n")
        names = SPACE_WALKS[1:] + RTREES
        out.append("| N | hits/query | space | " + " | ".join(names) + " |")
        out.append("|---:|---:|---:|" + "---:|" * len(names))
        for n in ns:
            space = value(rows, "main", n, SPACE, "job_many")
            hits = rows[("main", n, SPACE, "job_many")]["hits"]
            cells = [ratio_cell(value(rows, "main", n, p, "job_many"), space) for p in names]
            out.append(f"| {n:,} | {hits:.0f} | {fmt(space)} | " + " | ".join(cells) + " |")
        out.append("")


def moved_pairs_table(rows, out):
    ns = sizes_of(rows, "main", "moved_pairs")
    if not ns:
        return
    out.append("## Moved pairs and the whole frame\n")
    out.append("Moved pairs: ten frames, each moving a tenth of the boxes; the space places "
               "them with `AppointBatch` and finds their pairs with "
               "`vkr_EngJobsFindMovedPairs`, btDbvtBroadphase runs `setAabb` on each moved "
               "proxy and then `calculateOverlappingPairs`. ns per moved box, one thread; "
               "its cached pairs with a moved box, tested exactly, are the space's (checked).\n")
    out.append("| N | space | btDbvtBroadphase | pairs per moved box |")
    out.append("|---:|---:|---:|---:|")
    for n in ns:
        space = value(rows, "main", n, SPACE, "moved_pairs")
        bullet = value(rows, "main", n, "bullet_broadphase", "moved_pairs")
        hits = rows[("main", n, SPACE, "moved_pairs")]["hits"]
        out.append(f"| {n:,} | {fmt(space)} | {ratio_cell(bullet, space)} | {hits:.2f} |")
    out.append("")


def frame_table(rows, out):
    ns = sizes_of(rows, "main", "frame_p50")
    if not ns:
        return
    out.append("### the whole frame (ms per frame)\n")
    out.append("Each frame moves a tenth of the boxes, runs 500 box queries and 500 segments "
               "and finds every pair with a moved box (exact test); repeated "
               f"{rows[('main', ns[0], SPACE, 'frame_p50')]['ops']} times, each frame timed "
               "alone. The space places with `AppointBatch`, queries through the pruning walk "
               "and finds pairs with `vkr_EngJobsFindMovedPairs`; the peers move their own way "
               "and query each moved box. Hits and pairs equal per frame, checked.\n")
    out.append("| N | structure | p50 | p99 | max | p99 / p50 |")
    out.append("|---:|---|---:|---:|---:|---:|")
    for n in ns:
        for st in FRAME_STRUCTURES:
            p50 = value(rows, "main", n, st, "frame_p50")
            p99 = value(rows, "main", n, st, "frame_p99")
            top = value(rows, "main", n, st, "frame_max")
            if p50 is None:
                continue
            out.append(f"| {n:,} | {st} | {p50 * 1e-6:.2f} | {p99 * 1e-6:.2f} | "
                       f"{top * 1e-6:.2f} | {p99 / p50:.2f} |")
    out.append("")


def jobs_program_table(rows, out):
    """The figures of velkor_jobs_bench (jobs.tsv)."""
    if not rows:
        return
    out.append("## Ready-made jobs program (`velkor_jobs_bench`, jobs.tsv)\n")
    out.append("Main scene; each query workload made and run job by job through `Enum`, "
               "`EnumPruned` and one `vkr_EngJobsRunBatch` on one thread (the three find the "
               "same, checked); `moved` and `pairs` once (ns per run).\n")
    out.append("| N | workload | space | space_pruned | space_batch | hits per query |")
    out.append("|---:|---|---:|---:|---:|---:|")
    workloads = sorted({k[3] for k in rows}, key=lambda w: [k[3] for k in rows].index(w))
    for n in sorted({k[1] for k in rows}):
        for w in workloads:
            space = value(rows, "main", n, SPACE, w)
            if space is None:
                continue
            cells = [ratio_cell(value(rows, "main", n, p, w), space)
                     for p in ["space_pruned", "space_batch"]]
            hits = rows[("main", n, SPACE, w)]["hits"]
            out.append(f"| {n:,} | {w} | {fmt(space)} | " + " | ".join(cells) +
                       f" | {hits:.2f} |")
    out.append("")


def hard_tables(rows, out):
    peers = [p for p in structures_of(rows) if p != SPACE]
    scenes = [s for s in HARD_SCENES if sizes_of(rows, s)]
    if not scenes:
        return
    out.append("## Hard scenes\n")
    out.append("point: 5,000 boxes centred on one point, queries and segments starting within "
               "20 of it; shiftX: the main scene moved by X on every axis; large: 1% of the boxes "
               "1000 times larger; sorted: boxes inserted in order of increasing x; mesh: the "
               "mesh-like scene (flat boxes tiling surfaces, near-identical pairs, long thin "
               "boxes, clusters of larger boxes), queried one box wide. Cells: cost (peer / "
               "space).\n")
    for workload in TIMED + ["memory"]:
        out.append(f"### {workload} ({UNITS[workload]})\n")
        out.append("| scene | N | space | " + " | ".join(peers) + " |")
        out.append("|---|---:|---:|" + "---:|" * len(peers))
        for scene in scenes:
            for n in sizes_of(rows, scene):
                space = value(rows, scene, n, SPACE, workload)
                cells = [ratio_cell(value(rows, scene, n, p, workload), space) for p in peers]
                out.append(f"| {scene} | {n:,} | {fmt(space) if space is not None else '-'} | "
                           + " | ".join(cells) + " |")
        out.append("")


def queries_tables(rows, out):
    """Nearest entries against the R-trees, pairs between two spaces against collideTT."""
    if not any(k[3] in NEAREST + ["pairs_between"] for k in rows):
        return
    out.append("## Nearest entries and pairs between two spaces\n")
    out.append("Nearest: the k boxes nearest to the centre of each query box by exact distance "
               "to the oriented box; the R-trees run their nearest query on world bounds and "
               "refine it with a box query. Pairs between two spaces: the main scene against "
               "itself shifted by (3, -2, 1.5), ns per box of one side; the space on one "
               "thread and on several (`pairs_between_mt`), Bullet's `collideTT` on one.\n")
    out.append("| N | workload | space | " + " | ".join(RTREES) + " |")
    out.append("|---:|---|---:|" + "---:|" * len(RTREES))
    for n in sizes_of(rows, "main"):
        for w in NEAREST:
            space = value(rows, "main", n, SPACE, w)
            if space is None:
                continue
            cells = [ratio_cell(value(rows, "main", n, p, w), space) for p in RTREES]
            out.append(f"| {n:,} | {w} | {fmt(space)} | " + " | ".join(cells) + " |")
    out.append("")
    out.append("| N | space, 1 thread | space, several threads | bullet collideTT | pairs per box |")
    out.append("|---:|---:|---:|---:|---:|")
    for n in sizes_of(rows, "main"):
        one = value(rows, "main", n, SPACE, "pairs_between")
        many = value(rows, "main", n, SPACE, "pairs_between_mt")
        bullet = value(rows, "main", n, "bullet", "pairs_between")
        if one is None or bullet is None:
            continue
        hits = rows[("main", n, SPACE, "pairs_between")]["hits"]
        out.append(f"| {n:,} | {fmt(one)} ({bullet / one:.2f}x) | "
                   f"{fmt(many) if many else '-'} ({bullet / many if many else 0:.2f}x) | "
                   f"{fmt(bullet)} | {hits:.2f} |")
    out.append("")


def churn_table(rows, out):
    ns = sizes_of(rows, "churn")
    if not ns:
        return
    out.append("### churn: the scene built and destroyed ten times\n")
    out.append("| N | structure | peak bytes/box | bytes left afterwards |")
    out.append("|---:|---|---:|---:|")
    for n in ns:
        for st in structures_of(rows):
            peak = value(rows, "churn", n, st, "churn_peak")
            left = value(rows, "churn", n, st, "churn_left")
            if peak is not None:
                out.append(f"| {n:,} | {st} | {peak:.1f} | {left:.0f} |")
    out.append("")


def machine_line():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        cxx = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout
        cxx = cxx.splitlines()[0]
    except (OSError, IndexError):
        cxx = "unknown compiler"
    return f"{cpu}, {os.cpu_count()} cores, {cxx}"


def write(rows, jobs_rows, targets, path, command):
    out = ["# Benchmark: the space against btDbvt, Boost.Geometry's R-trees and a linear scan\n",
           f"Run {datetime.date.today().isoformat()} on {machine_line()}, Release build, "
           "one thread (unless a column says otherwise).\n",
           f"Made by `{command}`; raw figures in `latest.tsv` and `jobs.tsv` beside this file. "
           "The machine is shared: only ratios within this run count.\n",
           "Cells: ns per operation (bytes per box for memory) and, in brackets, the ratio "
           "peer / space. `bullet` refits leaves with `update(leaf, volume)`; `bullet_margin` "
           "uses `update(leaf, volume, velocity, 0.05)` as btDbvtBroadphase does (its default "
           "margin 0.05, velocity = the box's motion per frame). Boost moves are remove + "
           "insert; `boost_packed` is the R*-tree bulk-loaded by Boost's packing "
           "constructor (its build: gathering the values and packing), packed anew before its "
           "queries. The space's build creates each entry and appoints it; its teardown "
           "releases each entry.\n"]
    targets_section.section(targets, out)
    out.append("## Main scene\n")
    main_tables(rows, out)
    pruned_table(rows, out)
    batch_table(rows, out)
    hits_table(rows, out)
    ready_made_tables(rows, out)
    moved_pairs_table(rows, out)
    frame_table(rows, out)
    jobs_program_table(jobs_rows, out)
    queries_tables(rows, out)
    hard_tables(rows, out)
    churn_table(rows, out)
    with open(path, "w") as f:
        f.write("\n".join(out))
