"""MPS and LP files, whole and mutated (cut short, lines dropped and doubled,
sections swapped and doubled, numbers made extreme), read into a problem
that already holds a model.  Each read either loads what the file says or
raises a RuntimeError naming the file and leaves the old model, which then
still solves to its optimum.  Every read runs in a fresh interpreter with a
time limit, since the readers once crashed or spun on such files."""
import json
import os
import re
import subprocess
import sys
import textwrap

import pytest

TOL = 1e-6
OLD_OPTIMUM = 2.8  # max x + y s.t. x + 2y <= 4, 3x + y <= 6

# min x + 2y s.t. x + y >= 3, x <= 8, x <= 2, y <= 10: x = 2, y = 1, objective 4.
MPS = """NAME          filemodel
ROWS
 N  obj
 G  c1
 L  c2
COLUMNS
    x  obj  1  c1  1
    x  c2  1
    y  obj  2  c1  1
RHS
    RHS  c1  3  c2  8
BOUNDS
 UP BND x 2
 UP BND y 10
ENDATA
"""

LP = """\\Problem name: filemodel
Minimize
obj: x + 2 y
Subject To
c1: x + y >= 3
c2: x <= 8
Bounds
x <= 2
y <= 10
End
"""

# Reads the file into a problem holding the old model (columns old_x, old_y)
# and reports, as JSON, what became of it.  A loaded problem is written and
# read into a fresh problem too: both must solve alike.
READ = """
import json, sys
import veltralib as v

def outcome(p):
    try:
        p.solve()
    except RuntimeError as e:
        return {"solve_error": str(e)}
    status = p.getProbStatusString()
    return {"status": status, "objective": p.getObjVal() if status.endswith("optimal") else None}

path, flags, again = sys.argv[1:4]
p = v.problem()
x, y = v.var(name="old_x"), v.var(name="old_y")
p.addVariable(x, y)
p.addConstraint(x + 2 * y <= 4, 3 * x + y <= 6)
p.setObjective(x + y, sense=v.maximize)
report = {}
try:
    p.read(path, flags)
except RuntimeError as e:
    report["error"] = str(e)
report["columns"] = [w.name for w in p.getVariable()]
report["rows"] = [r.name for r in p.getConstraint()]
report.update(outcome(p))
if "error" not in report:
    try:
        p.write(again, flags)
        q = v.problem()
        q.read(again, flags)
        report["again"] = outcome(q)
    except RuntimeError as e:
        report["again"] = {"write_error": str(e)}
print(json.dumps(report))
"""


def read_in_fresh_process(tmp_path, text, suffix):
    path = str(tmp_path / ("mutated" + suffix))
    with open(path, "w", encoding="latin-1") as f:
        f.write(text)
    flags = "l" if suffix == ".lp" else ""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(READ), path, flags, str(tmp_path / ("again" + suffix))],
                          capture_output=True, text=True, timeout=60, env=dict(os.environ))
    assert done.returncode == 0, "the reader died (%d): %s" % (done.returncode, done.stderr[-2000:])
    return path, json.loads(done.stdout.strip().splitlines()[-1])


def check_either(path, text, report):
    """Refused naming the file with the old model intact, or loaded from the
    file (its names only, none of the old model's), solving as a fresh read
    of the problem written again does."""
    if "error" in report:
        assert '"%s"' % path in report["error"], report["error"]
        assert report["columns"] == ["old_x", "old_y"], report
        assert report["status"] == "lp_optimal", report
        assert report["objective"] == pytest.approx(OLD_OPTIMUM, abs=TOL)
        return "refused"
    words = set(re.findall(r"[^\s:]+", text))
    assert all(name in words for name in report["columns"]), report
    assert not any(name.startswith("old_") for name in report["columns"] + report["rows"]), report
    again = report["again"]
    if "write_error" not in again:
        assert again.get("status") == report.get("status"), report
        if report.get("objective") is not None:
            assert again["objective"] == pytest.approx(report["objective"], abs=TOL), report
    return "loaded"


def lines_of(text):
    return text.splitlines(keepends=True)


def sections_of(text):
    """The file's lines grouped by section: a section starts at a line
    without leading blank."""
    groups = []
    for line in lines_of(text):
        if not line[0].isspace() or not groups:
            groups.append([])
        groups[-1].append(line)
    return groups


EXTREMES = ["1e400", "-1e30", "1e20", "nan", "-inf"]


