#!/usr/bin/env python3
"""Turns the benchmark tables into bench/results/latest.md and latest.png.

Usage: bench_plot.py TABLE.tsv OUT.md OUT.png [--command "how the table was made"]
                     [--tables TSV ...]

TABLE.tsv is the driver's table; --tables lists every table of the run (the
driver's among them): their target lines make the Targets table, and
jobs.tsv (velkor_jobs_bench) gets a section of its own. The rooms, in
tools/benchreport/: table.py reads the tables, report.py writes the markdown,
targets.py the Targets table, plot.py the picture.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from benchreport import plot, report, table  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table")
    parser.add_argument("markdown")
    parser.add_argument("plot")
    parser.add_argument("--command", default="tools/bench.sh")
    parser.add_argument("--tables", nargs="*", default=[])
    args = parser.parse_args()
    rows, targets = table.read(args.table)
    jobs_rows = {}
    main_path = os.path.abspath(args.table)
    for path in args.tables:
        if os.path.abspath(path) == main_path:
            continue
        extra_rows, extra_targets = table.read(path)
        targets += extra_targets
        if os.path.basename(path) == "jobs.tsv":
            jobs_rows = extra_rows
    report.write(rows, jobs_rows, targets, args.markdown, args.command)
    plot.write(rows, args.plot)


if __name__ == "__main__":
    main()
