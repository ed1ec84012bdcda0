// The expression type: constant, linear part and quadratic part, with the
// in-place accumulation that makes long sums cheap.
#include "basics/veltra.h"

#include <utility>

namespace {

// Replaces any error already pending, so the text given here is what Python sees. The null result
// lets functions that return objects write "return fail(...)"; functions that return int call it
// and then return -1.
PyObject *fail(const char *text) {
  PyErr_SetString(PyExc_RuntimeError, text);
  return nullptr;
}

// Adds c to the float entry of key in d: a sum of 0 removes the entry, an
// absent entry is written unless c is 0.
int dict_add(PyObject *d, PyObject *key, double c) {
  // The lookup returns a borrowed reference, and null both for an absent key and for a failed
  // lookup, so the pending error is what separates the two.
  PyObject *old = PyDict_GetItemWithError(d, key);
  if (old == nullptr && PyErr_Occurred()) return -1;
  double value = c + (old != nullptr ? PyFloat_AsDouble(old) : 0.0);
  // The test is for exactly 0: an entry of 2 with c = -2 is deleted, while a rounding residue such
  // as 1e-17 stays as an entry. Because a call can insert or delete, it must not run on a dict
  // that is being walked with PyDict_Next.
  if (value == 0.0) return old != nullptr ? PyDict_DelItem(d, key) : 0;
  PyObject *f = PyFloat_FromDouble(value);
  if (f == nullptr) return -1;
  int rc = PyDict_SetItem(d, key, f);
  Py_DECREF(f);
  return rc;
}

// Overwrites the entry and stores a 0 as given, unlike dict_add. When the key is already present
// the dict keeps its size, which is what lets expression_scale_inplace call this while walking the
// same dict.
int dict_set(PyObject *d, PyObject *key, double c) {
  PyObject *f = PyFloat_FromDouble(c);
  if (f == nullptr) return -1;
  int rc = PyDict_SetItem(d, key, f);
  Py_DECREF(f);
  return rc;
}

// Gives each pair one place in the quadratic map: with serials 3 and 7, both x*y and y*x are filed
// under the variable of serial 3. Only the caller's pointers are swapped, no reference counts
// change, and a square stays as it is.
void order_pair(PyObject **x, PyObject **y) {
  if (var_serial(*y) < var_serial(*x)) std::swap(*x, *y);
}

// Creates whichever of the two containers is missing, so a call that failed after making only the
// first can be repeated. Call it before inner_map, which uses both without checking them.
int ensure_quadratic(ExpressionObject *e) {
  // The quadratic maps are dicts of variables, which the collector tracks.
  track_record(reinterpret_cast<PyObject *>(e));
  if (e->quadratic == nullptr && (e->quadratic = PyDict_New()) == nullptr) return -1;
  if (e->quad_vars == nullptr && (e->quad_vars = PySet_New(nullptr)) == nullptr) return -1;
  return 0;
}

// The inner map of u, made (and u entered in quad_vars) when absent.
PyObject *inner_map(ExpressionObject *e, PyObject *u) {
  // The result is borrowed from the outer map. Null always comes with an error set; a key that is
  // merely absent falls through to the creation below.
  PyObject *inner = PyDict_GetItemWithError(e->quadratic, u);
  if (inner != nullptr || PyErr_Occurred()) return inner;
  inner = PyDict_New();
  if (inner == nullptr) return nullptr;
  int rc = PyDict_SetItem(e->quadratic, u, inner);
  Py_DECREF(inner);  // the outer map holds it
  if (rc < 0 || PySet_Add(e->quad_vars, u) < 0) return nullptr;
  return inner;
}


// Counts inner entries because a non-null map proves nothing: adding x*y and then subtracting it
// leaves an empty inner map under x, which counts as 0 here.
Py_ssize_t quad_entries(PyObject *quadratic) {
  Py_ssize_t n = 0, pos = 0;
  PyObject *u, *inner;
  if (quadratic == nullptr) return 0;
  while (PyDict_Next(quadratic, &pos, &u, &inner)) n += PyDict_GET_SIZE(inner);
  return n;
}

// The coefficient and variable of a variable or linear term.
void lin_parts(PyObject *obj, int kind, PyObject **x, double *a) {
  *x = kind == EK_VAR ? obj : as_lin(obj)->var;
  *a = kind == EK_VAR ? 1.0 : as_lin(obj)->coef;
}

// A factor within 1e-15 of 1 takes the plain dict copy, which shares the immutable float objects.
// Otherwise each value is multiplied and stored, even when the product underflows to 0, so readers
// of the copy must tolerate zero entries.
PyObject *scaled_copy(PyObject *d, double f) {
  if (f - 1.0 <= 1e-15 && 1.0 - f <= 1e-15) return PyDict_Copy(d);
  PyObject *copy = PyDict_New();
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (copy != nullptr && PyDict_Next(d, &pos, &key, &value)) {
    if (dict_set(copy, key, f * PyFloat_AsDouble(value)) < 0) Py_CLEAR(copy);
  }
  return copy;
}

// Every entry of q's parts, times f, added into e (q is not e).
int add_entries(ExpressionObject *e, ExpressionObject *q, double f, const char *lin_error, const char *quad_error) {
  // There is no rollback: when a later entry fails, the constant and the entries already added
  // stay in e. The two must differ because adding can insert or delete entries, which would upset
  // a walk over the same maps.
  e->constant += f * q->constant;
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  double c;
  while (lin_next(&q->lin, &pos, &key, &c)) {
    if (expression_addToLinTerm(e, key, f * c) < 0) {
      fail(lin_error);
      return -1;
    }
  }
  pos = 0;
  PyObject *inner;
  while (q->quadratic != nullptr && PyDict_Next(q->quadratic, &pos, &key, &inner)) {
    Py_ssize_t ipos = 0;
    PyObject *v;
    while (PyDict_Next(inner, &ipos, &v, &value)) {
      if (expression_addToQuadTerm(e, key, v, f * PyFloat_AsDouble(value)) < 0) {
        fail(quad_error);
        return -1;
      }
    }
  }
  return 0;
}

}  // namespace

