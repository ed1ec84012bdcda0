// NumPy's comparison operators <=, >= and == over arrays of modelling
// objects: replacement ufuncs whose object loops build constraints, reached
// only when an operand holds a modelling object.
#include "basics/veltra.h"

#include <cstddef>
#include <cstring>

namespace {

const char *const kCmpNames[3] = {"less_equal", "greater_equal", "equal"};
const char *const kCmpDocs[3] = {"Return constraint lhs <= rhs", "Return constraint lhs >= rhs",
                                 "Return constraint lhs == rhs"};

// Copied loop tables of one comparison: one function and data pointer per
// signature, one type code per argument of each signature.
struct CmpTables {
  PyUFuncGenericFunction *functions;
  void **data;
  char *types;
};

// NumPy's own object loops of the three comparisons, then their data; the
// data entry of every replaced loop points here.
void *saved_cmp_loops[6];
CmpTables cmp_tables[3];
PyObject *saved_cmp_ufuncs[3];
PyObject *new_cmp_ufuncs[3];
// What NumPy's operators call: each holds (NumPy's ufunc, the replacement).
PyObject *cmp_dispatchers[3];
bool cmp_replaced = false;

// Each element pair is compared as the pair alone would be: a constraint
// when either side is a modelling object, Python's comparison otherwise
// (5 <= 3 is False).  The comparison reaches this loop only when an operand
// holds a modelling object somewhere (dispatch_compare below).
void cmp_con_loop(char **args, npy_intp const *dimensions, npy_intp const *strides, int code) {
  npy_intp n = dimensions[0];
  char *in1 = args[0], *in2 = args[1], *out = args[2];
  for (npy_intp i = 0; i < n; ++i, in1 += strides[0], in2 += strides[1], out += strides[2]) {
    PyObject *a = *reinterpret_cast<PyObject **>(in1);
    PyObject *b = *reinterpret_cast<PyObject **>(in2);
    if (a == nullptr) a = Py_None;
    if (b == nullptr) b = Py_None;
    PyObject *result =
        is_model_object(a) || is_model_object(b) ? make_constraint(a, b, code) : PyObject_RichCompare(a, b, code);
    if (result == nullptr) return;  // NumPy raises the pending error
    PyObject **slot = reinterpret_cast<PyObject **>(out);
    PyObject *old = *slot;
    *slot = result;
    Py_XDECREF(old);
  }
}

void leq_con(char **args, npy_intp const *dimensions, npy_intp const *strides, void *) {
  cmp_con_loop(args, dimensions, strides, Py_LE);
}
void geq_con(char **args, npy_intp const *dimensions, npy_intp const *strides, void *) {
  cmp_con_loop(args, dimensions, strides, Py_GE);
}
void eq_con(char **args, npy_intp const *dimensions, npy_intp const *strides, void *) {
  cmp_con_loop(args, dimensions, strides, Py_EQ);
}

// Whether an object array holds a modelling object, in any layout.
int array_holds_model(PyArrayObject *arr) {
  if (PyArray_TYPE(arr) != NPY_OBJECT || PyArray_SIZE(arr) == 0) return 0;
  if (PyArray_IS_C_CONTIGUOUS(arr) && PyArray_ISALIGNED(arr)) {
    PyObject *const *items = static_cast<PyObject *const *>(PyArray_DATA(arr));
    for (npy_intp i = 0, n = PyArray_SIZE(arr); i < n; ++i)
      if (items[i] != nullptr && is_model_object(items[i])) return 1;
    return 0;
  }
  PyObject *it = PyArray_IterNew(reinterpret_cast<PyObject *>(arr));
  if (it == nullptr) return -1;
  int found = 0;
  while (found == 0 && PyArray_ITER_NOTDONE(it)) {
    PyObject *item;
    memcpy(&item, PyArray_ITER_DATA(it), sizeof item);
    found = item != nullptr && is_model_object(item);
    PyArray_ITER_NEXT(it);
  }
  Py_DECREF(it);
  return found;
}

// Whether an operand of a comparison holds a modelling object: is one, or
// has one among the elements of the array NumPy makes of it.  1, 0, or -1
// with an error.  A list or tuple is taken into that array once, *made
// (the comparison then takes it as NumPy would take the list); any other
// object is looked at the same way but goes on itself, for the overrides
// it may have.
int holds_model(PyObject *obj, PyObject **made) {
  *made = nullptr;
  if (is_model_object(obj)) return 1;
  if (PyArray_Check(obj)) return array_holds_model(reinterpret_cast<PyArrayObject *>(obj));
  if (PyFloat_Check(obj) || PyLong_Check(obj) || PyComplex_Check(obj) || PyUnicode_Check(obj) ||
      PyBytes_Check(obj) || obj == Py_None || PyArray_IsScalar(obj, Generic))
    return 0;
  // One that NumPy cannot take fails in NumPy's own comparison, with
  // NumPy's error.
  PyObject *arr = PyArray_FromAny(obj, nullptr, 0, 0, 0, nullptr);
  if (arr == nullptr) {
    PyErr_Clear();
    return 0;
  }
  int found = array_holds_model(reinterpret_cast<PyArrayObject *>(arr));
  if (found >= 0 && (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)))
    *made = arr;
  else
    Py_DECREF(arr);
  return found;
}

