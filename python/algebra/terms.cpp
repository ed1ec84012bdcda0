// The linear term a*x and the quadratic term b*x*y: small immutable values
// between variables and expressions.
#include "basics/veltra.h"

#include <utility>

// Builds, copies, prints and releases the two term types, each a coefficient with owned references
// to its variables. Copies go through the fill functions, so they follow the same rules as new
// terms. The variables are stored before track_if_may_cycle is called, so the collector never
// meets an unfilled term.
PyObject *linterm_make(PyObject *x, double a) {
  LintermObject *t = alloc_untracked<LintermObject>(&linterm_type);
  if (t == nullptr) return nullptr;
  t->coef = a;
  Py_INCREF(x);
  t->var = x;
  track_if_may_cycle(reinterpret_cast<PyObject *>(t), x);
  return reinterpret_cast<PyObject *>(t);
}

// A zero coefficient gives the float 0.0 and no term, so callers must not assume a linterm:
// copying 3*x with f = 0 ends here too.
PyObject *linterm_fill(PyObject *x, double a) {
  if (a == 0.0) return PyFloat_FromDouble(0.0);
  return linterm_make(x, a);
}

// Because of the ordering x*y and y*x store the same pair: serials 5 and 2 are kept as 2 and 5.
// Unlike in linterm_fill, a zero coefficient still gives a term.
PyObject *quadterm_fill(PyObject *x, PyObject *y, double b) {
  QuadtermObject *t = alloc_untracked<QuadtermObject>(&quadterm_type);
  if (t == nullptr) return nullptr;
  t->coef = b;
  // The lower serial first; on equal serials the first argument.
  if (var_serial(y) < var_serial(x)) std::swap(x, y);
  Py_INCREF(x);
  Py_INCREF(y);
  t->low_var = x;
  t->high_var = y;
  track_if_may_cycle(reinterpret_cast<PyObject *>(t), x);
  track_if_may_cycle(reinterpret_cast<PyObject *>(t), y);
  return reinterpret_cast<PyObject *>(t);
}

PyObject *linterm_copy(PyObject *t, double f) {
  if (!PyObject_TypeCheck(t, &linterm_type)) {
    PyErr_SetString(PyExc_RuntimeError, "Linterm copy using an invalid object");
    return nullptr;
  }
  return linterm_fill(as_lin(t)->var, f * as_lin(t)->coef);
}

// Does not check the type of t, so the caller has to; general_copy calls it only for EK_QUADTERM.
PyObject *quadterm_copy(PyObject *t, double f) {
  return quadterm_fill(as_quad(t)->low_var, as_quad(t)->high_var, f * as_quad(t)->coef);
}

namespace {

// "%g*" unless the coefficient is exactly 1, then the term's variables.
PyObject *coef_prefix(double coef) {
  // Only exactly 1 is left out: -1 prints as "-1*", and %g rounds 0.1234567 to "0.123457*".
  if (coef == 1.0) return PyUnicode_FromString("");
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%g*", coef);
  return PyUnicode_FromString(buffer);
}

PyObject *linterm_str(PyObject *self) {
  PyObject *prefix = coef_prefix(as_lin(self)->coef);
  // Each step runs only if the one before succeeded, so the first exception survives and the
  // releases below cope with nulls.
  PyObject *name = prefix == nullptr ? nullptr : var_text(as_lin(self)->var);
  PyObject *text = name == nullptr ? nullptr : PyUnicode_FromFormat("%U%U", prefix, name);
  Py_XDECREF(prefix);
  Py_XDECREF(name);
  return text;
}

PyObject *quadterm_str(PyObject *self) {
  QuadtermObject *t = as_quad(self);
  PyObject *prefix = coef_prefix(t->coef);
  PyObject *low = prefix == nullptr ? nullptr : var_text(t->low_var);
  PyObject *text = nullptr;
  if (low != nullptr) {
    // Equal serials mean a square, so coefficient 2 prints as 2*x**2.
    if (var_serial(t->low_var) == var_serial(t->high_var)) {
      text = PyUnicode_FromFormat("%U%U**2", prefix, low);
    } else {
      PyObject *high = var_text(t->high_var);
      if (high != nullptr) text = PyUnicode_FromFormat("%U%U*%U", prefix, low, high);
      Py_XDECREF(high);
    }
  }
  Py_XDECREF(prefix);
  Py_XDECREF(low);
  return text;
}

int linterm_traverse(PyObject *self, visitproc visit, void *arg) {
  Py_VISIT(as_lin(self)->var);
  return 0;
}

// Leaves var null, a state in which getExprType refuses the term.
int linterm_clear(PyObject *self) {
  Py_CLEAR(as_lin(self)->var);
  return 0;
}

void linterm_dealloc(PyObject *self) {
  // This does no harm to a term that was never tracked.
  PyObject_GC_UnTrack(self);
  linterm_clear(self);
  Py_TYPE(self)->tp_free(self);
}

int quadterm_traverse(PyObject *self, visitproc visit, void *arg) {
  Py_VISIT(as_quad(self)->low_var);
  Py_VISIT(as_quad(self)->high_var);
  return 0;
}

int quadterm_clear(PyObject *self) {
  Py_CLEAR(as_quad(self)->low_var);
  Py_CLEAR(as_quad(self)->high_var);
  return 0;
}

void quadterm_dealloc(PyObject *self) {
  PyObject_GC_UnTrack(self);
  quadterm_clear(self);
  Py_TYPE(self)->tp_free(self);
}

}  // namespace

// Both types share term_number_methods, so its slots can receive either kind of term.
PyTypeObject linterm_type = algebra_type(
    "veltra.linterm", sizeof(LintermObject), linterm_dealloc, linterm_str, &term_number_methods,
    "Class for linear terms. These can be used and\ncombined to create constraints and objective function of an\n"
    "optimization problem.",
    linterm_traverse, linterm_clear);

PyTypeObject quadterm_type = algebra_type(
    "veltra.quadterm", sizeof(QuadtermObject), quadterm_dealloc, quadterm_str, &term_number_methods,
    "Class for quadratic and bilinear terms alpha * x1 * x2. These can be used and\ncombined to create "
    "constraints and objective function of an\noptimization problem.",
    quadterm_traverse, quadterm_clear);