// The new expression starts outside the collector's lists. The functions that put terms into it
// start the tracking when a variable or a quadratic map calls for it.
ExpressionObject *expression_base() {
  return alloc_untracked<ExpressionObject>(&expression_type);
}

// A coefficient of 0 is ignored, so an entry x already has keeps its value;
// expression_setQuadTerm, by contrast, removes the entry when given 0.
int expression_setLinTerm(ExpressionObject *e, PyObject *x, double c) {
  if (c == 0.0) return 0;
  if (lin_set(&e->lin, x, c) < 0) {
    fail("Error amending expression");
    return -1;
  }
  // If x is itself tracked, a cycle may run through this expression, so the collector has to see
  // it from now on.
  track_if_may_cycle(reinterpret_cast<PyObject *>(e), x);
  return 0;
}

// Adds to what x already has, where expression_setLinTerm replaces it. The early return also means
// that adding 0 never starts tracking.
int expression_addToLinTerm(ExpressionObject *e, PyObject *x, double c) {
  if (c == 0.0) return 0;
  if (lin_add(&e->lin, x, c) < 0) {
    fail("Error amending linear expression");
    return -1;
  }
  track_if_may_cycle(reinterpret_cast<PyObject *>(e), x);
  return 0;
}

// The pair is put in order before the zero test, so a removal finds the entry whichever way round
// the caller names the variables.
int expression_setQuadTerm(ExpressionObject *e, PyObject *x, PyObject *y, double c) {
  order_pair(&x, &y);
  if (c == 0.0) {
    if (e->quadratic == nullptr) return 0;
    PyObject *inner = PyDict_GetItem(e->quadratic, x);
    // Only the inner entry goes. The inner map may be left empty and both variables stay in
    // quad_vars, so that set can hold variables that no longer occur in a quadratic term.
    if (inner != nullptr && PyDict_Contains(inner, y) == 1) return PyDict_DelItem(inner, y);
    return 0;
  }
  PyObject *inner = nullptr;
  if (ensure_quadratic(e) < 0 || (inner = inner_map(e, x)) == nullptr) {
    fail("Error setting quadratic term");
    return -1;
  }
  // inner_map has already entered x in quad_vars when it made the map, so for a square there is
  // nothing more to add.
  if (dict_set(inner, y, c) < 0 || (y != x && PySet_Add(e->quad_vars, y) < 0)) {
    fail("Error setting quadratic expression");
    return -1;
  }
  return 0;
}

