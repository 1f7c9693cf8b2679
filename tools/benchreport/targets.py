"""The Targets table: every target row of every table of the run, as written."""


def section(targets, out):
    if not targets:
        return
    out.append("## Targets\n")
    out.append("Every target line of every table in `bench/results/` from this run (the form "
               "is in `bench/README.md`); ratios are peer / space of this run, above 1 the "
               "space is faster.\n")
    out.append("| target | measured | goal | met | note | table |")
    out.append("|---|---|---|---|---|---|")
    for t in targets:
        met = "met" if t.met else "**not met**"
        out.append(f"| {t.name} | {t.measured} | {t.goal} | {met} | {t.note} | {t.source} |")
    out.append("")
