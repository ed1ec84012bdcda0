// The node type veltra.nonlinear: trees of nonlinear operators over the
// modelling objects, their arithmetic and their text.
#include "basics/veltra.h"
#include "algebra/tree_depth.h"

#include <optional>
#include <unordered_map>
#include <vector>

const NonlinPrintTool printToolArray[NL_OP_COUNT] = {
    {"+", -1, 0},     {"-", 2, 0},       {"-", 1, -1},    {"*", -1, 0},     {"/", 2, 0},      {"**", 2, 0},
    {"exp", 1, -1},   {"log", 1, -1},    {"log10", 1, -1}, {"sin", 1, -1},  {"cos", 1, -1},   {"tan", 1, -1},
    {"asin", 1, -1},  {"acos", 1, -1},   {"atan", 1, -1}, {"max", -1, -1},  {"min", -1, -1},  {"abs", 1, -1},
    {"sign", 1, -1},  {"erf", 1, -1},    {"erfc", 1, -1}, {"sqrt", 1, -1},  {"user", -1, -1},
};
const int py_to_slp_op[NL_OP_COUNT] = {31, 31, 31, 31, 31, 31, 12, 12, 12, 12, 12, 12,
                                                  12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 11};
const int py_to_slp_fun[NL_OP_COUNT] = {5,  6,  1,  3,  4,  2,  16, 15, 14, 27, 28, 29,
                                                   30, 31, 32, 34, 33, 17, 46, 49, 50, 18, 0};

namespace {

PyObject *same(PyObject *p) {
  Py_INCREF(p);
  return p;
}

bool is_number_equal(PyObject *obj, double value) { return is_number_object(obj) && number_value(obj) == value; }

// The kind of an operand for a rule that names its own failure: -1 leaves
// no error behind, except that of a number too large for a double.
int kind_quiet(PyObject *obj) {
  int kind = getExprType(obj);
  if (kind < 0 && !number_out_of_range_pending()) PyErr_Clear();
  return kind;
}

bool is_op(PyObject *obj, int op) {
  return PyObject_TypeCheck(obj, &nonlinear_type) && as_nl(obj)->args != nullptr && as_nl(obj)->op == op;
}

PyObject *list_of_two(PyObject *a, PyObject *b) {
  PyObject *list = PyList_New(2);
  if (list == nullptr) return nullptr;
  PyList_SET_ITEM(list, 0, same(a));
  PyList_SET_ITEM(list, 1, same(b));
  return list;
}

PyObject *new_node(int op, PyObject *args) {
  NonlinearObject *n = alloc_object<NonlinearObject>(&nonlinear_type);
  if (n == nullptr) return nullptr;
  n->op = op;
  n->args = args;  // the reference is the caller's, handed over
  if (args != nullptr) node_settle_tracking(reinterpret_cast<PyObject *>(n));
  return reinterpret_cast<PyObject *>(n);
}

// A node over a container the caller built; the container is released on failure.
PyObject *node_over(int op, PyObject *container) {
  if (container == nullptr) return nullptr;
  PyObject *n = new_node(op, container);
  if (n == nullptr) Py_DECREF(container);
  return n;
}

// The product of the number 'number' and the one-argument node 'fn' as one
// node (see NonlinearObject), or null when fn is no such node.  fn itself
// never changes (one-argument nodes have no in-place steps), so its operand
// and operator stand for it.
PyObject *compact_product(PyObject *number, PyObject *fn) {
  if (Py_TYPE(fn) != &nonlinear_type) return nullptr;
  NonlinearObject *f = as_nl(fn);
  if (f->args == nullptr || f->factor != nullptr || f->op < 0 || f->op >= NL_OP_COUNT ||
      printToolArray[f->op].arity != 1)
    return nullptr;
  NonlinearObject *n = alloc_object<NonlinearObject>(&nonlinear_type);
  if (n == nullptr) return nullptr;
  n->op = NL_PROD;
  n->inner = f->op;
  n->args = same(f->args);
  n->factor = same(number);
  node_settle_tracking(reinterpret_cast<PyObject *>(n));
  return reinterpret_cast<PyObject *>(n);
}

// The position of a sum list's linear item, or -1: the first of the last
// three arguments, from the end, that is not a node.
Py_ssize_t linear_item_pos(PyObject *list) {
  Py_ssize_t n = PyList_GET_SIZE(list);
  for (Py_ssize_t i = n - 1; i >= 0 && i >= n - 3; --i) {
    int kind = kind_quiet(PyList_GET_ITEM(list, i));
    if (kind >= EK_NUMBER && kind <= EK_EXPRESSION) return i;
  }
  return -1;
}

// Takes the linear item out of a sum list (new reference), or null.
PyObject *take_linear_item(PyObject *list) {
  Py_ssize_t pos = linear_item_pos(list);
  if (pos < 0) return nullptr;
  PyObject *item = same(PyList_GET_ITEM(list, pos));
  PySequence_DelItem(list, pos);
  return item;
}

// item + f*other for two linear items.  An expression that only this node
// holds grows in place; one the user (or another node) holds is left alone
// and a new sum is made.
PyObject *combine_linear(PyObject *item, PyObject *other, double f) {
  if (PyObject_TypeCheck(item, &expression_type) && Py_REFCNT(item) == 1)
    return expression_incremental_alg_sum(item, other, f);
  return alg_sum(item, other, f);
}

// f times an operand, as the sum algebra scales its right operand.
PyObject *scaled(PyObject *q, double f) {
  if (f == 1.0) return same(q);
  if (f == -1.0) return general_neg(q);
  PyObject *factor = PyFloat_FromDouble(f);
  if (factor == nullptr) return nullptr;
  PyObject *r = getExprType(q) == EK_NUMBER ? PyFloat_FromDouble(number_value(q) * f) : general_mul(q, factor);
  Py_DECREF(factor);
  return r;
}

PyObject *mul_factor(double f, PyObject *arg) {
  if (f == 1.0) return same(arg);
  PyObject *factor = PyFloat_FromDouble(f);
  if (factor == nullptr) return nullptr;
  PyObject *r = general_mul(factor, arg);
  Py_DECREF(factor);
  return r;
}

// Appends a new reference and releases it; -1 on failure.
int append_new(PyObject *list, PyObject *item) {
  if (item == nullptr) return -1;
  int rc = PyList_Append(list, item);
  Py_DECREF(item);
  return rc;
}

int append_linear(PyObject *list, PyObject *item) {
  if (item == nullptr) return -1;
  if (is_number_equal(item, 0.0)) {
    Py_DECREF(item);
    return 0;
  }
  return append_new(list, item);
}

// The arguments of a sum node other than its linear item, as a new tuple,
// and its linear item (new reference or null).
PyObject *sum_parts(PyObject *node, PyObject **item) {
  PyObject *list = as_nl(node)->args;
  Py_ssize_t pos = linear_item_pos(list);
  *item = pos >= 0 ? same(PyList_GET_ITEM(list, pos)) : nullptr;
  PyObject *rest = PyList_New(0);
  if (rest == nullptr) {
    Py_CLEAR(*item);
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    if (i != pos && PyList_Append(rest, PyList_GET_ITEM(list, i)) < 0) {
      Py_DECREF(rest);
      Py_CLEAR(*item);
      return nullptr;
    }
  }
  return rest;
}

int append_scaled_all(PyObject *list, PyObject *items, double f) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
    if (append_new(list, mul_factor(f, PyList_GET_ITEM(items, i))) < 0) return -1;
  }
  return 0;
}

