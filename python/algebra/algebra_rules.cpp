// The results of the arithmetic operators for every pair of operand kinds,
// and the number slots of variables and terms.
#include "basics/veltra.h"

namespace {

// Computes what Python's arithmetic operators return for numbers, variables, linear and quadratic
// terms, expressions and nonlinear nodes, choosing the kind of the result from the kinds and
// values of the operands. The number slots send arrays to the numpy helpers and the rest to the
// alg functions, which classify the operands, hand nonlinear nodes and expressions on first and
// then treat the simple kinds. In-place operators on terms also return an object rather than
// change their operand. Results are new references, and null means that a Python error is set.
PyObject *float_result(double value) { return PyFloat_FromDouble(value); }

// The reference count goes up because Python expects an operator to return a new reference even
// when the result is the operand itself.
PyObject *same(PyObject *p) {
  Py_INCREF(p);
  return p;
}

// The variable and coefficient of a variable (1) or linear term.
void lin_parts(PyObject *obj, int kind, PyObject **x, double *a) {
  // The variable is handed out as a borrowed reference. A kind other than variable is read as a
  // linear term without a check, so callers sort out the other kinds first.
  if (kind == EK_VAR) {
    *x = obj;
    *a = 1.0;
  } else {
    *x = as_lin(obj)->var;
    *a = as_lin(obj)->coef;
  }
}

bool same_pair(PyObject *p, PyObject *q) {
  return var_serial(as_quad(p)->low_var) == var_serial(as_quad(q)->low_var) &&
         var_serial(as_quad(p)->high_var) == var_serial(as_quad(q)->high_var);
}

// A new expression from a constant and up to one linear and one quadratic
// entry of each operand (zero coefficients are skipped by the setters).  A
// failure on the way is reported with the rule's own text when it has one.
struct ExprBuilder {
  const char *failure;
  // Null from the first failure on, which turns the later steps into no-ops so that callers need
  // not test between them. done must end each use: it passes the reference to the caller, and
  // there is no destructor to release it.
  ExpressionObject *e = expression_base();
  explicit ExprBuilder(const char *failure_text) : failure(failure_text) {}
  void lin(PyObject *x, double c) {
    if (e != nullptr && expression_addToLinTerm(e, x, c) < 0) Py_CLEAR(e);
  }
  void quad(PyObject *t, double f) {
    if (e != nullptr &&
        expression_addToQuadTerm(e, as_quad(t)->low_var, as_quad(t)->high_var, f * as_quad(t)->coef) < 0)
      Py_CLEAR(e);
  }
  PyObject *done(double constant) {
    // Without a text of its own the rule leaves the error set by the failing call in place.
    if (e == nullptr) return failure != nullptr ? raise_runtime(failure) : nullptr;
    e->constant += constant;
    return reinterpret_cast<PyObject *>(e);
  }
};

// p + f*q with at least one quadratic term and no expression.
PyObject *quad_sum(PyObject *p, int kp, PyObject *q, int kq, double f) {
  if (kp == EK_NUMBER || kq == EK_NUMBER) {
    // A number on the left leaves the factor f to the term, and one on the right takes it: 5 - 2xy
    // has s = 5 and tf = -1, while 2xy - 5 has s = -5 and tf = 1.
    double s = kp == EK_NUMBER ? number_value(p) : f * number_value(q);
    PyObject *term = kp == EK_NUMBER ? q : p;
    double tf = kp == EK_NUMBER ? f : 1.0;
    if (s == 0.0) return quadterm_fill(as_quad(term)->low_var, as_quad(term)->high_var, tf * as_quad(term)->coef);
    ExprBuilder b("Error creating expression");
    b.quad(term, tf);
    return b.done(s);
  }
  // 3xy - xy becomes 2xy. If the coefficients cancel, the result is still a quadratic term, with
  // coefficient 0.
  if (kp == EK_QUADTERM && kq == EK_QUADTERM && same_pair(p, q))
    return quadterm_fill(as_quad(p)->low_var, as_quad(p)->high_var, as_quad(p)->coef + f * as_quad(q)->coef);
  const char *failure = kp == EK_VAR || kq == EK_VAR ? "Error creating expression as sum of quadratic term and variable"
                        : kp == EK_LINTERM || kq == EK_LINTERM
                            ? "Error creating expression as sum of linear term and quadratic term"
                            : "Error creating expression as sum of two quadratic terms";
  ExprBuilder b(failure);
  // The linear entry first, then the quadratic ones; q's coefficients times f.
  PyObject *x;
  double a;
  if (kp == EK_VAR || kp == EK_LINTERM) {
    lin_parts(p, kp, &x, &a);
    b.lin(x, a);
  }
  if (kq == EK_VAR || kq == EK_LINTERM) {
    lin_parts(q, kq, &x, &a);
    b.lin(x, f * a);
  }
  if (kp == EK_QUADTERM) b.quad(p, 1.0);
  if (kq == EK_QUADTERM) b.quad(q, f);
  return b.done(0.0);
}

}  // namespace

