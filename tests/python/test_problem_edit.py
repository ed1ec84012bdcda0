"""Changing a problem: failed adds, deletions with renumbering, files and
reset."""
import os

import pytest

from conftest import messages

TOL = 1e-6


@pytest.fixture
def twenty(v):
    p = v.problem()
    xs = [v.var(name="x%d" % i) for i in range(20)]
    p.addVariable(xs)
    return p, xs


def test_failed_variable_add_rolls_back(v, twenty):
    p, xs = twenty
    w = v.var()
    assert messages(lambda: p.addVariable(w, 5)) == "Incorrect objects added as variables to problem"
    assert len(p.getVariable()) == 20 and p.getAttrib("originalcols") == 20
    p.addVariable(w)
    assert p.getIndex(w) == 20
    x = v.var()
    p.addVariable(x)
    assert messages(lambda: p.addVariable(x)) == "Variable already added to problem"
    assert messages(lambda: p.addVariable([v.var(), x])) == "Variable already added to problem"
    assert len(p.getVariable()) == 22 and p.getAttrib("originalcols") == 22


def test_failed_constraint_add_rolls_back(v, twenty):
    p, xs = twenty
    good = xs[0] + xs[1] <= 1
    assert messages(lambda: p.addConstraint(good, "junk")) == "Invalid constraint"
    assert p.getConstraint() == [] and p.getAttrib("originalrows") == 0
    p.addConstraint(good)
    assert p.getIndex(good) == 0
    assert messages(lambda: p.addConstraint(good)) == "Constraint already added to problem"
    assert len(p.getConstraint()) == 1


def test_delete_variables(v, twenty):
    for how in (lambda p, xs: p.delVariable([xs[2], xs[3]]), lambda p, xs: p.delVariable(first=2, last=3),
                lambda p, xs: p.delVariable([2, 3])):
        p = v.problem()
        xs = [v.var() for _ in range(20)]
        p.addVariable(xs)
        how(p, xs)
        assert len(p.getVariable()) == 18 and p.getAttrib("originalcols") == 18
        assert p.getIndex(xs[4]) == 2 and p.getIndex(xs[19]) == 17 and p.getVariable(2) is xs[4]
        assert messages(lambda: p.getIndex(xs[2])) == "Incorrect object(s) passed: need variable, constraint, or SOS"
        p.addVariable(xs[2])
        assert p.getIndex(xs[2]) == 18


def test_delete_duplicates_and_refusals(v, twenty):
    p, xs = twenty
    # One index named twice removes one column, not two list items.
    p.delVariable([2, 2])
    assert len(p.getVariable()) == 19 and p.getAttrib("originalcols") == 19
    assert p.getVariable(2) is xs[3] and p.getIndex(xs[3]) == 2
    p.delVariable(xs[0])
    assert p.getIndex(xs[1]) == 0
    cases = [
        (dict(), "At least one parameter must be specified"),
        (dict(first=0, last=99), "Parameters 'first' or 'last' are out of range"),
        (dict(first=3, last=1), "Parameter 'first' must be less than, or equal to, 'last'"),
        (dict(index=xs[1], first=1), "Parameters 'first' and 'last' cannot be specified if 'index' is also specified"),
        (dict(index=[0, 99]), "Index out of bounds"),
        (dict(index=50), "Index out of bounds"),
        (dict(index=v.var()), "Invalid sequence of objects"),
    ]
    for kwargs, text in cases:
        assert messages(lambda: p.delVariable(**kwargs)) == text, kwargs
    assert len(p.getVariable()) == 18 and p.getAttrib("originalcols") == 18


