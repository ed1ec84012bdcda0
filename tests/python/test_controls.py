"""The module controls object and the control and attribute types."""
import copy

import pytest


@pytest.fixture
def controls(v):
    yield v.controls
    v.setdefaults()


def test_published_defaults(controls):
    defaults = controls.__dict__
    assert controls.feastol == 1e-6 and type(controls.feastol) is float
    assert controls.miprelgap == 1e-4
    assert type(controls.lpiterlimit) is int
    assert controls.mpsrhsname == "RHS" and type(controls.mpsrhsname) is str
    for name in ("feastol", "optimalitytol", "miprelgap", "lpiterlimit", "presolve", "maxtime", "lpalgorithm",
                 "outputlog", "maxmipnodes", "mpsrhsname"):
        assert name in defaults, name
    assert "rows" not in defaults and "lpobjval" not in defaults


def test_overrides_leave_the_defaults(v, controls):
    default = controls.__dict__["lpiterlimit"]
    controls.lpiterlimit = 50
    assert controls.lpiterlimit == 50 and controls.__dict__["lpiterlimit"] == default
    assert str(controls) == str(controls.__dict__)
    controls.feastol = 1  # an integer on a double control
    assert controls.feastol == 1
    controls.mpsrhsname = "RHS2"
    assert controls.mpsrhsname == "RHS2"


@pytest.mark.parametrize("name, value, message", [
    ("lpiterlimit", 2.5, "Cannot set non-integer value to an integer control"),
    ("lpiterlimit", "5", "Cannot set non-integer value to an integer control"),
    ("feastol", "x", "Cannot set non-numerical value to a floating-point control"),
    ("mpsrhsname", 5, "Cannot set non-string value to a string control"),
    ("nosuch", 1, "Incorrect control name"),
    ("FEASTOL", 1.0, "Incorrect control name"),
])
def test_refused_values(controls, name, value, message):
    with pytest.raises(RuntimeError) as info:
        setattr(controls, name, value)
    assert str(info.value) == message
    assert name not in controls.__dict__ or getattr(controls, name) == controls.__dict__[name]


def test_integer_controls_refuse_values_beyond_32_bits(controls):
    with pytest.raises(OverflowError):
        controls.lpiterlimit = 2 ** 40


def test_unknown_names_and_special_names(v, controls):
    with pytest.raises(RuntimeError, match="^Incorrect control name$"):
        controls.nosuch
    assert hasattr(controls, "__len__") is False
    assert controls.__class__ is type(controls)
    with pytest.raises(RuntimeError):
        del controls.feastol
    controls.lpiterlimit = 12
    for duplicate in (copy.copy(controls), copy.deepcopy(controls)):
        assert type(duplicate) is type(controls) and duplicate is not controls
        assert duplicate.__dict__ == controls.__dict__ and duplicate.__dict__ is not controls.__dict__
        assert duplicate.feastol == controls.feastol and duplicate.lpiterlimit == 12


def test_objects_made_directly_raise(v):
    control_type = type(v.controls)
    with pytest.raises(RuntimeError):
        control_type()
    bare = control_type.__new__(control_type)
    with pytest.raises(RuntimeError):
        bare.feastol
    with pytest.raises(RuntimeError):
        bare.feastol = 1.0
    assert str(bare) == "{}"


