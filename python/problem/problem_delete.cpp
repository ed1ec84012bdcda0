// Deleting columns, rows and sets: the library closes the gaps, and the
// problem's lists and maps follow its renumbering.
#include "basics/problem_object.h"

#include <algorithm>
#include <vector>

namespace {

// A buffer of the module heap, freed with its scope.
template <class T> struct HeapArray {
  T *data = nullptr;
  Py_ssize_t n = 0;
  ~HeapArray() {
    void *p = data;
    vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &p);
  }
  int take(Py_ssize_t count) {
    void *p = nullptr;
    if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap,
                                         static_cast<size_t>(count > 0 ? count : 1) * sizeof(T), &p) != 0) {
      PyErr_NoMemory();
      return -1;
    }
    data = static_cast<T *>(p);
    n = count;
    return 0;
  }
};
using IntArray = HeapArray<int>;

// Closes the gaps of the deleted positions (shift -1) of the first n items
// in place: a list keeps its storage when it shrinks this way, so nothing
// can fail once the library has deleted.  The removed objects are released
// after the list is whole again, since a release may run Python code.
void compact_list(PyObject *list, const IntArray &shift, Py_ssize_t n, HeapArray<PyObject *> *removed) {
  PyObject **items = reinterpret_cast<PyListObject *>(list)->ob_item;
  Py_ssize_t kept = 0, gone = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (shift.data[i] < 0)
      removed->data[gone++] = items[i];
    else
      items[kept++] = items[i];
  }
  Py_SET_SIZE(list, kept);
  for (Py_ssize_t i = 0; i < gone; ++i) Py_DECREF(removed->data[i]);
}

// The indices the arguments name, before any check against the count.
int deletion_indices(ProblemObject *p, PyObject *index, int first, int last, Py_ssize_t n, int kind,
                     IntArray *out) {
  static PyTypeObject *const types[] = {&constraint_type, &var_type, &sos_type};
  bool range = first >= 0 || last >= 0;
  if (range && index != nullptr) {
    raise_runtime("Parameters 'first' and 'last' cannot be specified if 'index' is also specified");
    return -1;
  }
  if (range) {
    if (first < 0 || last < 0) return raise_runtime("Parameters 'first' and 'last' must be both nonnegative when specified"), -1;
    if (first >= n || last >= n) return raise_runtime("Parameters 'first' or 'last' are out of range"), -1;
    if (last < first) return raise_runtime("Parameter 'first' must be less than, or equal to, 'last'"), -1;
    if (out->take(last - first + 1) < 0) return -1;
    for (int i = first; i <= last; ++i) out->data[i - first] = i;
    return 0;
  }
  if (index == nullptr) return raise_runtime("At least one parameter must be specified"), -1;
  int single = -1;
  // None names no object: refused with the error of a None item of a list.
  if (index == Py_None) {
    ObjInt2int(index, reinterpret_cast<PyObject *>(p), &single, kind);
    return -1;
  }
  if (is_integer_like(index)) {
    if (integer_like_to_int(index, &single) < 0) PyErr_Clear(), single = -1;
  } else if (PyObject_TypeCheck(index, types[kind])) {
    if (ObjInt2int(index, reinterpret_cast<PyObject *>(p), &single, kind) < 0) PyErr_Clear(), single = -1;
  }
  if (single >= 0) {
    if (out->take(1) < 0) return -1;
    out->data[0] = single;
    return 0;
  }
  Py_ssize_t length = -1;
  void *array = nullptr;
  if (conv_obj2arr(reinterpret_cast<PyObject *>(p), &length, index, &array, kind) < 0) return -1;
  out->data = static_cast<int *>(array);
  out->n = length;
  return 0;
}

// The renumbering of one index held outside the lists (auxiliary columns
// and rows, the equals column): -1 when deleted.
void shift_held(int *held, const IntArray &deleted) {
  if (*held < 0) return;
  const int *below = std::lower_bound(deleted.data, deleted.data + deleted.n, *held);
  bool gone = below != deleted.data + deleted.n && *below == *held;
  *held = gone ? -1 : *held - static_cast<int>(below - deleted.data);
}

