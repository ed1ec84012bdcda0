// Constraints from comparisons, and the constraint type veltra.constraint.
#include "basics/veltra.h"

#include <structmember.h>

#include <cmath>

namespace {

PyObject *fail(const char *text) {
  PyErr_SetString(PyExc_RuntimeError, text);
  return nullptr;
}

ConstraintObject *constraint_alloc() {
  ConstraintObject *c = alloc_untracked<ConstraintObject>(&constraint_type);
  if (c == nullptr) return nullptr;
  c->serial = vlt_py_env.next_con_serial++;
  c->lb = -1e20;
  c->ub = 1e20;
  return c;
}

// Bounds of 1e20 and beyond in size mean "no bound"; an equality with such
// a right-hand side has no row to stand for it.  -1 with the error set.
int check_finite_equality(double lb, double ub) {
  if (lb == ub && std::fabs(lb) >= 1e20) {
    PyErr_SetString(PyExc_RuntimeError,
                    "Invalid constraint: an equality cannot have an infinite right-hand side (a bound of 1e20 or "
                    "more in size means no bound)");
    return -1;
  }
  return 0;
}

}  // namespace

ConstraintObject *constraint_new() { return constraint_alloc(); }

ConstraintObject *constraint_base() {
  ConstraintObject *c = constraint_alloc();
  if (c == nullptr) return nullptr;
  c->name_pending = 1;
  return c;
}

PyObject *constraint_name(PyObject *c) {
  ConstraintObject *k = reinterpret_cast<ConstraintObject *>(c);
  return settle_default_name(&k->name, &k->name_pending, "R", k->serial);
}

namespace {

// The bound held by a node difference *d: a number on either side of a
// minus node or at the end of a sum node.  When a number is left of a minus
// node and the comparison is <= or >=, the bound goes straight into c and
// *d becomes its body (c takes it) and then null.
int node_bound(PyObject **d, PyObject *lhs, int op, ConstraintObject *c, double *b) {
  NonlinearObject *n = as_nl(*d);
  if (n->op == NL_MINUS) {
    PyObject *l = PyTuple_GET_ITEM(n->args, 0), *r = PyTuple_GET_ITEM(n->args, 1);
    if (!is_number_object(l) && is_number_object(r)) {
      *b = number_value(r);
      Py_INCREF(l);
      Py_SETREF(*d, l);
    } else if (is_number_object(l)) {
      double value = number_value(l);
      Py_INCREF(r);
      Py_SETREF(*d, r);
      if (op == Py_LE || op == Py_GE) {
        if (op == Py_LE) c->lb = value;
        else c->ub = value;
        c->body = *d;
        track_if_may_cycle(reinterpret_cast<PyObject *>(c), c->body);
        *d = nullptr;
        return 0;
      }
      *b = value;
    }
    return 0;
  }
  if (n->op == NL_SUM && PyList_GET_SIZE(n->args) >= 2 &&
      is_number_object(PyList_GET_ITEM(n->args, PyList_GET_SIZE(n->args) - 1))) {
    if (*d == lhs) {
      // The user's node keeps its number: the body is a copy.
      PyObject *copy = nonlin_copy(*d, 1.0);
      if (copy == nullptr) return -1;
      Py_SETREF(*d, copy);
      n = as_nl(*d);
    }
    Py_ssize_t last = PyList_GET_SIZE(n->args) - 1;
    *b = -number_value(PyList_GET_ITEM(n->args, last));
    return PySequence_DelItem(n->args, last);
  }
  return 0;
}

// A node difference that ends in a linear part keeps the right-hand side
// as that part's constant (sin(x) + y >= 3 has the body sin(x) + (y - 3)).
// A constant of 1e20 or more in size is moved to the bound instead, where
// it means no bound: in the body it would reach the formula as a number
// the engines refuse.  Only a difference of its own is changed.
void move_infinite_constant(PyObject *d, PyObject *lhs, double *b) {
  NonlinearObject *n = as_nl(d);
  if (d == lhs || Py_REFCNT(d) != 1 || n->op != NL_SUM || n->factor != nullptr || !PyList_Check(n->args) ||
      Py_REFCNT(n->args) != 1 || PyList_GET_SIZE(n->args) == 0)
    return;
  PyObject *last = PyList_GET_ITEM(n->args, PyList_GET_SIZE(n->args) - 1);
  if (Py_TYPE(last) != &expression_type || Py_REFCNT(last) != 1) return;
  ExpressionObject *e = as_expr(last);
  if (!(std::fabs(e->constant) >= 1e20)) return;
  *b -= e->constant;
  e->constant = 0.0;
}

}  // namespace

