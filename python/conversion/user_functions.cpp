// Python callables as user functions of the library's nonlinear part: one
// registration per problem and callable, and the one native entry through
// which the library evaluates all of them.
#include "basics/problem_object.h"

#include <cmath>
#include <optional>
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
// the solve, unless an earlier one is kept.
void keep_user_error(VSLPprob slp) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyObject *error = PyObject_CallFunction(PyExc_RuntimeError, "s", "Problem encountered in user function");
  if (error != nullptr && value != nullptr) {
    if (traceback != nullptr) PyException_SetTraceback(value, traceback);
    PyException_SetCause(error, value);  // steals value
    value = nullptr;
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
    PyObject *callable = PyTuple_GET_ITEM(static_cast<PyObject *>(object), 0);
    PyObject *args = PyTuple_New(ninput);
    for (int i = 0; args != nullptr && i < ninput; ++i) {
      PyObject *x = PyFloat_FromDouble(values[i]);
      if (x == nullptr) Py_CLEAR(args);
      else PyTuple_SET_ITEM(args, i, x);
    }
    PyObject *r = args != nullptr ? PyObject_Call(callable, args, nullptr) : nullptr;
    Py_XDECREF(args);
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

int createUserFunction(ProblemObject *p, PyObject *args, int *index) {
  if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) == 0 || !PyCallable_Check(PyTuple_GET_ITEM(args, 0))) {
    raise_runtime("Invalid user function, must specify at least one argument (the user function itself)");
    return -3;
  }
  PyObject *f = PyTuple_GET_ITEM(args, 0);
  if (p->userfuncs == nullptr && (p->userfuncs = PyDict_New()) == nullptr) return -3;
  PyObject *known = PyDict_GetItemWithError(p->userfuncs, f);
  if (known != nullptr) {
    *index = static_cast<int>(PyLong_AsLong(known));
    return 0;
  }
  if (PyErr_Occurred()) return -3;
  int entry = 0, direct = 0;
  int rc = VSLPsetstring(p->slpprob, &entry, "vpy_generic_user_function");
  if (rc == 0) rc = VSLPsetstring(p->slpprob, &direct, "DirectC");
  if (rc != 0) return rc;
  // The library's count, not the map's, numbers the new function: one a
  // failed registration left in the library keeps its number.
  int held = 0;
  if ((rc = VSLPgetintattrib(p->slpprob, 12047, &held)) != 0) return rc;
  int c = held + 1;
  const int types[5] = {5, 87, 86, 5, 0};
  const double values[5] = {static_cast<double>(entry), 1.0, 19.0, static_cast<double>(direct), 0.0};
  PyObject *object = Py_BuildValue("(Oi)", f, c);
  if (object == nullptr) return -3;
  if ((rc = VSLPadduserfuncs(p->slpprob, 1, types, values)) != 0 ||
      (rc = VSLPaddnames(p->slpprob, 5, "vpy_generic_user_function", c, c)) != 0 ||
      (rc = VSLPchguserfuncaddress(p->slpprob, c, reinterpret_cast<void *>(&vpy_generic_user_function))) != 0 ||
      (rc = VSLPsetuserfuncobject(p->slpprob, c, object)) != 0) {
    Py_DECREF(object);
    return rc;
  }
  PyObject *number = PyLong_FromLong(c);
  if (number == nullptr || PyDict_SetItem(p->userfuncs, f, number) < 0) {
    Py_XDECREF(number);
    return -3;
  }
  Py_DECREF(number);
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
  if ((dst->userfuncs = PyDict_Copy(src->userfuncs)) == nullptr) return -1;
  // The library copies the functions but not their objects: the copy gets
  // its own (callable, index) tuples.
  PyObject *f, *index;
  Py_ssize_t pos = 0;
  while (PyDict_Next(dst->userfuncs, &pos, &f, &index)) {
    int c = static_cast<int>(PyLong_AsLong(index));
    PyObject *object = Py_BuildValue("(Oi)", f, c);
    if (object == nullptr) return -1;
    if (VSLPsetuserfuncobject(dst->slpprob, c, object) != 0) {
      Py_DECREF(object);
      setVltrErrIfNull(reinterpret_cast<PyObject *>(dst), nullptr);
      return -1;
    }
  }
  owners()[dst->slpprob] = dst;
  return 0;
}

void user_functions_release(ProblemObject *p) {
  if (p->slpprob == nullptr) return;
  owners().erase(p->slpprob);
  if (p->userfuncs == nullptr) return;
  // Every function the library holds: also one whose registration failed
  // after its object was stored.
  int n = 0;
  if (VSLPgetintattrib(p->slpprob, 12047, &n) != 0) return;
  for (int i = 1; i <= n; ++i) {
    void *object = nullptr;
    if (VSLPgetuserfuncobject(p->slpprob, i, &object) != 0) break;
    if (object == nullptr) continue;
    if (VSLPsetuserfuncobject(p->slpprob, i, nullptr) != 0) break;
    Py_DECREF(static_cast<PyObject *>(object));
  }
}
