// Python callables as user functions of the library's nonlinear part: one
// registration per problem and callable, and the one native entry through
// which the library evaluates all of them.
#include "basics/problem_object.h"

#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace {

// The problem of each SLP problem that holds user functions, so that an
// evaluation can leave its error where the solve finds it.  Touched only
// with the interpreter lock held.
std::unordered_map<VSLPprob, ProblemObject *> &owners() {
  static std::unordered_map<VSLPprob, ProblemObject *> map;
  return map;
}

// Keeps the error just raised (as the cause of the user-function error) for
// the solve, unless an earlier one is kept.  An interrupt or an exit request
// (an exception outside Exception) is kept as it is, as from callbacks.
void keep_user_error(VSLPprob slp) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyObject *error = nullptr;
  if (type != nullptr && !PyErr_GivenExceptionMatches(type, PyExc_Exception)) {
    if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
    error = value;
    value = nullptr;
  } else {
    error = PyObject_CallFunction(PyExc_RuntimeError, "s", "Problem encountered in user function");
    if (error != nullptr && value != nullptr) {
      if (traceback != nullptr) PyException_SetTraceback(value, traceback);
      PyException_SetCause(error, value);  // steals value
      value = nullptr;
    }
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  if (error == nullptr) {
    PyErr_Fetch(&type, &value, &traceback);
    error = value;
    Py_XDECREF(type);
    Py_XDECREF(traceback);
  }
  auto found = owners().find(slp);
  if (found == owners().end() || found->second->cb_error[0] != nullptr) {
    Py_XDECREF(error);
    return;
  }
  PyObject **slot = found->second->cb_error;
  slot[0] = reinterpret_cast<PyObject *>(Py_TYPE(error));
  Py_INCREF(slot[0]);
  slot[1] = error;
  slot[2] = nullptr;
}

bool owner_has_error(VSLPprob slp) {
  auto found = owners().find(slp);
  return found != owners().end() && found->second->cb_error[0] != nullptr;
}

// The value of a result item; false with a Python error.
bool as_double(PyObject *o, double *value) {
  *value = PyFloat_AsDouble(o);
  return !(*value == -1.0 && PyErr_Occurred());
}

}  // namespace

extern "C" double vpy_generic_user_function(const double *values, void *context, double *deltas, double *results) {
  PyGILState_STATE gil = PyGILState_Ensure();
  double result = -3.0;
  void *slp_ptr = nullptr, *object = nullptr;
  int ninput = 0, valueflag = 0, derivflag = 0, number = 0;
  VSLPprob slp = nullptr;
  if (VSLPgetfuncobject(context, 12602, &slp_ptr) == 0 &&
      VSLPgetfuncinfo(context, nullptr, nullptr, &ninput, &valueflag, &derivflag, nullptr, nullptr, &number) == 0 &&
      VSLPgetuserfuncobject(slp = static_cast<VSLPprob>(slp_ptr), number, &object) == 0 && object != nullptr) {
    // After a failure the solve is being stopped: no further calls.
    if (owner_has_error(slp)) {
      VSLPinterrupt(slp, 9);
      PyGILState_Release(gil);
      return result;
    }
    // The function's Python code runs as part of its problem's solve.
    std::optional<CallbackScope> scope;
    auto found = owners().find(slp);
    if (found != owners().end()) scope.emplace(found->second);
    // The library's pointer is borrowed from the problem's map: the call
    // holds the callable while it runs.
    PyObject *callable = PyTuple_GET_ITEM(static_cast<PyObject *>(object), 0);
    Py_INCREF(callable);
    PyObject *args = PyTuple_New(ninput);
    for (int i = 0; args != nullptr && i < ninput; ++i) {
      PyObject *x = PyFloat_FromDouble(values[i]);
      if (x == nullptr) Py_CLEAR(args);
      else PyTuple_SET_ITEM(args, i, x);
    }
    PyObject *r = args != nullptr ? PyObject_Call(callable, args, nullptr) : nullptr;
    Py_XDECREF(args);
    Py_DECREF(callable);
    double v = 0.0;
    bool ok = r != nullptr;
    bool tuple = ok && PyTuple_Check(r);
    // An empty tuple has no value: it fails like a refused float().
    if (tuple && PyTuple_GET_SIZE(r) == 0) {
      PyErr_SetString(PyExc_ValueError, "a user function returned an empty tuple");
      ok = false;
    }
    if (ok) ok = as_double(tuple ? PyTuple_GET_ITEM(r, 0) : r, &v);
    if (ok && tuple && ninput > 0 && derivflag) {
      Py_ssize_t last = std::min<Py_ssize_t>(PyTuple_GET_SIZE(r) - 1, ninput);
      for (Py_ssize_t i = 1; ok && i <= last; ++i) {
        double d = 0.0;
        if (deltas[i - 1] != 0.0 || std::isnan(deltas[i - 1])) {
          ok = as_double(PyTuple_GET_ITEM(r, i), &d);
          if (ok) results[i] = d;
        }
      }
    }
    Py_XDECREF(r);
    if (ok) {
      if (valueflag) results[0] = v;
      result = tuple ? 0.0 : v;
    } else {
      // results[0] stays unset: the library counts the call as failed.
      keep_user_error(slp);
      VSLPinterrupt(slp, 9);
      result = -3.0;
    }
  }
  PyGILState_Release(gil);
  return result;
}