// Repeated pairs accumulate: 2*x*y followed by 3*y*x leaves a single entry of 5. If the sum
// cancels, dict_add drops the entry, but y is still entered in quad_vars.
int expression_addToQuadTerm(ExpressionObject *e, PyObject *x, PyObject *y, double c) {
  if (c == 0.0) return 0;
  order_pair(&x, &y);
  PyObject *inner = nullptr;
  if (ensure_quadratic(e) < 0 || (inner = inner_map(e, x)) == nullptr || dict_add(inner, y, c) < 0 ||
      PySet_Add(e->quad_vars, y) < 0) {
    fail("Cannot amend quadratic expression");
    return -1;
  }
  return 0;
}

// Returns f times p as a new object, an expression for every kind but a nonlinear one. Numbers and
// variables are wrapped too, which is why callers can apply as_expr to the result once nonlinear
// operands are ruled out.
PyObject *expression_copy(PyObject *p, double f) {
  int kind = getExprType(p);
  if (kind < 0) return nullptr;
  if (kind == EK_NONLINEAR) return nonlin_copy(p, f);
  ExpressionObject *r = expression_base();
  // With f = 0 the result is an empty expression, not the number 0. The same return passes on a
  // failed allocation as null.
  if (r == nullptr || f == 0.0) return reinterpret_cast<PyObject *>(r);
  const char *error = nullptr;
  switch (kind) {
    case EK_NUMBER: r->constant = number_value(p) * f; break;
    case EK_VAR:
      if (expression_setLinTerm(r, p, f) < 0) error = "Cannot copy expression";
      break;
    case EK_LINTERM:
      if (expression_setLinTerm(r, as_lin(p)->var, f * as_lin(p)->coef) < 0)
        error = "Cannot copy linear term into expression";
      break;
    case EK_QUADTERM:
      if (expression_setQuadTerm(r, as_quad(p)->low_var, as_quad(p)->high_var, f * as_quad(p)->coef) < 0)
        error = "Cannot copy quadratic term into expression";
      break;
    default: {
      ExpressionObject *e = as_expr(p);
      r->constant = e->constant * f;
      bool ok = true;
      ok = lin_copy(&r->lin, &e->lin, f) == 0;
      // The copy holds what the original holds.
      if (PyObject_GC_IsTracked(p)) track_record(reinterpret_cast<PyObject *>(r));
      if (ok && e->quadratic != nullptr) {
        track_record(reinterpret_cast<PyObject *>(r));
        ok = (r->quadratic = PyDict_New()) != nullptr;
        Py_ssize_t pos = 0;
        PyObject *u, *inner;
        while (ok && PyDict_Next(e->quadratic, &pos, &u, &inner)) {
          // Each inner map is copied separately. Sharing them would let a later in-place addition
          // to the copy change the original as well.
          PyObject *copy = scaled_copy(inner, f);
          ok = copy != nullptr && PyDict_SetItem(r->quadratic, u, copy) == 0;
          Py_XDECREF(copy);
        }
      }
      if (ok && e->quad_vars != nullptr) ok = (r->quad_vars = PySet_New(e->quad_vars)) != nullptr;
      // Keeps the rule that a quadratic map comes with a variable set, even if the source had only
      // the map.
      if (ok && r->quadratic != nullptr && r->quad_vars == nullptr) ok = (r->quad_vars = PySet_New(nullptr)) != nullptr;
      if (!ok) error = "Cannot copy expression";
      break;
    }
  }
  PyObject *result = reinterpret_cast<PyObject *>(r);
  if (error != nullptr) {
    Py_DECREF(result);
    return fail(error);
  }
  return result;
}

