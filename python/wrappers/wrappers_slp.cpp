// Wrappers of the nonlinear part's functions: structure (coefficients,
// distribution factors, tolerance sets, SLP variables, row settings),
// solving, formulas, validation and multistart jobs.  They run on the
// problem's SLP handle; without one they raise before anything is parsed
// or called.  A failed parse raises the row's own text.
#include "wrappers.h"

#include <climits>
#include <cstring>

#define WRAPPER(NAME) PyObject *VLTR_PY_##NAME(PyObject *self, PyObject *args, PyObject *kwds)

namespace {

constexpr int ATTR_ROWS = 1001, ATTR_COLS = 1018;
constexpr int MAX_FORMULA_BUFFER = 10000;

// A row whose parse failure raises text (null: the parser's TypeError stands).
WrapperDef slp_def(std::initializer_list<WrapperArg> list, const char *text, std::initializer_list<int> attributes = {}) {
  WrapperDef d(list, text, 0, attributes);
  d.parse_replaced = text != nullptr;
  return d;
}

PyObject *run_slp(PyObject *self, PyObject *args, PyObject *kwds, const WrapperDef &def, WrapperBody body) {
  if (as_problem(self)->slpprob == nullptr) return raise_no_slp();
  return run_wrapper(self, args, kwds, def, body, WrapperErrors::SLP);
}

// The parsed flag: True 1, False 0; anything else raises text.
int parsed_flag(PyObject *o, const char *text, int *flag) {
  if (o == Py_True || o == Py_False) {
    *flag = o == Py_True ? 1 : 0;
    return 0;
  }
  raise_runtime(text);
  return -1;
}

// Optional scalars handed to the library by address (null for None).
struct OptDouble {
  double value = 0.0;
  const double *ptr = nullptr;
};
struct OptInt {
  int value = 0;
  const int *ptr = nullptr;
};
int opt_double(PyObject *o, OptDouble *out) {
  if (o == nullptr || o == Py_None) return 0;
  out->value = PyFloat_AsDouble(o);
  if (out->value == -1.0 && PyErr_Occurred()) return -1;
  out->ptr = &out->value;
  return 0;
}
int opt_int(PyObject *o, OptInt *out) {
  if (o == nullptr || o == Py_None) return 0;
  if (integer_like_to_int(o, &out->value) != 0) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "An integer is required");
    return -1;
  }
  out->ptr = &out->value;
  return 0;
}

// A procedure of the SLP handle alone; an error a callback left (the
// cascade's and the construction's events, messages) is what the caller gets.
template <int (*Fn)(VSLPprob)> PyObject *plain(WrapperCall &c) {
  int rc = Fn(c.p->slpprob);
  if (callbacks_raise_pending(c.p)) return nullptr;
  return wdone(rc);
}

// A procedure that solves or evaluates formulas: the interpreter lock is
// released (multistart threads call user functions too), Ctrl-C stops it,
// and a KeyboardInterrupt or an error a user function or callback left is
// what the caller gets.
template <int (*Fn)(VSLPprob)> PyObject *released(WrapperCall &c) {
  int rc = 0;
  VSLPprob slp = c.p->slpprob;
  SolveInterrupts interrupts(c.p->prob, slp);
  Py_BEGIN_ALLOW_THREADS
  rc = Fn(slp);
  Py_END_ALLOW_THREADS
  if (interrupts.end(c.p)) return nullptr;
  return wdone(rc);
}

// addcoefs (selector 1) and loadcoefs (0).
PyObject *coefs(WrapperCall &c, int selector) {
  const char *text = selector ? "Wrong arguments in addcoefs" : "Wrong arguments in loadcoefs";
  int parsed = 0;
  if (parsed_flag(c.obj(4), text, &parsed) != 0) return nullptr;
  Py_ssize_t n = -1, m = -1;
  int *rows = nullptr, *cols = nullptr, *fstart = nullptr, *type = nullptr, count = 0, ntokens = 0;
  double *factor = nullptr, *value = nullptr;
  if (c.in(0, CK_ROW, &n, &rows) != 0 || c.in(1, CK_COL, &n, &cols) != 0 || c.in(2, CK_DOUBLE, &n, &factor) != 0)
    return nullptr;
  if (n >= 0) {
    Py_ssize_t nstart = n + 1;
    if (c.in(3, CK_INT, &nstart, &fstart) != 0) return nullptr;
  }
  if (c.in(5, CK_INT, &m, &type) != 0 || c.in(6, CK_DOUBLE, &m, &value) != 0 || wcount(n, &count) != 0 ||
      wcount(m, &ntokens) != 0)
    return nullptr;
  int rc = selector ? VSLPaddcoefs(c.p->slpprob, count, rows, cols, factor, fstart, parsed, type, value)
                    : VSLPloadcoefs(c.p->slpprob, count, rows, cols, factor, fstart, parsed, type, value);
  if (rc != 0) return nullptr;
  // Rows with formulas make the problem a nonlinear one.
  if (count > 0) ++c.p->nl_rows;
  Py_RETURN_NONE;
}

// adddfs (1) and loaddfs (0).
PyObject *dfs(WrapperCall &c, int selector) {
  Py_ssize_t n = -1;
  int *cols = nullptr, *rows = nullptr, count = 0;
  double *values = nullptr;
  if (c.in(0, CK_COL, &n, &cols) != 0 || c.in(1, CK_ROW, &n, &rows) != 0 || c.in(2, CK_DOUBLE, &n, &values) != 0 ||
      wcount(n, &count) != 0)
    return nullptr;
  return wdone(selector ? VSLPadddfs(c.p->slpprob, count, cols, rows, values)
                        : VSLPloaddfs(c.p->slpprob, count, cols, rows, values));
}

