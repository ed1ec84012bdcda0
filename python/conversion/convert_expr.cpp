// Conversion of a constraint body or an objective into the library's arrays:
// a constant, linear coefficients and quadratic triplets.  Off-diagonal
// triplets of a row carry half the coefficient (the library counts (i, j)
// and (j, i) alike); an objective's values are doubled, as the library's
// objective is c'x + 0.5 x'Qx.
#include "basics/problem_object.h"
#include "algebra/tree_depth.h"

#include <cmath>
#include <vector>

namespace {

int fail(const char *text) {
  PyErr_SetString(PyExc_RuntimeError, text);
  return -3;
}

// The column of a variable, or -1 with the message of the place it occurs.
int column_of(ProblemObject *p, PyObject *var, const char *missing) {
  long long col = map_lookup(p->varmap, var_serial(var));
  if (col == -2) return -1;
  if (col < 0) return fail(missing), -1;
  return static_cast<int>(col);
}

struct Filler {
  ProblemObject *p;
  ConvArrays *out;
  int isObjective;
  bool count_only;
  double f = 1.0;  // factor of the linear and quadratic part being split

  int linear(PyObject *var, double c, const char *missing) {
    if (count_only) return ++out->nlin, 0;
    int col = column_of(p, var, missing);
    if (col < 0) return -3;
    if (c == 0.0 || f == 0.0) return 0;
    out->linidx[out->nlin] = col;
    out->lincoef[out->nlin] = c * f;
    ++out->nlin;
    return 0;
  }

  int quadratic(PyObject *x, PyObject *y, double c, const char *missing) {
    if (count_only) return ++out->nquad, 0;
    int cx = column_of(p, x, missing);
    if (cx < 0) return -3;
    int cy = column_of(p, y, missing);
    if (cy < 0) return -3;
    if (cx != cy) c /= 2;
    if (isObjective) c *= 2;
    if (c == 0.0 || f == 0.0) return 0;
    out->q1[out->nquad] = cx;
    out->q2[out->nquad] = cy;
    out->qcoef[out->nquad] = c * f;
    ++out->nquad;
    return 0;
  }

  int expression(ExpressionObject *e) {
    if (!count_only) out->constant += e->constant * f;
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
      if (PyErr_Occurred()) return -3;
    }
    PyObject *inner;
    pos = 0;
    while (PyDict_Next(e->quadratic, &pos, &key, &inner)) {
      PyObject *y;
      Py_ssize_t ipos = 0;
      while (PyDict_Next(inner, &ipos, &y, &value)) {
        double c = PyFloat_AsDouble(value);
        if (c == -1.0 && PyErr_Occurred()) return -3;
        if (quadratic(key, y, c, "Variable in quadratic part of constraint has not been added to problem yet") != 0)
          return -3;
      }
    }
    return 0;
  }

  int part(PyObject *body, int kind) {
    switch (kind) {
      case EK_NUMBER:
        if (!count_only) out->constant += number_value(body) * f;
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
        // A nonlinear node given as one part is one coefficient of its own.
        return coefficient(body, f);
      default:
        return fail("Invalid expression");
    }
  }

  // ---- Nonlinear coefficients ----

  int put(int type, double value) {
    out->toktype[out->ntok] = type;
    out->tokval[out->ntok] = value;
    ++out->ntok;
    return 0;
  }

  // Column of a variable inside a formula; -1 with the message given.
  int formula_column(PyObject *var, const char *missing) { return column_of(p, var, missing); }

  int putTermTokens(double c, PyObject *x, PyObject *y) {
    static const char *missing = "Variable in nonlinear expression has not been added to problem yet";
    int cx = formula_column(x, missing);
    if (cx < 0) return -3;
    int cy = -1;
    if (y != nullptr && (cy = formula_column(y, missing)) < 0) return -3;
    bool unit = c == 1.0 || c == -1.0;
    if (!unit) put(1, c);
    put(10, cx);
    if (y != nullptr) {
      put(10, cy);
      put(31, 3);
    }
    if (c == -1.0) put(31, 1);
    else if (!unit) put(31, 3);
    return 0;
  }

  // After operand k (from 1) of m: the operators that keep the tree balanced.
  void balanced_after(int64_t k, int64_t m, int type, double value) {
    int64_t n = 0;
    if (k < m) {
      for (int64_t v = k; (v & 1) == 0; v >>= 1) ++n;
    } else {
      // The last operand closes what is still open: m - 1 in all.
      int64_t written = 0;
      for (int64_t i = 1; i < m; ++i)
        for (int64_t v = i; (v & 1) == 0; v >>= 1) ++written;
      n = m - 1 - written;
    }
    for (int64_t i = 0; i < n; ++i) put(type, value);
  }

