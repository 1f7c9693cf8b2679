#!/usr/bin/env python3
"""Turns the benchmark driver's table into bench/results/latest.md and latest.png.

Usage: bench_plot.py TABLE.tsv OUT.md OUT.png [--command "how the table was made"]

The markdown holds, per workload and box count, the cost of each structure and
its ratio to the space (peer / space: above 1 the space is faster), the hard
scenes, the memory figures and the targets. The picture plots cost against box
count on log-log axes, one panel per workload.
"""

import argparse
import csv
import datetime
import os
import platform
import subprocess
from collections import defaultdict

SPACE = "space"
PEERS = ["bullet", "bullet_margin", "boost_rstar", "boost_quadratic", "linear"]
TREE_PEERS = ["bullet", "bullet_margin", "boost_rstar", "boost_quadratic"]
TIMED = ["build", "move", "query", "ray", "teardown"]
UNITS = {"build": "ns/insert", "move": "ns per moved box", "query": "ns/query",
         "ray": "ns/ray", "teardown": "ns/remove", "memory": "bytes/box"}
NEAREST = ["nearest_k1", "nearest_k8", "nearest_k64"]
RTREES = ["boost_rstar", "boost_quadratic"]
HARD_SCENES = ["point", "shift1e4", "shift1e5", "shift1e6", "shift1e7", "large", "sorted"]


def read_table(path):
    rows = {}
    with open(path, newline="") as f:
        for r in csv.DictReader(f, delimiter="\t"):
            key = (r["scene"], int(r["n"]), r["structure"], r["workload"])
            rows[key] = {"ops": int(r["ops"]), "value": float(r["value"]),
                         "hits": float(r["hits_per_op"])}
    return rows


def fmt(value):
    if value >= 100:
        return f"{value:,.0f}"
    return f"{value:.1f}"


def ratio_cell(peer, space):
    if peer is None:
        return "-"
    if space is None or space == 0:
        return fmt(peer)
    return f"{fmt(peer)} ({peer / space:.2f}x)"


def sizes_of(rows, scene):
    return sorted({n for (s, n, _, _) in rows if s == scene})


def structures_of(rows):
    present = {st for (_, _, st, _) in rows}
    return [st for st in [SPACE] + PEERS if st in present]


def value(rows, scene, n, structure, workload):
    r = rows.get((scene, n, structure, workload))
    return None if r is None else r["value"]


def main_tables(rows, out):
    structures = structures_of(rows)
    peers = [p for p in structures if p != SPACE]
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
            if q or r:
                out.append(f"| {scene} | {n:,} | {q['hits']:.2f} | {r['hits']:.2f} |"
                           if q and r else f"| {scene} | {n:,} | - | - |")
    out.append("")


def hard_tables(rows, out):
    structures = structures_of(rows)
    peers = [p for p in structures if p != SPACE]
    scenes = [s for s in HARD_SCENES if sizes_of(rows, s)]
    if not scenes:
        return
    out.append("## Hard scenes\n")
    out.append("point: 5,000 boxes centred on one point, queries and segments starting within "
               "20 of it; shiftX: the main scene moved by X on every axis; large: 1% of the boxes "
               "1000 times larger; sorted: boxes inserted in order of increasing x. Cells: "
               "cost (peer / space).\n")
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