bool sum_settled(PyObject *p, PyObject *q, double f, int *kp, int *kq, PyObject **result) {
  *result = nullptr;
  // True means that result is final, and null in it then stands for an error; false leaves the sum
  // to the caller, with both kinds filled in.
  if (operand_kinds(p, q, kp, kq) < 0) return true;
  if (*kp == EK_NONLINEAR || *kq == EK_NONLINEAR) {
    // A variable or quadratic term meets the node through the node's slots.
    bool term_left = *kp == EK_VAR || *kp == EK_QUADTERM;
    if (f == 1.0 && *kp == EK_VAR)
      *result = nonlin_add(q, p);
    else if (f == 1.0 && *kp == EK_QUADTERM)
      *result = nonlin_add(p, q);
    else if (f == -1.0 && term_left)
      *result = nonlin_sub(p, q);
    else
      *result = nonlin_alg_sum(p, q, f);
    return true;
  }
  if (*kp == EK_NUMBER && *kq == EK_NUMBER) {
    *result = float_result(number_value(p) + f * number_value(q));
    return true;
  }
  return false;
}

PyObject *alg_sum(PyObject *p, PyObject *q, double f) {
  int kp, kq;
  PyObject *settled;
  // The kinds are taken off one by one: after these three lines only numbers, variables and linear
  // terms are left, which the code below relies on.
  if (sum_settled(p, q, f, &kp, &kq, &settled)) return settled;
  if (kp == EK_EXPRESSION || kq == EK_EXPRESSION) return expression_alg_sum(p, q, f);
  if (kp == EK_QUADTERM || kq == EK_QUADTERM) return quad_sum(p, kp, q, kq, f);
  PyObject *x;
  double a;
  if (kp == EK_NUMBER) {
    double c = number_value(p);
    lin_parts(q, kq, &x, &a);
    // Zero plus a linear term stays a linear term, but a variable goes on to become an expression:
    // 0 + x is an expression, whereas x + 0 further down is x itself.
    if (kq == EK_LINTERM && c == 0.0) return linterm_fill(x, f * a);
    ExprBuilder b(kq == EK_LINTERM ? "Error creating expression" : nullptr);
    b.lin(x, f * a);
    return b.done(c);
  }
  if (kq == EK_NUMBER) {
    double d = number_value(q);
    lin_parts(p, kp, &x, &a);
    if (f * d == 0.0) return kp == EK_VAR ? same(p) : linterm_fill(x, a);
    ExprBuilder b(kp == EK_LINTERM ? "Error creating expression" : nullptr);
    b.lin(x, a);
    return b.done(f * d);
  }
  PyObject *y;
  double c;
  lin_parts(p, kp, &x, &a);
  lin_parts(q, kq, &y, &c);
  // 2x + 3x gives 5x, and x - x gives a linear term with coefficient 0 rather than a number.
  if (var_serial(x) == var_serial(y)) return linterm_fill(x, a + f * c);
  // Two variables are the variable type's own sum, which names no failure.
  ExprBuilder b(kp == EK_LINTERM && kq == EK_LINTERM   ? "Error creating expression as sum of two linear terms"
                : kp == EK_LINTERM || kq == EK_LINTERM ? "Error creating expression as sum of linear term and variable"
                                                       : nullptr);
  b.lin(x, a);
  b.lin(y, f * c);
  return b.done(0.0);
}