// addtolsets (1) and loadtolsets (0): sets of nine doubles.
PyObject *tolsets(WrapperCall &c, int selector) {
  static const char *const text = "The \"tol\" argument should have a multiple of 9 elements";
  Py_ssize_t n = -1;
  double *tols = nullptr;
  if (c.none(0)) return raise_runtime(text);
  if (c.in(0, CK_DOUBLE, &n, &tols) != 0) {
    if (n >= 0 && n % 9 == 0) return nullptr;
    PyErr_Clear();
    return raise_runtime(text);
  }
  if (n % 9 != 0) return raise_runtime(text);
  int sets = static_cast<int>(n / 9);
  return wdone(selector ? VSLPaddtolsets(c.p->slpprob, sets, tols) : VSLPloadtolsets(c.p->slpprob, sets, tols));
}

// addvars (1) and loadvars (0).
PyObject *vars(WrapperCall &c, int selector) {
  Py_ssize_t n = -1;
  int *cols = nullptr, *vartype = nullptr, *detrow = nullptr, *seqnum = nullptr, *tolindex = nullptr, count = 0;
  double *initvalue = nullptr, *stepbound = nullptr;
  if (c.in(0, CK_COL, &n, &cols) != 0 || c.in(1, CK_INT, &n, &vartype) != 0 || c.in(2, CK_ROW, &n, &detrow) != 0 ||
      c.in(3, CK_INT, &n, &seqnum) != 0 || c.in(4, CK_INT, &n, &tolindex) != 0 ||
      c.in(5, CK_DOUBLE, &n, &initvalue) != 0 || c.in(6, CK_DOUBLE, &n, &stepbound) != 0 || wcount(n, &count) != 0)
    return nullptr;
  return wdone(selector ? VSLPaddvars(c.p->slpprob, count, cols, vartype, detrow, seqnum, tolindex, initvalue, stepbound)
                        : VSLPloadvars(c.p->slpprob, count, cols, vartype, detrow, seqnum, tolindex, initvalue,
                                       stepbound));
}

// getcolinfo (1) and getrowinfo (0): an integer or a float by the record's tag.
PyObject *getcolrowinfo(WrapperCall &c, int selector) {
  int index = 0;
  if (c.index(1, selector ? CK_COL : CK_ROW, &index) != 0) return nullptr;
  VSLPinfo info;
  memset(&info, 0, sizeof info);
  int rc = selector ? VSLPgetcolinfo(c.p->slpprob, c.slot[0].i, index, &info)
                    : VSLPgetrowinfo(c.p->slpprob, c.slot[0].i, index, &info);
  if (rc != 0) return nullptr;
  if (info.type == VSLP_INFO_INT) return PyLong_FromLong(info.value.ivalue);
  if (info.type == VSLP_INFO_DOUBLE) return PyFloat_FromDouble(info.value.dvalue);
  return nullptr;
}

// Control settings of a multistart job from a dictionary of control names.
struct JobSettings {
  int nint = 0, ndbl = 0;
  int *intids = nullptr, *intvalues = nullptr, *dblids = nullptr;
  double *dblvalues = nullptr;
};

int job_settings(WrapperCall &c, PyObject *control, JobSettings *s) {
  static const char *const where = "msaddcustompreset/msaddjob";
  if (!PyDict_Check(control)) {
    PyErr_Format(PyExc_RuntimeError, "Incorrect argument 'control' in %s: must be a dictionary", where);
    return -1;
  }
  Py_ssize_t size = PyDict_Size(control);
  s->intids = c.buffer<int>(size);
  s->intvalues = c.buffer<int>(size);
  s->dblids = c.buffer<int>(size);
  s->dblvalues = c.buffer<double>(size);
  if (s->intids == nullptr || s->intvalues == nullptr || s->dblids == nullptr || s->dblvalues == nullptr) {
    PyErr_NoMemory();
    return -1;
  }
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(control, &pos, &key, &value)) {
    if (!PyUnicode_Check(key)) {
      PyErr_Format(PyExc_RuntimeError, "Incorrect key in parameter 'control' (all keys must be strings) of %s", where);
      return -1;
    }
    PyObject *entry = PyDict_GetItemWithError(vlt_py_env.ctrl_table, key);
    int id = 0, type = 0, isSLP = 0;
    if (entry == nullptr || !PyArg_ParseTuple(entry, "iii", &id, &type, &isSLP)) {
      if (PyErr_Occurred()) PyErr_Clear();
      PyErr_Format(PyExc_RuntimeError, "Unknown control %S in %s", key, where);
      return -1;
    }
    if (type == 1) {
      if (integer_like_to_int(value, &s->intvalues[s->nint]) != 0) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_TypeError, "Integer value required for control %S", key);
        return -1;
      }
      s->intids[s->nint++] = id;
    } else if (type == 2) {
      double d = PyFloat_AsDouble(value);
      if (d == -1.0 && PyErr_Occurred()) return -1;
      s->dblids[s->ndbl] = id;
      s->dblvalues[s->ndbl++] = d;
    } else {
      PyErr_Format(PyExc_RuntimeError, "Only integer and double controls allowed in %s", where);
      return -1;
    }
  }
  return 0;
}

