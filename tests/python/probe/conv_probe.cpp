// A test-only module that reaches the argument conversions of veltralib.
// It is linked from the module's own objects and carries its own copy of
// the module (attribute "veltra"), whose types the conversions know.
#include "basics/problem_object.h"

#include <structmember.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" PyObject *PyInit_veltralib();

namespace {

// A problem record with the lists and maps the conversions read, and the
// library problem to look names up in.
PyTypeObject probe_problem_type = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "veltra_conv_probe.problem";
  t.tp_basicsize = sizeof(ProblemObject);
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_dealloc = [](PyObject *self) {
    ProblemObject *p = reinterpret_cast<ProblemObject *>(self);
    if (p->slpprob != nullptr) {
      VSLPdestroyprob(p->slpprob);
      VSLPfree();
    }
    if (p->prob != nullptr) {
      VLTRdestroyprob(p->prob);
      VLTRfree();
    }
    Py_XDECREF(p->variables);
    Py_XDECREF(p->constraints);
    Py_XDECREF(p->varmap);
    Py_XDECREF(p->conmap);
    Py_TYPE(self)->tp_free(self);
  };
  return t;
}();

// Packed NUL-ended names of a list of str.
std::string packed_names(PyObject *names) {
  std::string packed;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names); ++i) {
    packed += PyUnicode_AsUTF8(PyList_GET_ITEM(names, i));
    packed += '\0';
  }
  return packed;
}

// A library problem of empty rows and columns with these names.
VLTRprob named_problem(PyObject *rownames, PyObject *colnames) {
  VLTRprob prob = nullptr;
  int nrows = static_cast<int>(PyList_GET_SIZE(rownames)), ncols = static_cast<int>(PyList_GET_SIZE(colnames));
  std::vector<int64_t> starts(static_cast<size_t>(std::max(nrows, ncols)) + 1, 0);
  std::string types(static_cast<size_t>(nrows), 'L');
  if (VLTRinit(nullptr) != 0) return nullptr;
  if (VLTRcreateprob(&prob) != 0 ||
      VLTRaddcols64(prob, ncols, 0, nullptr, starts.data(), nullptr, nullptr, nullptr, nullptr) != 0 ||
      VLTRaddrows64(prob, nrows, 0, types.data(), nullptr, nullptr, starts.data(), nullptr, nullptr) != 0 ||
      VLTRaddnames(prob, 1, packed_names(rownames).c_str(), 0, nrows - 1) != 0 ||
      VLTRaddnames(prob, 2, packed_names(colnames).c_str(), 0, ncols - 1) != 0) {
    if (prob != nullptr) VLTRdestroyprob(prob);
    VLTRfree();
    return nullptr;
  }
  return prob;
}

// problem(variables, constraints, rownames=None, colnames=None): maps
// serials to positions in the lists; with names, a library problem of that
// many empty rows and columns carries them.
PyObject *make_problem(PyObject *, PyObject *args) {
  PyObject *variables, *constraints, *rownames = nullptr, *colnames = nullptr;
  if (!PyArg_ParseTuple(args, "O!O!|O!O!", &PyList_Type, &variables, &PyList_Type, &constraints, &PyList_Type,
                        &rownames, &PyList_Type, &colnames))
    return nullptr;
  VLTRprob prob = nullptr;
  if (rownames != nullptr && colnames != nullptr && (prob = named_problem(rownames, colnames)) == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "could not build the library problem");
    return nullptr;
  }
  ProblemObject *p = PyObject_New(ProblemObject, &probe_problem_type);
  if (p == nullptr) return nullptr;
  memset(reinterpret_cast<char *>(p) + sizeof(PyObject), 0, sizeof(ProblemObject) - sizeof(PyObject));
  p->prob = prob;
  // With the library's nonlinear part, the SLP problem that the module's
  // constructor lays over the library problem, for the SLP controls.
  if (prob != nullptr && VSLPinit() == 0 && VSLPcreateprob(&p->slpprob, &p->prob) != 0) {
    p->slpprob = nullptr;
    VSLPfree();
  }
  Py_INCREF(variables);
  Py_INCREF(constraints);
  p->variables = variables;
  p->constraints = constraints;
  p->varmap = serial_map_new();
  p->conmap = serial_map_new();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(variables); ++i)
    map_store(p->varmap, reinterpret_cast<VarObject *>(PyList_GET_ITEM(variables, i))->serial, i);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(constraints); ++i)
    map_store(p->conmap, reinterpret_cast<ConstraintObject *>(PyList_GET_ITEM(constraints, i))->serial, i);
  return reinterpret_cast<PyObject *>(p);
}