PyObject *alg_mul(PyObject *p, PyObject *q) {
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (kp == EK_NONLINEAR || kq == EK_NONLINEAR) return nonlin_mul(p, q);
  if (kp == EK_NUMBER && kq == EK_NUMBER) return float_result(number_value(p) * number_value(q));
  if (kp == EK_EXPRESSION || kq == EK_EXPRESSION) {
    // An expression times a quadratic term can exceed degree two, so it goes to the nonlinear
    // rules.
    if (kp == EK_QUADTERM || kq == EK_QUADTERM) return nonlin_mul(p, q);
    return expression_mul(p, q);
  }
  if (kp == EK_NUMBER || kq == EK_NUMBER) {
    double d = number_value(kp == EK_NUMBER ? p : q);
    PyObject *t = kp == EK_NUMBER ? q : p;
    int kt = kp == EK_NUMBER ? kq : kp;
    if (kt == EK_VAR) {
      // Only a variable collapses to the number 0 or to itself here; 0 times a linear or quadratic
      // term keeps its kind with coefficient 0.
      if (d == 0.0) return float_result(0.0);
      if (d == 1.0) return same(t);
      return linterm_fill(t, d);
    }
    if (kt == EK_LINTERM) return linterm_fill(as_lin(t)->var, d * as_lin(t)->coef);
    return quadterm_fill(as_quad(t)->low_var, as_quad(t)->high_var, d * as_quad(t)->coef);
  }
  // A quadratic term times anything with a variable has degree three or more, which a quadratic
  // term cannot hold.
  if (kp == EK_QUADTERM || kq == EK_QUADTERM) return nonlin_instantiate_binary(NL_PROD, p, q);
  PyObject *x, *y;
  double a, c;
  lin_parts(p, kp, &x, &a);
  lin_parts(q, kq, &y, &c);
  // A linear term's variable comes first when it meets a variable.
  if (kp == EK_VAR && kq == EK_LINTERM) return quadterm_fill(y, x, a * c);
  // 2x times 3y gives 6xy, and x times x gives the square with both places held by x.
  return quadterm_fill(x, y, a * c);
}

namespace {

// Quadratic term p divided by q, a variable or linear term whose variable
// is u and coefficient a.
PyObject *quad_div_lin(PyObject *p, PyObject *q, PyObject *u, double a) {
  QuadtermObject *t = as_quad(p);
  // 6xy divided by 2x gives 3y. For a square both variables match and the first test returns the
  // other x. The caller must have excluded a = 0.
  if (var_serial(u) == var_serial(t->low_var)) return linterm_fill(t->high_var, t->coef / a);
  if (var_serial(u) == var_serial(t->high_var)) return linterm_fill(t->low_var, t->coef / a);
  return nonlin_instantiate_binary(NL_DIV, p, q);
}

// The variable of a quadratic term other than u, or null when u is not in it.
PyObject *other_of_pair(PyObject *t, PyObject *u) {
  if (var_serial(u) == var_serial(as_quad(t)->low_var)) return as_quad(t)->high_var;
  if (var_serial(u) == var_serial(as_quad(t)->high_var)) return as_quad(t)->low_var;
  return nullptr;
}

// A divide node whose left operand is a new object (taken over).
PyObject *divide_new_left(PyObject *left, PyObject *right) {
  if (left == nullptr) return nullptr;
  PyObject *r = nonlin_instantiate_binary(NL_DIV, left, right);
  // The reference to left is dropped whether or not the node was made, so callers can pass a fresh
  // object without keeping track of it.
  Py_DECREF(left);
  return r;
}

}  // namespace