// Refuses to delete a column that a formula reads: the library would drop
// the whole coefficient (a nonlinear row's or the objective's formula), not
// just the deleted variable's part of it.  A coefficient merely multiplied
// by the column goes with it, as a matrix entry does.  0, or -1 with an error.
int check_formula_columns(ProblemObject *p, PyObject *list, const IntArray &deleted) {
  if (p->slpprob == nullptr || !problem_is_nonlinear(p)) return 0;
  std::vector<int> types;
  std::vector<double> values;
  if (formula_tokens(p, &types, &values) < 0) return -1;
  std::vector<int> read;
  for (size_t k = 0; k < types.size(); ++k)
    if (types[k] == VSLP_TOK_COLUMN) read.push_back(static_cast<int>(values[k]));
  std::sort(read.begin(), read.end());
  for (Py_ssize_t i = 0; i < deleted.n; ++i) {
    if (!std::binary_search(read.begin(), read.end(), deleted.data[i])) continue;
    raise_about(PyExc_RuntimeError,
                "Cannot delete variable %S: a nonlinear constraint or the nonlinear objective uses it (delete or "
                "change those first)",
                PyList_GET_ITEM(list, deleted.data[i]));
    return -1;
  }
  return 0;
}

PyObject *problem_delete_objects(PyObject *self, PyObject *args, PyObject *kwds, int kind) {
  ProblemObject *p = as_problem(self);
  PyObject *list = kind == CK_ROW ? p->constraints : kind == CK_COL ? p->variables : p->soslist;
  PyObject *map = kind == CK_ROW ? p->conmap : kind == CK_COL ? p->varmap : p->sosmap;
  Py_ssize_t n = PyList_GET_SIZE(list);
  static const char *keywords[] = {"index", "first", "last", nullptr};
  PyObject *index = nullptr;
  int first = -1, last = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|Oii", const_cast<char **>(keywords), &index, &first, &last))
    return nullptr;
  IntArray indices;
  if (deletion_indices(p, index, first, last, n, kind, &indices) < 0) return nullptr;
  // An index named twice is deleted once; every index is checked before
  // anything changes.
  std::sort(indices.data, indices.data + indices.n);
  indices.n = std::unique(indices.data, indices.data + indices.n) - indices.data;
  for (Py_ssize_t i = 0; i < indices.n; ++i)
    if (indices.data[i] < 0 || indices.data[i] >= n) return raise_runtime("Index out of bounds");
  if (indices.n == 0) Py_RETURN_NONE;
  if (kind == CK_COL && check_formula_columns(p, list, indices) < 0) return nullptr;
  // Whatever the change needs is taken before anything changes, so that a
  // failed allocation leaves problem, lists and maps as they were.
  IntArray shift;
  HeapArray<PyObject *> removed;
  if (shift.take(n) < 0 || removed.take(indices.n) < 0) return nullptr;
  for (Py_ssize_t i = 0, below = 0; i < n; ++i) {
    if (below < indices.n && indices.data[below] == i) {
      shift.data[i] = -1;
      ++below;
    } else {
      shift.data[i] = static_cast<int>(below);
    }
  }
  int count = static_cast<int>(indices.n);
  int rc = kind == CK_ROW ? VLTRdelrows(p->prob, count, indices.data)
           : kind == CK_COL ? VLTRdelcols(p->prob, count, indices.data)
                            : VLTRdelsets(p->prob, count, indices.data);
  if (rc != 0) return setVltrErrIfNull(self, nullptr);
  compact_list(list, shift, n, &removed);
  if (serial_map_renumber(map, shift.data, n) < 0) return raise_runtime("Cannot delete item");
  if (kind == CK_COL) {
    shift_held(&p->objcol, indices);
    shift_held(&p->eqcol, indices);
  } else if (kind == CK_ROW) {
    shift_held(&p->objrow, indices);
  }
  // Formulas may have gone with their rows or columns.
  if (kind != CK_SET) user_functions_sweep(p);
  Py_RETURN_NONE;
}

}  // namespace

PyObject *problem_delVariable(PyObject *self, PyObject *args, PyObject *kwds) {
  return problem_delete_objects(self, args, kwds, CK_COL);
}
PyObject *problem_delConstraint(PyObject *self, PyObject *args, PyObject *kwds) {
  return problem_delete_objects(self, args, kwds, CK_ROW);
}
PyObject *problem_delSOS(PyObject *self, PyObject *args, PyObject *kwds) {
  return problem_delete_objects(self, args, kwds, CK_SET);
}