namespace {

// The user-function number a registration of the map names.
int registered_number(PyObject *object) { return static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(object, 1))); }

// The list of numbers free for reuse, made on first use; nullptr with an
// error when it cannot be made.
PyObject *free_numbers(ProblemObject *p) {
  if (p->userfunc_free == nullptr) p->userfunc_free = PyList_New(0);
  return p->userfunc_free;
}

// Registers a new library user function for object (the library's count,
// not the map's, numbers it: one a failed registration left in the library
// keeps its number).  0 or the library's code.
int register_new_function(ProblemObject *p, int *number) {
  int entry = 0, direct = 0;
  int rc = VSLPsetstring(p->slpprob, &entry, "vpy_generic_user_function");
  if (rc == 0) rc = VSLPsetstring(p->slpprob, &direct, "DirectC");
  int held = 0;
  if (rc == 0) rc = VSLPgetintattrib(p->slpprob, 12047, &held);
  if (rc != 0) return rc;
  int c = held + 1;
  const int types[5] = {5, 87, 86, 5, 0};
  const double values[5] = {static_cast<double>(entry), 1.0, 19.0, static_cast<double>(direct), 0.0};
  if ((rc = VSLPadduserfuncs(p->slpprob, 1, types, values)) != 0 ||
      (rc = VSLPaddnames(p->slpprob, 5, "vpy_generic_user_function", c, c)) != 0 ||
      (rc = VSLPchguserfuncaddress(p->slpprob, c, reinterpret_cast<void *>(&vpy_generic_user_function))) != 0)
    return rc;
  *number = c;
  return 0;
}

}  // namespace

int createUserFunction(ProblemObject *p, PyObject *args, int *index) {
  if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) == 0 || !PyCallable_Check(PyTuple_GET_ITEM(args, 0))) {
    raise_runtime("Invalid user function, must specify at least one argument (the user function itself)");
    return -3;
  }
  PyObject *f = PyTuple_GET_ITEM(args, 0);
  if (p->userfuncs == nullptr && (p->userfuncs = PyDict_New()) == nullptr) return -3;
  PyObject *known = PyDict_GetItemWithError(p->userfuncs, f);
  if (known != nullptr) {
    *index = registered_number(known);
    return 0;
  }
  if (PyErr_Occurred()) return -3;
  // A number that no formula uses any more serves again: every function the
  // module registers is the same native entry.
  int c = 0, rc = 0;
  bool reused = p->userfunc_free != nullptr && PyList_GET_SIZE(p->userfunc_free) > 0;
  if (reused) {
    Py_ssize_t last = PyList_GET_SIZE(p->userfunc_free) - 1;
    c = static_cast<int>(PyLong_AsLong(PyList_GET_ITEM(p->userfunc_free, last)));
    if (PyList_SetSlice(p->userfunc_free, last, last + 1, nullptr) < 0) return -3;
  } else if ((rc = register_new_function(p, &c)) != 0) {
    return rc;
  }
  // The map owns the registration; the library holds it borrowed, so that
  // the cycle collector sees every reference to the callable.
  PyObject *object = Py_BuildValue("(Oi)", f, c);
  if (object == nullptr || PyDict_SetItem(p->userfuncs, f, object) < 0) rc = -3;
  else if ((rc = VSLPsetuserfuncobject(p->slpprob, c, object)) != 0) PyDict_DelItem(p->userfuncs, f);
  Py_XDECREF(object);
  if (rc != 0) {
    // The number stays free for the next registration.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *number = PyLong_FromLong(c);
    if (number != nullptr && free_numbers(p) != nullptr) PyList_Append(p->userfunc_free, number);
    Py_XDECREF(number);
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return rc;
  }
  owners()[p->slpprob] = p;
  *index = c;
  return 0;
}

int nonlinear_copy(ProblemObject *dst, const ProblemObject *src) {
  dst->eqcol = src->eqcol;
  dst->eqcol_read = src->eqcol_read;
  dst->nl_rows = src->nl_rows;
  dst->nl_objective = src->nl_objective;
  dst->objcol = src->objcol;
  dst->objrow = src->objrow;
  if (src->userfuncs == nullptr || dst->slpprob == nullptr) return 0;
  if ((dst->userfuncs = PyDict_New()) == nullptr) return -1;
  if (src->userfunc_free != nullptr &&
      (dst->userfunc_free = PyList_GetSlice(src->userfunc_free, 0, PyList_GET_SIZE(src->userfunc_free))) == nullptr)
    return -1;
  // The library copies the functions but not their objects: the copy gets
  // its own (callable, number) registrations.
  PyObject *f, *known;
  Py_ssize_t pos = 0;
  while (PyDict_Next(src->userfuncs, &pos, &f, &known)) {
    int c = registered_number(known);
    PyObject *object = Py_BuildValue("(Oi)", f, c);
    int rc = object == nullptr ? -1 : PyDict_SetItem(dst->userfuncs, f, object);
    Py_XDECREF(object);
    if (rc < 0) return -1;
    if (VSLPsetuserfuncobject(dst->slpprob, c, object) != 0) {
      setVltrErrIfNull(reinterpret_cast<PyObject *>(dst), nullptr);
      return -1;
    }
  }
  owners()[dst->slpprob] = dst;
  return 0;
}