def mutations(text):
    """A fixed list of (name, mutated text)."""
    lines = lines_of(text)
    out = [("cut after line %d" % k, "".join(lines[:k])) for k in range(len(lines))]
    out += [("cut inside line %d" % k, "".join(lines[:k]) + lines[k][:len(lines[k]) // 2]) for k in range(len(lines))]
    out += [("line %d dropped" % k, "".join(lines[:k] + lines[k + 1:])) for k in range(len(lines))]
    out += [("line %d doubled" % k, "".join(lines[:k + 1] + lines[k:])) for k in range(len(lines))]
    groups = sections_of(text)
    for k in range(len(groups)):
        out.append(("section %d doubled" % k, "".join(sum(groups[:k + 1] + groups[k:], []))))
        if k + 1 < len(groups):
            swapped = groups[:k] + [groups[k + 1], groups[k]] + groups[k + 2:]
            out.append(("sections %d and %d swapped" % (k, k + 1), "".join(sum(swapped, []))))
    numbers = [m for m in re.finditer(r"(?<=\s)\d+(?=\s)", text)]
    for m in numbers:
        for extreme in EXTREMES:
            out.append(("number at %d made %s" % (m.start(), extreme), text[:m.start()] + extreme + text[m.end():]))
    return out


CASES = [(suffix, name, mutated) for suffix, text in [(".mps", MPS), (".lp", LP)] for name, mutated in mutations(text)]


@pytest.mark.parametrize("suffix, name, text", CASES, ids=["%s: %s" % (c[0], c[1]) for c in CASES])
def test_mutated_file_loads_or_is_refused_cleanly(tmp_path, suffix, name, text):
    path, report = read_in_fresh_process(tmp_path, text, suffix)
    check_either(path, text, report)


# Files whose outcome is known: loaded with the optimum, or refused with
# the reason.
KNOWN = [
    (".mps", "whole", MPS, 4.0, None),
    (".lp", "whole", LP, 4.0, None),
    (".mps", "without NAME", MPS[MPS.index("ROWS"):], 4.0, None),
    (".mps", "ROWS before NAME", "ROWS\n N obj\n" + MPS.replace("ROWS\n N  obj\n", ""), None,
     "a NAME line after the ROWS section"),
    (".mps", "upper bound -1e30", MPS.replace("UP BND x 2", "UP BND x -1e30"), None,
     "at or below minus the infinity"),
    (".mps", "a row named twice", MPS.replace(" L  c2\n", " L  c2\n L  c1\n"), None,
     "line 6: the row name \"c1\" is given twice"),
    (".mps", "a column in two runs", MPS.replace("RHS\n", "    x  c1  1\nRHS\n", 1), None,
     "line 10: column \"x\" comes again after other columns"),
    (".mps", "a number beyond the largest", MPS.replace("UP BND y 10", "UP BND y 1e400"), None,
     "line 14: the number \"1e400\" is beyond the largest number"),
    (".mps", "a quadratic entry of no column", MPS.replace("ENDATA", "QUADOBJ\n    x  z  2\nENDATA"), None,
     "its quadratic section is not readable"),
    (".mps", "an unknown objective sense", MPS.replace("ROWS\n", "OBJSENSE\n    UPWARDS\nROWS\n", 1), None,
     "line 3: the objective sense \"UPWARDS\" is neither MIN nor MAX"),
    (".lp", "upper bound -1e30", LP.replace("x <= 2", "x <= -1e30"), None, "at or below minus the infinity"),
    (".lp", "a section after End", "Minimize\nEnd\nSubject To\n", None, "line 3: \"Subject\" comes after the End line"),
    (".lp", "Integers after End", "Minimize\nEnd\nSubject To\nIntegers\n", None, "comes after the End line"),
    (".lp", "semi-continuous column", "Minimize\nobj: - y\nSubject To\nc: y <= 2.5\nBounds\n1 <= y <= 10\n"
     "Semi-continuous\ny\nEnd\n", -2.5, None),
    (".lp", "a row in the Semi-continuous section", "Minimize\nobj: - y\nSubject To\nc: y <= 2.5\nBounds\n"
     "1 <= y <= 10\nSemi-continuous\nlow: y >= 2\nEnd\n", None,
     "line 8: \"low:\" in the Semi-continuous section is not a column name"),
    (".lp", "an invalid name", LP.replace("2 y", "2 y|z"), None, "\"y|z\" is not a valid LP-format name"),
    (".lp", "a constant term", LP.replace("obj: x + 2 y", "obj: x + 2 y + 1.5"), 5.5, None),
    (".lp", "a constant term, maximized", "Maximize\nobj: - x + 3\nSubject To\nc: x >= 1\nEnd\n", 2.0, None),
    (".mps", "a constant term", MPS.replace("RHS  c1  3", "RHS  obj  -1.5  c1  3"), 5.5, None),
    (".lp", "an equality at infinity", LP.replace("x <= 8", "x = 1e30"), None,
     "equality row 1 has the infinite right-hand side"),
]


@pytest.mark.parametrize("suffix, name, text, optimum, reason", KNOWN, ids=["%s: %s" % (k[0], k[1]) for k in KNOWN])
def test_known_files(tmp_path, suffix, name, text, optimum, reason):
    path, report = read_in_fresh_process(tmp_path, text, suffix)
    assert check_either(path, text, report) == ("loaded" if reason is None else "refused"), report
    if reason is not None:
        assert reason in report["error"], report["error"]
    else:
        assert report["objective"] == pytest.approx(optimum, abs=TOL), report
        assert report["again"]["objective"] == pytest.approx(optimum, abs=TOL), report


NAMES = """
import sys
import veltralib as v
path, flags, name = sys.argv[1:4]
p = v.problem(name=name)
x = v.var(name="x", ub=3)
p.addVariable(x)
p.setObjective(-x)
p.write(path, flags)
q = v.problem()
q.read(path, flags)
q.solve()
print(str(q))
print(q.getObjVal())
"""


@pytest.mark.parametrize("suffix, flags", [(".mps", ""), (".lp", "l")])
@pytest.mark.parametrize("name", ["short", "a_problem_name_well_beyond_eight_characters_long"])
def test_problem_name_survives_a_write_and_a_read(tmp_path, suffix, flags, name):
    path = str(tmp_path / ("named" + suffix))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(NAMES), path, flags, name], capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    got, objective = done.stdout.splitlines()
    assert got == name
    assert float(objective) == pytest.approx(-3, abs=TOL)


# A variable in no constraint and not in the objective, of each type, with
# default and other bounds, first, in the middle and last: written and read
# back it keeps its place, name, bounds, type and threshold.
EMPTY_KINDS = [
    ("continuous, default bounds", dict()),
    ("continuous, bounded", dict(lb=-2, ub=3)),
    ("continuous, free", dict(lb=-float("inf"), ub=float("inf"))),
    ("continuous, fixed", dict(lb=2, ub=2)),
    ("integer, default bounds", dict(vartype="integer")),
    ("integer, bounded", dict(vartype="integer", lb=-3, ub=5)),
    ("binary", dict(vartype="binary")),
    ("semi-continuous", dict(vartype="semicontinuous", ub=10, threshold=2)),
]


def variables_of(p):
    return [(w.name, w.lb, w.ub, w.vartype) for w in p.getVariable()]


def written_and_read(tmp_path, p, leaf, flags):
    """The file p is written to, and a fresh problem read from it."""
    import veltralib as v
    path = str(tmp_path / leaf)
    p.write(path, flags)
    q = v.problem()
    q.read(path, flags)
    return path, q


@pytest.mark.parametrize("suffix, flags", [(".mps", ""), (".lp", "l")])
@pytest.mark.parametrize("position", [0, 1, 2])
@pytest.mark.parametrize("kind, args", EMPTY_KINDS, ids=[k[0] for k in EMPTY_KINDS])
def test_a_variable_in_nothing_survives_a_write_and_a_read(tmp_path, suffix, flags, position, kind, args):
    import veltralib as v
    args = dict(args)
    if "vartype" in args:
        args["vartype"] = getattr(v, args["vartype"])
    args = {k: (v.infinity if a == float("inf") else -v.infinity if a == -float("inf") else a)
            for k, a in args.items()}
    # min u s.t. u + 2 w >= 1, w <= 0.25: u = 0.5, w = 0.25.
    u, w, e = v.var(name="u"), v.var(name="w", ub=0.25), v.var(name="e", **args)
    columns = [u, w]
    columns.insert(position, e)
    p = v.problem()
    p.addVariable(*columns)
    p.addConstraint(u + 2 * w >= 1)
    p.setObjective(u)
    path, q = written_and_read(tmp_path, p, "empty" + suffix, flags)
    assert variables_of(q) == variables_of(p)
    assert q.attributes.rows == 1
    # Written again, the file is the same (the threshold included).
    again = str(tmp_path / ("again" + suffix))
    q.write(again, flags)
    with open(path) as first, open(again) as second:
        assert second.read() == first.read()
    q.solve()
    assert q.getObjVal() == pytest.approx(0.5, abs=TOL)


# A variable that only a formula uses (in the objective or in a constraint)
# is in the written file, so that the file's formulas name variables it
# holds: read back, the problem solves to the same optimum.
NONLINEAR_ONLY = [
    # min sin(x) cos(y) + y, y >= 0.5: x = -pi/2, y = 0.5.
    ("objective", lambda v, x, y, z: (v.sin(x) * v.cos(y) + y, [y >= 0.5]), 0.5 - 0.8775825618903728, [-1.5707963, 0.5]),
    # min y + z s.t. exp(x) + y >= 3, x <= 0.5: x = 0.5, y = 3 - exp(0.5), z = 1.
    ("constraint", lambda v, x, y, z: (y + z, [y >= 0.5, v.exp(x) + y >= 3]), 4 - 1.6487212707001282,
     [0.5, 3 - 1.6487212707001282]),
]


@pytest.mark.parametrize("suffix, flags", [(".mps", ""), (".lp", "l")])
@pytest.mark.parametrize("where, build, optimum, solution", NONLINEAR_ONLY, ids=[c[0] for c in NONLINEAR_ONLY])
def test_a_variable_only_a_formula_uses_is_written(tmp_path, suffix, flags, where, build, optimum, solution):
    import veltralib as v
    x, y, z = v.var(lb=-2, ub=2 if where == "objective" else 0.5, name="x"), v.var(lb=-1, ub=3, name="y"), \
        v.var(lb=1, ub=4, name="z")
    p = v.problem()
    p.addVariable(x, y, z)
    objective, rows = build(v, x, y, z)
    p.addConstraint(*rows)
    p.setObjective(objective)
    _, q = written_and_read(tmp_path, p, "formula" + suffix, flags)
    assert variables_of(q) == variables_of(p)
    for problem in (p, q):
        problem.solve()
        assert problem.getProbStatusString() == "nlp_solution"
        assert problem.getObjVal() == pytest.approx(optimum, abs=1e-5)
        assert problem.getSolution()[:2] == pytest.approx(solution, abs=1e-5)


# Numbers that are not short decimals keep (nearly) all their digits in both
# formats: objective, matrix, right-hand side and bound.
PRECISE = [1 / 3, 1 / 3000, 1e-12 / 3, 123456.78901234567, -2 / 7]


@pytest.mark.parametrize("suffix, flags", [(".mps", ""), (".lp", "l")])
@pytest.mark.parametrize("number", PRECISE)
def test_numbers_keep_their_digits(tmp_path, suffix, flags, number):
    import veltralib as v
    # min c x s.t. a x >= b, x <= u (x = b / a when c > 0, else u).
    c, a, b, u = number, number * 3, number * 5, abs(number) * 11
    x = v.var(name="x", lb=-u, ub=u)
    p = v.problem()
    p.addVariable(x)
    p.addConstraint(a * x >= b)
    p.setObjective(c * x)
    _, q = written_and_read(tmp_path, p, "digits" + suffix, flags)
    got = q.getVariable()[0]
    assert (got.lb, got.ub) == pytest.approx((-u, u), rel=1e-13)
    q.solve()
    p.solve()
    assert q.getObjVal() == pytest.approx(p.getObjVal(), rel=1e-13)
    assert q.getSolution() == pytest.approx(p.getSolution(), rel=1e-13)


def test_a_variable_only_the_quadratic_objective_uses_is_written(tmp_path):
    import veltralib as v
    # min x**2 + y s.t. y >= 1, 1 <= x <= 2: x = y = 1, objective 2.
    y, x = v.var(name="y"), v.var(name="x", lb=1, ub=2)
    p = v.problem()
    p.addVariable(y, x)
    p.addConstraint(y >= 1)
    p.setObjective(x ** 2 + y)
    _, q = written_and_read(tmp_path, p, "quadratic.mps", "")
    assert variables_of(q) == variables_of(p)
    q.solve()
    assert q.getObjVal() == pytest.approx(2, abs=TOL)
    assert q.getSolution() == pytest.approx([1, 1], abs=TOL)