// Step for two operands of which none is a node (the linear world).
PyObject *linear_sum(PyObject *p, int kp, PyObject *q, int kq, double f) {
  if (kp == EK_EXPRESSION || kq == EK_EXPRESSION) return combine_linear(p, q, f);
  if (kp == EK_NUMBER && kq == EK_NUMBER) return PyFloat_FromDouble(number_value(p) + f * number_value(q));
  return alg_sum(p, q, f);
}

bool changes_in_place(int op) { return op == NL_SUM || op == NL_PROD || op == NL_DIV || op == NL_POW; }

// What a copy may hold without copying, for obj alone: 0 nothing (obj must
// be copied), 1 obj itself, 2 obj if all of its operands qualify too.
// Sums, products, quotients, powers, terms and expressions change in place,
// so they qualify only while the container being copied holds the sole
// reference (the in-place steps that reach into a node's arguments change
// them only then).
int share_test(PyObject *obj) {
  if (is_number_object(obj) || PyObject_TypeCheck(obj, &var_type)) return 1;
  PyTypeObject *type = Py_TYPE(obj);
  if (type == &linterm_type || type == &quadterm_type || type == &expression_type) return Py_REFCNT(obj) == 1;
  if (type != &nonlinear_type) return 0;
  NonlinearObject *n = as_nl(obj);
  if (n->args == nullptr || (changes_in_place(n->op) && Py_REFCNT(obj) != 1)) return 0;
  if (n->factor == nullptr && PyList_Check(n->args) && Py_REFCNT(n->args) != 1) return 0;
  return 2;
}

// The operand of node after the first *next ones that a copy looks at (the
// callable of a user function is never copied), nullptr past the last.
PyObject *next_operand(PyObject *node, Py_ssize_t *next) {
  NonlinearObject *n = as_nl(node);
  PyObject *args = n->args;
  if (n->factor != nullptr || (!PyList_Check(args) && !PyTuple_Check(args)))  // a single operand
    return (*next)++ == 0 ? args : nullptr;
  Py_ssize_t size = PySequence_Fast_GET_SIZE(args);
  if (n->op == NL_USER && *next == 0 && size > 0 && PyCallable_Check(PySequence_Fast_GET_ITEM(args, 0))) ++*next;
  return *next < size ? PySequence_Fast_GET_ITEM(args, (*next)++) : nullptr;
}

// The answers of the walk below within one copy that has gone down a few
// levels: a copy asks again about every operand of each level it copies,
// and a chain of n levels over a part that cannot be shared would cost n*n
// steps of the walk.  The nodes asked about belong to the tree being
// copied, alive until the copy returns.
thread_local std::unordered_map<PyObject *, bool> *share_answers = nullptr;