def target_rows(rows):
    """(target, N, measured, met) for every target that the table can decide."""
    checks = []
    ns = [n for n in sizes_of(rows, "main") if n >= 10000]

    def v(n, st, w):
        return value(rows, "main", n, st, w)

    for n in ns:
        s, b = v(n, SPACE, "move"), v(n, "bullet_margin", "move")
        if s and b:
            checks.append(("move >= 2x faster than bullet_margin", n, f"{b / s:.2f}x", b / s >= 2))
        for w in ["query", "ray", "build"]:
            s = v(n, SPACE, w)
            peers = {p: v(n, p, w) for p in TREE_PEERS if v(n, p, w)}
            if s and peers:
                best = min(peers, key=peers.get)
                r = peers[best] / s
                checks.append((f"{w} >= 1.5x faster than the fastest tree peer", n,
                               f"{r:.2f}x vs {best}", r >= 1.5))
        s = v(n, SPACE, "teardown")
        for p in ["bullet", "bullet_margin"]:
            if s and v(n, p, "teardown"):
                r = v(n, p, "teardown") / s
                checks.append((f"teardown faster than {p}", n, f"{r:.2f}x", r > 1))
        s = v(n, SPACE, "memory")
        for p in ["bullet", "bullet_margin"]:
            if s and v(n, p, "memory"):
                checks.append((f"memory <= {p}", n, f"{s:.0f} vs {v(n, p, 'memory'):.0f} B/box",
                               s <= v(n, p, "memory")))
    if v(1000000, SPACE, "move") and v(10000, SPACE, "move"):
        r = v(1000000, SPACE, "move") / v(10000, SPACE, "move")
        checks.append(("move at 1M <= 2x move at 10k", "1M/10k", f"{r:.2f}x", r <= 2))
    if 100000 in ns:
        for w in ["nearest_k1", "nearest_k8"]:
            s = v(100000, SPACE, w)
            for p in RTREES:
                if s and v(100000, p, w):
                    r = v(100000, p, w) / s
                    checks.append((f"{w} >= 1.0x {p}", 100000, f"{r:.2f}x", r >= 1))
        s, b = v(100000, SPACE, "pairs_between_mt"), v(100000, "bullet", "pairs_between")
        if s and b:
            checks.append(("pairs between two spaces >= 1.0x collideTT", 100000,
                           f"{b / s:.2f}x", b / s >= 1))
    s, lin = v(1000, SPACE, "query"), v(1000, "linear", "query")
    if s and lin:
        checks.append(("query at N=1,000 no slower than linear", 1000, f"{lin / s:.2f}x",
                       s <= lin))
    return checks


def targets_table(rows, out):
    checks = target_rows(rows)
    if not checks:
        return
    out.append("## Targets\n")
    out.append("Ratios are peer / space from this run (above 1: the space is faster).\n")
    out.append("| target | N | measured | met |")
    out.append("|---|---:|---:|---|")
    for name, n, measured, met in checks:
        n_text = f"{n:,}" if isinstance(n, int) else n
        out.append(f"| {name} | {n_text} | {measured} | {'yes' if met else '**no**'} |")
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


def write_markdown(rows, path, command):
    out = ["# Benchmark: the space against btDbvt, Boost.Geometry's R-tree and a linear scan\n",
           f"Run {datetime.date.today().isoformat()} on {machine_line()}, Release build, "
           "one thread.\n",
           f"Made by `{command}`; raw figures in `latest.tsv` beside this file.\n",
           "Cells: ns per operation (bytes per box for memory) and, in brackets, the ratio "
           "peer / space. `bullet` refits leaves with `update(leaf, volume)`; `bullet_margin` "
           "uses `update(leaf, volume, velocity, 0.05)` as btDbvtBroadphase does (its default "
           "margin 0.05, velocity = the box's motion per frame). Boost moves are remove + "
           "insert. The space's build creates each entry and appoints it; its teardown "
           "releases each entry.\n",
           "## Main scene\n"]
    main_tables(rows, out)
    batch_table(rows, out)
    hits_table(rows, out)
    queries_tables(rows, out)
    targets_table(rows, out)
    hard_tables(rows, out)
    churn_table(rows, out)
    with open(path, "w") as f:
        f.write("\n".join(out))


def write_plot(rows, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    workloads = TIMED + ["memory"]
    fig, axes = plt.subplots(2, 3, figsize=(15, 9))
    for ax, workload in zip(axes.flat, workloads):
        for st in structures_of(rows):
            pts = [(n, value(rows, "main", n, st, workload)) for n in sizes_of(rows, "main")]
            pts = [(n, y) for n, y in pts if y]
            if pts:
                ax.plot([p[0] for p in pts], [p[1] for p in pts], marker="o", label=st,
                        linewidth=2.5 if st == SPACE else 1.2)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_title(workload)
        ax.set_xlabel("boxes")
        ax.set_ylabel(UNITS[workload])
        ax.grid(True, which="both", alpha=0.3)
    axes.flat[0].legend()
    fig.suptitle("cost per operation against box count (main scene)")
    fig.tight_layout()
    fig.savefig(path, dpi=90)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table")
    parser.add_argument("markdown")
    parser.add_argument("plot")
    parser.add_argument("--command", default="tools/bench.sh")
    args = parser.parse_args()
    rows = read_table(args.table)
    write_markdown(rows, args.markdown, args.command)
    write_plot(rows, args.plot)


if __name__ == "__main__":
    main()
