"""Conversion of Python collections into library arrays and back, through
the test-only probe module built from the module's own objects."""
import numpy as np
import pytest

probe = pytest.importorskip("veltra_conv_probe")
v = probe.veltra

ROW, COL, SET, INT, INT64, DOUBLE, CHAR, BYTE, TEXT = range(9)


def roundtrip(collection, kind, problem=None):
    return probe.obj2arr((collection,), kind, problem, -1, [])


@pytest.mark.parametrize("kind, given, expected", [
    (DOUBLE, [1, 2.5, np.float32(0.5), True], [1.0, 2.5, 0.5, 1.0]),
    (INT, [1, True, np.intc(3), np.int_(4), -7], [1, 1, 3, 4, -7]),
    (INT64, [2 ** 40, np.int_(-2 ** 35)], [2 ** 40, -2 ** 35]),
    (CHAR, ["L", "", b"G", "Ex"], ["L", "\x00", "G", "E"]),
    (BYTE, [1, -1, 300], ["1", "-1", "44"]),
    (TEXT, ["ab", b"cd", "e\x00f"], ["ab", "cd", "e"]),
    (DOUBLE, (0.5, 1.5), [0.5, 1.5]),
    (DOUBLE, range(3), [0.0, 1.0, 2.0]),
])
def test_element_kinds(kind, given, expected):
    count, out = roundtrip(given, kind)
    assert count == len(expected) and out == expected
    assert [type(item) for item in out] == [type(item) for item in expected]


def test_integer_kinds_refuse_other_items_quietly_and_overflow_loudly():
    with pytest.raises(LookupError, match="without a message"):
        roundtrip([1, 2.5], INT)
    with pytest.raises(LookupError, match="without a message"):
        roundtrip([np.int16(1)], INT)
    with pytest.raises(LookupError, match="without a message"):
        roundtrip(["ab", 5], CHAR)
    with pytest.raises(OverflowError):
        roundtrip([2 ** 31], INT)
    with pytest.raises(OverflowError):
        roundtrip([-2 ** 31 - 1], INT)
    assert roundtrip([2 ** 31 - 1, -2 ** 31], INT)[1] == [2 ** 31 - 1, -2 ** 31]


def test_iterators_are_buffered_in_full():
    count, out = roundtrip((i for i in range(1000)), INT)
    assert count == 1000 and out == list(range(1000))
    assert roundtrip(iter([]), INT) == (0, [])


def test_lengths_shared_by_the_collections_of_a_call():
    assert probe.obj2arr(([1, 2, 3], [4, 5, 6]), INT, None, -1, [])[1] == [4, 5, 6]
    with pytest.raises(RuntimeError, match=r"^Mismatched lengths in arguments: expected 3, found 2$"):
        probe.obj2arr(([1, 2, 3], [4, 5]), INT)
    # A short iterator is held to the shared count too.
    with pytest.raises(RuntimeError, match=r"^Mismatched lengths in arguments: expected 3, found 2$"):
        probe.obj2arr(([1, 2, 3], (i for i in range(2))), INT)
    with pytest.raises(RuntimeError, match=r"^Mismatched lengths in arguments: expected 2, found 3$"):
        probe.obj2arr(([1.0, 2.0], iter([1, 2, 3])), DOUBLE)
    assert probe.obj2arr(((i for i in range(2)), [7, 8]), INT, None, -1, [])[1] == [7, 8]


def test_missing_and_invalid_collections():
    assert probe.obj2arr((None,), INT, None, 5, None) == (5, None)
    with pytest.raises(RuntimeError, match="^Invalid sequence of objects$"):
        roundtrip(5, INT)
    with pytest.raises(RuntimeError, match="^Invalid sequence of objects$"):
        roundtrip({1: 2}, INT)


def test_output_lists():
    assert probe.arr2obj(INT, [1, 2], [9, 9, 9, 9]) == [1, 2]
    assert probe.arr2obj(INT, [1, 2, 3], [9]) == [1, 2, 3]
    assert probe.arr2obj(INT, [], [9, 9]) == []
    assert probe.arr2obj(INT, [1], None) is None
    with pytest.raises(RuntimeError, match="^Argument of type List required$"):
        probe.arr2obj(INT, [1], (9,))


class SubVar(v.var):
    pass


def test_rows_and_columns_of_a_problem():
    x, y, z = v.var(), v.var(), v.var()
    c = x + y <= 1
    d = x - y >= 0
    prob = probe.problem([x, y], [c])
    assert roundtrip([y, x, 0, np.intc(1)], COL, prob)[1] == [y, x, x, y]
    assert roundtrip([c, 0], ROW, prob)[1] == [c, c]
    assert probe.arr2obj(COL, [1, -1, 0], [], prob) == [y, -1, x]
    cases = [
        ([z], COL, "Variable %s not in problem" % z),
        ([d], ROW, "Constraint %s not in problem" % d),
        ([c], COL, "Invalid variable object %s" % c),
        ([x], ROW, "Invalid constraint object %s" % x),
        ([SubVar()], COL, "Invalid variable object C"),
        ([2.5], COL, "Invalid variable object 2.5"),
        (["x"], COL, "Unidentified error associated with optimization problem"),
    ]
    for given, kind, message in cases:
        with pytest.raises(RuntimeError) as info:
            roundtrip(given, kind, prob)
        assert str(info.value).startswith(message)
    for kind, values in ((COL, [2]), (ROW, [1]), (SET, [0])):
        with pytest.raises(RuntimeError, match="^Wrong item returned from API call, type %d$" % kind):
            probe.arr2obj(kind, values, [], prob)


def test_names_are_looked_up_by_the_library():
    x, y = v.var(), v.var()
    c = x <= 1
    d = y <= 1
    prob = probe.problem([x, y], [c, d], ["cap", "demand"], ["x", "longer"])
    # Rows for row indices, columns for column and set indices.
    assert roundtrip(["demand", 0, "cap"], ROW, prob)[1] == [d, c, c]
    assert roundtrip(["longer", b"x"], COL, prob)[1] == [y, x]
    assert probe.obj2arr((["longer", "x"],), SET, prob, -1, None) == (2, None)
    # A name no row has is the library's index -1.
    assert roundtrip(["x"], ROW, prob)[1] == [-1]