// obj2arr(collections, kind, problem=None, length=-1, out=None): converts
// each collection in turn with one shared count, then writes the last array
// back into out (a list) and returns (count, out).  A conversion failure that
// leaves no message is reported as such.
PyObject *obj2arr(PyObject *, PyObject *args) {
  PyObject *collections, *problem = Py_None, *out = Py_None;
  int kind;
  Py_ssize_t length = -1;
  if (!PyArg_ParseTuple(args, "O!i|OnO", &PyTuple_Type, &collections, &kind, &problem, &length, &out)) return nullptr;
  PyObject *owner = problem == Py_None ? nullptr : problem;
  void *array = nullptr;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(collections); ++i) {
    if (kind == CK_TEXT) conv_free_texts(array, length);
    vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &array);
    if (conv_obj2arr(owner, &length, PyTuple_GET_ITEM(collections, i), &array, kind) < 0) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_LookupError, "conversion failed without a message");
      return nullptr;
    }
  }
  PyObject *slot = out;
  int rc = conv_arr2obj(owner, length, array, &slot, kind);
  if (kind == CK_TEXT) conv_free_texts(array, length);
  vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &array);
  if (rc < 0) return nullptr;
  return Py_BuildValue("(nO)", length, out);
}

// arr2obj(kind, values, out, problem=None): writes an int array (kinds 0-3)
// into out.
PyObject *arr2obj(PyObject *, PyObject *args) {
  int kind;
  PyObject *values, *out, *problem = Py_None;
  if (!PyArg_ParseTuple(args, "iO!O|O", &kind, &PyList_Type, &values, &out, &problem)) return nullptr;
  Py_ssize_t n = PyList_GET_SIZE(values);
  int *array = static_cast<int *>(malloc(sizeof(int) * (n > 0 ? n : 1)));
  for (Py_ssize_t i = 0; i < n; ++i) array[i] = static_cast<int>(PyLong_AsLong(PyList_GET_ITEM(values, i)));
  PyObject *slot = out;
  int rc = conv_arr2obj(problem == Py_None ? nullptr : problem, n, array, &slot, kind);
  free(array);
  if (rc < 0) return nullptr;
  Py_INCREF(out);
  return out;
}

// general(name, p, q): the kind-generic helper of that name (q ignored by
// copy, which takes the factor 2.0, and by neg).
PyObject *general(PyObject *, PyObject *args) {
  const char *name;
  PyObject *p, *q = Py_None;
  if (!PyArg_ParseTuple(args, "sO|O", &name, &p, &q)) return nullptr;
  if (strcmp(name, "copy") == 0) return general_copy(p, 2.0);
  if (strcmp(name, "mul") == 0) return general_mul(p, q);
  if (strcmp(name, "iadd") == 0) return general_iadd(p, q);
  if (strcmp(name, "imul") == 0) return general_imul(p, q);
  if (strcmp(name, "neg") == 0) return general_neg(p);
  PyErr_SetString(PyExc_ValueError, name);
  return nullptr;
}

// const_to_expr(obj): convert_const_to_expr on a new reference to obj;
// returns (status, result).
PyObject *const_to_expr(PyObject *, PyObject *obj) {
  Py_INCREF(obj);
  PyObject *result = obj;
  int status = convert_const_to_expr(nullptr, &result);
  if (status != 0) {
    Py_DECREF(result);
    return nullptr;
  }
  return Py_BuildValue("(iN)", status, result);
}

// text(obj): (pyStrToStr copy as bytes or None, pyStrLen).
PyObject *text(PyObject *, PyObject *obj) {
  Py_ssize_t length = pyStrLen(obj);
  char *copy = pyStrToStr(obj);
  if (copy == nullptr && PyErr_Occurred()) return nullptr;
  PyObject *bytes = copy != nullptr ? PyBytes_FromString(copy) : (Py_INCREF(Py_None), Py_None);
  void *buffer = copy;
  vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
  return Py_BuildValue("(Nn)", bytes, length);
}