PyObject *make_constraint(PyObject *lhs, PyObject *rhs, int op) {
  int kl = getExprType(lhs);
  if (kl < 0) return nullptr;
  int kr = getExprType(rhs);
  if (kr < 0) return nullptr;
  PyObject *left = lhs;
  Py_INCREF(left);
  if (kl == EK_NUMBER && kr == EK_NUMBER) {
    Py_DECREF(left);
    if ((left = expression_copy(lhs, 1.0)) == nullptr) return nullptr;
  }
  ConstraintObject *c = constraint_base();
  if (c == nullptr) {
    Py_DECREF(left);
    return nullptr;
  }
  // A node or a number on the left subtracts as a node does.
  bool node_left = getExprType(left) == EK_NONLINEAR || getExprType(left) == EK_NUMBER;
  PyObject *d = node_left ? nonlin_sub(left, rhs) : alg_sum(left, rhs, -1.0);
  Py_DECREF(left);
  if (d == nullptr) {
    Py_DECREF(c);
    return nullptr;
  }
  // The constant of the difference becomes the bound.
  double b = 0.0;
  if (PyObject_TypeCheck(d, &expression_type)) {
    b = -as_expr(d)->constant;
    as_expr(d)->constant = 0.0;
  } else if (getExprType(d) == EK_NONLINEAR) {
    PyErr_Clear();
    if (node_bound(&d, lhs, op, c, &b) < 0) {
      Py_DECREF(c);
      return nullptr;
    }
    if (d == nullptr) return reinterpret_cast<PyObject *>(c);  // the bound is set already
    move_infinite_constant(d, lhs, &b);
  } else {
    PyErr_Clear();
  }
  c->body = d;
  track_if_may_cycle(reinterpret_cast<PyObject *>(c), d);
  switch (op) {
    case Py_LE: c->ub = b; break;
    case Py_EQ:
      if (check_finite_equality(b, b) < 0) {
        Py_DECREF(c);
        return nullptr;
      }
      c->lb = c->ub = b;
      break;
    case Py_GE: c->lb = b; break;
    case Py_LT:
    case Py_NE:
    case Py_GT:
      Py_DECREF(c);
      return fail("Invalid constraint: cannot enforce f(x) != 0, f(x) > 0, or f(x) < 0");
    default: Py_DECREF(c); return fail("Invalid constraint: unrecognized comparison operator");
  }
  return reinterpret_cast<PyObject *>(c);
}