// Levels a copy goes down before its walks keep their answers.
constexpr int kRememberDepth = 8;

struct ShareAnswersScope {
  std::optional<std::unordered_map<PyObject *, bool>> answers;
  ShareAnswersScope() {
    if (share_answers == nullptr && tree_walk_depth >= kRememberDepth) share_answers = &answers.emplace();
  }
  ~ShareAnswersScope() {
    if (answers) share_answers = nullptr;
  }
  ShareAnswersScope(const ShareAnswersScope &) = delete;
  ShareAnswersScope &operator=(const ShareAnswersScope &) = delete;
};

// True when a copy may hold root itself instead of a copy of it: nothing
// can change root or anything below it in place behind the copy's back.
// The walk keeps its own stack, so that a deep tree is shared whole (a
// recurrence e = 2*e + 1 copies one level per step); it visits a subtree
// reached twice only once, and takes a node met again on its own path (a
// cycle made by in-place steps) as one to copy.
bool shareable(PyObject *root) {
  int test = share_test(root);
  if (test != 2) return test == 1;
  std::unordered_map<PyObject *, bool> own;
  const bool keep_all = share_answers != nullptr;
  auto &known = keep_all ? *share_answers : own;
  if (auto at = known.find(root); at != known.end()) return at->second;
  // Only a node held more than once can be reached twice, unless the
  // answers serve the later walks of the copy.
  auto note = [&](PyObject *node, bool answer) {
    if (keep_all || Py_REFCNT(node) != 1) known[node] = answer;
  };
  struct Frame {
    PyObject *node;
    Py_ssize_t next;
  };
  std::vector<Frame> stack{{root, 0}};
  note(root, false);  // on the path
  bool answer = true;  // that of the subtree last finished
  while (!stack.empty()) {
    PyObject *node = stack.back().node;
    PyObject *operand = answer ? next_operand(node, &stack.back().next) : nullptr;
    if (operand == nullptr) {  // node is done: a failed operand fails it
      note(node, answer);
      stack.pop_back();
      continue;
    }
    test = share_test(operand);
    if (test != 2) {
      answer = test == 1;
    } else if (auto at = known.find(operand); at != known.end()) {
      answer = at->second;
    } else {
      note(operand, false);
      stack.push_back({operand, 0});
    }
  }
  return answer;
}

// An argument of a copied node: the argument itself when it may be shared.
PyObject *copy_argument(PyObject *item) { return shareable(item) ? same(item) : general_copy(item, 1.0); }

// The failure of a copied argument: a tree too deep keeps its own error.
PyObject *fail_copy(const char *text) {
  if (tree_too_deep_pending()) return nullptr;
  PyErr_Clear();
  return raise_runtime(text);
}

// The copy of a compact product, f times its number, compact too.
PyObject *compact_copy(PyObject *node, double f) {
  NonlinearObject *n = as_nl(node);
  PyObject *operand = copy_argument(n->args);
  if (operand == nullptr) return fail_copy("Invalid object being copied from argument list/tuple in a nonlinear expression");
  PyObject *factor = f == 1.0 ? same(n->factor) : PyFloat_FromDouble(number_value(n->factor) * f);
  NonlinearObject *c = factor == nullptr ? nullptr : alloc_object<NonlinearObject>(&nonlinear_type);
  if (c == nullptr) {
    Py_DECREF(operand);
    Py_XDECREF(factor);
    return nullptr;
  }
  c->op = NL_PROD;
  c->inner = n->inner;
  c->args = operand;
  c->factor = factor;
  node_settle_tracking(reinterpret_cast<PyObject *>(c));
  return reinterpret_cast<PyObject *>(c);
}

PyObject *fail_operand(PyObject *obj, const char *format) {
  if (number_out_of_range_pending()) return nullptr;
  PyErr_Clear();
  PyErr_Format(PyExc_RuntimeError, format, obj);
  return nullptr;
}

}  // namespace

int nl_expand(PyObject *node) {
  NonlinearObject *n = as_nl(node);
  if (n->factor == nullptr) return 0;
  PyObject *fn = new_node(n->inner, same(n->args));
  if (fn == nullptr) return -1;
  PyObject *list = PyList_New(2);
  if (list == nullptr) {
    Py_DECREF(fn);
    return -1;
  }
  PyList_SET_ITEM(list, 0, fn);
  PyList_SET_ITEM(list, 1, n->factor);  // the list takes the node's reference
  n->factor = nullptr;
  n->inner = 0;
  // An untracked node keeps its container out of the collector's lists;
  // the operand was cycle-free, so the function node left them as well.
  if (n->untracked_at != 0) PyObject_GC_UnTrack(list);
  Py_SETREF(n->args, list);
  return 0;
}