PyObject *alg_div(PyObject *p, PyObject *q) {
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (kp == EK_NONLINEAR || kq == EK_NONLINEAR) return nonlin_div(p, q);
  if (kp == EK_NUMBER && kq == EK_NUMBER) {
    double d = number_value(q);
    if (d == 0.0) return raise_runtime("Division by zero");
    return float_result(number_value(p) / d);
  }
  if (kp == EK_EXPRESSION || kq == EK_EXPRESSION) {
    // Only an expression over a number stays an expression, scaled by the reciprocal: dividing by
    // 4 multiplies by 0.25.
    if (kp != EK_EXPRESSION || kq != EK_NUMBER) return nonlin_div(p, q);
    double d = number_value(q);
    if (d == 0.0) return raise_runtime("Division by zero");
    return expression_copy(p, 1.0 / d);
  }
  if (kq == EK_NUMBER) {
    double d = number_value(q);
    if (kp == EK_VAR) {
      if (d == 0.0) return raise_runtime("Division of variable by zero");
      if (d == 1.0) return same(p);
      return linterm_fill(p, 1.0 / d);
    }
    if (kp == EK_LINTERM) {
      if (d == 0.0) return raise_runtime("Division by zero");
      return linterm_fill(as_lin(p)->var, as_lin(p)->coef / d);
    }
    if (d == 0.0) return raise_runtime("Division by zero of a bilinear term");
    return quadterm_fill(as_quad(p)->low_var, as_quad(p)->high_var, (1.0 / d) * as_quad(p)->coef);
  }
  if (kp == EK_NUMBER) {
    // Zero over a variable is settled as 0 whatever value the variable may take; zero over a term
    // still becomes a node.
    if (kq == EK_VAR && number_value(p) == 0.0) return float_result(0.0);
    return nonlin_instantiate_binary(NL_DIV, p, q);
  }
  PyObject *x, *y;
  double a, c;
  if (kp == EK_QUADTERM && kq == EK_QUADTERM) {
    if (same_pair(p, q)) return float_result(as_quad(p)->coef / as_quad(q)->coef);
    // One variable shared: (b/b')*(p's other variable) over q's other one.
    PyObject *pairs[2][2] = {{as_quad(p)->low_var, as_quad(p)->high_var}, {as_quad(q)->low_var, as_quad(q)->high_var}};
    for (PyObject *u : pairs[0]) {
      PyObject *q_other = other_of_pair(q, u);
      if (q_other != nullptr)
        return divide_new_left(linterm_fill(other_of_pair(p, u), as_quad(p)->coef / as_quad(q)->coef), q_other);
    }
    return nonlin_instantiate_binary(NL_DIV, p, q);
  }
  if (kp == EK_QUADTERM) {
    lin_parts(q, kq, &y, &c);
    // c is 1 for a variable, so only a linear term can bring a zero divisor.
    if (kq == EK_LINTERM && c == 0.0) return raise_runtime("Division by zero of a bilinear term");
    return quad_div_lin(p, q, y, c);
  }
  if (kq == EK_QUADTERM) {
    if (as_quad(q)->coef == 0.0)
      return raise_runtime(kp == EK_VAR ? "Division by zero of a variable" : "Division by zero of a linear term");
    lin_parts(p, kp, &x, &a);
    PyObject *other = other_of_pair(q, x);
    if (other == nullptr) return nonlin_instantiate_binary(NL_DIV, p, q);
    // 6x / 2xy leaves the number 3 over y.
    return divide_new_left(float_result(a / as_quad(q)->coef), other);
  }
  lin_parts(p, kp, &x, &a);
  lin_parts(q, kq, &y, &c);
  if (var_serial(x) != var_serial(y)) return nonlin_instantiate_binary(NL_DIV, p, q);
  if (c == 0.0) return raise_runtime("Division by zero");
  return float_result(a / c);
}

