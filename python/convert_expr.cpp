// Conversion of a constraint body or an objective into the library's arrays:
// a constant, linear coefficients and quadratic triplets.  Off-diagonal
// triplets of a row carry half the coefficient (the library counts (i, j)
// and (j, i) alike); an objective's values are doubled, as the library's
// objective is c'x + 0.5 x'Qx.
#include "problem_object.h"

namespace {

int fail(const char *text) {
  PyErr_SetString(PyExc_RuntimeError, text);
  return -3;
}

// The column of a variable, or -1 with the message of the place it occurs.
int column_of(ProblemObject *p, PyObject *var, const char *missing) {
  // A result of -2 is passed on without setting a message here. Another negative result means that
  // the variable has no column, and the caller's text is raised.
  long long col = map_lookup(p->varmap, var_serial(var));
  if (col == -2) return -1;
  if (col < 0) return fail(missing), -1;
  return static_cast<int>(col);
}

// One walker serves two passes, so that counting and filling take the same branches. With
// count_only it raises nlin and nquad and touches neither the arrays nor the constant. Otherwise
// the counters are write positions, which must start at 0 in arrays with enough room.
struct Filler {
  ProblemObject *p;
  ConvArrays *out;
  int isObjective;
  bool count_only;

  int linear(PyObject *var, double c, const char *missing) {
    // The counting pass looks no variable up, so one without a column fails only while the arrays
    // are filled.
    if (count_only) return ++out->nlin, 0;
    int col = column_of(p, var, missing);
    if (col < 0) return -3;
    // Zeros are dropped after the lookup, so 0*x still fails when x has no column. The counting
    // pass did include them, so the arrays may be longer than the final nlin.
    if (c == 0.0) return 0;
    out->linidx[out->nlin] = col;
    out->lincoef[out->nlin] = c;
    ++out->nlin;
    return 0;
  }

  int quadratic(PyObject *x, PyObject *y, double c, const char *missing) {
    if (count_only) return ++out->nquad, 0;
    int cx = column_of(p, x, missing);
    if (cx < 0) return -3;
    int cy = column_of(p, y, missing);
    if (cy < 0) return -3;
    // For 3xy a constraint stores 1.5 and an objective 1.5 * 2 = 3. For 3x^2 the stored values are
    // 3 and 6.
    if (cx != cy) c /= 2;
    if (isObjective) c *= 2;
    if (c == 0.0) return 0;
    out->q1[out->nquad] = cx;
    out->q2[out->nquad] = cy;
    out->qcoef[out->nquad] = c;
    ++out->nquad;
    return 0;
  }

  int expression(ExpressionObject *e) {
    if (!count_only) out->constant += e->constant;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    if (count_only) {
      out->nlin += e->lin.live;
    } else {
      double c;
      while (lin_next(&e->lin, &pos, &key, &c)) {
        if (linear(key, c, "Variable in linear part of constraint has not been added to problem yet") != 0) return -3;
      }
    }
    if (e->quadratic == nullptr) return 0;
    if (!count_only && e->quad_vars != nullptr) {
      // Every variable of the quadratic part is checked before any triplet.
      PyObject *it = PyObject_GetIter(e->quad_vars);
      if (it == nullptr) return -3;
      PyObject *x;
      while ((x = PyIter_Next(it)) != nullptr) {
        int col = column_of(p, x, "Variable in quadratic part of constraint has not been added to problem yet");
        Py_DECREF(x);
        if (col < 0) {
          Py_DECREF(it);
          return -3;
        }
      }
      Py_DECREF(it);
      // PyIter_Next returns null both at the end and on an error, and only the error state tells
      // them apart.
      if (PyErr_Occurred()) return -3;
    }
    PyObject *inner;
    pos = 0;
    // The quadratic part is a dict of dicts: first variable, second variable, coefficient.
    // PyDict_Next lends its references, so nothing is released here.
    while (PyDict_Next(e->quadratic, &pos, &key, &inner)) {
      PyObject *y;
      Py_ssize_t ipos = 0;
      while (PyDict_Next(inner, &ipos, &y, &value)) {
        double c = PyFloat_AsDouble(value);
        // -1.0 is also a valid coefficient, so the error state decides.
        if (c == -1.0 && PyErr_Occurred()) return -3;
        if (quadratic(key, y, c, "Variable in quadratic part of constraint has not been added to problem yet") != 0)
          return -3;
      }
    }
    return 0;
  }