PyObject *nonlin_instantiate_args(int nary, int op, PyObject *args) {
  bool container = PyList_Check(args) || PyTuple_Check(args);
  if (nary == 1) {
    if (!container) return raise_runtime("Could not create an n-ary nonlinear expression: the arguments must be in a list or tuple");
    Py_ssize_t n = PySequence_Fast_GET_SIZE(args);
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject *item = PySequence_Fast_GET_ITEM(args, i);
      if (op == NL_USER && i == 0 && PyCallable_Check(item)) continue;
      if (is_ndarray(item) || PyList_Check(item) || PyTuple_Check(item) || PySequence_Check(item) ||
          kind_quiet(item) < 0)
        return PyErr_Occurred() ? nullptr : raise_runtime("Invalid object in n-ary operation");
    }
  } else {
    if (container) return raise_runtime("Could not create a unary nonlinear expression: the argument must be a single expression");
    if (!(op == NL_USER && PyCallable_Check(args)) && kind_quiet(args) < 0)
      return PyErr_Occurred() ? nullptr : raise_runtime("Invalid object in unary operation");
  }
  return new_node(op, same(args));
}

PyObject *nonlin_instantiate_unary(int op, PyObject *operand) {
  if (kind_quiet(operand) < 0) return fail_operand(operand, "Invalid object <%S> in unary operation");
  return nonlin_instantiate_args(0, op, operand);
}

PyObject *nonlin_instantiate_binary(int op, PyObject *left, PyObject *right) {
  int kl = kind_quiet(left), kr = kind_quiet(right);
  if (kl < 0) return fail_operand(left, "Invalid object <%S> in operation");
  if (kr < 0) return fail_operand(right, "Invalid object <%S> in operation");
  if (op == NL_SUM || op == NL_PROD) {
    bool left_first = kl == EK_NONLINEAR;
    return node_over(op, list_of_two( left_first ? left : right, left_first ? right : left));
  }
  return node_over(op, PyTuple_Pack(2, left, right));
}

PyObject *nonlin_new() { return new_node(-1, nullptr); }
PyObject *nonlin_base() { return nonlin_new(); }

Py_ssize_t nonlin_arg_size(PyObject *obj) {
  if (!PyObject_TypeCheck(obj, &nonlinear_type)) return -1;
  PyObject *args = as_nl(obj)->args;
  if (args == nullptr) return 0;
  if (nl_compact(obj)) return 2;
  if (PyList_Check(args) || PyTuple_Check(args)) return PySequence_Fast_GET_SIZE(args);
  return 1;
}

PyObject *nonlin_arg_first(PyObject *obj, int *pos) {
  if (pos != nullptr) *pos = 0;
  if (!PyObject_TypeCheck(obj, &nonlinear_type))
    return raise_runtime("Accessing first argument list of an object that is not a nonlinear expression");
  if (nl_expand(obj) < 0) return nullptr;
  PyObject *args = as_nl(obj)->args;
  if (args == nullptr) return nullptr;
  if (PyList_Check(args) || PyTuple_Check(args))
    return PySequence_Fast_GET_SIZE(args) > 0 ? PySequence_Fast_GET_ITEM(args, 0) : nullptr;
  return args;
}

PyObject *nonlin_arg_next(PyObject *obj, int *pos) {
  if (!PyObject_TypeCheck(obj, &nonlinear_type))
    return raise_runtime("Accessing next argument list of an object that is not a nonlinear expression");
  if (nl_expand(obj) < 0) return nullptr;
  PyObject *args = as_nl(obj)->args;
  ++*pos;
  if (args == nullptr || !(PyList_Check(args) || PyTuple_Check(args))) return nullptr;
  if (*pos >= PySequence_Fast_GET_SIZE(args)) return nullptr;
  return PySequence_Fast_GET_ITEM(args, *pos);
}

PyObject *nonlin_copy(PyObject *node, double f) {
  TreeLevel level;
  if (!level.ok) return nullptr;
  ShareAnswersScope answers;
  NonlinearObject *n = as_nl(node);
  if (n->args == nullptr) return raise_runtime("Invalid object being copied from single argument in a nonlinear expression");
  if (f != 1.0 && n->op == NL_NEG) return general_copy(n->args, -f);
  if (n->factor != nullptr) return compact_copy(node, f);
  PyObject *args = n->args;
  PyObject *copy_args = nullptr;
  if (PyList_Check(args) || PyTuple_Check(args)) {
    bool is_list = PyList_Check(args);
    Py_ssize_t size = PySequence_Fast_GET_SIZE(args);
    copy_args = is_list ? PyList_New(size) : PyTuple_New(size);
    if (copy_args == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < size; ++i) {
      PyObject *item = PySequence_Fast_GET_ITEM(args, i);
      // The callable of a user function is shared, not copied.
      PyObject *c = (n->op == NL_USER && i == 0 && PyCallable_Check(item)) ? same(item) : copy_argument(item);
      if (c == nullptr) {
        Py_DECREF(copy_args);
        return fail_copy("Invalid object being copied from argument list/tuple in a nonlinear expression");
      }
      if (is_list)
        PyList_SET_ITEM(copy_args, i, c);
      else
        PyTuple_SET_ITEM(copy_args, i, c);
    }
  } else {
    copy_args = copy_argument(args);
    if (copy_args == nullptr) return fail_copy("Invalid object being copied from single argument in a nonlinear expression");
  }
  PyObject *copy = node_over(n->op, copy_args);
  if (copy == nullptr || f == 1.0) return copy;
  PyObject *factor = PyFloat_FromDouble(f);
  PyObject *result = nullptr;
  if (factor != nullptr) {
    if (n->op == NL_PROD) {
      Py_ssize_t size = PyList_GET_SIZE(copy_args);
      Py_ssize_t at = -1;
      if (size >= 2) at = is_number_object(PyList_GET_ITEM(copy_args, 0)) ? 0
                           : is_number_object(PyList_GET_ITEM(copy_args, 1)) ? 1 : -1;
      if (size == 0) {
        result = same(factor);
      } else if (size == 1 && is_number_object(PyList_GET_ITEM(copy_args, 0))) {
        result = PyFloat_FromDouble(number_value(PyList_GET_ITEM(copy_args, 0)) * f);
      } else if (size == 1) {
        result = nonlin_instantiate_binary(NL_PROD, factor, PyList_GET_ITEM(copy_args, 0));
      } else if (at >= 0) {
        PyObject *value = PyFloat_FromDouble(number_value(PyList_GET_ITEM(copy_args, at)) * f);
        if (value != nullptr && PyList_SetItem(copy_args, at, value) == 0) result = same(copy);
      } else {
        result = nonlin_instantiate_binary(NL_PROD, factor, copy);
      }
    } else {
      result = nonlin_instantiate_binary(NL_PROD, factor, copy);
    }
  }
  Py_XDECREF(factor);
  Py_DECREF(copy);
  return result;
}