void user_functions_release(ProblemObject *p) {
  if (p->slpprob != nullptr) {
    owners().erase(p->slpprob);
    // Every function the library holds loses its (borrowed) object before
    // the map goes: the map may be gone already when the cycle collector
    // clears the problem.
    int n = 0;
    if (p->userfuncs != nullptr && VSLPgetintattrib(p->slpprob, 12047, &n) == 0)
      for (int i = 1; i <= n; ++i)
        if (VSLPsetuserfuncobject(p->slpprob, i, nullptr) != 0) break;
  }
  Py_CLEAR(p->userfuncs);
  Py_CLEAR(p->userfunc_free);
}

int coef_places(VSLPprob slp, std::vector<std::pair<int, int>> *places) {
  places->clear();
  int n = 0;
  int rc = VSLPgetcoefs(slp, &n, nullptr, nullptr);
  if (rc != 0 || n == 0) return rc;
  std::vector<int> rows(static_cast<size_t>(n)), cols(rows.size());
  if ((rc = VSLPgetcoefs(slp, &n, rows.data(), cols.data())) != 0) return rc;
  std::set<std::pair<int, int>> seen;
  for (int k = 0; k < n; ++k)
    if (seen.insert({rows[k], cols[k]}).second) places->push_back({rows[k], cols[k]});
  return 0;
}

int append_coef_formula(VSLPprob slp, int row, int col, double *factor, std::vector<int> *types,
                        std::vector<double> *values) {
  size_t base = types->size();
  int count = 0, rc = 0;
  for (int size = 256;; size *= 2) {
    types->resize(base + static_cast<size_t>(size));
    values->resize(base + static_cast<size_t>(size));
    rc = VSLPgetcoefformula(slp, row, col, factor, 1, size, &count, types->data() + base, values->data() + base);
    if (rc == 0 || size >= (1 << 24)) break;
  }
  if (rc != 0) count = 0;
  types->resize(base + static_cast<size_t>(count));
  values->resize(base + static_cast<size_t>(count));
  return rc;
}

int formula_tokens(ProblemObject *p, std::vector<int> *types, std::vector<double> *values) {
  types->clear();
  values->clear();
  if (p->slpprob == nullptr) return 0;
  std::vector<std::pair<int, int>> places;
  int rc = coef_places(p->slpprob, &places);
  for (size_t k = 0; rc == 0 && k < places.size(); ++k) {
    double factor = 0.0;
    rc = append_coef_formula(p->slpprob, places[k].first, places[k].second, &factor, types, values);
  }
  if (rc != 0) {
    setVltrErrIfNullSlp(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
  }
  return 0;
}

void user_functions_sweep(ProblemObject *p) {
  if (p->userfuncs == nullptr || PyDict_GET_SIZE(p->userfuncs) == 0 || p->slpprob == nullptr) return;
  // The sweep changes no outcome: an error pending stays the one reported,
  // and a failing sweep keeps what it could not release.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  std::vector<int> types;
  std::vector<double> values;
  std::set<int> used;
  PyObject *unused = nullptr;
  if (formula_tokens(p, &types, &values) == 0 && (unused = PyList_New(0)) != nullptr) {
    for (size_t k = 0; k < types.size(); ++k)
      if (types[k] == VSLP_TOK_USERFUNC) used.insert(static_cast<int>(values[k]));
    PyObject *f, *known;
    Py_ssize_t pos = 0;
    while (PyDict_Next(p->userfuncs, &pos, &f, &known))
      if (used.count(registered_number(known)) == 0 && PyList_Append(unused, known) < 0) break;
  }
  if (unused != nullptr && free_numbers(p) != nullptr) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(unused); ++i) {
      // The list holds the registration until the library lets go of it.
      PyObject *known = PyList_GET_ITEM(unused, i);
      int c = registered_number(known);
      if (VSLPsetuserfuncobject(p->slpprob, c, nullptr) != 0) break;
      if (PyDict_DelItem(p->userfuncs, PyTuple_GET_ITEM(known, 0)) < 0) {
        VSLPsetuserfuncobject(p->slpprob, c, known);
        break;
      }
      // A number that cannot be kept for reuse is just not reused.
      PyList_Append(p->userfunc_free, PyTuple_GET_ITEM(known, 1));
    }
  }
  Py_XDECREF(unused);
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
}
