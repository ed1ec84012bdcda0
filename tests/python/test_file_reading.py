"""problem.read of files as modellers get them: numbers that read exactly as
their text, gzip'd MPS and LP files, and errors that quote the file."""
import gzip

import pytest

# min x + 2y s.t. x + y >= 0.3, x <= 0.7 (r2), 0 <= x <= 0.1: x = 0.1,
# y = 0.2, objective 0.5.
MPS = """NAME          exact
ROWS
 N  obj
 G  r1
 L  r2
COLUMNS
    x  obj  1  r1  1
    x  r2  1
    y  obj  2  r1  1
RHS
    rhs  r1  0.3  r2  0.7
BOUNDS
 UP bnd x 0.1
ENDATA
"""

LP = """\\ exact
Minimize
obj: x + 2 y
Subject To
r1: x + y >= 0.3
r2: x <= 0.7
Bounds
x <= 0.1
End
"""


def bounds_of(p):
    return [(c.name, c.lb, c.ub) for c in p.getConstraint()], [(w.name, w.lb, w.ub) for w in p.getVariable()]


@pytest.mark.parametrize("leaf, text", [("exact.mps", MPS), ("exact.lp", LP)])
def test_numbers_read_as_the_doubles_nearest_their_text(v, tmp_path, leaf, text):
    path = tmp_path / leaf
    path.write_text(text)
    p = v.problem()
    p.read(str(path))
    rows, columns = bounds_of(p)
    # Exactly: 0.7 is not 0.7000000000000001, 0.3 not 0.30000000000000004.
    assert rows == [("r1", 0.3, 1e20), ("r2", -1e20, 0.7)]
    assert columns == [("x", 0.0, 0.1), ("y", 0.0, 1e20)]
    p.solve()
    assert p.getObjVal() == pytest.approx(0.5, abs=1e-9)


@pytest.mark.parametrize("leaf, text", [("hello.mps", MPS), ("hello.lp", LP)])
def test_gzipped_files_read_as_the_plain_ones(v, tmp_path, leaf, text):
    plain, packed = tmp_path / leaf, tmp_path / (leaf + ".gz")
    plain.write_text(text)
    packed.write_bytes(gzip.compress(text.encode()))
    p, q = v.problem(), v.problem()
    p.read(str(plain))
    q.read(str(packed))
    assert bounds_of(q) == bounds_of(p)
    q.solve()
    assert q.getObjVal() == pytest.approx(0.5, abs=1e-9)


def test_a_written_model_reads_back_gzipped(v, tmp_path):
    p = v.problem()
    x = [v.var(name="x%d" % k, ub=k + 1, vartype=v.integer if k % 2 else v.continuous) for k in range(4)]
    p.addVariable(x)
    p.addConstraint(v.constraint(v.Sum((k + 1) * x[k] for k in range(4)) <= 7.5, name="cap"))
    p.setObjective(v.Sum(x), sense=v.maximize)
    path = tmp_path / "model.mps"
    p.write(str(path))
    packed = tmp_path / "model.mps.gz"
    packed.write_bytes(gzip.compress(path.read_bytes()))
    q = v.problem()
    q.read(str(packed))
    assert [(w.name, w.lb, w.ub, w.vartype) for w in q.getVariable()] == \
        [(w.name, w.lb, w.ub, w.vartype) for w in p.getVariable()]
    p.solve()
    q.solve()
    assert q.getObjVal() == pytest.approx(p.getObjVal(), abs=1e-9)


@pytest.mark.parametrize("damage", ["cut", "garbage"])
def test_damaged_gzip_files_raise_naming_the_file(v, tmp_path, damage):
    packed = gzip.compress(MPS.encode())
    data = packed[:len(packed) // 2] if damage == "cut" else packed[:10] + b"\xff" * 40
    path = tmp_path / "hello.mps.gz"
    path.write_bytes(data)
    p = v.problem()
    with pytest.raises(RuntimeError) as error:
        p.read(str(path))
    text = str(error.value)
    assert '"%s"' % path in text
    assert "gzip data" in text
    assert "vltrN" not in text