// Computes p + f*q in a new object and changes neither operand, with f = -1 for a subtraction.
PyObject *expression_alg_sum(PyObject *p, PyObject *q, double f) {
  int kp, kq;
  PyObject *settled;
  // Either the sum is finished here, with null standing for an error, or the kinds are in kp and
  // kq. The branches below treat what is left as numbers, terms or expressions, so they depend on
  // nonlinear operands having been dealt with by this call.
  if (sum_settled(p, q, f, &kp, &kq, &settled)) return settled;
  PyObject *r;
  PyObject *x;
  double a;
  int rc = 0;
  // The factor applies to q alone: 5 - (x + 2) copies q as -x - 2 and then adds 5, giving -x + 3.
  if (kp == EK_NUMBER) {
    if ((r = expression_copy(q, f)) != nullptr) as_expr(r)->constant += number_value(p);
    return r;
  }
  if (kq == EK_NUMBER) {
    if ((r = expression_copy(p, 1.0)) != nullptr) as_expr(r)->constant += f * number_value(q);
    return r;
  }
  // With a single term on one side, the other operand is copied and the term added to it. For 3*x
  // - (x + y) the copy is -x - y, and adding 3*x gives 2*x - y.
  if (kp == EK_VAR || kp == EK_LINTERM) {
    if ((r = expression_copy(q, f)) == nullptr) return nullptr;
    lin_parts(p, kp, &x, &a);
    rc = expression_addToLinTerm(as_expr(r), x, a);
  } else if (kq == EK_VAR || kq == EK_LINTERM) {
    if ((r = expression_copy(p, 1.0)) == nullptr) return nullptr;
    lin_parts(q, kq, &x, &a);
    rc = expression_addToLinTerm(as_expr(r), x, f * a);
  } else if (kp == EK_QUADTERM) {
    if ((r = expression_copy(q, f)) == nullptr) return nullptr;
    rc = expression_addToQuadTerm(as_expr(r), as_quad(p)->low_var, as_quad(p)->high_var, as_quad(p)->coef);
  } else if (kq == EK_QUADTERM) {
    if ((r = expression_copy(p, 1.0)) == nullptr) return nullptr;
    rc = expression_addToQuadTerm(as_expr(r), as_quad(q)->low_var, as_quad(q)->high_var, f * as_quad(q)->coef);
  } else {
    if ((r = expression_copy(p, 1.0)) == nullptr) return nullptr;
    // With f = 0 the copy of p is already the answer; going on would also turn an infinite
    // constant in q into NaN.
    if (f != 0.0) rc = add_entries(as_expr(r), as_expr(q), f, "Error adding expressions", "Error adding expressions");
  }
  // A partly built sum is dropped, and the null result goes with the error already set.
  if (rc < 0) Py_CLEAR(r);
  return r;
}

// Computes p + f*q inside p when p is an expression, so the cost follows the size of q and not
// that of the sum built so far. Everyone else holding p sees the change.
PyObject *expression_incremental_alg_sum(PyObject *p, PyObject *q, double f) {
  int kp, kq;
  PyObject *settled;
  if (sum_settled(p, q, f, &kp, &kq, &settled)) return settled;
  PyObject *x;
  double a;
  int rc = 0;
  if (kp == EK_EXPRESSION) {
    ExpressionObject *e = as_expr(p);
    if (kq == EK_NUMBER) {
      e->constant += f * number_value(q);
    } else if (kq == EK_VAR || kq == EK_LINTERM) {
      lin_parts(q, kq, &x, &a);
      rc = expression_addToLinTerm(e, x, f * a);
    } else if (kq == EK_QUADTERM) {
      rc = expression_addToQuadTerm(e, as_quad(q)->low_var, as_quad(q)->high_var, f * as_quad(q)->coef);
    } else {
      // e += e walks a snapshot of the entries it changes.
      PyObject *source = q == p ? expression_copy(q, 1.0) : (Py_INCREF(q), q);
      if (source == nullptr) return nullptr;
      rc = add_entries(e, as_expr(source), f, "Could not add linear part", "Could not add quadratic part");
      Py_DECREF(source);
    }
    // After a failure p keeps whatever was added before it, since the work was done in place.
    if (rc < 0) return nullptr;
    // An in-place operator returns a new reference even when it hands back its own left operand.
    Py_INCREF(p);
    return p;
  }
  if (kq != EK_EXPRESSION) return alg_sum(p, q, f);
  // Here p is no expression and q is. The right operand must stay as it is, so a scaled copy of q
  // receives p, as in 2 - (x + 1) giving -x + 1.
  PyObject *r = expression_copy(q, f);
  if (r == nullptr) return nullptr;
  if (kp == EK_NUMBER) {
    as_expr(r)->constant += number_value(p);
  } else if (kp == EK_QUADTERM) {
    rc = expression_addToQuadTerm(as_expr(r), as_quad(p)->low_var, as_quad(p)->high_var, as_quad(p)->coef);
  } else {
    lin_parts(p, kp, &x, &a);
    rc = expression_addToLinTerm(as_expr(r), x, a);
  }
  if (rc < 0) Py_CLEAR(r);
  return r;
}