// controls_of(problem): the problem's control and attribute objects (the
// problem must outlive them, as a problem owns its own).
PyObject *controls_of(PyObject *, PyObject *problem) {
  if (!PyObject_TypeCheck(problem, &probe_problem_type)) {
    PyErr_SetString(PyExc_TypeError, "a probe problem is needed");
    return nullptr;
  }
  PyObject *controls = ctrl_base(problem);
  PyObject *attributes = controls == nullptr ? nullptr : attr_base(problem);
  if (attributes == nullptr) {
    Py_XDECREF(controls);
    return nullptr;
  }
  return Py_BuildValue("(NN)", controls, attributes);
}

// getControl(problem, *names), getAttrib(problem, *names) and
// setControl(problem, *args): the problem methods' bodies.
PyObject *split_problem(PyObject *args, PyObject **rest) {
  if (PyTuple_GET_SIZE(args) < 1 || !PyObject_TypeCheck(PyTuple_GET_ITEM(args, 0), &probe_problem_type)) {
    PyErr_SetString(PyExc_TypeError, "a probe problem is needed first");
    return nullptr;
  }
  *rest = PyTuple_GetSlice(args, 1, PyTuple_GET_SIZE(args));
  return *rest == nullptr ? nullptr : PyTuple_GET_ITEM(args, 0);
}

PyObject *get_info(PyObject *args, int isControl) {
  PyObject *rest = nullptr, *problem = split_problem(args, &rest);
  PyObject *result = problem == nullptr ? nullptr : problem_getInfo(problem, rest, isControl);
  Py_XDECREF(rest);
  return result;
}

PyObject *get_control(PyObject *, PyObject *args) { return get_info(args, 1); }
PyObject *get_attrib(PyObject *, PyObject *args) { return get_info(args, 0); }

PyObject *set_control(PyObject *, PyObject *args) {
  PyObject *rest = nullptr, *problem = split_problem(args, &rest);
  PyObject *result = problem == nullptr ? nullptr : problem_setControl(problem, rest);
  Py_XDECREF(rest);
  return result;
}

// The global error convention with no owner.
PyObject *global_error(PyObject *, PyObject *) { return setVltrErrIfNull(nullptr, nullptr); }

// convertExpr on a problem of the probe's module: (counts, constant, linear
// pairs, triplets, nonlinear coefficients as (column, factor, tokens)).
// The counting form runs first and the filling form gets arrays of its size.
PyObject *convert(PyObject *, PyObject *args) {
  PyObject *problem, *body;
  int objective = 0;
  if (!PyArg_ParseTuple(args, "OO|i", &problem, &body, &objective)) return nullptr;
  ProblemObject *p = as_problem(problem);
  ConvArrays counts{};
  if (convertExpr(p, body, &counts, objective, 0, true) != 0) return nullptr;
  std::vector<int> linidx(counts.nlin + 1), q1(counts.nquad + 1), q2(counts.nquad + 1), nlcol(counts.nnl + 1),
      fstart(counts.nnl + 2), toktype(counts.ntok + 1);
  std::vector<double> lincoef(counts.nlin + 1), qcoef(counts.nquad + 1), nlfactor(counts.nnl + 1),
      tokval(counts.ntok + 1);
  ConvArrays a{};
  a.linidx = linidx.data();
  a.lincoef = lincoef.data();
  a.q1 = q1.data();
  a.q2 = q2.data();
  a.qcoef = qcoef.data();
  a.nlcol = nlcol.data();
  a.nlfactor = nlfactor.data();
  a.fstart = fstart.data();
  a.toktype = toktype.data();
  a.tokval = tokval.data();
  if (convertExpr(p, body, &a, objective, 0, false) != 0) return nullptr;
  PyObject *lin = PyList_New(0), *quad = PyList_New(0), *nl = PyList_New(0);
  for (int64_t k = 0; k < a.nlin; ++k) PyList_Append(lin, Py_BuildValue("(id)", linidx[k], lincoef[k]));
  for (int64_t k = 0; k < a.nquad; ++k) PyList_Append(quad, Py_BuildValue("(iid)", q1[k], q2[k], qcoef[k]));
  for (int64_t n = 0; n < a.nnl; ++n) {
    PyObject *tokens = PyList_New(0);
    for (int t = fstart[n]; t < fstart[n + 1]; ++t) PyList_Append(tokens, Py_BuildValue("(id)", toktype[t], tokval[t]));
    PyList_Append(nl, Py_BuildValue("(idN)", nlcol[n], nlfactor[n], tokens));
  }
  return Py_BuildValue("((LLLL)dNNN)", static_cast<long long>(counts.nlin), static_cast<long long>(counts.nquad),
                       static_cast<long long>(counts.nnl), static_cast<long long>(counts.ntok), a.constant, lin, quad,
                       nl);
}