def test_delete_rows_and_sets(v):
    p = v.problem()
    x, y = v.var(ub=5), v.var(ub=5)
    p.addVariable(x, y)
    rows = [x <= 1, y <= 2, x + y <= 10, x - y >= -4]
    p.addConstraint(rows)
    p.delConstraint(2)
    assert p.getAttrib("originalrows") == 3 and p.getIndex(rows[3]) == 2 and p.getConstraint(2) is rows[3]
    p.setObjective(x + y, sense=v.maximize)
    p.solve()
    assert p.getSolution() == pytest.approx([1, 2], abs=TOL)
    # The slack is the right-hand side less the activity: -4 - (1 - 2).
    assert p.getSlack(rows[3]) == pytest.approx(-3, abs=TOL)
    s1, s2 = v.sos([x, y], [1, 2]), v.sos([x, y], [1, 2], type=2)
    p.addSOS(s1, s2)
    p.delSOS(s1)
    assert p.getAttrib("sets") == 1 and p.getIndex(s2) == 0 and p.getSOS() == [s2]


def test_write_then_read(v, tmp_path):
    p = v.problem(name="files")
    a = v.var(name="a", lb=1, ub=5)
    b = v.var(name="b", vartype=v.integer, ub=7)
    c = v.var(name="c", vartype=v.binary)
    p.addVariable(a, b, c)
    p.addConstraint(v.constraint(body=a + b + c, lb=6, ub=10, name="range"), v.constraint(body=a - b, ub=0, name="le"))
    p.setObjective(a + b + c)
    path = str(tmp_path / "model.mps")
    p.write(path)
    assert os.path.getsize(path) > 0
    q = v.problem()
    old = v.var()
    q.addVariable(old)
    q.addSOS(v.sos([old], [1]))
    q.read(path)
    got = q.getVariable()
    assert [str(x) for x in got] == ["a", "b", "c"]
    assert [(x.lb, x.ub) for x in got] == [(1, 5), (0, 7), (0, 1)]
    assert [x.vartype for x in got] == [v.continuous, v.integer, v.binary]
    assert all(q.getIndex(x) == i for i, x in enumerate(got)) and q.getIndex(q.getVariable(1)) == 1
    rows = q.getConstraint()
    assert [str(r) for r in rows] == ["range", "le"]
    assert (rows[0].lb, rows[0].ub) == (6, 10) and rows[1].ub == 0 and rows[1].lb <= -1e20
    assert q.getSOS() == []
    # A row read from a file has no body.
    assert messages(lambda: v.problem().addConstraint(rows[0])) == "Stale expression link, cannot add constraint"
    q.solve()
    assert q.getObjVal() == pytest.approx(6, abs=TOL)


def test_failed_read_changes_nothing(v, tmp_path):
    p = v.problem()
    x, y = v.var(name="x"), v.var(name="y")
    p.addVariable(x, y)
    p.addConstraint(x + y >= 2)
    p.setObjective(x + 2 * y)
    with pytest.raises(RuntimeError):
        p.read(str(tmp_path / "missing.mps"))
    assert p.getVariable() == [x, y] and len(p.getConstraint()) == 1 and p.getIndex(y) == 1
    p.solve()
    assert p.getSolution() == pytest.approx([2, 0], abs=TOL)


def test_reset(v):
    p = v.problem(name="before")
    x = v.var()
    p.addVariable(x)
    p.addConstraint(x <= 3)
    v.controls.lpiterlimit = 55
    try:
        p.reset()
    finally:
        v.setdefaults()
    assert p.getVariable() == [] and p.getConstraint() == [] and p.name() == ""
    assert p.getAttrib("originalcols") == 0 and p.getControl("lpiterlimit") == 55
    p.addVariable(x)
    assert p.getIndex(x) == 0


def test_index_maps_through_growth_deletions_and_copies(v):
    # Enough objects to make the maps grow several times; deletions in
    # waves leave removed entries behind that later adds and copies pass.
    p = v.problem()
    xs = [v.var(name="m%d" % i) for i in range(3000)]
    p.addVariable(xs)
    p.delVariable(list(range(0, 3000, 3)))
    kept = [x for i, x in enumerate(xs) if i % 3 != 0]
    extra = [v.var() for _ in range(500)]
    p.addVariable(extra)
    p.delVariable([p.getIndex(x) for x in kept[::2]])
    kept = kept[1::2] + extra
    q = p.copy()
    for problem in (p, q):
        assert [problem.getIndex(x) for x in kept] == list(range(len(kept)))
        assert problem.getVariable() == kept
        with pytest.raises(RuntimeError):
            problem.getIndex(xs[0])
    with pytest.raises(RuntimeError, match="Variable already added to problem"):
        p.addVariable(kept[7])
    p.addVariable(xs[0])
    assert p.getIndex(xs[0]) == len(kept) and len(q.getVariable()) == len(kept)


