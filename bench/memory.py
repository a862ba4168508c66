"""Memory figures shared by the benchmarks."""
from pathlib import Path


def pss_mib(root_pid):
    """PSS of a process and all its descendants, in MiB."""
    pids, frontier = set(), [root_pid]
    while frontier:
        pid = frontier.pop()
        pids.add(pid)
        try:
            frontier += [int(c) for c in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
        except OSError:
            pass
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024
