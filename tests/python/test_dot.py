"""Dot: dot products of NumPy arrays of numbers and modelling objects."""
import numpy as np
import pytest

from conftest import messages


@pytest.fixture
def xs(v):
    return np.array([v.var(name="x%d" % i) for i in range(3)], dtype=object)


def test_matrix_times_variables(v, xs):
    a = np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    result = v.Dot(a, xs)
    assert result.dtype == object and result.shape == (2,)
    assert all(type(e).__name__ == "expression" for e in result)
    assert [str(e) for e in result] == [str(1 * xs[0] + 2 * xs[1] + 3 * xs[2]),
                                        str(4 * xs[0] + 5 * xs[1] + 6 * xs[2])]
    out = np.empty(2, dtype=object)
    assert v.Dot(a, xs, out=out) is out
    assert [str(e) for e in out] == [str(e) for e in result]
    assert str(v.Dot(xs, xs)) == str(xs[0] ** 2 + xs[1] ** 2 + xs[2] ** 2)


def test_numbers_agree_with_numpy(v):
    rng = np.random.default_rng(7)
    cases = [(rng.random((2, 3, 4)), rng.random((5, 4, 3))), (rng.random(4), rng.random((4, 2))),
             (np.arange(6).reshape(2, 3), np.arange(6).reshape(3, 2)), (np.arange(3), rng.random(3))]
    for a, b in cases:
        ours = v.Dot(a, b)
        expected = np.dot(a, b)
        assert ours.shape == np.shape(expected) and ours.dtype == np.asarray(expected).dtype
        assert np.allclose(ours, expected, rtol=1e-12, atol=0)
    three = v.Dot(np.ones((2, 3)), np.ones((3, 4)), np.ones(4))
    assert three.tolist() == [12.0, 12.0]
    inner = v.Dot(np.ones(3), np.ones(3))
    assert isinstance(inner, np.ndarray) and inner.shape == () and inner[()] == 3.0


def test_edge_cases(v, xs):
    assert v.Dot() == 0.0
    a1 = np.array([1.0, 2.0, 3.0])
    o = np.zeros(3)
    assert v.Dot(a1, out=o) is o and o.tolist() == [1.0, 2.0, 3.0]
    copy = v.Dot(a1)
    assert copy is not a1 and copy.tolist() == [1.0, 2.0, 3.0]
    empty = v.Dot(np.zeros((2, 0)), np.zeros((0, 3), dtype=object))
    assert empty.shape == (2, 3) and all(item == 0.0 for item in empty.flat)
    big_endian = v.Dot(np.array([1.0, 2.0], dtype=">f8"), np.array([3.0, 4.0]))
    assert big_endian[()] == 11.0


def test_refused_operands(v, xs):
    a = np.ones((2, 3))
    assert messages(lambda: v.Dot(np.ones((2, 4)), xs)) == (
        "Dot product must have matching sizes in the multiplying dimension")
    assert messages(lambda: v.Dot(a, xs, out=np.zeros(2))) == "Output argument set with wrong type"
    assert messages(lambda: v.Dot(np.array(1.0), np.array(2.0))) == (
        "Dot product must have matching sizes in the multiplying dimension")
    assert messages(lambda: v.Dot([1.0], xs)) == "Dot product should only be on NumPy arrays"
    assert messages(lambda: v.Dot(a, [1.0, 2.0, 3.0])) == "Dot product can only occur between NumPy arrays"
    assert messages(lambda: v.Dot(a, np.array(["a", "b", "c"]))) == (
        "Dot product must be between long, double, and expressions/variables")
    bad = np.array([xs[0], "a", xs[2]], dtype=object)
    with pytest.raises(RuntimeError):
        v.Dot(a, bad)
    e = xs[0] + 1
    text = str(e)
    v.Dot(np.ones((2, 2)), np.array([e, e], dtype=object))
    assert str(e) == text