def test_controls_and_attributes_of_a_problem():
    probe = pytest.importorskip("veltra_conv_probe")
    x = probe.veltra.var()
    prob = probe.problem([x], [], ["r"], ["x"])
    controls, attributes = probe.controls_of(prob)
    assert controls.feastol == 1e-6 and controls.mpsrhsname == "RHS"
    controls.lpiterlimit = 77
    assert controls.lpiterlimit == 77 and type(controls.lpiterlimit) is int
    controls.miprelgap = 0  # an integer on a double control
    assert controls.miprelgap == 0.0 and type(controls.miprelgap) is float
    controls.mpsrhsname = "B"
    assert controls.mpsrhsname == "B"
    # A problem's __dict__ is the shared table of (id, type, isSLP).
    assert controls.__dict__["lpiterlimit"] == (8007, 1, 0) and controls.__dict__["mpsrhsname"] == (6001, 3, 0)
    assert attributes.__dict__["rows"] == (1001, 1, 0) and attributes.__dict__["lpobjval"] == (2001, 2, 0)
    assert attributes.rows == 1 and attributes.cols == 1 and type(attributes.lpobjval) is float
    assert isinstance(attributes.probname, str)
    shown = eval(str(controls))
    assert shown["lpiterlimit"] == 77 and shown["mpsrhsname"] == "B"
    assert eval(str(attributes))["cols"] == 1
    with pytest.raises(RuntimeError, match="^Cannot set non-integer value to an integer control$"):
        controls.lpiterlimit = 1.5
    with pytest.raises(RuntimeError, match="^Incorrect control name$"):
        controls.rows
    with pytest.raises(RuntimeError, match="^Incorrect attribute name$"):
        attributes.feastol
    with pytest.raises(RuntimeError, match="^A problem's attribute cannot be set$"):
        attributes.rows = 3
    with pytest.raises(RuntimeError, match="feastol"):
        controls.feastol = 2.0  # refused by the library: its own text
    assert controls.lpiterlimit == 77


def test_get_and_set_by_name_on_a_problem():
    probe = pytest.importorskip("veltra_conv_probe")
    x = probe.veltra.var()
    prob = probe.problem([x], [], ["r"], ["x"])
    everything = probe.getControl(prob)
    assert everything["lpiterlimit"] == probe.veltra.controls.__dict__["lpiterlimit"] and "rows" not in everything
    assert probe.getAttrib(prob)["cols"] == 1
    assert probe.getControl(prob, "feastol") == 1e-6
    assert probe.getControl(prob, ["feastol", "presolve"]) == {"feastol": 1e-6, "presolve": everything["presolve"]}
    assert probe.getControl(prob, ()) == {}
    assert probe.getControl(prob, iter(["maxtime"])) == {"maxtime": everything["maxtime"]}
    assert probe.getAttrib(prob, "rows", "cols") == {"rows": 1, "cols": 1}
    for args, message in (
        (("FEASTOL",), "Could not retrieve value of control"),
        (("nosuch",), "Could not retrieve value of control"),
    ):
        with pytest.raises(RuntimeError) as info:
            probe.getControl(prob, *args)
        assert str(info.value) == message
    with pytest.raises(RuntimeError, match="^Could not retrieve value of attribute$"):
        probe.getAttrib(prob, "feastol")
    assert probe.setControl(prob, "lpiterlimit", 9) is None
    assert probe.getControl(prob, "lpiterlimit") == 9
    assert probe.setControl(prob, {"maxtime": 5, "presolve": 0}) is None
    assert probe.getControl(prob, "maxtime", "presolve") == {"maxtime": 5, "presolve": 0}
    # Entries before a refused one stay set.
    with pytest.raises(RuntimeError, match="^Incorrect control name$"):
        probe.setControl(prob, {"maxtime": 6, "nosuch": 1, "presolve": 1})
    assert probe.getControl(prob, "maxtime", "presolve") == {"maxtime": 6, "presolve": 0}
    cases = [
        ((), "setControl requires at least one argument of type dictionary or two elements: parameter, value"),
        ((1, 2, 3), "setControl: arguments mismatch"),
        (("maxtime",), "single argument to setControl must be a dictionary"),
        (("nosuch", 1), "Incorrect control name"),
        (("maxtime", 1.5), "Cannot set non-integer value to an integer control"),
    ]
    for args, message in cases:
        with pytest.raises(RuntimeError) as info:
            probe.setControl(prob, *args)
        assert str(info.value) == message