namespace {

// Two expressions without quadratic entries: c1*c2 + c2*L1 + c1*L2 + L1*L2.
PyObject *product_of_linear(ExpressionObject *e1, ExpressionObject *e2) {
  ExpressionObject *r = expression_base();
  if (r == nullptr) return nullptr;
  PyObject *result = reinterpret_cast<PyObject *>(r);
  // The product holds the variables of both.
  if (PyObject_GC_IsTracked(reinterpret_cast<PyObject *>(e1)) || PyObject_GC_IsTracked(reinterpret_cast<PyObject *>(e2)))
    track_record(result);
  double c1 = e1->constant, c2 = e2->constant;
  r->constant = c1 * c2;
  Py_ssize_t n1 = e1->lin.live, n2 = e2->lin.live;
  // Each linear part is scaled by the constant of the other factor. For (2*x + 3)*(y + 4) the
  // constant is 12 and the linear part 4*2*x + 3*y = 8*x + 3*y; the passes below add 2*x*y.
  if ((c2 != 0.0 && n1 > 0) || (c1 != 0.0 && n2 > 0)) {
    // The larger part is copied scaled, the smaller one added into it.
    const LinearPart *large = n2 < n1 ? &e1->lin : &e2->lin;
    const LinearPart *small = n2 < n1 ? &e2->lin : &e1->lin;
    double large_f = n2 < n1 ? c2 : c1, small_f = n2 < n1 ? c1 : c2;
    r->lin.present = 1;
    Py_ssize_t pos = 0;
    PyObject *key;
    double value;
    while (lin_next(large, &pos, &key, &value)) {
      double c = large_f * value;
      // Overwriting is enough here, as the part starts empty and a variable occurs once in the
      // source. The smaller part has to be added, because it may share variables with the larger.
      if (c != 0.0 && lin_set(&r->lin, key, c) < 0) {
        Py_DECREF(result);
        return fail("Cannot create linear term in expression");
      }
    }
    pos = 0;
    while (lin_next(small, &pos, &key, &value)) {
      if (lin_add(&r->lin, key, small_f * value) < 0) {
        Py_DECREF(result);
        return fail("Cannot create linear term in expression");
      }
    }
  }
  // Without a linear part on both sides there are no products of variables, and the result needs
  // no quadratic map.
  if (!e1->lin.present || !e2->lin.present) return result;
  if (ensure_quadratic(r) < 0) {
    Py_DECREF(result);
    return fail("Cannot create quadratic term in expression");
  }
  // Pass 1: entries (x, y) with serial(x) <= serial(y), x from e1.
  Py_ssize_t pos1 = 0;
  PyObject *x;
  double c;
  bool ok = true;
  // Two passes keep the smaller serial as outer key. For (x + y)*(x + y) with x made first, this
  // pass writes x*x, x*y and y*y with 1 each; the second finds y from e1 with x from e2 and raises
  // x*y to 2.
  while (ok && lin_next(&e1->lin, &pos1, &x, &c)) {
    if (c == 0.0) continue;
    PyObject *inner = PyDict_New();
    ok = inner != nullptr && PyDict_SetItem(r->quadratic, x, inner) == 0 && PySet_Add(r->quad_vars, x) == 0;
    Py_ssize_t pos2 = 0;
    PyObject *y;
    double d;
    while (ok && lin_next(&e2->lin, &pos2, &y, &d)) {
      if (c * d != 0.0 && var_serial(x) <= var_serial(y))
        ok = dict_set(inner, y, c * d) == 0 && PySet_Add(r->quad_vars, y) == 0;
    }
    Py_XDECREF(inner);
  }
  // Pass 2: entries (y, x) with serial(x) > serial(y), y from e2.
  Py_ssize_t pos2 = 0;
  PyObject *y;
  double d;
  while (ok && lin_next(&e2->lin, &pos2, &y, &d)) {
    if (d == 0.0) continue;
    // Pass 1 may have made a map for y already, so it is reused, and the entries are added to it
    // instead of overwritten.
    PyObject *inner = inner_map(r, y);
    ok = inner != nullptr;
    pos1 = 0;
    while (ok && lin_next(&e1->lin, &pos1, &x, &c)) {
      if (c * d != 0.0 && var_serial(x) > var_serial(y))
        ok = dict_add(inner, x, c * d) == 0 && PySet_Add(r->quad_vars, x) == 0;
    }
  }
  if (!ok) {
    Py_DECREF(result);
    return fail("Cannot create quadratic term in expression");
  }
  return result;
}

// A variable or linear term (x, a) times an expression without a quadratic map.
PyObject *product_with_term(PyObject *x, double a, ExpressionObject *e) {
  // For 3*x times 2*y + 5 the constant gives the linear term 15*x and the entry of y gives 6*x*y.
  // The quadratic map is made even when e has no linear entries, so the result can carry an empty
  // one.
  ExpressionObject *r = expression_base();
  if (r == nullptr) return nullptr;
  PyObject *result = reinterpret_cast<PyObject *>(r);
  if (expression_setLinTerm(r, x, a * e->constant) < 0 || ensure_quadratic(r) < 0) {
    Py_DECREF(result);
    return fail("Error multiplying expressions");
  }
  Py_ssize_t pos = 0;
  PyObject *y;
  double cy;
  while (lin_next(&e->lin, &pos, &y, &cy)) {
    double c = a * cy;
    // Goes through expression_addToQuadTerm because x may have the larger serial, and that
    // function puts the pair in order.
    if (c != 0.0 && expression_addToQuadTerm(r, x, y, c) < 0) {
      Py_DECREF(result);
      return nullptr;
    }
  }
  return result;
}

}  // namespace