namespace {

int constraint_init(PyObject *self, PyObject *args, PyObject *kwds) {
  ConstraintObject *c = reinterpret_cast<ConstraintObject *>(self);
  if (c->serial != 0) {
    PyErr_SetString(PyExc_RuntimeError, "A constraint cannot be initialized twice");
    return -1;
  }
  c->serial = vlt_py_env.next_con_serial++;
  // Markers of bounds and right-hand side not given.
  const double lb_unset = -2e20, ub_unset = 2e20, rhs_unset = -2e20;
  double lb = lb_unset, ub = ub_unset, rhs = rhs_unset;
  int sense = 0;
  PyObject *constraint = nullptr, *body = nullptr, *name = nullptr;
  static const char *keywords[] = {"constraint", "body", "lb", "ub", "sense", "rhs", "name", nullptr};
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|OOddidO", const_cast<char **>(keywords), &constraint, &body, &lb,
                                   &ub, &sense, &rhs, &name))
    return -1;
  PyObject *element = nullptr;  // an ndarray body's first element
  if (body != nullptr && is_ndarray(body)) {
    PyArrayObject *arr = reinterpret_cast<PyArrayObject *>(body);
    // An empty array has no element to stand for the body.
    if (PyArray_SIZE(arr) == 0) {
      fail("Invalid expression passed as body of constraint");
      return -1;
    }
    element = PyArray_GETITEM(arr, static_cast<char *>(PyArray_DATA(arr)));
    if (element == nullptr) return -1;
    body = element;
  }
  if (body != nullptr && getExprType(body) < 0) {
    Py_XDECREF(element);
    if (number_out_of_range_pending()) return -1;
    PyErr_Clear();
    fail("Invalid expression passed as body of constraint");
    return -1;
  }
  const char *error = nullptr;
  if (sense < 0 || sense > 4) {
    error = "Invalid sense of constraint: it must be leq, geq, eq or range";
  } else if (constraint != nullptr) {
    if (Py_TYPE(constraint) != &constraint_type) {
      error =
          "Attempt to generate an empty constraint failed. Consider using veltra.constraint(body=..., sense=..., "
          "rhs=...) instead.";
    } else {
      ConstraintObject *from = reinterpret_cast<ConstraintObject *>(constraint);
      body = from->body;
      lb = from->lb;
      ub = from->ub;
    }
  } else if (body == nullptr || (sense == 0 && lb == lb_unset && ub == ub_unset)) {
    error = "Arguments required for veltra.constraint(): constraint OR {body, lb and/or ub} OR {body,sense,rhs}.";
  } else if (rhs != rhs_unset && (lb != lb_unset || ub != ub_unset)) {
    error = "Cannot create constraint by specifying both rhs AND either or both of lb/ub.";
  } else if (rhs != rhs_unset) {
    if (sense == 1) {
      ub = rhs;
    } else if (sense == 2) {
      lb = rhs;
    } else if (sense != 0) {
      lb = ub = rhs;
    }
  }
  if (error != nullptr) {
    Py_XDECREF(element);
    fail(error);
    return -1;
  }
  // An equality asked for (sense eq or range with rhs, or the same value
  // given as both bounds) cannot stand at an infinite value; the bounds of
  // a constraint copied are taken as they are (lb = ub = 1e20 is no bound).
  if (constraint == nullptr && lb != lb_unset && ub != ub_unset && check_finite_equality(lb, ub) < 0) {
    Py_XDECREF(element);
    return -1;
  }
  Py_XINCREF(name);
  c->name_pending = name == nullptr;
  Py_XINCREF(body);
  Py_XDECREF(element);
  c->body = body;
  c->name = name;
  // A constraint made by calling the type is tracked from its allocation;
  // a plain one that holds only records that lead nowhere need not be.
  if (Py_TYPE(self) == &constraint_type && !may_close_cycle(body) && (name == nullptr || !PyObject_IS_GC(name)))
    PyObject_GC_UnTrack(self);
  c->lb = lb == lb_unset ? -1e20 : lb;
  c->ub = ub == ub_unset ? 1e20 : ub;
  return 0;
}

int constraint_traverse(PyObject *self, visitproc visit, void *arg) {
  Py_VISIT(reinterpret_cast<ConstraintObject *>(self)->body);
  Py_VISIT(reinterpret_cast<ConstraintObject *>(self)->name);
  return 0;
}

int constraint_clear(PyObject *self) {
  Py_CLEAR(reinterpret_cast<ConstraintObject *>(self)->body);
  Py_CLEAR(reinterpret_cast<ConstraintObject *>(self)->name);
  return 0;
}

void constraint_dealloc(PyObject *self) {
  PyObject_GC_UnTrack(self);
  constraint_clear(self);
  Py_TYPE(self)->tp_free(self);
}

PyObject *constraint_str(PyObject *self) {
  PyObject *name = constraint_name(self);
  return name == nullptr && PyErr_Occurred() ? nullptr : name_as_text(name);
}

