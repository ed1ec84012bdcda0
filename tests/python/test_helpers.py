"""The kind-generic helpers, the constant conversion of cumulated results
and the text helpers, through the probe module."""
import numpy as np
import pytest

probe = pytest.importorskip("veltra_conv_probe")
v = probe.veltra


def test_general_iadd_is_the_step_of_a_sum():
    x, y = v.var(), v.var()
    e = x + y
    acc = probe.general("iadd", None, x)
    assert acc is x
    acc = probe.general("iadd", acc, e)
    acc = probe.general("iadd", acc, 3)
    assert str(acc) == "3 +2 %s + %s" % (x, y)
    # The items summed are left as they were.
    assert type(x) is v.var and str(e) == "  %s + %s" % (x, y)
    same = probe.general("iadd", acc, y)
    assert same is acc and str(acc) == "3 +2 %s +2 %s" % (x, y)
    assert probe.general("iadd", 2, 3) == 5.0
    assert probe.general("iadd", acc, None) is acc


def test_general_products_copies_and_negation():
    x, y = v.var(), v.var()
    assert str(probe.general("mul", x, y)) == "%s*%s" % (x, y)
    assert probe.general("mul", 2, 3) == 6.0
    assert probe.general("mul", None, 4) == 4
    assert str(probe.general("imul", x + 1, 2)) == "2 +2 %s" % x
    assert str(probe.general("copy", x)) == "2*%s" % x
    assert probe.general("copy", 1.5) == 3.0
    assert str(probe.general("copy", x * y)) == "2*%s*%s" % (x, y)
    assert list(probe.general("copy", np.array([1.0, 2.0]))) == [2.0, 4.0]
    assert str(probe.general("neg", 2 * x)) == "-2*%s" % x
    assert probe.general("neg", 2) == -2.0
    with pytest.raises(RuntimeError, match="^Invalid object being copied$"):
        probe.general("copy", "x")
    with pytest.raises(RuntimeError, match="^Invalid object in operation$"):
        probe.general("mul", x, "x")


def test_convert_const_to_expr():
    x = v.var()
    status, e = probe.const_to_expr(4)
    assert status == 0 and type(e).__name__ == "expression" and str(e) == "4"
    models = np.array([x, x + 1], dtype=object)
    assert probe.const_to_expr(models)[1] is models
    status, mixed = probe.const_to_expr(np.array([x, 2.0], dtype=object))
    assert mixed[0] is x and str(mixed[1]) == "2"
    status, numbers = probe.const_to_expr(np.array([[1, 2], [3, 4]]))
    assert numbers.shape == (2, 2) and numbers.dtype == object and str(numbers[1, 0]) == "3"
    with pytest.raises(RuntimeError, match=r"^Wrong expression resulting from cumulated operator \(Sum, Prod, Dot\)$"):
        probe.const_to_expr("x")
    with pytest.raises(RuntimeError, match="^Invalid object in place of expression/constant$"):
        probe.const_to_expr(np.array([x, "a"], dtype=object))


@pytest.mark.parametrize("given, expected", [
    ("abc", (b"abc", 3)),
    (b"raw", (b"raw", 3)),
    ("a\x00b", (b"a", 3)),
    (5, (None, 0)),
])
def test_text_helpers(given, expected):
    assert probe.text(given) == expected


def test_text_helpers_refuse_non_ascii():
    with pytest.raises(UnicodeEncodeError):
        probe.text("é")
