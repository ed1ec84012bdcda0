// The module's mathematical functions: values for numbers, elementwise
// copies for arrays, nonlinear nodes for modelling objects.
#include "basics/veltra.h"

#include <cmath>

namespace {

double sign_of(double x) {
  if (x < 0) return -1.0;
  if (x > 0) return 1.0;
  return 0.0;  // zero and NaN
}

double log10_of(double x) { return std::log(x) * 0.4342944819032518; }

using OneArgFunction = PyObject *(*)(PyObject *, PyObject *);

// One function of one argument: its node operator and its value on numbers.
PyObject *apply_function(PyObject *self, PyObject *t, int op, double (*value)(double), OneArgFunction itself) {
  if (is_ndarray(t)) return vector_compose_op(self, t, itself);
  if (is_number_object(t)) {
    if (getExprType(t) < 0) return nullptr;
    return PyFloat_FromDouble(value(number_value(t)));
  }
  return nonlin_instantiate_args(0, op, t);
}

PyObject *nary(PyObject *args, int op) {
  if (!PyTuple_Check(args)) return raise_runtime("Insufficient number of arguments declared for operator");
  return nonlin_instantiate_args(1, op, args);
}

}  // namespace

PyObject *vector_compose_op(PyObject *self, PyObject *array, PyObject *(*fn)(PyObject *, PyObject *)) {
  PyArrayObject *given = reinterpret_cast<PyArrayObject *>(array);
  // Integers and booleans give their values in double, as NumPy's own
  // functions do: stored back into an integer copy they would be truncated.
  int type = PyArray_TYPE(given);
  PyObject *copy = PyTypeNum_ISINTEGER(type) || PyTypeNum_ISBOOL(type)
                       ? PyArray_CastToType(given, PyArray_DescrFromType(NPY_DOUBLE), 0)
                       : PyArray_NewCopy(given, NPY_CORDER);
  PyObject *it = copy == nullptr ? nullptr : PyArray_IterNew(copy);
  if (it == nullptr) {
    Py_XDECREF(copy);
    PyErr_Clear();
    return raise_runtime("Cannot iterate on sequence of arguments");
  }
  PyArrayObject *arr = reinterpret_cast<PyArrayObject *>(copy);
  int rc = 0;
  while (rc == 0 && PyArray_ITER_NOTDONE(it)) {
    char *at = static_cast<char *>(PyArray_ITER_DATA(it));
    PyObject *item = PyArray_GETITEM(arr, at);
    PyObject *result = item == nullptr ? nullptr : fn(self, item);
    Py_XDECREF(item);
    if (result == nullptr) {
      rc = -1;
    } else {
      if (PyArray_SETITEM(arr, at, result) < 0) {
        PyErr_Clear();
        raise_runtime("Cannot compose operation");
        rc = -1;
      }
      Py_DECREF(result);
    }
    PyArray_ITER_NEXT(it);
  }
  Py_DECREF(it);
  if (rc < 0) {
    Py_DECREF(copy);
    return nullptr;
  }
  return copy;
}

// Each function: its node operator and its value on a number (the C
// library's function of the same name unless given).
#define VELTRA_MATH_FUNCTION(NAME, OP, VALUE)                                                        \
  PyObject *veltramod_##NAME(PyObject *self, PyObject *t) {                                          \
    return apply_function(self, t, OP, [](double x) -> double { return VALUE; }, veltramod_##NAME); \
  }

VELTRA_MATH_FUNCTION(sin, NL_SIN, std::sin(x))
VELTRA_MATH_FUNCTION(cos, NL_COS, std::cos(x))
VELTRA_MATH_FUNCTION(tan, NL_TAN, std::tan(x))
VELTRA_MATH_FUNCTION(asin, NL_ASIN, std::asin(x))
VELTRA_MATH_FUNCTION(acos, NL_ACOS, std::acos(x))
VELTRA_MATH_FUNCTION(atan, NL_ATAN, std::atan(x))
VELTRA_MATH_FUNCTION(exp, NL_EXP, std::exp(x))
VELTRA_MATH_FUNCTION(log, NL_LOG, std::log(x))
VELTRA_MATH_FUNCTION(log10, NL_LOG10, log10_of(x))
VELTRA_MATH_FUNCTION(abs, NL_ABS, std::fabs(x))
VELTRA_MATH_FUNCTION(sqrt, NL_SQRT, std::sqrt(x))
VELTRA_MATH_FUNCTION(sign, NL_SIGN, sign_of(x))
VELTRA_MATH_FUNCTION(erf, NL_ERF, std::erf(x))
VELTRA_MATH_FUNCTION(erfc, NL_ERFC, std::erfc(x))

PyObject *veltramod_max(PyObject *, PyObject *args, PyObject *) { return nary(args, NL_MAX); }
PyObject *veltramod_min(PyObject *, PyObject *args, PyObject *) { return nary(args, NL_MIN); }
PyObject *veltramod_user(PyObject *, PyObject *args, PyObject *) { return nary(args, NL_USER); }