PyObject *nonlin_incremental_alg_sum(PyObject *p, PyObject *q, double f) {
  if (f == 0.0) return same(p);
  if (p == Py_None) return general_copy(q, f);
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (kp == EK_NUMBER && number_value(p) == 0.0) return f == 1.0 ? same(q) : general_copy(q, f);
  if (kq == EK_NUMBER && number_value(q) == 0.0) return same(p);
  if (kp != EK_NONLINEAR && kq != EK_NONLINEAR) return linear_sum(p, kp, q, kq, f);
  bool p_sum = is_op(p, NL_SUM), q_sum = is_op(q, NL_SUM);
  if (!p_sum && !q_sum) {
    PyObject *q2 = scaled(q, f);
    if (q2 == nullptr) return nullptr;
    PyObject *r = nonlin_instantiate_binary(NL_SUM, p, q2);
    Py_DECREF(q2);
    return r;
  }
  if (p_sum) {
    PyObject *list = as_nl(p)->args;
    // q's parts are read before p changes: p and q may be one node.
    PyObject *q_item = nullptr, *q_rest = nullptr;
    if (q_sum && (q_rest = sum_parts(q, &q_item)) == nullptr) return nullptr;
    PyObject *p_item = take_linear_item(list);
    const Py_ssize_t kept = PyList_GET_SIZE(list);
    int rc = 0;
    if (q_sum) {
      rc = append_scaled_all(list, q_rest, f);
      PyObject *combined = nullptr;
      if (rc == 0) {
        if (p_item != nullptr && q_item != nullptr)
          combined = combine_linear(p_item, q_item, f);
        else if (p_item != nullptr)
          combined = same(p_item);
        else if (q_item != nullptr)
          combined = mul_factor(f, q_item);
        if ((p_item != nullptr || q_item != nullptr) && append_linear(list, combined) < 0) rc = -1;
      }
      Py_DECREF(q_rest);
      Py_XDECREF(q_item);
    } else if (kq == EK_NONLINEAR) {
      rc = append_new(list, mul_factor(f, q));
      if (rc == 0 && p_item != nullptr) rc = append_linear(list, same(p_item));
    } else if (p_item != nullptr) {
      rc = append_linear(list, combine_linear(p_item, q, f));
    } else {
      rc = append_linear(list, scaled(q, f));
    }
    Py_XDECREF(p_item);
    for (Py_ssize_t i = kept; i < PyList_GET_SIZE(list); ++i) node_took(p, PyList_GET_ITEM(list, i));
    if (rc < 0) return nullptr;
    return same(p);
  }
  // q is a sum node, p is not: a new node; q stays as it is.
  PyObject *q_item = nullptr;
  PyObject *q_rest = sum_parts(q, &q_item);
  if (q_rest == nullptr) return nullptr;
  PyObject *list = PyList_New(0);
  int rc = list == nullptr ? -1 : 0;
  if (rc == 0 && kp == EK_NONLINEAR) rc = PyList_Append(list, p);
  if (rc == 0) rc = append_scaled_all(list, q_rest, f);
  if (rc == 0) {
    if (kp != EK_NONLINEAR)
      rc = append_linear(list, q_item != nullptr ? combine_linear(p, q_item, f) : same(p));
    else if (q_item != nullptr)
      rc = append_linear(list, mul_factor(f, q_item));
  }
  Py_DECREF(q_rest);
  Py_XDECREF(q_item);
  if (rc < 0) {
    Py_XDECREF(list);
    return nullptr;
  }
  return node_over(NL_SUM, list);
}

PyObject *nonlin_alg_sum(PyObject *p, PyObject *q, double f) {
  PyObject *copy = general_copy(p, 1.0);
  if (copy == nullptr) return nullptr;
  PyObject *r = nonlin_incremental_alg_sum(copy, q, f);
  Py_DECREF(copy);
  return r;
}