// Allocation failure on demand: call_failing(k, f, *args, **kwargs) calls f
// with the k-th allocation from then on failing once, counting the
// interpreter's general and object domains and the module heap, and returns
// (whether it failed, f's result or None, the raised exception or None).
// The failing allocators are laid over the plain ones at the first call, so
// the probe's other users keep the plain ones.
struct FailingDomain {
  PyMemAllocatorDomain domain;
  PyMemAllocatorEx plain;
};
FailingDomain failing_domains[2] = {{PYMEM_DOMAIN_MEM, {}}, {PYMEM_DOMAIN_OBJ, {}}};
const vo_MemoryAllocatorOps *plain_heap_ops = nullptr;
long failure_countdown = 0;  // 0: nothing armed
bool failure_fired = false;
// Module heap blocks taken less blocks freed since the failing allocators
// were laid over the plain ones.
long heap_balance = 0;

bool fail_now() {
  if (failure_countdown == 0 || --failure_countdown != 0) return false;
  failure_fired = true;
  return true;
}

void *failing_malloc(void *ctx, size_t size) {
  PyMemAllocatorEx &plain = static_cast<FailingDomain *>(ctx)->plain;
  return fail_now() ? nullptr : plain.malloc(plain.ctx, size);
}
void *failing_calloc(void *ctx, size_t count, size_t size) {
  PyMemAllocatorEx &plain = static_cast<FailingDomain *>(ctx)->plain;
  return fail_now() ? nullptr : plain.calloc(plain.ctx, count, size);
}
void *failing_realloc(void *ctx, void *ptr, size_t size) {
  PyMemAllocatorEx &plain = static_cast<FailingDomain *>(ctx)->plain;
  return fail_now() ? nullptr : plain.realloc(plain.ctx, ptr, size);
}
void failing_free(void *ctx, void *ptr) {
  PyMemAllocatorEx &plain = static_cast<FailingDomain *>(ctx)->plain;
  plain.free(plain.ctx, ptr);
}

int failing_heap_alloc(void *ctx, size_t length, void **ptr) {
  if (fail_now()) return 1;
  int rc = plain_heap_ops->alloc(ctx, length, ptr);
  if (rc == 0 && *ptr != nullptr) ++heap_balance;
  return rc;
}
int failing_heap_realloc(void *ctx, void **ptr, size_t length) {
  if (fail_now()) return 1;
  bool held = *ptr != nullptr;
  int rc = plain_heap_ops->realloc(ctx, ptr, length);
  if (rc == 0) heap_balance += (*ptr != nullptr) - held;
  return rc;
}
int failing_heap_free(void *ctx, void **ptr) {
  if (*ptr != nullptr) --heap_balance;
  return plain_heap_ops->free(ctx, ptr);
}
int failing_heap_ok(void *ctx) { return plain_heap_ops->ok(ctx); }

const vo_MemoryAllocatorOps failing_heap_ops = {failing_heap_alloc, failing_heap_realloc, failing_heap_free,
                                                failing_heap_ok};

void lay_failing_allocators() {
  if (plain_heap_ops != nullptr) return;
  for (FailingDomain &d : failing_domains) {
    PyMem_GetAllocator(d.domain, &d.plain);
    PyMemAllocatorEx failing = {&d, failing_malloc, failing_calloc, failing_realloc, failing_free};
    PyMem_SetAllocator(d.domain, &failing);
  }
  plain_heap_ops = vo_MemoryAllocator_DefaultHeap->ops;
  vo_MemoryAllocator_DefaultHeap->ops = &failing_heap_ops;
}