// NumPy's operator <=, >= or ==: the replacement when either operand holds
// a modelling object anywhere, NumPy's own comparison (with its boolean
// result) otherwise.
PyObject *dispatch_compare(PyObject *pair, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  const Py_ssize_t inputs = nargs < 2 ? nargs : 2;
  const Py_ssize_t total = nargs + (kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0);
  constexpr Py_ssize_t kMaxArgs = 8;  // more than NumPy's operators ever pass
  PyObject *made[2] = {nullptr, nullptr};
  int model = 0;
  for (Py_ssize_t i = 0; model >= 0 && i < inputs; ++i) {
    int found = holds_model(args[i], &made[i]);
    model = found < 0 ? found : (model | found);
  }
  PyObject *result = nullptr;
  if (model >= 0) {
    PyObject *callable = PyTuple_GET_ITEM(pair, model ? 1 : 0);
    if ((made[0] != nullptr || made[1] != nullptr) && total <= kMaxArgs) {
      PyObject *given[kMaxArgs];
      for (Py_ssize_t i = 0; i < total; ++i) given[i] = i < inputs && made[i] != nullptr ? made[i] : args[i];
      result = PyObject_Vectorcall(callable, given, nargs, kwnames);
    } else {
      result = PyObject_Vectorcall(callable, args, nargs, kwnames);
    }
  }
  Py_XDECREF(made[0]);
  Py_XDECREF(made[1]);
  return result;
}

PyMethodDef dispatch_defs[3] = {
    {kCmpNames[0], reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dispatch_compare)),
     METH_FASTCALL | METH_KEYWORDS, kCmpDocs[0]},
    {kCmpNames[1], reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dispatch_compare)),
     METH_FASTCALL | METH_KEYWORDS, kCmpDocs[1]},
    {kCmpNames[2], reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(dispatch_compare)),
     METH_FASTCALL | METH_KEYWORDS, kCmpDocs[2]},
};

PyObject *make_dispatcher(int which) {
  PyObject *pair = PyTuple_Pack(2, saved_cmp_ufuncs[which], new_cmp_ufuncs[which]);
  if (pair == nullptr) return nullptr;
  PyObject *function = PyCFunction_NewEx(&dispatch_defs[which], pair, nullptr);
  Py_DECREF(pair);
  return function;
}

void *heap_alloc(size_t length) {
  void *p = nullptr;
  if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, length, &p) != 0) return nullptr;
  return p;
}

void heap_free(void *p) {
  if (p != nullptr) vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &p);
}

void free_tables(CmpTables *t) {
  heap_free(reinterpret_cast<void *>(t->functions));
  heap_free(reinterpret_cast<void *>(t->data));
  heap_free(t->types);
  *t = CmpTables{};
}