PyObject *constraint_copy(PyObject *self, PyObject *) {
  ConstraintObject *from = reinterpret_cast<ConstraintObject *>(self);
  ConstraintObject *c = constraint_alloc();
  if (c == nullptr) return nullptr;
  c->lb = from->lb;
  c->ub = from->ub;
  if (from->body != nullptr && (c->body = general_copy(from->body, 1.0)) == nullptr) {
    Py_DECREF(c);
    return nullptr;
  }
  track_if_may_cycle(reinterpret_cast<PyObject *>(c), c->body);
  PyObject *from_name = constraint_name(self);
  PyObject *old_name = from_name == nullptr && PyErr_Occurred() ? nullptr : name_as_text(from_name);
  if (old_name != nullptr) c->name = PyUnicode_FromFormat("R%lld_copy_%U", static_cast<long long>(c->serial), old_name);
  Py_XDECREF(old_name);
  if (c->name == nullptr) Py_CLEAR(c);
  return reinterpret_cast<PyObject *>(c);
}

PyObject *constraint_get_name(PyObject *self, void *) {
  PyObject *name = constraint_name(self);
  return name == nullptr && PyErr_Occurred() ? nullptr : get_name_slot(name);
}
int constraint_set_name(PyObject *self, PyObject *value, void *) {
  if (set_name_slot(&reinterpret_cast<ConstraintObject *>(self)->name, value) < 0) return -1;
  reinterpret_cast<ConstraintObject *>(self)->name_pending = 0;
  track_if_collectable(self, value);
  return 0;
}
PyObject *constraint_get_body(PyObject *self, void *) {
  PyObject *body = reinterpret_cast<ConstraintObject *>(self)->body;
  if (body == nullptr) Py_RETURN_NONE;
  Py_INCREF(body);
  return body;
}
int constraint_set_body(PyObject *self, PyObject *value, void *) {
  if (value == nullptr) {
    PyErr_SetString(PyExc_TypeError, "The body attribute cannot be deleted");
    return -1;
  }
  Py_INCREF(value);
  Py_XSETREF(reinterpret_cast<ConstraintObject *>(self)->body, value);
  track_if_collectable(self, value);
  return 0;
}

// A comparison of modelling objects builds a constraint: taken as a truth
// value it would answer every test (x in [y], list.index) with yes.
int constraint_bool(PyObject *) {
  PyErr_SetString(PyExc_TypeError,
                  "The truth value of a constraint is undefined: a comparison of modelling objects builds a "
                  "constraint, not a truth value");
  return -1;
}

PyNumberMethods constraint_number_methods = [] {
  PyNumberMethods m{};
  m.nb_bool = constraint_bool;
  return m;
}();

PyGetSetDef constraint_getset[] = {
    {"name", constraint_get_name, constraint_set_name, "Constraint name", nullptr},
    {"body", constraint_get_body, constraint_set_body, "Constraint body", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef constraint_members[] = {
    {"lb", T_DOUBLE, offsetof(ConstraintObject, lb), 0, "Lower bound"},
    {"ub", T_DOUBLE, offsetof(ConstraintObject, ub), 0, "Upper bound"},
    {nullptr, 0, 0, 0, nullptr},
};

PyMethodDef constraint_methods[] = {
    {"copy", constraint_copy, METH_NOARGS, "Return a copy of the constraint as a new object"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject constraint_type = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "veltra.constraint";
  t.tp_basicsize = sizeof(ConstraintObject);
  t.tp_dealloc = constraint_dealloc;
  t.tp_repr = constraint_str;
  t.tp_str = constraint_str;
  t.tp_as_number = &constraint_number_methods;
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
  t.tp_traverse = constraint_traverse;
  t.tp_clear = constraint_clear;
  t.tp_doc =
      "A constraint lb <= body <= ub.\n\n"
      "veltra.constraint(constraint, body, lb, ub, sense, rhs, name)\n\n"
      "Give either a constraint to copy the body and bounds of, or a body with lb\n"
      "and/or ub, or a body with sense (leq, geq, eq) and rhs.  lb, ub and rhs must\n"
      "be constants.  Comparisons of expressions build constraints too:\n"
      "  c = veltra.constraint(body=x + 2*y, sense=veltra.leq, rhs=4)\n"
      "  p.addConstraint(x + 2*y <= 4, x - y >= -1)\n"
      "Use veltra.Sum for long sums.";
  t.tp_methods = constraint_methods;
  t.tp_members = constraint_members;
  t.tp_getset = constraint_getset;
  t.tp_init = constraint_init;
  return t;
}();
