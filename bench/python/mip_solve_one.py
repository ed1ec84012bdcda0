"""One MIP file read and solved through veltralib, in this process alone:
the child of bench/python/mip_files.py.

    mip_solve_one.py FILE SECONDS

Prints one JSON line: the status, the incumbent's objective, the best
bound, the nodes, and the seconds of the import, the read and the solve.
"""
import json
import sys
import time


def main():
    path, seconds = sys.argv[1], float(sys.argv[2])
    start = time.perf_counter()
    import veltralib as v
    imported = time.perf_counter()
    p = v.problem()
    p.read(path)
    read = time.perf_counter()
    p.setControl("maxtime", max(1, round(seconds)))
    p.solve()
    solved = time.perf_counter()
    status = p.getProbStatusString()
    found = p.getAttrib("mipsols") > 0
    print(json.dumps({
        "status": status,
        "objective": p.getAttrib("mipobjval") if found else None,
        "bound": p.getAttrib("mipbestbound"),
        "nodes": p.getAttrib("mipnodes"),
        "import_s": imported - start,
        "read_s": read - imported,
        "solve_s": solved - read,
    }))


if __name__ == "__main__":
    main()