// The job object stays referenced by the problem while the library may
// hand it back (until msclear or the problem's end).
int keep_job_object(ProblemObject *p, PyObject *job) {
  if (job == nullptr || job == Py_None) return 0;
  if (p->msjobs == nullptr && (p->msjobs = PyList_New(0)) == nullptr) return -1;
  return PyList_Append(p->msjobs, job);
}

void *job_address(PyObject *job) { return job == nullptr || job == Py_None ? nullptr : job; }

// msaddjob (0) and msaddcustompreset (1); k is the position of ivcols.
PyObject *msaddwrapper(WrapperCall &c, int selector) {
  const int k = selector ? 3 : 1;
  JobSettings s;
  if (job_settings(c, c.obj(k + 2), &s) != 0) return nullptr;
  Py_ssize_t n = -1;
  int *ivcols = nullptr, count = 0;
  double *ivvalues = nullptr;
  if (c.in(k, CK_COL, &n, &ivcols) != 0 || c.in(k + 1, CK_DOUBLE, &n, &ivvalues) != 0 || wcount(n, &count) != 0)
    return nullptr;
  PyObject *job = c.obj(k + 3);
  int rc = selector ? VSLPmsaddcustompreset(c.p->slpprob, c.slot[0].s, c.slot[1].i, c.slot[2].i, count, ivcols,
                                            ivvalues, s.nint, s.intids, s.intvalues, s.ndbl, s.dblids, s.dblvalues,
                                            job_address(job))
                    : VSLPmsaddjob(c.p->slpprob, c.slot[0].s, count, ivcols, ivvalues, s.nint, s.intids, s.intvalues,
                                   s.ndbl, s.dblids, s.dblvalues, job_address(job));
  if (rc != 0 || keep_job_object(c.p, job) != 0) return nullptr;
  Py_RETURN_NONE;
}

// The token lists at kt and kv (one count) as arrays that end with an end
// token even where the caller's lists lack one: the library reads formulas
// up to their end token.
int formula_in(WrapperCall &c, int kt, int kv, int **type, double **value) {
  Py_ssize_t m = -1;
  int *t = nullptr;
  double *v = nullptr;
  if (c.in(kt, CK_INT, &m, &t) != 0 || c.in(kv, CK_DOUBLE, &m, &v) != 0) return -1;
  if (m < 0) m = 0;
  *type = c.buffer<int>(m + 1);
  *value = c.buffer<double>(m + 1);
  if (*type == nullptr || *value == nullptr) {
    PyErr_NoMemory();
    return -1;
  }
  if (m > 0) {
    memcpy(*type, t, sizeof(int) * static_cast<size_t>(m));
    memcpy(*value, v, sizeof(double) * static_cast<size_t>(m));
  }
  return 0;
}

// Writes ntoken tokens into the optional output lists at kt and kv.
PyObject *tokens_out(WrapperCall &c, int kt, int kv, int ntoken, const int *type, const double *value) {
  if (c.out(kt, ntoken, type, CK_INT) != 0 || c.out(kv, ntoken, value, CK_DOUBLE) != 0) return nullptr;
  return PyLong_FromLong(ntoken);
}

}  // namespace

// --- Structure ---------------------------------------------------------------

WRAPPER(addcoefs) {
  static const WrapperDef def = slp_def({warg("rowindex"), warg("colindex"), warg("factor"), warg("fstart"),
                                         warg("parsed"), warg("type"), warg("value")},
                                        "Wrong arguments in addcoefs");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return coefs(c, 1); });
}

WRAPPER(loadcoefs) {
  static const WrapperDef def = slp_def({warg("rowindex"), warg("colindex"), warg("factor"), warg("fstart"),
                                         warg("parsed"), warg("type"), warg("value")},
                                        "Wrong arguments in loadcoefs");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return coefs(c, 0); });
}

WRAPPER(adddfs) {
  static const WrapperDef def =
      slp_def({warg("colindex"), warg("rowindex"), warg("value")}, "Wrong arguments in adddfs");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return dfs(c, 1); });
}

WRAPPER(loaddfs) {
  static const WrapperDef def =
      slp_def({warg("colindex"), warg("rowindex"), warg("value")}, "Wrong arguments in loaddfs");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return dfs(c, 0); });
}

WRAPPER(addtolsets) {
  static const WrapperDef def = slp_def({warg("tol")}, "Wrong arguments in addtolsets");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return tolsets(c, 1); });
}

WRAPPER(loadtolsets) {
  static const WrapperDef def = slp_def({warg("tol")}, "Wrong arguments in loadtolsets");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return tolsets(c, 0); });
}

WRAPPER(addvars) {
  static const WrapperDef def = slp_def({warg("colindex"), warg("vartype"), warg("detrow"), warg("seqnum"),
                                         warg("tolindex"), warg("initvalue"), warg("stepbound")},
                                        "Wrong arguments in addvars");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return vars(c, 1); });
}

WRAPPER(loadvars) {
  static const WrapperDef def = slp_def({warg("colindex"), warg("vartype"), warg("detrow"), warg("seqnum"),
                                         warg("tolindex"), warg("initvalue"), warg("stepbound")},
                                        "Wrong arguments in loadvars");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return vars(c, 0); });
}

