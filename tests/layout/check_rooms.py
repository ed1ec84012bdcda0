#!/usr/bin/env python3
"""Fails when the rooms of a big folder are out of order or missing.

A folder of many files is split into rooms (sub-folders), one for each part
of the method it builds. The rooms stand on floors inside their folder, as
the folders do inside src/: a file includes the headers of its own room and
of the rooms below it, never of one above. ROOMS lists every split folder's
rooms, lowest first.

The test also fails when
- a split folder keeps a source file at its top or grows a room that ROOMS
  does not list (a new part gets its place in the table, and so its floor);
- a folder or a room holds more than LIMIT source files, so that the next
  folder that grows too big is split as well.
"""
import os
import re
import sys

ROOMS = {
    "src/linalg": [
        "blas",            # the BLAS route, its kernels, LAPACK wrappers
        "kernels",         # vector helpers and sparse products
        "dense",           # dense LDL^T, QR, LINPACK
        "solver_kits",     # the MA27, MA57 and PARDISO layers over MUMPS
        "linear_systems",  # solver control, bucket patterns, projected CG
    ],
    "src/problem": [
        "measures",        # error measures, undefined values, complementarity
        "problem_data",    # loading, setters, getters, the internal problem
        "presolve",        # presolve passes and postsolve
        "mapping",         # scaling, user/internal maps, start point
        "evaluation",      # the evaluation wrappers and finite differences
        "deriv_check",     # the derivative checker
        "quasi_newton",    # BFGS, SR1 and L-BFGS updates
    ],
    "src/barrier": [
        "basics",          # arrays, debug files, slack and start values
        "evaluation",      # values, trial bounds, derivatives, complementarity
        "linear_systems",  # AUG and KKT systems and their factorization
        "steps",           # the Direct and CG steps, the mu rules
        "acceptance",      # step acceptance, merit, corrections
        "termination",     # multipliers, feasibility phase, termination
        "iteration",       # set-up, layout, the loop
    ],
    "src/activeset": [
        "basics",          # dimensions, arrays, rows, solver set-up, debug files
        "evaluation",      # the trial point and its derivatives
        "linear_systems",  # augmented and KKT systems, least-squares multipliers
        "merit",           # l1 merit, its model, line search, penalty and radius
        "lp_subproblem",   # the LP, its engine calls, the working set
        "qp_subproblem",   # the QP Hessian and the QP step
        "lp_step",         # the LP of each iteration and its radius search
        "eqp_step",        # Cauchy, EQP, normal, combined and backtracking steps
        "iteration",       # start-up, the loop, termination, exit
    ],
    "src/minlp": [
        "basics",          # node records, GUB sets, cut rows, the evaluation record
        "node_solve",      # node solvers, node evaluation, the hand-off
        "tree",            # the search tree and pseudo-costs
        "search",          # branch and bound, QG, MISQP, branching, heuristics
        "entry",           # the mixed-integer solve and its setters and getters
    ],
    "libvltr/src": [
        "records",         # the problem record and what every part shares
        "nonlinear_record",  # the nonlinear part's record and formulas
        "environment",     # environment, messages, callbacks, controls
        "lp_mip",          # the Clp and Cbc engines, search hooks, solve calls
        "problems",        # build, load, change, delete, query, copy
        "solution_files",  # solution files, save and restore
        "nonlinear",       # the nonlinear part's functions and solve
        "problem_files",   # MPS and LP files with their nonlinear sections
        "analysis",        # basis tools, IIS, repair, sensitivity, tuner
    ],
    "python": [
        "basics",          # shared declarations, heap, errors, index maps
        "algebra",         # variables, terms, expressions, constraints, NumPy
        "conversion",      # Python objects to the library's arrays, handles
        "problem",         # the problem type: adds, deletes, files, solve
        "callbacks",       # callables for the optimizer's events, branching
        "wrappers",        # the wrappers of single library functions
        "module",          # start-up, the module functions, method tables
    ],
}
# The folders that may not grow past LIMIT files unsplit.
WATCHED = ["src", "libvltr/src", "python"]
LIMIT = 40
SOURCE = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(path):
    return sorted(n for n in os.listdir(path) if n.endswith(SOURCE) and os.path.isfile(os.path.join(path, n)))