// The copied tables of one comparison with its object signatures served by
// the replacement loop, which writes objects.
int make_cmp_loops(PyUFuncObject *ufunc, PyUFuncGenericFunction replacement, int which, CmpTables *t) {
  int ntypes = ufunc->ntypes, nargs = ufunc->nargs;
  t->functions = static_cast<PyUFuncGenericFunction *>(heap_alloc(sizeof(PyUFuncGenericFunction) * ntypes));
  t->data = static_cast<void **>(heap_alloc(sizeof(void *) * ntypes));
  t->types = static_cast<char *>(heap_alloc(static_cast<size_t>(ntypes) * nargs));
  if (t->functions == nullptr || t->data == nullptr || t->types == nullptr) {
    free_tables(t);
    return -1;
  }
  memcpy(reinterpret_cast<void *>(t->functions), reinterpret_cast<void *>(ufunc->functions),
         sizeof(PyUFuncGenericFunction) * ntypes);
  memcpy(t->data, ufunc->data, sizeof(void *) * ntypes);
  memcpy(t->types, ufunc->types, static_cast<size_t>(ntypes) * nargs);
  for (int i = 0; i < ntypes; ++i) {
    char *signature = t->types + static_cast<ptrdiff_t>(i) * nargs;
    bool objects = false;
    for (int k = 0; k < nargs; ++k) objects = objects || signature[k] == NPY_OBJECT;
    if (!objects) continue;
    saved_cmp_loops[which] = reinterpret_cast<void *>(ufunc->functions[i]);
    saved_cmp_loops[3 + which] = ufunc->data[i];
    t->functions[i] = replacement;
    t->data[i] = saved_cmp_loops;
    signature[nargs - 1] = NPY_OBJECT;
  }
  return 0;
}

PyObject *fail(const char *text) {
  PyErr_SetString(PyExc_RuntimeError, text);
  return nullptr;
}

// The three replacement ufuncs' tables are freed once nothing uses them.
void release_replacements() {
  for (int i = 0; i < 3; ++i) {
    Py_CLEAR(cmp_dispatchers[i]);
    bool in_use = new_cmp_ufuncs[i] != nullptr && Py_REFCNT(new_cmp_ufuncs[i]) > 1;
    Py_CLEAR(new_cmp_ufuncs[i]);
    // A ufunc still held elsewhere keeps reading its tables: they stay.
    if (!in_use) free_tables(&cmp_tables[i]);
    Py_CLEAR(saved_cmp_ufuncs[i]);
  }
}

// NumPy 1.x marks its numeric-operations table deprecated: the module's own
// use of it is no news to the user and must not fail under -W error.
class QuietDeprecations {
 public:
  QuietDeprecations() {
    PyObject *warnings = PyImport_ImportModule("warnings");
    if (warnings != nullptr) manager_ = PyObject_CallMethod(warnings, "catch_warnings", nullptr);
    PyObject *entered = manager_ != nullptr ? PyObject_CallMethod(manager_, "__enter__", nullptr) : nullptr;
    PyObject *filtered = entered != nullptr ? PyObject_CallMethod(warnings, "simplefilter", "sO", "ignore",
                                                                  PyExc_DeprecationWarning)
                                            : nullptr;
    if (entered == nullptr) Py_CLEAR(manager_);
    Py_XDECREF(filtered);
    Py_XDECREF(entered);
    Py_XDECREF(warnings);
    PyErr_Clear();
  }
  ~QuietDeprecations() {
    if (manager_ == nullptr) return;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *done = PyObject_CallMethod(manager_, "__exit__", "OOO", Py_None, Py_None, Py_None);
    Py_XDECREF(done);
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    Py_DECREF(manager_);
  }

 private:
  PyObject *manager_ = nullptr;
};

// The ufunc behind a comparison operator: the operator itself, or else
// NumPy's function of that name.  A new reference, or null.
PyObject *numpy_ufunc(PyObject *op, const char *name) {
  if (PyObject_TypeCheck(op, &PyUFunc_Type)) {
    Py_INCREF(op);
    return op;
  }
  PyObject *umath = PyImport_ImportModule("numpy.core.umath");
  PyObject *ufunc = umath != nullptr ? PyObject_GetAttrString(umath, name) : nullptr;
  Py_XDECREF(umath);
  PyErr_Clear();
  if (ufunc != nullptr && !PyObject_TypeCheck(ufunc, &PyUFunc_Type)) Py_CLEAR(ufunc);
  return ufunc;
}

}  // namespace