def test_default_names_reach_the_library_unread(v, tmp_path):
    # Default names are made only when read; the library gets the same text
    # whether or not anyone read them before the add.
    p = v.problem()
    x, y = v.var(), v.var()
    given = v.var(name="given")
    renamed = v.var()
    renamed.name = "later"
    seen = v.var()
    seen_text = str(seen)
    c = x + y <= 1
    d = v.constraint(body=x - y, lb=0)
    e = v.constraint(body=x + seen + given + renamed, ub=3, name="e")
    p.addVariable(x, y, given, renamed, seen)
    p.addConstraint(c, d, e)
    path = str(tmp_path / "names.mps")
    p.write(path)
    q = v.problem()
    q.read(path)
    assert [str(k) for k in q.getVariable()] == ["C%d" % hash(x), "C%d" % hash(y), "given", "later", seen_text]
    assert [str(k) for k in q.getConstraint()] == [str(c), str(d), "e"]
    assert str(c).startswith("R") and c.name is c.name and x.name == "C%d" % hash(x)
    copy = str(d.copy())
    assert copy.endswith("_copy_" + str(d)) and copy.startswith("R")


def test_failed_large_constraint_add_takes_back_sent_rows(v, twenty):
    # Enough coefficients that part of the rows reach the library before the
    # bad item: the failed call still leaves the problem as it was.
    p, xs = twenty
    first = xs[0] + xs[1] <= 1
    p.addConstraint(first)
    rows = [sum((k + 1) * xs[(i + k) % 20] for k in range(5)) <= i for i in range(16000)]
    stranger = v.var()
    assert messages(lambda: p.addConstraint(rows, stranger + xs[0] <= 1)) == \
        "Variable in linear part of constraint has not been added to problem yet"
    assert p.getConstraint() == [first] and p.getAttrib("originalrows") == 1
    p.addConstraint(rows)
    assert p.getAttrib("originalrows") == 16001 and p.getIndex(rows[-1]) == 16000
    assert p.getConstraint(16000) is rows[-1]


def test_index_maps_of_consecutive_objects_through_every_edit(v):
    # Objects made one after another sit at consecutive indices; the maps
    # keep such a run compactly.  Each edit that can keep or break it (ends
    # deleted, a middle one deleted, an older object added, objects of
    # another problem made in between, copies) is checked against the plain
    # order the problem must hold.
    import random
    rng = random.Random(7)
    p = v.problem()
    other = v.problem()
    expected = []
    spare = []
    for step in range(60):
        op = rng.choice(["batch", "batch", "interleaved", "older", "first", "last", "middle", "range", "copy"])
        if op == "batch":
            fresh = [v.var() for _ in range(rng.randint(1, 40))]
            p.addVariable(fresh)
            expected += fresh
        elif op == "interleaved":
            for _ in range(rng.randint(2, 6)):
                x = v.var()
                other.addVariable(v.var())
                p.addVariable(x)
                expected.append(x)
        elif op == "older" and spare:
            x = spare.pop(rng.randrange(len(spare)))
            p.addVariable(x)
            expected.append(x)
        elif op in ("first", "last", "middle", "range") and len(expected) > 2:
            k = {"first": 0, "last": len(expected) - 1}.get(op, rng.randrange(1, len(expected) - 1))
            gone = expected[k:k + (rng.randint(1, 5) if op == "range" else 1)]
            p.delVariable(gone)
            expected = [x for x in expected if all(x is not g for g in gone)]
            spare += gone
        elif op == "copy":
            p = p.copy()
        assert [p.getIndex(x) for x in expected] == list(range(len(expected))), (step, op)
        assert p.getVariable() == expected
        for x in spare:
            with pytest.raises(RuntimeError):
                p.getIndex(x)
    assert len(expected) > 100