  // Before the operand at position i (from 0) of m: the brackets of the
  // two-operand calls that start there.
  void brackets_before(int64_t i, int64_t m) {
    for (int j = 0; j < 62; ++j) {
      int64_t span = int64_t(1) << j;
      if (i != 0 && i % (span * 2) != 0) break;
      if (m - i <= span) break;
      put(22, 0.0);
    }
  }

  int expression_tokens(ExpressionObject *e) {
    int64_t m = (e->constant != 0.0 ? 1 : 0) + e->lin.live;
    if (e->quadratic != nullptr) {
      PyObject *key, *inner;
      Py_ssize_t pos = 0;
      while (PyDict_Next(e->quadratic, &pos, &key, &inner)) m += PyDict_Size(inner);
    }
    int64_t k = 0;
    if (e->constant != 0.0) {
      put(1, e->constant);
      balanced_after(++k, m, 31, 5);
    }
    PyObject *key;
    double c;
    Py_ssize_t pos = 0;
    while (lin_next(&e->lin, &pos, &key, &c)) {
      if (putTermTokens(c, key, nullptr) != 0) return -3;
      balanced_after(++k, m, 31, 5);
    }
    if (e->quadratic == nullptr) return 0;
    PyObject *inner, *y, *value;
    pos = 0;
    while (PyDict_Next(e->quadratic, &pos, &key, &inner)) {
      Py_ssize_t ipos = 0;
      while (PyDict_Next(inner, &ipos, &y, &value)) {
        double q = PyFloat_AsDouble(value);
        if (q == -1.0 && PyErr_Occurred()) return -3;
        if (putTermTokens(q, key, y) != 0) return -3;
        balanced_after(++k, m, 31, 5);
      }
    }
    return 0;
  }

  // Tokens of a one-argument function over operand.
  int unary_tokens(int op, PyObject *operand) {
    if (op != NL_NEG) put(22, 0.0);
    if (convertNonlinearPart(operand, nullptr, nullptr) != 0) return -3;
    return put(py_to_slp_op[op], py_to_slp_fun[op]);
  }

  // Tokens of a compact product, those of the product over [inner(operand),
  // number]: at the top level the number goes to the factor.
  int compact_tokens(NonlinearObject *node, int *col, double *factor) {
    double a = number_value(node->factor);
    if (col != nullptr) *factor *= a;
    if (unary_tokens(node->inner, node->args) != 0) return -3;
    if (col != nullptr) return 0;
    put(1, a);
    return put(py_to_slp_op[NL_PROD], py_to_slp_fun[NL_PROD]);
  }

