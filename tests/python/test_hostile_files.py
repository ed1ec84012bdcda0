"""problem.read and problem.write with what a careless or hostile caller
gives them: long names, paths that are not regular files, empty and binary
files.  Each case runs in a fresh interpreter, since the library once
crashed or hung on them."""
import os

import pytest

from conftest import run_fresh

MODEL = """
import veltralib as v
p = v.problem()
x, y = v.var(name=%(col)r, ub=4), v.var(name="y", vartype=v.integer, ub=3)
p.addVariable(x, y)
c = v.constraint(x + 2 * y <= 5, name=%(row)r)
p.addConstraint(c)
p.setObjective(x + y)
p.write(%(path)r, %(flags)r)
q = v.problem()
q.read(%(path)r, %(flags)r)
# addVariable gives the library the first 150 characters of a name.
print([w.name for w in q.getVariable()] == [%(col)r[:150], "y"], [r.name for r in q.getConstraint()] == [%(row)r])
"""


@pytest.mark.parametrize("length", [101, 180, 455, 1023])
@pytest.mark.parametrize("suffix, flags", [(".mps", ""), (".lp", "l")])
def test_long_names_are_written_and_read_back(tmp_path, length, suffix, flags):
    col = ("c" + "abcdefghij0123456789" * 60)[:length]
    row = ("r" + "abcdefghij0123456789" * 60)[:length]
    path = str(tmp_path / ("long" + suffix))
    out = run_fresh(MODEL % dict(col=col, row=row, path=path, flags=flags))
    assert out.split() == ["True", "True"]


READ = """
import veltralib as v
p = v.problem()
try:
    p.read(%(path)r, %(flags)r)
    print("read")
except RuntimeError as e:
    print(str(e))
"""


def mps_with_row(row):
    return "NAME x\nROWS\n N obj\n L %s\nCOLUMNS\n    x obj 1 %s 1\nRHS\n    RHS %s 4\nENDATA\n" % (row, row, row)


def lp_with_col(col):
    return "Minimize\nobj: %s + y\nSubject To\nc1: %s + y >= 2\nEnd\n" % (col, col)


@pytest.mark.parametrize("leaf, text, flags, reason", [
    ("row1024.mps", mps_with_row("r" * 1024), "", "is not a readable MPS file: a name is longer than 1023 characters"),
    ("col5000.lp", lp_with_col("c" * 5000), "l", "is not a readable LP file: a name is longer than 1023 characters"),
    ("empty.mps", "", "", "is not a readable MPS file"),
    ("binary.lp", "Minimize\n" + "".join(chr(k % 256) for k in range(0, 4096, 7)), "l",
     "is not a readable LP file"),
])
def test_unreadable_files_raise_a_clean_error(tmp_path, leaf, text, flags, reason):
    path = str(tmp_path / leaf)
    with open(path, "w", encoding="latin-1") as f:
        f.write(text)
    out = run_fresh(READ % dict(path=path, flags=flags))
    assert '"%s" %s' % (path, reason) in out
    assert "vslp" not in out


@pytest.mark.parametrize("kind", ["dev_zero", "directory", "fifo"])
def test_paths_that_are_not_regular_files_are_refused(tmp_path, kind):
    if kind == "dev_zero":
        path, reason = "/dev/zero", "not a regular file: a device"
    elif kind == "directory":
        path, reason = str(tmp_path), "not a regular file: a directory"
    else:
        path, reason = str(tmp_path / "pipe.mps"), "not a regular file: a FIFO"
        os.mkfifo(path)
    # run_fresh's timeout ends a read that hangs.
    out = run_fresh(READ % dict(path=path, flags=""))
    assert reason in out
    assert "vslp" not in out

