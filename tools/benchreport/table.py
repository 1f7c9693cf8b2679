"""Reading the tab-separated tables the benchmark programs write.

A table starts with the header line
``scene n structure workload ops value unit hits_per_op`` and holds one
measured row per line. Any line whose first field is ``target`` is a target
instead, in the form every benchmark program uses:

    target<TAB>name<TAB>measured<TAB>goal<TAB>met|not met<TAB>note
"""

from dataclasses import dataclass


@dataclass
class Target:
    name: str
    measured: str
    goal: str
    met: bool
    note: str
    source: str


def read(path):
    """(rows, targets) of one table; rows by (scene, n, structure, workload)."""
    rows, targets = {}, []
    source = path.rsplit("/", 1)[-1]
    with open(path) as f:
        header = None
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "target":
                fields += [""] * (6 - len(fields))
                targets.append(Target(fields[1], fields[2], fields[3], fields[4] == "met",
                                      fields[5], source))
                continue
            if header is None:
                header = fields
                continue
            if len(fields) != len(header):
                continue
            r = dict(zip(header, fields))
            key = (r["scene"], int(r["n"]), r["structure"], r["workload"])
            rows[key] = {"ops": int(r["ops"]), "value": float(r["value"]), "unit": r["unit"],
                         "hits": float(r["hits_per_op"])}
    return rows, targets


def value(rows, scene, n, structure, workload):
    r = rows.get((scene, n, structure, workload))
    return None if r is None else r["value"]


def sizes_of(rows, scene, workload=None):
    return sorted({n for (s, n, _, w) in rows if s == scene and (workload is None or w == workload)})