PyObject *call_failing(PyObject *, PyObject *args, PyObject *kwargs) {
  long k = PyTuple_GET_SIZE(args) >= 2 ? PyLong_AsLong(PyTuple_GET_ITEM(args, 0)) : 0;
  if (k <= 0) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "call_failing(k, f, *args, **kwargs) with k >= 1");
    return nullptr;
  }
  PyObject *rest = PyTuple_GetSlice(args, 2, PyTuple_GET_SIZE(args));
  if (rest == nullptr) return nullptr;
  lay_failing_allocators();
  failure_fired = false;
  failure_countdown = k;
  PyObject *result = PyObject_Call(PyTuple_GET_ITEM(args, 1), rest, kwargs);
  failure_countdown = 0;
  Py_DECREF(rest);
  PyObject *error = Py_None;
  if (result == nullptr) {
    PyObject *type, *traceback;
    PyErr_Fetch(&type, &error, &traceback);
    PyErr_NormalizeException(&type, &error, &traceback);
    // Without its frames the exception holds no reference to f's arguments.
    PyException_SetTraceback(error, Py_None);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    result = Py_None;
    Py_INCREF(result);
  } else {
    Py_INCREF(error);
  }
  return Py_BuildValue("(ONN)", failure_fired ? Py_True : Py_False, result, error);
}

PyObject *heap_blocks(PyObject *, PyObject *) { return PyLong_FromLong(heap_balance); }

// set_map(problem, kind, map): puts map (None: no map at all) in place of the
// index map of a veltra.problem (kind 0 rows, 1 columns, 2 sets) and returns
// the one it held, so that a test can reach the paths of a map the module
// cannot use and put the map back afterwards.
PyObject *set_map(PyObject *, PyObject *args) {
  PyObject *problem, *map;
  int kind;
  if (!PyArg_ParseTuple(args, "O!iO", &problem_type, &problem, &kind, &map)) return nullptr;
  if (kind < 0 || kind > 2) {
    PyErr_SetString(PyExc_ValueError, "kind 0, 1 or 2");
    return nullptr;
  }
  ProblemObject *p = as_problem(problem);
  PyObject **slot = kind == 0 ? &p->conmap : kind == 1 ? &p->varmap : &p->sosmap;
  PyObject *held = *slot != nullptr ? *slot : Py_None;
  if (*slot == nullptr) Py_INCREF(held);
  *slot = map == Py_None ? nullptr : map;
  Py_XINCREF(*slot);
  return held;
}

PyMethodDef probe_methods[] = {
    {"convert", convert, METH_VARARGS, nullptr},
    {"problem", make_problem, METH_VARARGS, nullptr},
    {"obj2arr", obj2arr, METH_VARARGS, nullptr},
    {"arr2obj", arr2obj, METH_VARARGS, nullptr},
    {"global_error", global_error, METH_NOARGS, nullptr},
    {"general", general, METH_VARARGS, nullptr},
    {"const_to_expr", const_to_expr, METH_O, nullptr},
    {"text", text, METH_O, nullptr},
    {"controls_of", controls_of, METH_O, nullptr},
    {"getControl", get_control, METH_VARARGS, nullptr},
    {"getAttrib", get_attrib, METH_VARARGS, nullptr},
    {"setControl", set_control, METH_VARARGS, nullptr},
    {"call_failing", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(call_failing)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"heap_blocks", heap_blocks, METH_NOARGS, nullptr},
    {"set_map", set_map, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef probe_def = {PyModuleDef_HEAD_INIT, "veltra_conv_probe", nullptr, -1, probe_methods,
                         nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_veltra_conv_probe() {
  PyObject *veltra = PyInit_veltralib();
  if (veltra == nullptr) return nullptr;
  if (PyType_Ready(&probe_problem_type) < 0) return nullptr;
  PyObject *module = PyModule_Create(&probe_def);
  if (module == nullptr || PyModule_AddObject(module, "veltra", veltra) < 0) return nullptr;
  return module;
}