int replace_numpy_comparisons() {
  QuietDeprecations quiet;
  PyObject *ops = PyArray_GetNumericOps();
  if (ops == nullptr) return -1;
  const PyUFuncGenericFunction loops[3] = {leq_con, geq_con, eq_con};
  for (int i = 0; i < 3; ++i) {
    PyObject *old = PyDict_GetItemString(ops, kCmpNames[i]);
    if (old == nullptr || !PyCallable_Check(old)) {
      Py_DECREF(ops);
      release_replacements();
      fail("Numeric operators unavailable, can't set up NumPy operations");
      return -1;
    }
    Py_INCREF(old);
    saved_cmp_ufuncs[i] = old;
  }
  Py_DECREF(ops);
  for (int i = 0; i < 3; ++i) {
    // Another copy of this code (a module linked from the same objects) may
    // have put its dispatcher there: the tables come from NumPy's ufunc.
    PyObject *source = numpy_ufunc(saved_cmp_ufuncs[i], kCmpNames[i]);
    if (source == nullptr) {
      release_replacements();
      fail("Numeric operators unavailable, can't set up NumPy operations");
      return -1;
    }
    PyUFuncObject *old = reinterpret_cast<PyUFuncObject *>(source);
    if (make_cmp_loops(old, loops[i], i, &cmp_tables[i]) != 0) {
      Py_DECREF(source);
      release_replacements();
      PyErr_NoMemory();
      return -1;
    }
    new_cmp_ufuncs[i] = PyUFunc_FromFuncAndData(cmp_tables[i].functions, cmp_tables[i].data, cmp_tables[i].types,
                                                old->ntypes, old->nin, old->nout, PyUFunc_None, kCmpNames[i],
                                                kCmpDocs[i], 0);
    // The replaced function's resolver keeps datetime and mixed-sign
    // comparisons as NumPy makes them.
    if (new_cmp_ufuncs[i] != nullptr)
      reinterpret_cast<PyUFuncObject *>(new_cmp_ufuncs[i])->type_resolver = old->type_resolver;
    Py_DECREF(source);
    if (new_cmp_ufuncs[i] == nullptr) {
      release_replacements();
      return -1;
    }
    if ((cmp_dispatchers[i] = make_dispatcher(i)) == nullptr) {
      release_replacements();
      return -1;
    }
  }
  PyObject *dict = PyDict_New();
  if (dict == nullptr) {
    release_replacements();
    fail("Could not set up NumPy usage");
    return -1;
  }
  int rc = 0;
  for (int i = 0; rc == 0 && i < 3; ++i) rc = PyDict_SetItemString(dict, kCmpNames[i], cmp_dispatchers[i]);
  if (rc == 0 && PyArray_SetNumericOps(dict) != 0) rc = -1;
  Py_DECREF(dict);
  if (rc != 0) {
    PyErr_Clear();
    release_replacements();
    fail("Can't set up NumPy operations");
    return -1;
  }
  cmp_replaced = true;
  return 0;
}

void restore_numpy_comparisons() {
  if (!cmp_replaced) return;
  QuietDeprecations quiet;
  PyObject *current = PyArray_GetNumericOps();
  bool present = current != nullptr;
  for (int i = 0; present && i < 3; ++i) present = PyDict_GetItemString(current, kCmpNames[i]) != nullptr;
  Py_XDECREF(current);
  if (!present) {
    fail("Could not retrieve modified numerical operators, can't revert to old NumPy operations");
    return;
  }
  PyObject *dict = PyDict_New();
  if (dict == nullptr) {
    fail("Could not restore NumPy usage");
    return;
  }
  int rc = 0;
  for (int i = 0; rc == 0 && i < 3; ++i) rc = PyDict_SetItemString(dict, kCmpNames[i], saved_cmp_ufuncs[i]);
  if (rc == 0 && PyArray_SetNumericOps(dict) != 0) rc = -1;
  Py_DECREF(dict);
  if (rc != 0) {
    fail("Could not restore NumPy operations");
    return;
  }
  cmp_replaced = false;
  release_replacements();
}