PyObject *alg_pow(PyObject *p, PyObject *q) {
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (kp == EK_NONLINEAR || kq == EK_NONLINEAR || kp == EK_EXPRESSION || kq == EK_EXPRESSION) {
    // Exponents 0, 1 and 2 are settled without a power node. With 1 the result is a copy, so that
    // later changes to it do not reach p.
    if (kp == EK_EXPRESSION && kq == EK_NUMBER) {
      double d = number_value(q);
      if (d == 0.0) return float_result(1.0);
      if (d == 1.0) return expression_copy(p, 1.0);
      if (d == 2.0) return expression_mul(p, p);
    }
    return nonlin_pow(p, q, Py_None);
  }
  if (kp == EK_NUMBER && kq == EK_NUMBER) return PyNumber_Power(p, q, Py_None);
  if (kq != EK_NUMBER) {
    if (kp == EK_NUMBER && kq == EK_QUADTERM && number_value(p) == 1.0) return float_result(1.0);
    return nonlin_instantiate_binary(NL_POW, p, q);
  }
  double d = number_value(q);
  // (3x)**2 becomes a quadratic term with coefficient 9. A quadratic term squared has degree four
  // and, like exponents such as 3 or 0.5, falls through to a power node.
  switch (kp) {
    case EK_VAR:
      if (d == 1.0) return same(p);
      if (d == 0.0) return float_result(1.0);
      if (d == 2.0) return quadterm_fill(p, p, 1.0);
      break;
    case EK_LINTERM:
      if (d == 0.0) return float_result(1.0);
      if (d == 1.0) return same(p);
      if (d == 2.0) return quadterm_fill(as_lin(p)->var, as_lin(p)->var, as_lin(p)->coef * as_lin(p)->coef);
      break;
    case EK_QUADTERM:
      if (d == 0.0) return float_result(1.0);
      if (d == 1.0) return quadterm_copy(p, 1.0);
      break;
    default: break;
  }
  return nonlin_instantiate_binary(NL_POW, p, q);
}

PyObject *alg_neg(PyObject *p) {
  switch (getExprType(p)) {
    case EK_VAR: return linterm_make(p, -1.0);
    case EK_LINTERM: return linterm_make(as_lin(p)->var, -as_lin(p)->coef);
    case EK_QUADTERM: return quadterm_fill(as_quad(p)->low_var, as_quad(p)->high_var, -as_quad(p)->coef);
    case EK_EXPRESSION: return expression_copy(p, -1.0);
    case EK_INVALID: return nullptr;
    default: return nonlin_neg(p);
  }
}

PyObject *alg_abs(PyObject *p) {
  if (getExprType(p) < 0) return nullptr;
  return nonlin_instantiate_unary(NL_ABS, p);
}

PyObject *term_inplace(PyObject *p, PyObject *q, int op) {
  if (is_ndarray(q)) {
    switch (op) {
      case IP_ADD: return numpy_add_rev(p, q, 1.0);
      case IP_SUB: return numpy_add_rev(p, q, -1.0);
      case IP_MUL: return numpy_mul_rev(p, q);
      case IP_DIV: return numpy_div_rev(p, q);
      default: return raise_runtime("Cannot obtain a power with a vector as an exponent");
    }
  }
  int kq = getExprType(q);
  if (kq < 0) return nullptr;
  // Neutral numbers return p itself, so x += 0 or x *= 1 builds no new object. Zero is tested
  // ahead of alg_div, so in-place division by zero has one text for variables and terms alike.
  if (kq == EK_NUMBER) {
    double d = number_value(q);
    if ((op == IP_ADD || op == IP_SUB) && d == 0.0) return same(p);
    if ((op == IP_MUL || op == IP_DIV || op == IP_POW) && d == 1.0) return same(p);
    if (op == IP_DIV && d == 0.0) return raise_runtime("Division by zero");
    if (op == IP_POW && d == 0.0) return float_result(1.0);
  }
  switch (op) {
    case IP_ADD: return alg_sum(p, q, 1.0);
    case IP_SUB: return alg_sum(p, q, -1.0);
    case IP_MUL: return alg_mul(p, q);
    case IP_DIV: return alg_div(p, q);
    default: return alg_pow(p, q);
  }
}

