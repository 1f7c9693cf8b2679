"""The picture: cost against box count on log-log axes, one panel per workload."""

from .report import SPACE, STRUCTURES, UNITS
from .table import sizes_of, value

PANELS = ["build", "move", "query", "ray", "teardown", "memory", "job_box", "job_many"]
JOB_STRUCTURES = ["space", "space_pruned", "space_batch", "boost_rstar", "boost_quadratic",
                  "boost_packed"]


def write(rows, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(2, 4, figsize=(20, 9))
    for ax, workload in zip(axes.flat, PANELS):
        names = JOB_STRUCTURES if workload.startswith("job_") else STRUCTURES
        for st in names:
            pts = [(n, value(rows, "main", n, st, workload)) for n in sizes_of(rows, "main")]
            pts = [(n, y) for n, y in pts if y]
            if pts:
                ax.plot([p[0] for p in pts], [p[1] for p in pts], marker="o", label=st,
                        linewidth=2.5 if st.startswith(SPACE) else 1.2)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_title(workload)
        ax.set_xlabel("boxes")
        ax.set_ylabel(UNITS.get(workload, "ns"))
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7)
    fig.suptitle("cost per operation against box count (main scene)")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