WRAPPER(chgccoef) {
  static const WrapperDef def =
      slp_def({warg("rowindex"), warg("colindex"), warg("factor"), warg("formula")}, "Wrong arguments in chgccoef");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0, col = 0;
    OptDouble factor;
    if (c.index(0, CK_ROW, &row) != 0 || c.index(1, CK_COL, &col) != 0 || opt_double(c.obj(2), &factor) != 0)
      return nullptr;
    const char *formula = nullptr;
    if (PyUnicode_Check(c.obj(3)) && (formula = PyUnicode_AsUTF8(c.obj(3))) == nullptr) return nullptr;
    if (VSLPchgccoef(c.p->slpprob, row, col, factor.ptr, formula) != 0) return nullptr;
    if (formula != nullptr) ++c.p->nl_rows;
    Py_RETURN_NONE;
  });
}

WRAPPER(chgnlcoef) {
  static const WrapperDef def = slp_def(
      {warg("rowindex"), warg("colindex"), warg("factor"), warg("parsed"), warg("type"), warg("value")},
      "Wrong arguments in chgnlcoef");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0, col = 0, parsed = 0;
    OptDouble factor;
    if (parsed_flag(c.obj(3), "Wrong arguments in chgnlcoef", &parsed) != 0) return nullptr;
    if (c.index(0, CK_ROW, &row) != 0 || c.index(1, CK_COL, &col) != 0 || opt_double(c.obj(2), &factor) != 0)
      return nullptr;
    int *type = nullptr;
    double *value = nullptr;
    // No tokens (both None): only the factor changes.
    if (!(c.none(4) && c.none(5)) && formula_in(c, 4, 5, &type, &value) != 0) return nullptr;
    if (VSLPchgcoef(c.p->slpprob, row, col, factor.ptr, parsed, type, value) != 0) return nullptr;
    if (type != nullptr) ++c.p->nl_rows;
    Py_RETURN_NONE;
  });
}

WRAPPER(chgdf) {
  static const WrapperDef def = slp_def({warg("colindex"), warg("rowindex"), warg("value")}, "Wrong arguments in chgdf");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int col = 0, row = 0;
    OptDouble value;
    if (c.index(0, CK_COL, &col) != 0 || c.index(1, CK_ROW, &row) != 0 || opt_double(c.obj(2), &value) != 0)
      return nullptr;
    if (VSLPchgdf(c.p->slpprob, col, row, value.ptr) != 0) return nullptr;
    return PyFloat_FromDouble(value.value);
  });
}

WRAPPER(chgrowstatus) {
  static const WrapperDef def = slp_def({warg("rowindex"), warg("status")}, "Incorrect call to chgrowstatus");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0;
    OptInt status;
    if (c.index(0, CK_ROW, &row) != 0 || opt_int(c.obj(1), &status) != 0) return nullptr;
    return wdone(VSLPchgrowstatus(c.p->slpprob, row, status.ptr));
  });
}

WRAPPER(chgrowwt) {
  static const WrapperDef def = slp_def({warg("rowindex"), warg("value")}, "Incorrect call to chgrowwt");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0;
    OptDouble value;
    if (c.index(0, CK_ROW, &row) != 0 || opt_double(c.obj(1), &value) != 0) return nullptr;
    return wdone(VSLPchgrowwt(c.p->slpprob, row, value.ptr));
  });
}

WRAPPER(chgtolset) {
  static const WrapperDef def =
      slp_def({warg("ntol", 'i'), warg("status"), warg("tols")}, "Wrong arguments in chgtolset");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    OptInt status;
    if (opt_int(c.obj(1), &status) != 0) return nullptr;
    Py_ssize_t n = 9;
    double *tols = nullptr;
    if (c.none(2) || c.in(2, CK_DOUBLE, &n, &tols) != 0) {
      PyErr_Clear();
      return raise_runtime("Wrong number of elements in tols (should be 9)");
    }
    return wdone(VSLPchgtolset(c.p->slpprob, c.slot[0].i, status.ptr, tols));
  });
}

WRAPPER(chgvar) {
  static const WrapperDef def = [] {
    WrapperDef d({warg("colindex"), wopt("detrow"), wopt("initstepbound"), wopt("stepbound"), wopt("penalty"),
                  wopt("damp"), wopt("initvalue"), wopt("value"), wopt("tolset"), wopt("history"), wopt("converged"),
                  wopt("vartype")},
                 "Incorrect arguments to chgvar", wbits(0));
    d.parse_replaced = true;
    return d;
  }();
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int col = 0;
    if (c.index(0, CK_COL, &col) != 0) return nullptr;
    OptInt detrow, ints[4];
    OptDouble doubles[6];
    if (!c.none(1)) {
      if (c.index(1, CK_ROW, &detrow.value) != 0) return nullptr;
      detrow.ptr = &detrow.value;
    }
    for (int k = 0; k < 6; ++k)
      if (opt_double(c.obj(2 + k), &doubles[k]) != 0) return nullptr;
    for (int k = 0; k < 4; ++k)
      if (opt_int(c.obj(8 + k), &ints[k]) != 0) return nullptr;
    return wdone(VSLPchgvar(c.p->slpprob, col, detrow.ptr, doubles[0].ptr, doubles[1].ptr, doubles[2].ptr,
                            doubles[3].ptr, doubles[4].ptr, doubles[5].ptr, ints[0].ptr, ints[1].ptr, ints[2].ptr,
                            ints[3].ptr));
  });
}