// A comparison builds a constraint and not a truth value, so == does not tell whether two terms
// are equal.
PyObject *algebra_richcompare(PyObject *self, PyObject *other, int op) { return make_constraint(self, other, op); }

// Python also calls these slots when the left operand is of another type, so in 2 + x the number
// arrives as p; the rules therefore handle both orders.
PyObject *slot_add(PyObject *p, PyObject *q) { return is_ndarray(q) ? numpy_add_rev(p, q, 1.0) : alg_sum(p, q, 1.0); }
PyObject *slot_sub(PyObject *p, PyObject *q) {
  return is_ndarray(q) ? numpy_add_rev(p, q, -1.0) : alg_sum(p, q, -1.0);
}
PyObject *slot_mul(PyObject *p, PyObject *q) { return is_ndarray(q) ? numpy_mul_rev(p, q) : alg_mul(p, q); }
PyObject *slot_div(PyObject *p, PyObject *q) { return is_ndarray(q) ? numpy_div_rev(p, q) : alg_div(p, q); }
// The third argument, the modulus of pow(), is ignored.
PyObject *slot_pow(PyObject *p, PyObject *q, PyObject *) {
  if (is_ndarray(q)) return raise_runtime("Cannot obtain a power with a vector as an exponent");
  return alg_pow(p, q);
}

PyTypeObject algebra_type(const char *name, Py_ssize_t size, destructor dealloc, reprfunc str,
                          PyNumberMethods *number, const char *doc, traverseproc traverse, inquiry clear) {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = name;
  t.tp_basicsize = size;
  t.tp_dealloc = dealloc;
  t.tp_repr = str;
  t.tp_str = str;
  t.tp_as_number = number;
  t.tp_hash = PyObject_HashNotImplemented;  // terms and expressions are unhashable
  // The garbage collection flag obliges each such type to supply traverse and to allocate its
  // objects with the collector's functions, which its dealloc must match.
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
  t.tp_doc = doc;
  t.tp_richcompare = algebra_richcompare;
  t.tp_traverse = traverse;
  t.tp_clear = clear;
  return t;
}

namespace {

// A slot's signature has no room for the operation code, so each in-place operator needs its own
// small function.
PyObject *term_iadd(PyObject *p, PyObject *q) { return term_inplace(p, q, IP_ADD); }
PyObject *term_isub(PyObject *p, PyObject *q) { return term_inplace(p, q, IP_SUB); }
PyObject *term_imul(PyObject *p, PyObject *q) { return term_inplace(p, q, IP_MUL); }
PyObject *term_idiv(PyObject *p, PyObject *q) { return term_inplace(p, q, IP_DIV); }
PyObject *term_ipow(PyObject *p, PyObject *q, PyObject *) { return term_inplace(p, q, IP_POW); }

}  // namespace

PyNumberMethods algebra_number_methods(binaryfunc iadd, binaryfunc isub, binaryfunc imul, binaryfunc idiv,
                                       ternaryfunc ipow) {
  // Slots not set below stay null, and Python then rejects operators such as // and % with a
  // TypeError.
  PyNumberMethods m{};
  m.nb_add = slot_add;
  m.nb_subtract = slot_sub;
  m.nb_multiply = slot_mul;
  m.nb_power = slot_pow;
  m.nb_negative = alg_neg;
  m.nb_absolute = alg_abs;
  m.nb_true_divide = slot_div;
  m.nb_inplace_add = iadd;
  m.nb_inplace_subtract = isub;
  m.nb_inplace_multiply = imul;
  m.nb_inplace_true_divide = idiv;
  m.nb_inplace_power = ipow;
  return m;
}

// A type holds only a pointer to its number table, so the table needs static lifetime and cannot
// be a temporary.
PyNumberMethods term_number_methods = algebra_number_methods(term_iadd, term_isub, term_imul, term_idiv, term_ipow);
