// The module functions that build models in bulk: Sum and Prod fold
// collections into one expression, vars makes a dict of variables.
#include "basics/veltra.h"

#include <string>
#include <vector>

using FoldStep = PyObject *(*)(PyObject *acc, PyObject *item, PyObject *out);

namespace {

// One step: the accumulator is replaced by the step's result.
int fold_item(PyObject **acc, PyObject *item, PyObject *out, FoldStep step) {
  // None items never reach the step. A collection holding nothing else leaves the accumulator at
  // None, which the callers of cumulative_op test for.
  if (item == Py_None) return 0;
  if (*acc == Py_None && out == nullptr && Py_REFCNT(item) == 1 && PyObject_TypeCheck(item, &nonlinear_type) &&
      as_nl(item)->args != nullptr) {
    // A node that only the fold holds (an iterator's fresh item) is taken
    // over instead of copied: no one else can see it change.
    Py_INCREF(item);
    // This reference belongs to the accumulator. The caller still releases its own reference to
    // the item.
    Py_SETREF(*acc, item);
    return 0;
  }
  PyObject *next = step(*acc, item, out);
  if (next == nullptr) return -1;
  // Py_SETREF stores the new value before releasing the old one. On a failed step the accumulator
  // is left as it was, and the caller releases it.
  Py_SETREF(*acc, next);
  return 0;
}

// An iterator with one item of look-ahead, so that out goes with the last item.
PyObject *fold_iterator(PyObject *iterable, PyObject *out, FoldStep step) {
  PyObject *it = PyObject_GetIter(iterable);
  if (it == nullptr) {
    PyErr_Clear();
    return raise_runtime("Invalid sequence of objects");
  }
  PyObject *acc = Py_None;
  Py_INCREF(acc);
  PyObject *item = PyIter_Next(it);
  while (item != nullptr) {
    PyObject *next = PyIter_Next(it);
    // A null item means either the end or an error. On an error the item in hand is dropped
    // unfolded, since the result is discarded anyway.
    if (next == nullptr && PyErr_Occurred()) {
      Py_DECREF(item);
      break;
    }
    // For the items a, b, c the steps receive null, null and out.
    int rc = fold_item(&acc, item, next == nullptr ? out : nullptr, step);
    Py_DECREF(item);
    item = next;
    if (rc < 0) {
      // At this point item already holds the look-ahead, which nobody else would release.
      Py_XDECREF(item);
      break;
    }
  }
  Py_DECREF(it);
  // Both breaks end up here, and the pending Python error decides whether the accumulator is
  // returned or dropped.
  if (PyErr_Occurred()) {
    Py_DECREF(acc);
    return nullptr;
  }
  return acc;
}

// The length is read once and tells which item is last, so no look-ahead is needed. An empty
// sequence returns None.
PyObject *fold_sequence(PyObject *seq, PyObject *out, FoldStep step) {
  Py_ssize_t n = PySequence_Size(seq);
  if (n < 0) {
    PyErr_Clear();
    return raise_runtime("Invalid sequence of objects");
  }
  PyObject *acc = Py_None;
  Py_INCREF(acc);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *item = PySequence_GetItem(seq, i);
    int rc = item == nullptr ? -1 : fold_item(&acc, item, i == n - 1 ? out : nullptr, step);
    Py_XDECREF(item);
    if (rc < 0) {
      Py_DECREF(acc);
      return nullptr;
    }
  }
  return acc;
}

}  // namespace

PyObject *cumulative_op(PyObject *args, PyObject *out, FoldStep step) {
  // A single argument is taken as the collection, and several arguments are themselves the
  // collection, so Sum([a, b]) and Sum(a, b) fold the same items. Without arguments the empty
  // tuple is folded and gives None.
  PyObject *collection = PyTuple_GET_SIZE(args) == 1 ? PyTuple_GET_ITEM(args, 0) : args;
  if (PyTuple_Check(collection) || PyList_Check(collection) || PySequence_Check(collection))
    return fold_sequence(collection, out, step);
  if (Py_TYPE(collection)->tp_iter != nullptr && !PyDict_Check(collection))
    return fold_iterator(collection, out, step);
  // PySequence_Check is false for a dict, and the iterator branch excludes it because iteration
  // would yield the keys. The values are folded instead.
  if (PyDict_Check(collection)) {
    PyObject *values = PyDict_Values(collection);
    if (values == nullptr) return nullptr;
    PyObject *r = fold_sequence(values, out, step);
    Py_DECREF(values);
    return r;
  }
  // What remains has to be a single operand. A pending out-of-range number error is kept for the
  // caller, and other errors are replaced by the general message.
  if (getExprType(collection) < 0) {
    if (number_out_of_range_pending()) return nullptr;
    PyErr_Clear();
    return raise_runtime("Invalid object in cumulative operator");
  }
  return step(Py_None, collection, out);
}