PyObject *expression_mul(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return numpy_mul_rev(p, q);
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (kp == EK_QUADTERM || kq == EK_QUADTERM || kp == EK_NONLINEAR || kq == EK_NONLINEAR) return nonlin_mul(p, q);
  if (kp == EK_NUMBER && kq == EK_NUMBER) return PyFloat_FromDouble(number_value(p) * number_value(q));
  // Multiplying by the number 0 gives an empty expression through expression_copy, whereas the
  // in-place product by 0 gives a float.
  if (kp == EK_NUMBER) return expression_copy(q, number_value(p));
  if (kq == EK_NUMBER) return expression_copy(p, number_value(q));
  if (kp == EK_EXPRESSION && kq == EK_EXPRESSION) {
    ExpressionObject *e1 = as_expr(p), *e2 = as_expr(q);
    bool q1 = quad_entries(e1->quadratic) > 0, q2 = quad_entries(e2->quadratic) > 0;
    if (q1 || q2) {
      ExpressionObject *quad = q1 ? e1 : e2, *other = q1 ? e2 : e1;
      // Past this test the other factor has no live linear entries and no quadratic ones, so it is
      // just a constant. Otherwise the degree could exceed 2, which this type cannot hold: x*y
      // times x + 1 goes to nonlin_mul.
      if ((q1 && q2) || other->lin.live > 0) return nonlin_mul(p, q);
      return expression_copy(reinterpret_cast<PyObject *>(quad), other->constant);
    }
    return product_of_linear(e1, e2);
  }
  // A variable or linear term with an expression, either order.
  PyObject *t = kp == EK_EXPRESSION ? q : p;
  ExpressionObject *e = as_expr(kp == EK_EXPRESSION ? p : q);
  // This looks at the map itself and not at its entries, so an expression whose quadratic terms
  // have all cancelled also takes the nonlin_mul route.
  if (e->quadratic != nullptr) return nonlin_mul(p, q);
  PyObject *x;
  double a;
  lin_parts(t, kp == EK_EXPRESSION ? kq : kp, &x, &a);
  return product_with_term(x, a, e);
}

PyObject *expression_scale_inplace(PyObject *p, double d) {
  if (d == 0.0) return PyFloat_FromDouble(0.0);
  ExpressionObject *e = as_expr(p);
  if (d != 1.0) {
    e->constant *= d;
    lin_scale(&e->lin, d);
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    PyObject *inner;
    while (e->quadratic != nullptr && PyDict_Next(e->quadratic, &pos, &key, &inner)) {
      Py_ssize_t ipos = 0;
      PyObject *v;
      while (PyDict_Next(inner, &ipos, &v, &value)) {
        // Replacing the value of an existing key is permitted during PyDict_Next. dict_add would
        // be wrong here, since it adds to the old value and may delete the entry.
        if (dict_set(inner, v, d * PyFloat_AsDouble(value)) < 0)
          return fail("Could not modify quadratic part in multiplication");
      }
    }
  }
  Py_INCREF(p);
  return p;
}