def test_names_read_from_a_file_are_the_files_and_outlive_the_problem(v, tmp_path):
    # A read's columns take their names from the file when first asked,
    # also after the problem is gone or read again, and carry them into
    # another problem.
    names = ["x%d_%d" % (i, i * 7) for i in range(300)] + ["a_name_longer_than_fifteen_bytes_%d" % i for i in range(5)]
    p = v.problem()
    p.addVariable([v.var(name=n, ub=i + 1) for i, n in enumerate(names)])
    p.addConstraint(sum(p.getVariable()) <= 10)
    path = str(tmp_path / "names.mps")
    p.write(path)
    q = v.problem()
    q.read(path)
    read = q.getVariable()
    assert read[3].name == names[3] and str(read[-1]) == names[-1]
    q.read(path)
    assert [x.name for x in read] == names  # read after their problem was read again
    again = q.getVariable()
    assert again[0] is not read[0] and [str(x) for x in again] == names
    r = v.problem()
    r.addVariable(read[10:20])
    r.write(str(tmp_path / "moved.mps"))
    back = v.problem()
    back.read(str(tmp_path / "moved.mps"))
    assert [x.name for x in back.getVariable()] == names[10:20]
    del q, r, back
    import gc
    gc.collect()
    assert [x.name for x in again] == names
    again[5].name = "renamed"
    assert again[5].name == "renamed" and again[6].name == names[6]


def written_mip(v, tmp_path):
    """A small MIP written to a file: the names, bounds and types its
    variables must come back with."""
    p = v.problem(name="pending")
    xs = [v.var(name="c%d" % i, lb=0, ub=i + 2, vartype=v.integer if i % 2 else v.continuous) for i in range(6)]
    p.addVariable(xs)
    p.addConstraint(sum((i + 1) * x for i, x in enumerate(xs)) <= 20, xs[0] + xs[1] >= 1)
    p.setObjective(-sum(xs))
    path = str(tmp_path / "pending.mps")
    p.write(path)
    return path, [(x.name, x.lb, x.ub, x.vartype) for x in xs]


def first_use_get(v, q):
    return q.getVariable()


def first_use_delete(v, q):
    q.delVariable(0)
    return None


def first_use_add(v, q):
    q.addVariable(v.var(name="extra"))
    return None


def first_use_copy(v, q):
    return q.copy().getVariable()


def first_use_wrapper(v, q):
    rs, rc, rv = [], [], []
    q.getrows(rs, rc, rv, 20, 0, 0)
    return rc


def first_use_callback(v, q):
    seen = []
    q.addcbintsol(lambda r, d: seen.append(list(r.getVariable())))
    q.solve()
    assert seen
    return seen[-1]


@pytest.mark.parametrize("use", [first_use_get, first_use_delete, first_use_add, first_use_copy, first_use_wrapper,
                                 first_use_callback])
def test_variables_of_a_read_are_made_at_their_first_use(v, tmp_path, use):
    # A read makes no variable objects until something needs them; then
    # they are the file's columns, in order, with the serials they would
    # have had, and every way of reaching them sees the same objects.
    path, expected = written_mip(v, tmp_path)
    q = v.problem()
    q.read(path)
    made_after = v.var()
    q.solve()
    assert q.getObjVal() == pytest.approx(-9.0, abs=TOL) and len(q.getSolution()) == 6
    seen = use(v, q)
    got = q.getVariable()
    if use is first_use_delete:
        expected = expected[1:]
    if use is first_use_add:
        assert got[-1].name == "extra"
        got = got[:-1]
    assert [(x.name, x.lb, x.ub, x.vartype) for x in got] == expected
    assert [q.getIndex(x) for x in got] == list(range(len(got)))
    assert all(hash(x) < hash(made_after) for x in got)
    if seen is not None:
        assert len(seen) == len(got) and all(a is b for a, b in zip(seen, got))
    q.solve()
    assert q.getSolution(got[0]) == pytest.approx(q.getSolution()[0], abs=TOL)