  // Returns 0, or -3 with the Python error set. Unsupported kinds fail in the counting pass too,
  // before an array is resized.
  int part(PyObject *body, int kind) {
    switch (kind) {
      case EK_NUMBER:
        // Without this guard a body that is counted and then filled would have its constant added
        // twice.
        if (!count_only) out->constant += number_value(body);
        return 0;
      case EK_VAR:
        return linear(body, 1.0, "Variable in linear term defining constraint has not been added to problem yet");
      case EK_LINTERM:
        return linear(as_lin(body)->var, as_lin(body)->coef,
                      "Variable in linear term defining constraint has not been added to problem yet");
      case EK_QUADTERM:
        return quadratic(as_quad(body)->low_var, as_quad(body)->high_var, as_quad(body)->coef,
                         "Variable in quadratic term defining constraint has not been added to problem yet");
      case EK_EXPRESSION:
        return expression(as_expr(body));
      case EK_NONLINEAR:
        // Formulas go to the library's nonlinear part, which this build lacks.
        return fail("Nonlinear constraints and objectives need the nonlinear part of the optimizer library");
      default:
        return fail("Invalid expression");
    }
  }
};

// Room for at least one element is requested, even for a count of 0. The caller's pointer changes
// only on success, so after a failure it still holds the old address.
template <class T> int grow(T **array, int64_t count) {
  void *buffer = *array;
  size_t bytes = static_cast<size_t>(count > 0 ? count : 1) * sizeof(T);
  int rc = vo_MemoryAllocator_Realloc_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer, bytes);
  if (rc != 0) {
    PyErr_NoMemory();
    return rc;
  }
  *array = static_cast<T *>(buffer);
  return 0;
}

template <class T> void release(T **array) {
  void *buffer = *array;
  vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
  *array = nullptr;
}

}  // namespace

// With allocate set, the arrays in out are reallocated, so their pointers must be initialised
// before the call. Without it the caller provides the room, which a count_only call can measure.
// After a failure the arrays stay in out for conv_arrays_free.
int convertExpr(ProblemObject *p, PyObject *body, ConvArrays *out, int isObjective, int allocate, bool count_only) {
  out->constant = 0.0;
  out->nlin = 0;
  out->nquad = 0;
  if (body == nullptr) return fail("Cannot convert expression");
  int kind = getExprType(body);
  if (kind < 0) {
    PyErr_Clear();
    return fail("Invalid expression");
  }
  if (allocate && !count_only) {
    // Count first, so that the arrays are taken once at their size.
    Filler counter{p, out, isObjective, true};
    int rc = counter.part(body, kind);
    if (rc != 0) return rc;
    if ((rc = grow(&out->linidx, out->nlin)) != 0 || (rc = grow(&out->lincoef, out->nlin)) != 0 ||
        (rc = grow(&out->q1, out->nquad)) != 0 || (rc = grow(&out->q2, out->nquad)) != 0 ||
        (rc = grow(&out->qcoef, out->nquad)) != 0)
      return rc;
    // The filling pass appends at these counters, so they go back to 0.
    out->nlin = 0;
    out->nquad = 0;
  }
  Filler filler{p, out, isObjective, count_only};
  return filler.part(body, kind);
}

void conv_arrays_free(ConvArrays *a) {
  release(&a->linidx);
  release(&a->lincoef);
  release(&a->q1);
  release(&a->q2);
  release(&a->qcoef);
}

// The bound is added to rhs, so the caller must set rhs beforehand. Bounds 1 and 4 give 'R' with 4
// added and a range of 3, and bounds 5 and 5 give 'E' with 5 added.
void getRhsSense(const ConstraintObject *c, char *type, double *rhs, double *range) {
  const double inf = 1e20;
  *range = 0.0;
  // The free case comes first because it would also pass either of the one-sided tests below.
  if (c->lb <= -inf && c->ub >= inf) {
    *type = 'N';
  } else if (c->lb <= -inf) {
    *type = 'L';
    *rhs += c->ub;
  } else if (c->ub >= inf) {
    *type = 'G';
    *rhs += c->lb;
  } else if (c->lb == c->ub) {
    *type = 'E';
    *rhs += c->lb;
  } else {
    *type = 'R';
    *rhs += c->ub;
    *range = c->ub - c->lb;
  }
}