WRAPPER(chgcascadenlimit) {
  static const WrapperDef def =
      slp_def({warg("icol"), warg("cascadenlimit", 'i')}, "Wrong arguments in chgcascadenlimit");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int col = 0;
    if (c.index(0, CK_COL, &col) != 0) return nullptr;
    return wdone(VSLPchgcascadenlimit(c.p->slpprob, col, c.slot[1].i));
  });
}

WRAPPER(chgdeltatype) {
  static const WrapperDef def =
      slp_def({warg("vars"), warg("deltatypes"), warg("values")}, "Wrong arguments in chgdeltatypes");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    int *cols = nullptr, *types = nullptr, count = 0;
    double *values = nullptr;
    if (c.in(0, CK_COL, &n, &cols) != 0 || c.in(1, CK_INT, &n, &types) != 0 || c.in(2, CK_DOUBLE, &n, &values) != 0 ||
        wcount(n, &count) != 0)
      return nullptr;
    return wdone(VSLPchgdeltatype(c.p->slpprob, count, cols, types, values));
  });
}

WRAPPER(delcoefs) {
  static const WrapperDef def = slp_def({warg("rowindex"), warg("colindex")}, "Incorrect arguments to delcoefs");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    int *rows = nullptr, *cols = nullptr, count = 0;
    if (c.in(0, CK_ROW, &n, &rows) != 0 || c.in(1, CK_COL, &n, &cols) != 0 || wcount(n, &count) != 0) return nullptr;
    return wdone(VSLPdelcoefs(c.p->slpprob, count, rows, cols));
  });
}

WRAPPER(deltolsets) {
  static const WrapperDef def = slp_def({warg("index")}, "Incorrect arguments to deltolsets");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    int *index = nullptr, count = 0;
    if (c.in(0, CK_INT, &n, &index) != 0 || wcount(n, &count) != 0) return nullptr;
    return wdone(VSLPdeltolsets(c.p->slpprob, count, index));
  });
}

WRAPPER(delvars) {
  static const WrapperDef def = slp_def({warg("index")}, "Incorrect arguments to delvars");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    int *index = nullptr, count = 0;
    if (c.in(0, CK_COL, &n, &index) != 0 || wcount(n, &count) != 0) return nullptr;
    return wdone(VSLPdelvars(c.p->slpprob, count, index));
  });
}

WRAPPER(getccoef) {
  static const char *const text = "Incorrect argument to getccoef or excessive formula length requested";
  static const WrapperDef def = slp_def({warg("rowindex"), warg("colindex"), warg("flen", 'i')}, text);
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int flen = c.slot[2].i, row = 0, col = 0;
    if (flen < 1 || flen > MAX_FORMULA_BUFFER) return raise_runtime(text);
    if (c.index(0, CK_ROW, &row) != 0 || c.index(1, CK_COL, &col) != 0) return nullptr;
    char *formula = c.buffer<char>(flen + 1);
    if (formula == nullptr) return PyErr_NoMemory();
    double factor = 0.0;
    if (VSLPgetccoef(c.p->slpprob, row, col, &factor, formula, flen) != 0) return nullptr;
    return Py_BuildValue("(ds)", factor, formula);
  });
}

WRAPPER(getcoefformula) {
  static const char *const text = "Incorrect argument to getcoefformula or excessive buffersize";
  static const WrapperDef def = slp_def({warg("rowindex"), warg("colindex"), warg("parsed", 'i'), warg("bufsize", 'i'),
                                         wopt("type"), wopt("value")},
                                        text);
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int bufsize = c.slot[3].i, row = 0, col = 0;
    if (bufsize < 1 || bufsize > MAX_FORMULA_BUFFER) return raise_runtime(text);
    if (c.index(0, CK_ROW, &row) != 0 || c.index(1, CK_COL, &col) != 0) return nullptr;
    int *type = c.buffer<int>(bufsize);
    double *value = c.buffer<double>(bufsize);
    if (type == nullptr || value == nullptr) return PyErr_NoMemory();
    double factor = 0.0;
    int ntoken = 0;
    if (VSLPgetcoefformula(c.p->slpprob, row, col, &factor, c.slot[2].i, bufsize, &ntoken, type, value) != 0)
      return nullptr;
    PyObject *count = tokens_out(c, 4, 5, ntoken, type, value);
    if (count == nullptr) return nullptr;
    Py_DECREF(count);
    return PyFloat_FromDouble(factor);
  });
}

WRAPPER(getcoefs) {
  static const WrapperDef def = slp_def({wopt("rowindex"), wopt("colindex")}, "Wrong arguments in getcoefs");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int n = 0;
    if (VSLPgetcoefs(c.p->slpprob, &n, nullptr, nullptr) != 0) return nullptr;
    int *rows = c.buffer<int>(n), *cols = c.buffer<int>(n);
    if (rows == nullptr || cols == nullptr) return PyErr_NoMemory();
    if (n > 0 && VSLPgetcoefs(c.p->slpprob, &n, rows, cols) != 0) return nullptr;
    if (c.out(0, n, rows, CK_INT) != 0 || c.out(1, n, cols, CK_INT) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(getcolinfo) {
  static const WrapperDef def = slp_def({warg("infotype", 'i'), warg("colindex")}, "Incorrect argument to getcolinfo");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return getcolrowinfo(c, 1); });
}