PyObject *nonlin_add(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return numpy_add_rev(p, q, 1.0);
  return nonlin_alg_sum(p, q, 1.0);
}

PyObject *nonlin_sub(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return numpy_add_rev(p, q, -1.0);
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (is_number_equal(p, 0.0)) return general_neg(q);
  if (is_number_equal(q, 0.0)) return same(p);
  if (is_op(p, NL_SUM)) return nonlin_alg_sum(p, q, -1.0);
  return nonlin_instantiate_binary(NL_MINUS, p, q);
}

PyObject *nonlin_mul(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return numpy_mul_rev(p, q);
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (is_number_equal(p, 0.0) || is_number_equal(q, 0.0)) return PyFloat_FromDouble(0.0);
  if (is_number_equal(p, 1.0)) return same(q);
  if (is_number_equal(q, 1.0)) return same(p);
  if (is_number_equal(p, -1.0)) return nonlin_instantiate_unary(NL_NEG, q);
  if (is_number_equal(q, -1.0)) return nonlin_instantiate_unary(NL_NEG, p);
  PyObject *compact = kp == EK_NUMBER ? compact_product(p, q) : kq == EK_NUMBER ? compact_product(q, p) : nullptr;
  if (compact != nullptr || PyErr_Occurred()) return compact;
  return nonlin_instantiate_binary(NL_PROD, p, q);
}

PyObject *nonlin_div(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return numpy_div_rev(p, q);
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (is_number_equal(p, 0.0)) return PyFloat_FromDouble(0.0);
  if (is_number_equal(q, 0.0)) return raise_runtime("Division by zero");
  if (is_number_equal(q, 1.0)) return same(p);
  return nonlin_instantiate_binary(NL_DIV, p, q);
}

PyObject *nonlin_pow(PyObject *p, PyObject *q, PyObject *) {
  if (is_ndarray(q)) return raise_runtime("Cannot obtain a power with a vector as an exponent");
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (is_number_equal(p, 0.0)) return PyFloat_FromDouble(0.0);
  if (is_number_equal(p, 1.0) || is_number_equal(q, 0.0)) return PyFloat_FromDouble(1.0);
  if (is_number_equal(q, 1.0)) return same(p);
  return nonlin_instantiate_binary(NL_POW, p, q);
}

PyObject *nonlin_neg(PyObject *x) { return nonlin_instantiate_unary(NL_NEG, x); }
PyObject *nonlin_abs(PyObject *x) { return nonlin_instantiate_unary(NL_ABS, x); }

PyObject *nonlin_iadd(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return numpy_add_rev(p, q, 1.0);
  return nonlin_incremental_alg_sum(p, q, 1.0);
}

PyObject *nonlin_isub(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return numpy_add_rev(p, q, -1.0);
  return nonlin_incremental_alg_sum(p, q, -1.0);
}

PyObject *nonlin_imul(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return numpy_mul_rev(p, q);
  if (p == Py_None) return general_copy(q, 1.0);
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (is_number_equal(p, 1.0)) return general_copy(q, 1.0);
  if (!is_op(p, NL_PROD)) return nonlin_mul(p, q);
  if (nl_expand(p) < 0 || (is_op(q, NL_PROD) && nl_expand(q) < 0)) return nullptr;
  PyObject *list = as_nl(p)->args;
  Py_ssize_t n = PyList_GET_SIZE(list);
  bool p_num = n > 0 && is_number_object(PyList_GET_ITEM(list, n - 1));
  if (is_op(q, NL_PROD)) {
    // q's arguments are read before p changes: p and q may be one node.
    PyObject *q_args = PySequence_List(as_nl(q)->args);
    if (q_args == nullptr) return nullptr;
    Py_ssize_t m = PyList_GET_SIZE(q_args);
    double d = 1.0;
    if (p_num) d *= number_value(PyList_GET_ITEM(list, n - 1));
    bool q_num = m > 0 && is_number_object(PyList_GET_ITEM(q_args, m - 1));
    if (q_num) d *= number_value(PyList_GET_ITEM(q_args, m - 1));
    if (d == 0.0) {
      Py_DECREF(q_args);
      return PyFloat_FromDouble(0.0);
    }
    int rc = p_num ? PySequence_DelItem(list, n - 1) : 0;
    for (Py_ssize_t i = 0; rc == 0 && i < m - (q_num ? 1 : 0); ++i) {
      PyObject *item = PyList_GET_ITEM(q_args, i);
      rc = PyList_Append(list, item);
      if (rc == 0) node_took(p, item);
    }
    Py_DECREF(q_args);
    if (rc == 0 && d != 1.0) rc = append_new(list, PyFloat_FromDouble(d));
    if (rc < 0) return nullptr;
    return same(p);
  }
  int rc = 0;
  if (!p_num) {
    rc = PyList_Append(list, q);
  } else if (kq == EK_NUMBER) {
    double d = number_value(PyList_GET_ITEM(list, n - 1)) * number_value(q);
    if (d == 0.0) return PyFloat_FromDouble(0.0);
    if (d == 1.0)
      rc = PySequence_DelItem(list, n - 1);
    else
      rc = PyList_SetItem(list, n - 1, PyFloat_FromDouble(d));
  } else {
    rc = PyList_Insert(list, n - 1, q);  // the number stays last
  }
  if (rc < 0) return nullptr;
  node_took(p, q);
  return same(p);
}