namespace {

// These adapters fit the in-place operators to FoldStep. They ignore out, which Sum and Prod pass
// as null.
PyObject *sum_step(PyObject *acc, PyObject *item, PyObject *) { return general_iadd(acc, item); }
PyObject *prod_step(PyObject *acc, PyObject *item, PyObject *) { return general_imul(acc, item); }

}  // namespace

PyObject *veltramod_Sum(PyObject *, PyObject *args) {
  PyObject *r = cumulative_op(args, nullptr, sum_step);
  if (r == nullptr) return nullptr;
  // The result is wrapped so that callers get an expression even when the fold ends in a plain
  // number: 3 becomes an expression with the constant 3.
  if (r == Py_None || is_number_object(r)) {
    ExpressionObject *e = expression_base();
    if (e != nullptr && r != Py_None) e->constant = number_value(r);
    Py_DECREF(r);
    return reinterpret_cast<PyObject *>(e);
  }
  return r;
}

PyObject *veltramod_Prod(PyObject *, PyObject *args) {
  PyObject *r = cumulative_op(args, nullptr, prod_step);
  // A null result does not match and is returned with its error still set. None means that no item
  // was folded, and the caller then gets 0.0.
  if (r == Py_None) {
    Py_DECREF(r);
    return PyFloat_FromDouble(0.0);
  }
  return r;
}

namespace {

// Names are limited to one less than this, 2499 characters.
const size_t kNameBuffer = 2500;

bool is_index_integer(PyObject *obj) {
  return is_integer_like(obj) || PyObject_TypeCheck(obj, &PyIntegerArrType_Type);
}

// An index set as a list of its elements; null with the error set.
PyObject *index_set(PyObject *arg) {
  // The new list holds its own references, so later changes to the caller's list do not affect it.
  // Empty sets must be refused because variable_map reads element 0 of a set before looking at its
  // length.
  if (PyList_Check(arg) || PyRange_Check(arg)) {
    PyObject *list = PySequence_List(arg);
    if (list != nullptr && PyList_GET_SIZE(list) == 0) {
      Py_DECREF(list);
      return raise_runtime("Invalid index: empty dimension in creation of variables");
    }
    return list;
  }
  if (!is_index_integer(arg))
    return raise_runtime(
        "Invalid index: a call to veltra.vars() must have a tuple of lists or integer numbers as its first argument");
  long long k = 0;
  if (integer_like_to_int64(arg, &k) < 0) return nullptr;
  // An integer stands for the indices from 0, so 3 gives [0, 1, 2].
  if (k < 1) return raise_runtime("Invalid index: integer argument to veltra.vars() must be positive (it is equivalent to range(k))");
  PyObject *list = PyList_New(static_cast<Py_ssize_t>(k));
  for (long long i = 0; list != nullptr && i < k; ++i) {
    PyObject *value = PyLong_FromLongLong(i);
    // Clearing the list also ends the loop. Slots not yet filled are null, which a list's
    // deallocation accepts.
    if (value == nullptr) Py_CLEAR(list);
    else PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), value);
  }
  return list;
}

// Appends the text of one index element to a name; -1 with the error set.
int append_element(std::string &name, PyObject *element) {
  if (is_index_integer(element)) {
    long long value = 0;
    if (integer_like_to_int64(element, &value) < 0) return -1;
    name += std::to_string(value);
    return 0;
  }
  if (PyBytes_Check(element)) {
    name += PyBytes_AS_STRING(element);
    return 0;
  }
  if (PyUnicode_Check(element)) {
    // Text outside ASCII is an error here, unlike in new_variable, where undecodable bytes are
    // replaced.
    PyObject *ascii = PyUnicode_AsASCIIString(element);
    if (ascii == nullptr) {
      PyErr_Clear();
      raise_runtime("Impossible to convert name for vars()");
      return -1;
    }
    name += PyBytes_AS_STRING(ascii);
    Py_DECREF(ascii);
    return 0;
  }
  raise_runtime("Element of index tuple in vars() cannot be represented");
  return -1;
}

