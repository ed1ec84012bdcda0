"""Reading a large MPS file: veltralib's problem.read against the engine's own
solver reading the same file and stopping (`cbc FILE -quit`).

    read_bench.py [--rows 100000] [--reps 3] [--cbc cbc] [--keep DIR]

The file has `rows` rows, 1.2 x rows columns and 3.6 x rows entries (about
25 MB at 1e5 rows): E, L, G and ranged rows, every column with an objective
coefficient and three entries of 16 significant digits, a tenth of the
columns integer (markers) and bounds of every kind.  Each read runs in a
process of its own; its peak resident memory is that process's (wait4).
For veltralib the row gives the time of the read call alone and of the whole
process (interpreter start and module import included); for cbc the whole
process.  Peak memory is /usr/bin/time's maximum resident set size.  Targets: the read call within 1.5 x of cbc's process, its peak
memory within 2 x.  The same file gzip'd is read too (one row for each).
Best of `reps` runs each.
"""
import argparse
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

READ = """
import sys, time
import veltralib as v
p = v.problem()
start = time.perf_counter()
p.read(sys.argv[1])
took = time.perf_counter() - start
print(took, p.attributes.originalcols, p.attributes.originalrows, len(p.getVariable()))
"""


class Writer:
    """Lines gathered a few thousand at a time, so that the benchmark's own
    process stays small (a child's peak memory can include its parent's)."""

    def __init__(self, f):
        self.f, self.lines = f, []

    def append(self, line):
        self.lines.append(line)
        if len(self.lines) >= 4096:
            self.flush()

    def flush(self):
        self.f.write("".join(self.lines))
        self.lines = []


def write_file(path, rows):
    cols = rows * 6 // 5
    f = open(path, "w")
    out = Writer(f)
    out.append("NAME          readbench\nROWS\n N  COST\n")
    kinds = "ELGL"
    for i in range(rows):
        out.append(" %s  R%07d\n" % (kinds[i % 4], i))
    out.append("COLUMNS\n")
    marked = False
    for j in range(cols):
        integer = j % 10 == 3
        if integer != marked:
            out.append("    MARKER                 'MARKER'                 '%s'\n" % ("INTORG" if integer else "INTEND"))
            marked = integer
        name = "C%07d" % j
        out.append("    %-10s  COST      %.12g\n" % (name, ((j * 7919) % 1000) / 997.0 - 0.3))
        for k in range(3):
            i = (j * 3 + k * 7919) % rows
            out.append("    %-10s  R%07d  %.12g\n" % (name, i, ((i + 3 * j + k) % 101) / 13.0 + 0.1))
    if marked:
        out.append("    MARKER                 'MARKER'                 'INTEND'\n")
    out.append("RHS\n")
    for i in range(rows):
        out.append("    RHS       R%07d  %.16g\n" % (i, (i % 17) + 0.7))
    out.append("RANGES\n")
    for i in range(0, rows, 8):
        out.append("    RNG       R%07d  %.16g\n" % (i, 2.5 + (i % 5)))
    out.append("BOUNDS\n")
    for j in range(cols):
        name = "C%07d" % j
        if j % 10 == 3:
            out.append(" UP BND       %-10s  %d\n" % (name, 5 + j % 7))
        elif j % 5 == 1:
            out.append(" UP BND       %-10s  %.16g\n" % (name, 10.0 + (j % 13) / 3.0))
        elif j % 5 == 2:
            out.append(" LO BND       %-10s  %.16g\n" % (name, -1.0 - (j % 11) / 7.0))
        elif j % 50 == 4:
            out.append(" FR BND       %-10s\n" % name)
    out.append("ENDATA\n")
    out.flush()
    f.close()


def measured(command):
    """Wall time, peak RSS in MB and stdout of one process, by /usr/bin/time
    when there is one (else by wait4)."""
    timer = shutil.which("time", path="/usr/bin")
    report = tempfile.NamedTemporaryFile(suffix=".time", delete=False)
    report.close()
    if timer:
        command = [timer, "-f", "%e %M", "-o", report.name] + command
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = child.stdout.read()
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (command[-1], child.returncode, err.decode()[-2000:]))
    rss = usage.ru_maxrss / 1024.0
    if timer:
        with open(report.name) as f:
            rss = float(f.read().split()[-1]) / 1024.0
    os.unlink(report.name)
    return wall, rss, out.decode()


def best(reps, command):
    runs = [measured(command) for _ in range(reps)]
    wall = min(r[0] for r in runs)
    rss = min(r[1] for r in runs)
    return wall, rss, runs[-1][2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100000)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--cbc", default="cbc")
    parser.add_argument("--keep", default=None, help="directory to keep the files in")
    args = parser.parse_args()
    where = args.keep or tempfile.mkdtemp(prefix="read_bench_")
    os.makedirs(where, exist_ok=True)
    path = os.path.join(where, "readbench.mps")
    write_file(path, args.rows)
    packed = path + ".gz"
    with open(path, "rb") as f, gzip.open(packed, "wb", compresslevel=6) as g:
        shutil.copyfileobj(f, g)
    size = os.path.getsize(path) / 1e6
    print("file: %d rows, %d columns, %.1f MB (%.1f MB gzip'd)" %
          (args.rows, args.rows * 6 // 5, size, os.path.getsize(packed) / 1e6))
    print("%-34s %10s %10s %10s" % ("", "read s", "process s", "peak MB"))
    cbc = shutil.which(args.cbc)
    peer = {}
    for leaf in (path, packed):
        label = "gz" if leaf.endswith(".gz") else "plain"
        if cbc:
            wall, rss, _ = best(args.reps, [cbc, leaf, "-quit"])
            peer[label] = (wall, rss)
            print("%-34s %10s %10.3f %10.1f" % ("cbc FILE -quit (%s)" % label, "", wall, rss))
        runs = [measured([sys.executable, "-c", READ, leaf]) for _ in range(args.reps)]
        read = min(float(r[2].split()[0]) for r in runs)
        wall = min(r[0] for r in runs)
        rss = min(r[1] for r in runs)
        counts = runs[-1][2].split()[1:]
        print("%-34s %10.3f %10.3f %10.1f   (%s columns, %s rows, %s variables)" %
              ("veltralib problem.read (%s)" % label, read, wall, rss, *counts))
        if label in peer:
            print("%-34s %10.2f %10.2f %10.2f   (targets: read 1.5, memory 2.0)" %
                  ("  ratio to cbc", read / peer[label][0], wall / peer[label][0], rss / peer[label][1]))
    if not args.keep:
        shutil.rmtree(where)


if __name__ == "__main__":
    main()