namespace {

// The ASCII text of a variable's name (escapes for other characters).  A
// name whose text cannot be formed shows as "?"; exhausted memory fails.
PyObject *name_ascii(PyObject *x) {
  PyObject *text = var_text(x);
  if (text != nullptr && !PyUnicode_IS_ASCII(text)) {
    PyObject *bytes = PyUnicode_AsEncodedString(text, "ascii", "backslashreplace");
    // If the encoding fails, text becomes null with the error pending, and the test below decides
    // between "?" and failure. A name such as é comes out as \xe9.
    Py_SETREF(text, bytes == nullptr ? nullptr : PyUnicode_FromEncodedObject(bytes, "ascii", nullptr));
    Py_XDECREF(bytes);
  }
  if (text == nullptr && !PyErr_ExceptionMatches(PyExc_MemoryError)) {
    PyErr_Clear();
    text = PyUnicode_FromString("?");
  }
  return text;
}

// The piece of a term of coefficient c: the sign is always written after a
// preceding piece, a leading coefficient 1 leaves two blanks.
PyObject *term_piece(double c, bool leading, PyObject *term) {
  // The term is taken over, and a null one is passed on with its error, so callers can nest the
  // function that makes the text directly in the call.
  if (term == nullptr) return nullptr;
  char prefix[64];
  // PyUnicode_FromFormat has no conversion for doubles, hence the separate prefix. A coefficient
  // of 2.5 gives " 2.5 " in front and " +2.5 " later on; a negative one brings its own sign in
  // both places.
  if (c == 1.0)
    snprintf(prefix, sizeof prefix, " %s ", leading ? "" : "+");
  else if (c == -1.0)
    snprintf(prefix, sizeof prefix, " - ");
  else
    snprintf(prefix, sizeof prefix, leading ? " %g " : " %+g ", c);
  PyObject *piece = PyUnicode_FromFormat("%s%U", prefix, term);
  Py_DECREF(term);
  return piece;
}

// The text of the quadratic entry (u, v): u**2 for a square, else u*v.
PyObject *quad_text(PyObject *u, PyObject *v) {
  PyObject *low = name_ascii(u);
  if (low == nullptr) return nullptr;
  PyObject *text;
  if (var_serial(u) == var_serial(v)) {
    text = PyUnicode_FromFormat("%U**2", low);
  } else {
    PyObject *high = name_ascii(v);
    text = high == nullptr ? nullptr : PyUnicode_FromFormat("%U*%U", low, high);
    Py_XDECREF(high);
  }
  Py_DECREF(low);
  return text;
}

// Appends a new piece (taken over) to the pieces; false when either failed.
bool add_piece(PyObject *pieces, PyObject *piece) {
  // The list takes its own reference, so the piece is released whether or not the append
  // succeeded.
  bool added = piece != nullptr && PyList_Append(pieces, piece) == 0;
  Py_XDECREF(piece);
  return added;
}

PyObject *typeset_failure(PyObject *pieces, const char *text) {
  Py_DECREF(pieces);
  return fail(text);
}

PyObject *expression_str(PyObject *self) {
  ExpressionObject *e = as_expr(self);
  PyObject *pieces = PyList_New(0);
  if (pieces == nullptr) return nullptr;
  // The constant is left out when it is 0 and terms exist, but an empty expression still prints as
  // 0. For 3 + 2*x - x*y the pieces "3", " +2 x" and " - x*y" join to "3 +2 x - x*y".
  if (e->constant != 0.0 || (e->lin.live == 0 && quad_entries(e->quadratic) == 0)) {
    char number[64];
    snprintf(number, sizeof number, "%g", e->constant);
    if (!add_piece(pieces, PyUnicode_FromString(number)))
      return typeset_failure(pieces, "Could not typeset constant part of expression");
  }
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  double lc;
  while (lin_next(&e->lin, &pos, &key, &lc)) {
    if (lc != 0.0 && !add_piece(pieces, term_piece(lc, PyList_GET_SIZE(pieces) == 0, name_ascii(key))))
      return typeset_failure(pieces, "Could not typeset linear part of expression");
  }
  pos = 0;
  PyObject *inner;
  while (e->quadratic != nullptr && PyDict_Next(e->quadratic, &pos, &key, &inner)) {
    Py_ssize_t ipos = 0;
    PyObject *v;
    while (PyDict_Next(inner, &ipos, &v, &value)) {
      double c = PyFloat_AsDouble(value);
      if (c != 0.0 && !add_piece(pieces, term_piece(c, PyList_GET_SIZE(pieces) == 0, quad_text(key, v))))
        return typeset_failure(pieces, "Could not typeset quadratic part of expression");
    }
  }
  // The separator is empty because each term piece carries its own blanks and sign.
  PyObject *empty = PyUnicode_FromStringAndSize("", 0);
  PyObject *text = empty == nullptr ? nullptr : PyUnicode_Join(empty, pieces);
  Py_XDECREF(empty);
  Py_DECREF(pieces);
  return text;
}

// Must visit every reference that expression_clear drops. Otherwise the collector would miscount
// the references and could not free a cycle through the quadratic maps.
int expression_traverse(PyObject *self, visitproc visit, void *arg) {
  if (int rc = lin_traverse(&as_expr(self)->lin, visit, arg)) return rc;
  Py_VISIT(as_expr(self)->quadratic);
  Py_VISIT(as_expr(self)->quad_vars);
  return 0;
}

int expression_clear(PyObject *self) {
  lin_clear(&as_expr(self)->lin);
  Py_CLEAR(as_expr(self)->quadratic);
  Py_CLEAR(as_expr(self)->quad_vars);
  return 0;
}

void expression_dealloc(PyObject *self) {
  // Untracking comes first, since dropping the members can run other code, including a collection
  // that must not meet a half-cleared object. The call is also allowed for an expression that was
  // never tracked.
  PyObject_GC_UnTrack(self);
  expression_clear(self);
  Py_TYPE(self)->tp_free(self);
}

PyObject *expression_iadd(PyObject *p, PyObject *q) {
  return is_ndarray(q) ? numpy_add_rev(p, q, 1.0) : expression_incremental_alg_sum(p, q, 1.0);
}
PyObject *expression_isub(PyObject *p, PyObject *q) {
  return is_ndarray(q) ? numpy_add_rev(p, q, -1.0) : expression_incremental_alg_sum(p, q, -1.0);
}
// Only a number scales p in place; any other factor goes to expression_mul.
PyObject *expression_imul(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return numpy_mul_rev(p, q);
  int kq = getExprType(q);
  if (kq < 0) return nullptr;
  if (kq != EK_NUMBER) return expression_mul(p, q);
  return expression_scale_inplace(p, number_value(q));
}
PyObject *expression_idiv(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return numpy_div_rev(p, q);
  int kq = getExprType(q);
  if (kq < 0) return nullptr;
  if (kq != EK_NUMBER) return alg_div(p, q);
  double d = number_value(q);
  if (d == 0.0) return fail("Division by zero");
  // Division multiplies by the reciprocal, so e /= 4 scales every coefficient by 0.25. Zero has to
  // be caught before the reciprocal is formed.
  return expression_scale_inplace(p, 1.0 / d);
}
PyObject *expression_ipow(PyObject *p, PyObject *q, PyObject *) {
  if (is_ndarray(q)) return fail("Cannot obtain a power with a vector as an exponent");
  int kq = getExprType(q);
  if (kq < 0) return nullptr;
  if (kq == EK_NUMBER) {
    double d = number_value(q);
    // An exponent of 1 hands back p itself and an exponent of 0 gives the float 1.0; every other
    // exponent, numeric or not, goes to alg_pow.
    if (d == 1.0) {
      Py_INCREF(p);
      return p;
    }
    if (d == 0.0) return PyFloat_FromDouble(1.0);
  }
  return alg_pow(p, q);
}

}  // namespace

PyNumberMethods expression_number_methods =
    algebra_number_methods(expression_iadd, expression_isub, expression_imul, expression_idiv, expression_ipow);

// The traverse and clear functions are needed because an expression becomes tracked once it holds
// a quadratic map or a tracked variable.
PyTypeObject expression_type = algebra_type(
    "veltra.expression", sizeof(ExpressionObject), expression_dealloc, expression_str, &expression_number_methods,
    "Class for linear and quadratic expression. These can be used and\ncombined to create constraints and "
    "objective function of an\noptimization problem.",
    expression_traverse, expression_clear);