def include_root(folder):
    """The folder against which the tree's includes are written."""
    return folder.split("/")[0] if folder.startswith("src/") else folder


def room_of(root, folder, path):
    """The room index of path (relative to root) in folder, or None."""
    prefix = os.path.relpath(os.path.join(root, folder), root) + "/"
    if not path.startswith(prefix):
        return None
    room = path[len(prefix):].split("/")[0]
    return ROOMS[folder].index(room) if room in ROOMS[folder] else None


def resolve(root, folder, here, text):
    """Full relative paths of the includes of the file `here`."""
    base = include_root(folder)
    for name in INCLUDE.findall(text):
        for candidate in (os.path.join(os.path.dirname(here), name), os.path.join(base, name)):
            candidate = os.path.normpath(candidate)
            if os.path.isfile(os.path.join(root, candidate)):
                yield name, candidate
                break


def check_folder(root, folder):
    found = []
    rooms = ROOMS[folder]
    full = os.path.join(root, folder)
    if not os.path.isdir(full):
        return [f"{folder}/: split folder is missing"]
    for name in sources(full):
        found.append(f"{folder}/{name}: a split folder keeps no file at its top; give it a room")
    for entry in sorted(os.listdir(full)):
        if os.path.isdir(os.path.join(full, entry)) and entry not in rooms:
            found.append(f"{folder}/{entry}/: room not listed in ROOMS")
    for floor, room in enumerate(rooms):
        rdir = os.path.join(full, room)
        if not os.path.isdir(rdir):
            found.append(f"{folder}/{room}/: listed room is missing")
            continue
        for name in sources(rdir):
            here = f"{folder}/{room}/{name}"
            with open(os.path.join(root, here), encoding="utf-8") as f:
                text = f.read()
            for written, target in resolve(root, folder, here, text):
                other = room_of(root, folder, target)
                if other is not None and other > floor:
                    found.append(f"{here}: includes {written} of the higher room {rooms[other]}/")
    return found


def oversized(root):
    found = []
    for top in WATCHED:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            count = sum(1 for n in names if n.endswith(SOURCE))
            rel = os.path.relpath(dirpath, root)
            if count > LIMIT:
                found.append(f"{rel}/: {count} source files; split it into rooms (ROOMS)")
    return found


def violations(root):
    found = []
    for folder in ROOMS:
        found.extend(check_folder(root, folder))
    found.extend(oversized(root))
    return found


def self_test():
    import tempfile

    def write(base, rel, text=""):
        path = os.path.join(base, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    global ROOMS, WATCHED
    saved = ROOMS, WATCHED
    try:
        ROOMS = {"src/alg": ["low", "high"], "python": ["base", "top"]}
        WATCHED = ["src", "python"]
        with tempfile.TemporaryDirectory() as base:
            write(base, "src/alg/low/a.h")
            write(base, "src/alg/high/b.h", '#include "alg/low/a.h"\n')
            write(base, "python/base/p.h")
            write(base, "python/top/q.cpp", '#include "base/p.h"\n')
            assert violations(base) == [], violations(base)
            write(base, "src/alg/low/c.cpp", '#include "alg/high/b.h"\n')
            write(base, "python/base/r.cpp", '#include "top/q.cpp"\n')
            write(base, "src/alg/stray.cpp")
            write(base, "src/alg/extra/d.h")
            for i in range(LIMIT + 1):
                write(base, f"src/other/f{i}.cpp")
            found = "\n".join(violations(base))
            for expected in ("src/alg/low/c.cpp: includes alg/high/b.h of the higher room high/",
                             "python/base/r.cpp: includes top/q.cpp of the higher room top/",
                             "src/alg/stray.cpp: a split folder keeps no file",
                             "src/alg/extra/: room not listed",
                             f"src/other/: {LIMIT + 1} source files"):
                assert expected in found, (expected, found)
    finally:
        ROOMS, WATCHED = saved
    print("self-test passed")
    return 0


def main():
    if "--self-test" in sys.argv[1:]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    found = violations(root)
    for line in found:
        print(line)
    print(f"{len(found)} room violation(s) in {len(ROOMS)} split folders")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