WRAPPER(getrowinfo) {
  static const WrapperDef def = slp_def({warg("infotype", 'i'), warg("rowindex")}, "Incorrect argument to getrowinfo");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return getcolrowinfo(c, 0); });
}

WRAPPER(getdf) {
  static const WrapperDef def = slp_def({warg("colindex"), warg("rowindex")}, "Incorrect arguments in getdf");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int col = 0, row = 0;
    double value = 0.0;
    if (c.index(0, CK_COL, &col) != 0 || c.index(1, CK_ROW, &row) != 0) return nullptr;
    if (VSLPgetdf(c.p->slpprob, col, row, &value) != 0) return nullptr;
    return PyFloat_FromDouble(value);
  });
}

WRAPPER(getrowstatus) {
  static const WrapperDef def = slp_def({warg("rowindex")}, "Wrong arguments in getrowstatus");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0, status = 0;
    if (c.index(0, CK_ROW, &row) != 0 || VSLPgetrowstatus(c.p->slpprob, row, &status) != 0) return nullptr;
    return PyLong_FromLong(status);
  });
}

WRAPPER(getrowwt) {
  static const WrapperDef def = slp_def({warg("rowindex")}, "Wrong arguments in getrowwt");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0;
    double weight = 0.0;
    if (c.index(0, CK_ROW, &row) != 0 || VSLPgetrowwt(c.p->slpprob, row, &weight) != 0) return nullptr;
    return PyFloat_FromDouble(weight);
  });
}

WRAPPER(getslpsol) {
  static const WrapperDef def =
      slp_def({wopt("x"), wopt("slack"), wopt("dual"), wopt("dj")}, nullptr, {ATTR_COLS, ATTR_ROWS});
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    const long long size[4] = {c.attr[0], c.attr[1], c.attr[1], c.attr[0]};
    double *out[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; k < 4; ++k)
      if (!c.none(k) && (out[k] = c.buffer<double>(size[k])) == nullptr) return PyErr_NoMemory();
    if (VSLPgetslpsol(c.p->slpprob, out[0], out[1], out[2], out[3]) != 0) return nullptr;
    for (int k = 0; k < 4; ++k)
      if (out[k] != nullptr && c.out(k, size[k], out[k], CK_DOUBLE) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(gettolset) {
  static const WrapperDef def = slp_def({warg("nslptol", 'i'), warg("tols")}, "Incorrect arguments in gettolset");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    double tols[9] = {0};
    int status = 0;
    if (VSLPgettolset(c.p->slpprob, c.slot[0].i, &status, tols) != 0) return nullptr;
    if (c.out(1, 9, tols, CK_DOUBLE) != 0) return nullptr;
    return PyLong_FromLong(status);
  });
}

WRAPPER(getvar) {
  static const WrapperDef def = slp_def({warg("colindex")}, "Incorrect arguments in getvar");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int col = 0;
    if (c.index(0, CK_COL, &col) != 0) return nullptr;
    int detrow = 0, tolset = 0, history = 0, converged = 0, vartype = 0, delta = 0, penaltydelta = 0, updaterow = 0;
    double initstepbound = 0, stepbound = 0, penalty = 0, damp = 0, initvalue = 0, value = 0, oldvalue = 0;
    if (VSLPgetvar(c.p->slpprob, col, &detrow, &initstepbound, &stepbound, &penalty, &damp, &initvalue, &value, &tolset,
                   &history, &converged, &vartype, &delta, &penaltydelta, &updaterow, &oldvalue) != 0)
      return nullptr;
    return Py_BuildValue("(iddddddiiiiiiid)", detrow, initstepbound, stepbound, penalty, damp, initvalue, value, tolset,
                         history, converged, vartype, delta, penaltydelta, updaterow, oldvalue);
  });
}

// --- Solving, validation and multistart ----------------------------------------

WRAPPER(nlpoptimize) {
  static const WrapperDef def = slp_def({wopt("flags", 's')}, nullptr);
  return run_slp(self, args, kwds, def,
                 [](WrapperCall &c) { return woptimize(c, VSLPnlpoptimize, c.p->slpprob); });
}

// Procedures of the SLP handle alone.
#define SLP_PLAIN_WRAPPER(NAME, FN)                              \
  WRAPPER(NAME) {                                                \
    static const WrapperDef def = slp_def({}, nullptr);          \
    return run_slp(self, args, kwds, def, plain<FN>);            \
  }
SLP_PLAIN_WRAPPER(construct, VSLPconstruct)
SLP_PLAIN_WRAPPER(unconstruct, VSLPunconstruct)
SLP_PLAIN_WRAPPER(presolve, VSLPpresolve)
SLP_PLAIN_WRAPPER(cascade, VSLPcascade)
SLP_PLAIN_WRAPPER(validate, VSLPvalidate)
SLP_PLAIN_WRAPPER(reinitialize, VSLPreinitialize)
SLP_PLAIN_WRAPPER(scaling, VSLPscaling)
SLP_PLAIN_WRAPPER(cascadeorder, VSLPcascadeorder)
SLP_PLAIN_WRAPPER(setcurrentiv, VSLPsetcurrentiv)
SLP_PLAIN_WRAPPER(setuniqueprefix, VSLPsetuniqueprefix)
SLP_PLAIN_WRAPPER(printmemory, VSLPprintmemory)
SLP_PLAIN_WRAPPER(printevalinfo, VSLPprintevalinfo)
#undef SLP_PLAIN_WRAPPER

