// The module's mathematical functions: values for numbers, elementwise
// copies for arrays, nonlinear nodes for modelling objects.
#include "veltra.h"

#include <cmath>

namespace {

double sign_of(double x) {
  if (x < 0) return -1.0;
  if (x > 0) return 1.0;
  return 0.0;  // zero and NaN
}

// The factor is 1/ln(10), which turns the natural logarithm into base 10: for 100, 4.60517 *
// 0.43429 is about 2.
double log10_of(double x) { return std::log(x) * 0.4342944819032518; }

using OneArgFunction = PyObject *(*)(PyObject *, PyObject *);

// One function of one argument: its node operator and its value on numbers.
PyObject *apply_function(PyObject *self, PyObject *t, int op, double (*value)(double), OneArgFunction itself) {
  // The public function itself is handed over as the callback, so each element comes back through
  // this dispatch and may be a number, a modelling object or another array.
  if (is_ndarray(t)) return vector_compose_op(self, t, itself);
  if (is_number_object(t)) {
    double x = PyFloat_AsDouble(t);
    // -1.0 is a valid argument as well as the error return, so the error state has to be asked.
    if (x == -1.0 && PyErr_Occurred()) return nullptr;
    return PyFloat_FromDouble(value(x));
  }
  return nonlin_instantiate_args(0, op, t);
}

// Plain wrappers give apply_function one double(double) address each, where the std functions are
// overloaded. Arguments outside the domain raise no Python exception: sqrt_of(-1) is NaN.
double abs_of(double x) { return std::fabs(x); }
double sin_of(double x) { return std::sin(x); }
double cos_of(double x) { return std::cos(x); }
double tan_of(double x) { return std::tan(x); }
double asin_of(double x) { return std::asin(x); }
double acos_of(double x) { return std::acos(x); }
double atan_of(double x) { return std::atan(x); }
double exp_of(double x) { return std::exp(x); }
double log_of(double x) { return std::log(x); }
double sqrt_of(double x) { return std::sqrt(x); }
double erf_of(double x) { return std::erf(x); }
double erfc_of(double x) { return std::erfc(x); }

// Nothing is evaluated here, not even for plain numbers. The flag 1 goes with a tuple of
// arguments, where apply_function passes 0 with a single operand.
PyObject *nary(PyObject *args, int op) {
  if (!PyTuple_Check(args)) return raise_runtime("Insufficient number of arguments declared for operator");
  return nonlin_instantiate_args(1, op, args);
}

}  // namespace

PyObject *vector_compose_op(PyObject *self, PyObject *array, PyObject *(*fn)(PyObject *, PyObject *)) {
  // Results are written into this copy, so the caller's array keeps its elements. For an object
  // array the copy shares the element objects until each is replaced by its result.
  PyObject *copy = PyArray_NewCopy(reinterpret_cast<PyArrayObject *>(array), NPY_CORDER);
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
    // An error raised by fn is kept as it is, while a failed store below gets a message of its
    // own.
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
    // A failure part way drops the whole copy, so no half-converted array is returned.
    Py_DECREF(copy);
    return nullptr;
  }
  return copy;
}

// The generated function passes its own name as the callback, which keeps the operator, the
// numeric value and the elementwise form together.
#define VELTRA_MATH_FUNCTION(NAME, OP, VALUE) \
  PyObject *veltramod_##NAME(PyObject *self, PyObject *t) { return apply_function(self, t, OP, VALUE, veltramod_##NAME); }

// A new row needs an operator code and a double(double) function, and it defines a function with
// external linkage.
VELTRA_MATH_FUNCTION(sin, NL_SIN, sin_of)
VELTRA_MATH_FUNCTION(cos, NL_COS, cos_of)
VELTRA_MATH_FUNCTION(tan, NL_TAN, tan_of)
VELTRA_MATH_FUNCTION(asin, NL_ASIN, asin_of)
VELTRA_MATH_FUNCTION(acos, NL_ACOS, acos_of)
VELTRA_MATH_FUNCTION(atan, NL_ATAN, atan_of)
VELTRA_MATH_FUNCTION(exp, NL_EXP, exp_of)
VELTRA_MATH_FUNCTION(log, NL_LOG, log_of)
VELTRA_MATH_FUNCTION(log10, NL_LOG10, log10_of)
VELTRA_MATH_FUNCTION(abs, NL_ABS, abs_of)
VELTRA_MATH_FUNCTION(sqrt, NL_SQRT, sqrt_of)
VELTRA_MATH_FUNCTION(sign, NL_SIGN, sign_of)
VELTRA_MATH_FUNCTION(erf, NL_ERF, erf_of)
VELTRA_MATH_FUNCTION(erfc, NL_ERFC, erfc_of)

PyObject *veltramod_max(PyObject *, PyObject *args, PyObject *) { return nary(args, NL_MAX); }
PyObject *veltramod_min(PyObject *, PyObject *args, PyObject *) { return nary(args, NL_MIN); }
PyObject *veltramod_user(PyObject *, PyObject *args, PyObject *) { return nary(args, NL_USER); }
