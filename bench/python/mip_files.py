"""The MIP table: each model of bench/python/mip_models.py read and solved
by veltralib (bench/python/mip_solve_one.py: the module's import, read and
solve) and by the stand-alone solver (`cbc FILE -sec S -solve -quit`), each
in a process of its own, one process at a time, and the wall time of each
whole process.

    mip_files.py [--heldout] [--models a,b] [--seconds 60] [--repeat 1]
                 [--dir DIR] [--cbc cbc]

Per model: the status and objective of both, their times and the ratio;
then the geometric mean of the ratios, the worst ratio, and the checks of
the target: every model cbc proves optimal is proved by ours with the same
objective (relative 1e-4, the default gap of both), and ours takes at most
1.5 times cbc's time plus the start-up of our process (the interpreter and
the module's import, measured alone).  With --repeat N each side runs N
times and its shortest time counts.
"""
import argparse
import json
import math
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mip_models  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = sys.executable


def timed(command, limit):
    """(seconds of wall time, stdout) of one process; None when it failed."""
    start = time.perf_counter()
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return time.perf_counter() - start, None
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.stderr.write("%s failed (exit %d): %s\n" % (command[0], done.returncode, done.stderr.strip()[-300:]))
        return seconds, None
    return seconds, done.stdout


def cbc_result(out):
    """("optimal" | "stopped" | "infeasible" | "failed", objective)."""
    if out is None:
        return "failed", None
    result = re.search(r"^Result - (.*)$", out, re.M)
    objective = re.search(r"^Objective value:\s*(\S+)", out, re.M)
    text = result.group(1) if result else ""
    status = ("optimal" if text.startswith("Optimal") else "infeasible" if "infeasible" in text.lower()
              else "stopped" if text else "failed")
    return status, float(objective.group(1)) if objective and status != "infeasible" else None


def ours_result(out):
    if out is None:
        return "failed", None, None
    line = json.loads(out.strip().splitlines()[-1])
    status = {"mip_optimal": "optimal", "mip_infeas": "infeasible"}.get(line["status"], "stopped")
    return status, line["objective"], line


def run_model(path, args):
    best = {}
    for _ in range(args.repeat):
        seconds, out = timed([args.cbc, path, "-sec", str(args.seconds), "-solve", "-quit"], args.seconds * 3 + 30)
        status, objective = cbc_result(out)
        if "cbc" not in best or seconds < best["cbc"][0]:
            best["cbc"] = (seconds, status, objective)
        seconds, out = timed([PYTHON, os.path.join(HERE, "mip_solve_one.py"), path, str(args.seconds)],
                             args.seconds * 3 + 30)
        status, objective, line = ours_result(out)
        if "ours" not in best or seconds < best["ours"][0]:
            best["ours"] = (seconds, status, objective, line)
    return best


def start_up(args):
    """The shortest of three runs of an interpreter that imports the module
    and of cbc that reads nothing."""
    ours = min(timed([PYTHON, "-c", "import veltralib"], 60)[0] for _ in range(3))
    cbc = min(timed([args.cbc, "-quit"], 60)[0] for _ in range(3))
    return ours, cbc


def same(a, b):
    return a is not None and b is not None and abs(a - b) <= 1e-4 * max(1.0, abs(a), abs(b))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dir", default=mip_models.DEFAULT_DIR)
    parser.add_argument("--heldout", action="store_true", help="the held-out generated instances")
    parser.add_argument("--models", default="", help="a subset, by name: a,b,c")
    parser.add_argument("--seconds", type=float, default=60.0, help="time limit of each solve")
    parser.add_argument("--repeat", type=int, default=1, help="runs per side; the shortest counts")
    parser.add_argument("--cbc", default="cbc")
    args = parser.parse_args()
    names = [n for n in args.models.split(",") if n]
    models = mip_models.prepare(os.path.normpath(args.dir), args.heldout, names,
                                say=lambda line: print(line, file=sys.stderr))
    ours_start, cbc_start = start_up(args)
    print("process start-up: ours (interpreter + import) %.3f s, cbc %.3f s; limit %g s per solve"
          % (ours_start, cbc_start, args.seconds))
    print("%-22s %-16s %-10s %9s %-10s %9s %6s %8s" % ("model", "rows x cols", "cbc", "seconds", "ours", "seconds",
                                                     "ratio", "nodes"))
    ratios, worst, misses, slow = [], (0.0, ""), [], []
    for name, group, path in models:
        best = run_model(path, args)
        c_time, c_status, c_obj = best["cbc"]
        o_time, o_status, o_obj, line = best["ours"]
        size = mip_size(path)
        ratio = o_time / c_time
        ratios.append(ratio)
        worst = max(worst, (ratio, name))
        if c_status == "optimal" and not (o_status == "optimal" and same(c_obj, o_obj)):
            misses.append(name)
        if o_time > 1.5 * c_time + ours_start:
            slow.append(name)
        show = lambda status, obj: status if obj is None else "%s %.6g" % (status[:4], obj)  # noqa: E731
        print("%-22s %-16s %-10s %9.3f %-10s %9.3f %6.2f %8s" % (
            name, size, show(c_status, c_obj)[:10], c_time, show(o_status, o_obj)[:10], o_time, ratio,
            line["nodes"] if line else "-"), flush=True)
    if not ratios:
        return
    geomean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    print("geometric mean of the ratios ours/cbc: %.2f over %d models; worst %.2f (%s)"
          % (geomean, len(ratios), worst[0], worst[1]))
    print("proved by cbc, not by ours with its objective: %s" % (", ".join(misses) or "none"))
    print("over 1.5x cbc's time + our start-up: %s" % (", ".join(slow) or "none"))


def mip_size(path):
    """rows x cols of an MPS file, counted from its sections."""
    rows, cols, section, last = 0, 0, None, None
    with open(path) as f:
        for line in f:
            if line[:1] not in (" ", "\t"):
                section = line.split()[0] if line.strip() else section
                continue
            words = line.split()
            if section == "ROWS" and words and words[0] != "N":
                rows += 1
            elif section == "COLUMNS" and words and "'MARKER'" not in words and words[0] != last:
                cols, last = cols + 1, words[0]
    return "%d x %d" % (rows, cols)


if __name__ == "__main__":
    main()