WRAPPER(globalsol) {
  static const WrapperDef def = slp_def({}, nullptr);
  return run_slp(self, args, kwds, def, released<VSLPglobal>);
}

WRAPPER(updatelinearization) {
  static const WrapperDef def = slp_def({}, nullptr);
  return run_slp(self, args, kwds, def, released<VSLPupdatelinearization>);
}

WRAPPER(fixpenalties) {
  static const WrapperDef def = slp_def({}, nullptr);
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int status = 0;
    if (VSLPfixpenalties(c.p->slpprob, &status) != 0) return nullptr;
    return PyLong_FromLong(status);
  });
}

WRAPPER(printmsg) {
  static const WrapperDef def =
      slp_def({warg("msgtype", 'i'), warg("msg", 's')}, "Incorrect arguments for printmsg");
  return run_slp(self, args, kwds, def,
                 [](WrapperCall &c) { return wdone(VSLPprintmsg(c.p->slpprob, c.slot[0].i, c.slot[1].s)); });
}

WRAPPER(filesol) {
  static const WrapperDef def = slp_def({warg("filename", 's')}, "Incorrect argument to filesol");
  return run_slp(self, args, kwds, def,
                 [](WrapperCall &c) { return wdone(VSLPfilesol(c.p->slpprob, c.slot[0].s)); });
}

WRAPPER(getdtime) {
  static const WrapperDef def = slp_def({}, nullptr);
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    double seconds = 0.0;
    if (VSLPgetdtime(c.p->slpprob, &seconds) != 0) return nullptr;
    return PyFloat_FromDouble(seconds);
  });
}

WRAPPER(getmessagetype) {
  // Needs no SLP handle.
  static const WrapperDef def = slp_def({warg("code", 'i')}, "Incorrect argument in getmessagetype");
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int type = 0;
    if (VSLPgetmessagetype(c.slot[0].i, &type) != 0)
      return PyErr_Occurred() ? nullptr : raise_runtime("Incorrect code passed to getmessagetype");
    return PyLong_FromLong(type);
  }, WrapperErrors::GLOBAL);
}

WRAPPER(msclear) {
  static const WrapperDef def = slp_def({}, nullptr);
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    if (VSLPmsclear(c.p->slpprob) != 0) return nullptr;
    Py_CLEAR(c.p->msjobs);
    Py_RETURN_NONE;
  });
}

WRAPPER(validatekkt) {
  static const WrapperDef def = slp_def({warg("calculationmode", 'i'), warg("respectbasisstatus", 'i'),
                                         warg("updatemultipliers", 'i'), warg("kktviolationtarget", 'd')},
                                        "Wrong arguments in validatekkt");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) {
    return wdone(VSLPvalidatekkt(c.p->slpprob, c.slot[0].i, c.slot[1].i, c.slot[2].i, c.slot[3].d));
  });
}

WRAPPER(validaterow) {
  static const WrapperDef def = slp_def({warg("row")}, "Wrong arguments in validaterow");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0;
    if (c.index(0, CK_ROW, &row) != 0) return nullptr;
    return wdone(VSLPvalidaterow(c.p->slpprob, row));
  });
}

WRAPPER(validatevector) {
  static const WrapperDef def = slp_def({warg("vector")}, "Wrong arguments in validatevector", {ATTR_COLS});
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    double *vector = nullptr;
    if (c.in(0, CK_DOUBLE, &n, &vector) != 0) return nullptr;
    if (n != c.attr[0]) return raise_runtime("Wrong vector size in validatevector");
    double suminf = 0, scaled = 0, objective = 0;
    if (VSLPvalidatevector(c.p->slpprob, vector, &suminf, &scaled, &objective) != 0) return nullptr;
    return Py_BuildValue("(ddd)", suminf, scaled, objective);
  });
}

WRAPPER(msaddjob) {
  static const WrapperDef def = slp_def({warg("description", 's'), warg("ivcols"), warg("ivvalues"), warg("control"),
                                         warg("job_object")},
                                        "Incorrect arguments in msaddjob");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return msaddwrapper(c, 0); });
}

WRAPPER(msaddcustompreset) {
  static const WrapperDef def =
      slp_def({warg("description", 's'), warg("preset", 'i'), warg("count", 'i'), warg("ivcols"), warg("ivvalues"),
               warg("control"), warg("job_object")},
              "Incorrect arguments in msaddcustompreset");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) { return msaddwrapper(c, 1); });
}

WRAPPER(msaddpreset) {
  static const WrapperDef def = slp_def({warg("description", 's'), warg("preset", 'i'), warg("count", 'i'),
                                         warg("job_object")},
                                        "Incorrect arguments in msaddpreset");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    PyObject *job = c.obj(3);
    if (VSLPmsaddpreset(c.p->slpprob, c.slot[0].s, c.slot[1].i, c.slot[2].i, job_address(job)) != 0 ||
        keep_job_object(c.p, job) != 0)
      return nullptr;
    Py_RETURN_NONE;
  });
}

// --- Formulas ------------------------------------------------------------------

WRAPPER(tokencount) {
  // Needs no SLP handle.
  static const WrapperDef def = slp_def({warg("record", 's')}, "Erroneous argument in tokencount");
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) -> PyObject * { return PyLong_FromLong(VSLPtokencount(c.slot[0].s)); }, WrapperErrors::GLOBAL);
}