  // Tokens of one operand in reverse Polish order.  At the top level of a
  // coefficient (col and factor given) a product hands its first variable
  // to the column and its numbers to the factor.
  int convertNonlinearPart(PyObject *o, int *col, double *factor) {
    TreeLevel level;
    if (!level.ok) return -3;
    int kind = getExprType(o);
    if (kind < 0) PyErr_Clear();
    switch (kind) {
      case EK_NUMBER:
        return put(1, number_value(o));
      case EK_VAR: {
        int c = formula_column(o, "Variable in nonlinear part of constraint has not been added to problem yet");
        return c < 0 ? -3 : put(10, c);
      }
      case EK_LINTERM:
        return putTermTokens(as_lin(o)->coef, as_lin(o)->var, nullptr);
      case EK_QUADTERM:
        return putTermTokens(as_quad(o)->coef, as_quad(o)->low_var, as_quad(o)->high_var);
      case EK_EXPRESSION:
        return expression_tokens(as_expr(o));
      case EK_NONLINEAR:
        break;
      default:
        return fail("Incorrect argument of nonlinear function");
    }
    NonlinearObject *node = as_nl(o);
    if (node->factor != nullptr) return compact_tokens(node, col, factor);
    int op = node->op;
    Py_ssize_t n = nonlin_arg_size(o);
    PyObject *args = node->args;
    auto arg = [&](Py_ssize_t i) {
      return PyList_Check(args) || PyTuple_Check(args) ? PySequence_Fast_GET_ITEM(args, i) : args;
    };
    // Arguments that the top-level product takes into the column or the
    // factor; other nodes take none and need no room for the marks.
    const bool takes = col != nullptr && op == NL_PROD;
    char skip_room[16] = {};
    std::vector<char> skip_heap;
    char *skip = skip_room;
    if (takes && n > 16) {
      skip_heap.assign(static_cast<size_t>(n), 0);
      skip = skip_heap.data();
    }
    auto skipped = [&](Py_ssize_t i) { return takes && skip[i] != 0; };
    if (takes) {
      for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *a = arg(i);
        if (is_number_object(a)) {
          *factor *= number_value(a);
          skip[i] = 1;
        } else if (*col == -1 && PyObject_TypeCheck(a, &var_type)) {
          int c = formula_column(a, "Variable in nonlinear part of constraint has not been added to problem yet");
          if (c < 0) return -3;
          *col = c;
          skip[i] = 1;
        }
      }
    }
    bool nary = op == NL_SUM || op == NL_PROD || op == NL_MAX || op == NL_MIN;
    if (!nary && op != NL_NEG && !(n == 2 && op != NL_USER)) put(22, 0.0);
    int64_t m = 0;
    for (Py_ssize_t i = 0; i < n; ++i) m += skipped(i) ? 0 : 1;
    // A product of the column and numbers alone leaves the formula 1.
    if (n > 0 && m == 0) return put(1, 1.0);
    int user_index = 0;
    int64_t k = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (skipped(i)) continue;
      PyObject *a = arg(i);
      if (op == NL_USER && i == 0) {
        bool operand = getExprType(a) >= 0;
        PyErr_Clear();
        if (!PyCallable_Check(a) || operand) return fail("First argument of a user() operator must be the function itself");
        // The callable writes no token: it is the function the call names.
        int rc = createUserFunction(p, args, &user_index);
        if (rc != 0) return rc;
        continue;
      }
      if (op == NL_MAX || op == NL_MIN) brackets_before(k, m);
      if (convertNonlinearPart(a, nullptr, nullptr) != 0) return -3;
      ++k;
      if (nary) balanced_after(k, m, py_to_slp_op[op], py_to_slp_fun[op]);
    }
    if (!nary) put(py_to_slp_op[op], op == NL_USER ? user_index : py_to_slp_fun[op]);
    return 0;
  }

  int equals_column(int *col) {
    if (!p->eqcol_read) {
      if (VSLPgetintattrib(p->slpprob, 12013, &p->eqcol) != 0) {
        setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
        return -1;
      }
      p->eqcol_read = 1;
    }
    *col = p->eqcol;
    return 0;
  }

  // One nonlinear coefficient: the operand's formula times factor.
  int coefficient(PyObject *o, double sign) {
    if (p->slpprob == nullptr)
      return fail("Nonlinear constraints and objectives need the nonlinear part of the optimizer library");
    if (count_only) {
      int64_t t = countFormulaTokens(o);
      if (t < 0) return -3;
      ++out->nnl;
      out->ntok += t + (out->no_end_tokens ? 0 : 1);
      return 0;
    }
    int col = -1;
    double factor = 1.0;
    if (convertNonlinearPart(o, &col, &factor) != 0) return -3;
    if (col == -1 && equals_column(&col) != 0) return -1;
    if (!out->no_end_tokens) put(0, 0.0);
    out->nlcol[out->nnl] = col;
    out->nlfactor[out->nnl] = factor * sign;
    ++out->nnl;
    out->fstart[out->nnl] = out->fstart[0] + static_cast<int>(out->ntok);
    return 0;
  }

  int64_t countFormulaTokens(PyObject *o) {
    TreeLevel level;
    if (!level.ok) return -1;
    int kind = getExprType(o);
    if (kind < 0) PyErr_Clear();
    switch (kind) {
      case EK_NUMBER:
      case EK_VAR:
        return 1;
      case EK_LINTERM:
        return 3;
      case EK_QUADTERM:
        return 5;
      case EK_EXPRESSION: {
        ExpressionObject *e = as_expr(o);
        int64_t t = (e->constant != 0.0 ? 2 : 0) + 4 * e->lin.live - 1;
        if (e->quadratic != nullptr) {
          PyObject *key, *inner;
          Py_ssize_t pos = 0;
          while (PyDict_Next(e->quadratic, &pos, &key, &inner)) t += 6 * PyDict_Size(inner);
        }
        return t < 0 ? 0 : t;
      }
      case EK_NONLINEAR:
        break;
      default:
        if (PyCallable_Check(o)) return 1;
        return fail("Unrecognized member of a nonlinear expression"), -1;
    }
    int op = as_nl(o)->op;
    PyObject *args = as_nl(o)->args;
    if (nl_compact(o)) {
      // The product over [inner(operand), number]: 2 + (operand + 2) + 1.
      int64_t t = countFormulaTokens(args);
      return t < 0 ? -1 : t + 5;
    }
    int arity = printToolArray[op].arity;
    if (arity == 1) {
      int64_t t = countFormulaTokens(args);
      return t < 0 ? -1 : t + 2;
    }
    if (arity == 2 && !PyTuple_Check(args)) return fail("Binary operator should have tuple for arguments"), -1;
    if (arity != 2 && !PyList_Check(args) && !PyTuple_Check(args))
      return fail("N-ary operator should have list or tuple of arguments"), -1;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(args);
    int64_t t = arity == 2 ? 1 : op == NL_SUM || op == NL_PROD ? n : op == NL_USER ? 2 : 2 * n;
    for (Py_ssize_t i = 0; i < n; ++i) {
      int64_t a = countFormulaTokens(PySequence_Fast_GET_ITEM(args, i));
      if (a < 0) return -1;
      t += a;
    }
    return t;
  }

  // Splits a body: a sum's nonlinear arguments and a difference's
  // nonlinear sides are coefficients of their own, the rest is linear and
  // quadratic; any other node is one coefficient.
  int split(PyObject *body, int kind) {
    if (kind != EK_NONLINEAR) return part(body, kind);
    NonlinearObject *node = as_nl(body);
    if (node->op != NL_SUM && node->op != NL_MINUS) return coefficient(body, 1.0);
    if (node->args == nullptr || !(PyList_Check(node->args) || PyTuple_Check(node->args)))
      return fail("Invalid expression in nonlinear sum");
    Py_ssize_t n = PySequence_Fast_GET_SIZE(node->args);
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject *a = PySequence_Fast_GET_ITEM(node->args, i);
      double sign = node->op == NL_MINUS && i == 1 ? -1.0 : 1.0;
      int k = getExprType(a);
      if (k < 0) {
        PyErr_Clear();
        return fail(count_only ? "Invalid expression" : "Invalid expression in nonlinear sum");
      }
      f = sign;
      int rc = k == EK_NONLINEAR ? coefficient(a, sign) : part(a, k);
      f = 1.0;
      if (rc != 0) return rc;
    }
    return 0;
  }
};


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