namespace {

// A product node with q put before its last argument.  A node that only the
// tuple of the changed node holds is changed in place; one held elsewhere
// (by the user, say) is copied first.
PyObject *product_with_inserted(PyObject *prod, PyObject *q) {
  PyObject *target = prod;
  if (nl_expand(prod) < 0) return nullptr;
  if (Py_REFCNT(prod) == 1) {
    Py_INCREF(prod);
  } else {
    target = node_over(NL_PROD, PySequence_List(as_nl(prod)->args));
    if (target == nullptr) return nullptr;
  }
  PyObject *list = as_nl(target)->args;
  Py_ssize_t n = PyList_GET_SIZE(list);
  if (PyList_Insert(list, n > 0 ? n - 1 : 0, q) < 0) {
    Py_DECREF(target);
    return nullptr;
  }
  node_took(target, q);
  return target;
}

// The second element of a binary node becomes 'second' (a new reference,
// taken over) through a new tuple.
PyObject *replace_second(PyObject *p, PyObject *second) {
  if (second == nullptr) return nullptr;
  PyObject *tuple = PyTuple_Pack(2, PyTuple_GET_ITEM(as_nl(p)->args, 0), second);
  if (tuple == nullptr) {
    Py_DECREF(second);
    return nullptr;
  }
  Py_SETREF(as_nl(p)->args, tuple);
  node_took(p, second);
  Py_DECREF(second);
  return same(p);
}

// In-place division and power of a binary node: q enters its second element.
PyObject *second_times(PyObject *p, PyObject *q) {
  PyObject *second = PyTuple_GET_ITEM(as_nl(p)->args, 1);
  if (is_op(second, NL_PROD)) {
    // The tuple holds one reference; a count of one means only p holds it.
    return replace_second(p, product_with_inserted(second, q));
  }
  return replace_second(p, general_mul(second, q));
}

}  // namespace

PyObject *nonlin_idiv(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return numpy_div_rev(p, q);
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (kq == EK_NUMBER) {
    double d = number_value(q);
    if (d == 0.0) return raise_runtime("Division by zero");
    if (d == 1.0) return same(p);
    PyObject *inverse = PyFloat_FromDouble(1.0 / d);
    if (inverse == nullptr) return nullptr;
    PyObject *r = nonlin_imul(p, inverse);
    Py_DECREF(inverse);
    return r;
  }
  if (!is_op(p, NL_DIV)) return nonlin_div(p, q);
  return second_times(p, q);
}

PyObject *nonlin_ipow(PyObject *p, PyObject *q, PyObject *m) {
  if (is_ndarray(q)) return raise_runtime("Cannot obtain a power with a vector as an exponent");
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  if (is_number_equal(q, 0.0)) return PyFloat_FromDouble(1.0);
  if (is_number_equal(q, 1.0)) return same(p);
  if (!is_op(p, NL_POW)) return nonlin_pow(p, q, m);
  return second_times(p, q);
}

namespace {

// The text of a one-argument operator over 'operand' at depth 'depth'.
PyObject *unary_text(int op, PyObject *operand, int depth) {
  const NonlinPrintTool &tool = printToolArray[op];
  PyObject *a = nonlin_str_recurs(operand, depth - 1);
  if (a == nullptr) return nullptr;
  PyObject *text = tool.notation < 0 ? PyUnicode_FromFormat("%s (%S)", tool.symbol, a)
                                     : PyUnicode_FromFormat("(%S) %s", a, tool.symbol);
  Py_DECREF(a);
  return text;
}

}  // namespace