WRAPPER(evaluatecoef) {
  static const WrapperDef def = slp_def({warg("rowindex"), warg("colindex")}, "Wrong arguments in evaluatecoef");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0, col = 0;
    double value = 0.0;
    if (c.index(0, CK_ROW, &row) != 0 || c.index(1, CK_COL, &col) != 0) return nullptr;
    // The formula callback may have raised.
    int rc = VSLPevaluatecoef(c.p->slpprob, row, col, &value);
    if (callbacks_raise_pending(c.p) || rc != 0) return nullptr;
    return PyFloat_FromDouble(value);
  });
}

WRAPPER(evaluateformula) {
  static const WrapperDef def =
      slp_def({warg("parsed", 'i'), warg("type"), warg("value")}, "Wrong arguments in evaluateformula");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int *type = nullptr;
    double *value = nullptr, result = 0.0;
    if (formula_in(c, 1, 2, &type, &value) != 0) return nullptr;
    int rc = VSLPevaluateformula(c.p->slpprob, c.slot[0].i, type, value, &result);
    if (callbacks_raise_pending(c.p) || rc != 0) return nullptr;
    return PyFloat_FromDouble(result);
  });
}

WRAPPER(preparseformula) {
  static const WrapperDef def = slp_def({warg("formula", 's')}, "Wrong arguments in preparseformula");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    const char *formula = c.slot[0].s;
    size_t length = strlen(formula);
    if (length > INT_MAX / 2) return raise_runtime("Formula too long in preparseformula");
    // Every unparsed token takes at least one character, and the end token
    // one entry more: the room never falls short of the count.
    int room = static_cast<int>(length) + 2, counted = VSLPtokencount(formula);
    if (counted > room) room = counted;
    int *type = c.buffer<int>(room);
    double *value = c.buffer<double>(room);
    char *table = c.buffer<char>(static_cast<long long>(length) + 1);
    if (type == nullptr || value == nullptr || table == nullptr) return PyErr_NoMemory();
    int ntoken = room, size = 0;
    if (VSLPpreparseformula(c.p->slpprob, formula, &ntoken, type, value, table, &size) != 0) return nullptr;
    PyObject *types = nullptr, *values = nullptr;
    if ((types = PyList_New(0)) == nullptr || (values = PyList_New(0)) == nullptr ||
        conv_arr2obj(c.self, ntoken, type, &types, CK_INT) != 0 ||
        conv_arr2obj(c.self, ntoken, value, &values, CK_DOUBLE) != 0) {
      Py_XDECREF(types);
      Py_XDECREF(values);
      return nullptr;
    }
    // The table holds NUL-separated names: the string keeps all size bytes.
    PyObject *strings = PyUnicode_DecodeUTF8(table, size > 0 ? size : 0, "replace");
    if (strings == nullptr) {
      Py_DECREF(types);
      Py_DECREF(values);
      return nullptr;
    }
    return Py_BuildValue("(NNN)", types, values, strings);
  });
}

WRAPPER(parseformula) {
  static const WrapperDef def = slp_def({warg("intype"), warg("invalue"), wopt("type"), wopt("value")},
                                        "Wrong arguments in parseformula");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int *intype = nullptr;
    double *invalue = nullptr;
    if (formula_in(c, 0, 1, &intype, &invalue) != 0) return nullptr;
    Py_ssize_t n = 0;
    while (intype[n] != 0) ++n;
    long long room = 3 * static_cast<long long>(n) + 3;
    int *type = c.buffer<int>(room);
    double *value = c.buffer<double>(room);
    if (type == nullptr || value == nullptr) return PyErr_NoMemory();
    int ntoken = 0;
    if (VSLPparseformula(c.p->slpprob, intype, invalue, &ntoken, type, value) != 0) return nullptr;
    return tokens_out(c, 2, 3, ntoken, type, value);
  });
}

WRAPPER(parsecformula) {
  static const WrapperDef def =
      slp_def({warg("formula", 's'), warg("type"), warg("value")}, "Incorrect arguments in parsecformula");
  return run_slp(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // The library tells the exact room; a bad text gets one entry and its error.
    int room = VSLPtokencount(c.slot[0].s);
    int *type = c.buffer<int>(room);
    double *value = c.buffer<double>(room);
    if (type == nullptr || value == nullptr) return PyErr_NoMemory();
    int ntoken = 0;
    if (VSLPparsecformula(c.p->slpprob, c.slot[0].s, &ntoken, type, value) != 0) return nullptr;
    return tokens_out(c, 1, 2, ntoken, type, value);
  });
}

WRAPPER(validformula) {
  // Needs no SLP handle.
  static const WrapperDef def = slp_def({warg("type"), warg("value")}, "Wrong arguments in validformula");
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int *type = nullptr, token = -1;
    double *value = nullptr;
    if (formula_in(c, 0, 1, &type, &value) != 0) return nullptr;
    char *name = c.buffer<char>(VSLP_VALIDFORMULA_BUFFER), *table = c.buffer<char>(VSLP_VALIDFORMULA_BUFFER);
    if (name == nullptr || table == nullptr) return PyErr_NoMemory();
    if (VSLPvalidformula(type, value, &token, name, table) != 0) return nullptr;
    name[VSLP_VALIDFORMULA_BUFFER - 1] = '\0';
    table[VSLP_VALIDFORMULA_BUFFER - 1] = '\0';
    return Py_BuildValue("(iss)", token, name, table);
  }, WrapperErrors::GLOBAL);
}
