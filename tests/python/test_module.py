"""Module start-up, constants and the module functions."""
import pytest

from conftest import run_fresh

CONSTANTS = {
    "continuous": 0, "binary": 1, "integer": 2, "semicontinuous": 3, "semiinteger": 4, "partiallyinteger": 5,
    "minimize": 1, "maximize": -1, "leq": 1, "geq": 2, "eq": 3, "range": 4,
    "lp_optimal": 1, "lp_nonconvex": 8, "mip_optimal": 6, "mip_unbounded": 7,
    "nlp_solution": 1, "nlp_locally_optimal": 1, "nlp_globally_optimal": 2, "nlp_unfinished": 6,
    "stop_timelimit": 1, "stop_sollimit": 6, "stop_user": 9,
    "type_string": 4, "colinfo_sbdual": 8, "rowinfo_penaltycolumnminusdj": 13,
    "msset_initialvalues": 0, "msset_initialfiltered": 6, "msset_ondrix_extended": 5,
}


def test_constants(v):
    assert v.infinity == 1e20 and type(v.infinity) is float
    for name, value in CONSTANTS.items():
        assert getattr(v, name) == value and type(getattr(v, name)) is int, name
    assert v.nlp_solution == v.nlp_locally_optimal == 1
    assert not hasattr(v, "stop_7")


def test_module_attributes(v):
    assert v.var.__name__ == "var" and v.constraint.__name__ == "constraint" and v.sos.__name__ == "SOS"
    assert type(v.controls).__name__ == "control"


def test_version_banner_and_last_error(v):
    assert isinstance(v.getversion(), str) and v.getversion()
    assert isinstance(v.getbanner(), str) and isinstance(v.getbanner(1, 2, any=3), str)
    code, text = v.getlasterror()
    assert isinstance(code, int) and isinstance(text, str)


def test_checked_mode_takes_only_true(v):
    try:
        v.setcheckedmode(1)
        assert v.getcheckedmode() is False
        v.setcheckedmode(True)
        assert v.getcheckedmode() is True
        v.setcheckedmode(checked_mode=False)
        assert v.getcheckedmode() is False
    finally:
        v.setcheckedmode(True)


def test_default_controls(v):
    with pytest.raises(KeyError):
        v.setdefaultcontrol("nosuch")
    v.controls.lpiterlimit = 7
    v.setdefaultcontrol(ipar="lpiterlimit")
    assert v.controls.lpiterlimit == v.controls.__dict__["lpiterlimit"]
    v.controls.lpiterlimit = 7
    v.setdefaults()
    assert v.controls.lpiterlimit == v.controls.__dict__["lpiterlimit"]


def test_free_twice_reports_the_library_text():
    out = run_fresh("""
        import veltralib as v
        v.init()
        v.free()
        try:
            v.free()
        except RuntimeError as e:
            print(str(e))
        code, text = v.getlasterror()
        print(code, text)
        print(v.getversion() != '')
    """)
    message, last, version = out.splitlines()
    # The library's own text of the refused stop, as its last global error.
    assert "VLTRfree" in message and last.endswith(message) and not last.startswith("0 ")
    assert version == "True"


def test_import_with_a_library_that_cannot_start():
    out = run_fresh("""
        import os
        import veltralib as v
        print(v.controls.__dict__ == {})
        try:
            v.controls.feastol
        except RuntimeError as e:
            print(e)
        del os.environ['VLTR_REFUSE_START']
        v.init()
        print(v.controls.feastol == 1e-6, len(v.controls.__dict__) > 5)
    """, {"VLTR_REFUSE_START": "vltr"})
    assert out.splitlines() == ["True", "Incorrect control name", "True True"]


def test_a_refused_nonlinear_start_fails_that_start_only():
    out = run_fresh("""
        import os
        import veltralib as v
        os.environ['VLTR_REFUSE_START'] = 'slp'
        try:
            v.init()
        except RuntimeError as e:
            print(e)
        del os.environ['VLTR_REFUSE_START']
        print(isinstance(v.getversion(), str))
        v.init()
        print(len(v.controls.__dict__) > 5)
    """, {"VLTR_REFUSE_START": "vltr"})
    assert out.splitlines() == ["Error initializing VSLP environment", "True", "True"]


def test_import_while_the_nonlinear_part_refuses():
    out = run_fresh("""
        import veltralib as v
        print(v.controls.feastol == 1e-6)
        v.init()
    """, {"VLTR_REFUSE_START": "slp"})
    assert out.splitlines() == ["True"]