PyObject *nonlin_str_recurs(PyObject *obj, int depth) {
  if (is_number_object(obj)) return same(obj);
  if (depth < 0) return PyUnicode_FromString("[MAX RECURS LEV]");
  if (PyObject_TypeCheck(obj, &var_type) || PyObject_TypeCheck(obj, &quadterm_type) ||
      PyObject_TypeCheck(obj, &linterm_type) || PyObject_TypeCheck(obj, &expression_type))
    return PyObject_Str(obj);
  if (!PyObject_TypeCheck(obj, &nonlinear_type)) {
    if (PyCallable_Check(obj)) return PyUnicode_FromString("user");
    return raise_runtime("Invalid object in operation");
  }
  NonlinearObject *n = as_nl(obj);
  if (n->args == nullptr || n->op < 0 || n->op >= NL_OP_COUNT)
    return raise_runtime("Invalid nonlinear expression: it has no arguments");
  if (n->factor != nullptr) {
    // The text of the product over [inner(args), factor].
    PyObject *l = depth - 1 < 0 ? PyUnicode_FromString("[MAX RECURS LEV]") : unary_text(n->inner, n->args, depth - 1);
    PyObject *r = l == nullptr ? nullptr : nonlin_str_recurs(n->factor, depth - 1);
    PyObject *text = r == nullptr ? nullptr : PyUnicode_FromFormat("(%S %s %S)", l, printToolArray[NL_PROD].symbol, r);
    Py_XDECREF(l);
    Py_XDECREF(r);
    return text;
  }
  const NonlinPrintTool &tool = printToolArray[n->op];
  PyObject *args = n->args;
  bool container = PyList_Check(args) || PyTuple_Check(args);
  if (tool.arity == 2) {
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 2) return raise_runtime("Invalid binary nonlinear expression");
    PyObject *l = nonlin_str_recurs(PyTuple_GET_ITEM(args, 0), depth - 1);
    PyObject *r = l == nullptr ? nullptr : nonlin_str_recurs(PyTuple_GET_ITEM(args, 1), depth - 1);
    PyObject *text = nullptr;
    if (r != nullptr) {
      if (tool.notation < 0)
        text = PyUnicode_FromFormat("%s (%S, %S)", tool.symbol, l, r);
      else if (tool.notation == 0)
        text = PyUnicode_FromFormat("(%S %s %S)", l, tool.symbol, r);
      else
        text = PyUnicode_FromFormat("(%S, %S) %s", l, r, tool.symbol);
    }
    Py_XDECREF(l);
    Py_XDECREF(r);
    return text;
  }
  if (tool.arity == 1) {
    if (container) return raise_runtime("Invalid unary nonlinear expression");
    return unary_text(n->op, args, depth);
  }
  PyObject *items = container ? same(args) : PyTuple_Pack(1, args);
  if (items == nullptr) return nullptr;
  Py_ssize_t count = PySequence_Fast_GET_SIZE(items);
  PyObject *pieces = PyList_New(0);
  int rc = pieces == nullptr ? -1 : 0;
  if (rc == 0 && count == 0)
    rc = append_new(pieces, tool.notation < 0 ? PyUnicode_FromFormat("%s (", tool.symbol) : PyUnicode_FromString("("));
  for (Py_ssize_t i = 0; rc == 0 && i < count; ++i) {
    PyObject *a = nonlin_str_recurs(PySequence_Fast_GET_ITEM(items, i), depth - 1);
    if (a == nullptr) {
      rc = -1;
      break;
    }
    PyObject *piece;
    if (i == 0)
      piece = tool.notation < 0 ? PyUnicode_FromFormat("%s (%S", tool.symbol, a) : PyUnicode_FromFormat("(%S", a);
    else
      piece = tool.notation == 0 ? PyUnicode_FromFormat(" %s %S", tool.symbol, a) : PyUnicode_FromFormat(", %S", a);
    Py_DECREF(a);
    rc = append_new(pieces, piece);
  }
  if (rc == 0)
    rc = append_new(pieces, tool.notation > 0 ? PyUnicode_FromFormat(") %s", tool.symbol) : PyUnicode_FromString(")"));
  Py_DECREF(items);
  PyObject *text = nullptr;
  if (rc == 0) {
    PyObject *empty = PyUnicode_FromString("");
    if (empty != nullptr) text = PyUnicode_Join(empty, pieces);
    Py_XDECREF(empty);
  }
  Py_XDECREF(pieces);
  return text;
}

PyObject *nonlin_str(PyObject *node) { return nonlin_str_recurs(node, 64); }

namespace {

int nonlin_traverse(PyObject *self, visitproc visit, void *arg) {
  Py_VISIT(as_nl(self)->args);
  Py_VISIT(as_nl(self)->factor);
  return 0;
}

int nonlin_clear(PyObject *self) {
  Py_CLEAR(as_nl(self)->args);
  Py_CLEAR(as_nl(self)->factor);
  return 0;
}

// A chain of nodes, sin(sin(...)), is released through the interpreter's
// trashcan: it defers nodes past a nesting limit, so that freeing a deep
// tree never recurses once per level on the C stack.
void nonlin_dealloc(PyObject *self) {
  node_forget(self);
  PyObject_GC_UnTrack(self);
  Py_TRASHCAN_BEGIN(self, nonlin_dealloc)
  nonlin_clear(self);
  Py_TYPE(self)->tp_free(self);
  Py_TRASHCAN_END
}

// The algebra's table with the node's own binary and unary slots.
PyNumberMethods nonlin_number_methods = [] {
  PyNumberMethods m = algebra_number_methods(nonlin_iadd, nonlin_isub, nonlin_imul, nonlin_idiv, nonlin_ipow);
  m.nb_add = nonlin_add;
  m.nb_subtract = nonlin_sub;
  m.nb_multiply = nonlin_mul;
  m.nb_true_divide = nonlin_div;
  m.nb_power = nonlin_pow;
  m.nb_negative = nonlin_neg;
  m.nb_absolute = nonlin_abs;
  return m;
}();

}  // namespace

PyTypeObject nonlinear_type = algebra_type(
    "veltra.nonlinear", sizeof(NonlinearObject), nonlin_dealloc, nonlin_str, &nonlin_number_methods,
    "Class for linear and quadratic nonlin. These can be used and\ncombined to create constraints and objective "
    "function of an\noptimization problem.",
    nonlin_traverse, nonlin_clear);