PyObject *new_variable(const std::string &name, double lb, double ub, double threshold, int vartype) {
  VarObject *x = var_new();
  if (x == nullptr) return nullptr;
  // The name is cut where the name buffer ends.
  std::string text = name.substr(0, kNameBuffer - 1);
  x->name = PyUnicode_DecodeASCII(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (x->name == nullptr) {
    Py_DECREF(x);
    PyErr_Clear();
    return raise_runtime("Invalid variable name");
  }
  x->lb = lb;
  x->ub = ub;
  x->threshold = threshold;
  x->vartype = vartype;
  return reinterpret_cast<PyObject *>(x);
}

// The dict over the Cartesian product of the index sets, last set fastest.
PyObject *variable_map(const std::vector<PyObject *> &sets, const std::string &base, double lb, double ub,
                       double threshold, int vartype) {
  PyObject *map = PyDict_New();
  if (map == nullptr) return raise_runtime("No memory to create variable map");
  size_t dims = sets.size();
  // One position per index set, all starting at 0. There must be at least one set, because the
  // loop ends only on a carry out of set 0.
  std::vector<Py_ssize_t> at(dims, 0);
  while (true) {
    std::string name = base;
    // With one set the key is the element itself, as in 'a'. With more it is a tuple, as in ('a',
    // 0), whose variable is named x(a,0) for the base x.
    PyObject *key = dims == 1 ? nullptr : PyTuple_New(static_cast<Py_ssize_t>(dims));
    int rc = (dims != 1 && key == nullptr) ? -1 : 0;
    for (size_t d = 0; rc == 0 && d < dims; ++d) {
      PyObject *element = PyList_GET_ITEM(sets[d], at[d]);
      name += d == 0 ? "(" : ",";
      rc = append_element(name, element);
      // The element goes into the key even when its text failed, so the release below is the same
      // on both paths. The list only lends it, hence the extra reference.
      if (dims == 1) {
        key = element;
        Py_INCREF(key);
      } else {
        Py_INCREF(element);
        PyTuple_SET_ITEM(key, static_cast<Py_ssize_t>(d), element);
      }
    }
    name += ")";
    PyObject *x = rc == 0 ? new_variable(name, lb, ub, threshold, vartype) : nullptr;
    if (x != nullptr) {
      // Storing without this check would silently replace the earlier variable. A result of -1
      // means the lookup itself failed and is treated as a failure too.
      int present = PyDict_Contains(map, key);
      if (present > 0) PyErr_Format(PyExc_RuntimeError,
                                    "Duplicate entry in vars: <%S>. Check arguments for duplicate entries in one or "
                                    "more of the lists",
                                    reinterpret_cast<VarObject *>(x)->name);
      rc = present != 0 ? -1 : PyDict_SetItem(map, key, x);
    } else {
      rc = -1;
    }
    // The dict holds its own references by now, so these are released on success and failure
    // alike.
    Py_XDECREF(x);
    Py_XDECREF(key);
    if (rc < 0) {
      Py_DECREF(map);
      return nullptr;
    }
    // The odometer: the last index set turns fastest.
    size_t d = dims;
    while (d > 0) {
      --d;
      // With sets of 2 and 3 elements, position (0, 2) carries over to (1, 0). After (1, 2) the
      // carry leaves the first set and the map is complete.
      if (++at[d] < PyList_GET_SIZE(sets[d])) break;
      at[d] = 0;
      if (d == 0) return map;
    }
  }
}

}  // namespace

PyObject *veltramod_vars(PyObject *, PyObject *args, PyObject *kwds) {
  if (!PyTuple_Check(args)) return raise_runtime("veltra.vars must be invoked with one or more lists of indices");
  static const char *keywords[] = {"name", "lb", "ub", "threshold", "vartype", nullptr};
  const char *name = "x";
  double lb = 0.0, ub = 1e20, threshold = -1e20;
  int vartype = 0;
  // The positional arguments are index sets, so the keywords are parsed against an empty tuple.
  // Otherwise the first set would be read as the name.
  PyObject *none = PyTuple_New(0);
  if (none == nullptr) return nullptr;
  int parsed = PyArg_ParseTupleAndKeywords(none, kwds, "|sdddi", const_cast<char **>(keywords), &name, &lb, &ub,
                                           &threshold, &vartype);
  Py_DECREF(none);
  if (!parsed) return nullptr;
  std::string base(name);
  if (base.size() >= kNameBuffer) base.resize(kNameBuffer - 1);
  Py_ssize_t dims = PyTuple_GET_SIZE(args);
  // Without index sets the result is one variable with the bare base name, not a dict.
  if (dims == 0) return setVltrErrIfNull(nullptr, new_variable(base, lb, ub, threshold, vartype));
  std::vector<PyObject *> sets;
  PyObject *result = nullptr;
  bool ok = true;
  for (Py_ssize_t i = 0; ok && i < dims; ++i) {
    PyObject *set = index_set(PyTuple_GET_ITEM(args, i));
    if (set == nullptr) ok = false;
    else sets.push_back(set);
  }
  if (ok) result = variable_map(sets, base, lb, ub, threshold, vartype);
  // This also runs when a later set was refused, and releases the lists built before it.
  for (PyObject *set : sets) Py_DECREF(set);
  return setVltrErrIfNull(nullptr, result);
}