int convertExpr(ProblemObject *p, PyObject *body, ConvArrays *out, int isObjective, int allocate, bool count_only) {
  out->constant = 0.0;
  out->nlin = 0;
  out->nquad = 0;
  out->nnl = 0;
  out->ntok = 0;
  if (body == nullptr) return fail("Cannot convert expression");
  int kind = getExprType(body);
  if (kind < 0) {
    PyErr_Clear();
    return fail("Invalid expression");
  }
  if (allocate && !count_only) {
    // Count first, so that the arrays are taken once at their size.
    Filler counter{p, out, isObjective, true};
    int rc = counter.split(body, kind);
    if (rc != 0) return rc;
    if ((rc = grow(&out->linidx, out->nlin)) != 0 || (rc = grow(&out->lincoef, out->nlin)) != 0 ||
        (rc = grow(&out->q1, out->nquad)) != 0 || (rc = grow(&out->q2, out->nquad)) != 0 ||
        (rc = grow(&out->qcoef, out->nquad)) != 0)
      return rc;
    if (out->nnl > 0 &&
        ((rc = grow(&out->nlcol, out->nnl)) != 0 || (rc = grow(&out->nlfactor, out->nnl)) != 0 ||
         (rc = grow(&out->fstart, out->nnl + 1)) != 0 || (rc = grow(&out->toktype, out->ntok)) != 0 ||
         (rc = grow(&out->tokval, out->ntok)) != 0))
      return rc;
    if (out->fstart != nullptr) out->fstart[0] = 0;
    out->nlin = 0;
    out->nquad = 0;
    out->nnl = 0;
    out->ntok = 0;
  }
  Filler filler{p, out, isObjective, count_only};
  return filler.split(body, kind);
}

void conv_arrays_free(ConvArrays *a) {
  release(&a->linidx);
  release(&a->lincoef);
  release(&a->q1);
  release(&a->q2);
  release(&a->qcoef);
  release(&a->nlcol);
  release(&a->nlfactor);
  release(&a->fstart);
  release(&a->toktype);
  release(&a->tokval);
}

void getRhsSense(const ConstraintObject *c, char *type, double *rhs, double *range) {
  // A bound of 1e20 or more in size is no bound, whatever its sign: lb >= inf
  // (from x >= inf) bounds nothing, and the engines must never see it.
  const double inf = 1e20;
  const bool no_lb = std::fabs(c->lb) >= inf, no_ub = std::fabs(c->ub) >= inf;
  *range = 0.0;
  if (no_lb && no_ub) {
    *type = 'N';
  } else if (no_lb) {
    *type = 'L';
    *rhs += c->ub;
  } else if (no_ub) {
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
