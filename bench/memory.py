"""Memory figures shared by the benchmarks."""
from pathlib import Path


def _tree(root_pid):
    pids, frontier = [], [root_pid]
    while frontier:
        pid = frontier.pop()
        pids.append(pid)
        try:
            frontier += [int(c) for c in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
        except OSError:
            pass
    return pids


def _rollup(pid):
    fields = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            name, _, rest = line.partition(":")
            if rest.strip().endswith("kB"):
                fields[name] = int(rest.split()[0])
    except OSError:
        pass
    return fields


def pss_mib(root_pid):
    """PSS of a process and all its descendants, in MiB."""
    return sum(_rollup(pid).get("Pss", 0) for pid in _tree(root_pid)) / 1024


def pss_by_role(root_pid):
    """PSS in MiB of a program and its descendants by role: "program" (the process itself and any
    helper that is not a web engine process), "web", "network", and "web anon" (the web
    processes' anonymous memory, which holds the script heaps); and "private", the memory of all
    of them that no other process shares (unlike PSS, not swayed by other programs that map the
    same libraries)."""
    roles = {"program": 0, "web": 0, "network": 0, "web anon": 0, "private": 0}
    for pid in _tree(root_pid):
        try:
            name = Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        fields = _rollup(pid)
        role = "web" if name.startswith("WebKitWebProces") else "network" if name.startswith("WebKitNetwork") else "program"
        roles[role] += fields.get("Pss", 0)
        roles["private"] += fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)
        if role == "web":
            roles["web anon"] += fields.get("Pss_Anon", 0)
    return {k: v / 1024 for k, v in roles.items()}
