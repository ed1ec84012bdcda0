// The decision variable type veltra.var.
#include "basics/veltra.h"

#include <structmember.h>

#include <climits>

// Returns a new reference to whatever object the slot holds, unconverted, so a name set to a
// number is read back as that number. An empty slot reads as the empty text.
PyObject *get_name_slot(PyObject *name) {
  if (name == nullptr) return name_as_text(nullptr);
  Py_INCREF(name);
  return name;
}

// Any object may be assigned to a name, but a name cannot be deleted: the
// text forms rely on it.
int set_name_slot(PyObject **slot, PyObject *value) {
  if (value == nullptr) {
    PyErr_SetString(PyExc_TypeError, "The name attribute cannot be deleted");
    return -1;
  }
  Py_INCREF(value);
  // The slot gets the new object before the old one is released, because that release may run
  // Python code that reads the slot again.
  Py_XSETREF(*slot, value);
  return 0;
}

// Makes the default name only when it is first asked for: prefix "C" and serial 7 give "C7". The
// result is borrowed from the slot. Null without an error means that there is no name; null with
// one means that the text could not be made, and pending then stays set, so a later call tries
// again.
PyObject *settle_default_name(PyObject **slot, int *pending, const char *prefix, int64_t serial) {
  if (*pending && *slot == nullptr) {
    *slot = PyUnicode_FromFormat("%s%lld", prefix, static_cast<long long>(serial));
    if (*slot == nullptr) return nullptr;
  }
  *pending = 0;
  return *slot;
}

namespace {

// PyCapsule_GetPointer compares this name, so wrapping, reading and destroying a block must all
// use the same constant.
const char *const kNameBlockCapsule = "veltra.names";

void name_block_destroy(PyObject *capsule) {
  delete static_cast<NameBlock *>(PyCapsule_GetPointer(capsule, kNameBlockCapsule));
}

// Replaces the block in v->name by v's own name (its place in the block is
// v->serial - first_serial).
PyObject *settle_block_name(VarObject *v) {
  const NameBlock *b = static_cast<const NameBlock *>(PyCapsule_GetPointer(v->name, kNameBlockCapsule));
  if (b == nullptr) return nullptr;
  // The ends are running byte offsets into one shared text. With first_serial 10 and ends {2, 5},
  // serial 11 gives k = 1 and the bytes from 2 up to, but not including, 5.
  const int64_t k = v->serial - b->first_serial;
  if (k < 0 || static_cast<uint64_t>(k) >= b->ends.size()) {
    PyErr_SetString(PyExc_RuntimeError, "Cannot get variable name");
    return nullptr;
  }
  const size_t at = static_cast<size_t>(k);
  const uint32_t begin = at == 0 ? 0 : b->ends[at - 1];
  PyObject *name =
      PyUnicode_DecodeUTF8(b->text.data() + begin, static_cast<Py_ssize_t>(b->ends[at] - begin), "replace");
  if (name == nullptr) return nullptr;
  // Dropping the capsule may destroy the block when this was its last reference, so b must not be
  // used from here on. The name is already a copy of its own.
  Py_SETREF(v->name, name);
  v->name_pending = 0;
  return name;
}

}  // namespace

// Takes ownership of block in either outcome: a failed wrap deletes it, so the caller must not.
PyObject *name_block_wrap(NameBlock *block) {
  PyObject *capsule = PyCapsule_New(block, kNameBlockCapsule, name_block_destroy);
  if (capsule == nullptr) delete block;
  return capsule;
}

// State 2 says that the slot holds a shared block and not a name, so readers must go through
// var_name. State 1 asks for the default name, and 0 takes the slot as it is.
void var_take_block_name(VarObject *x, PyObject *block) {
  Py_INCREF(block);
  Py_XSETREF(x->name, block);
  x->name_pending = 2;
}

// Returns a borrowed reference. Null without an error is possible for a variable from
// var_with_serial that was given no name, so callers check PyErr_Occurred.
PyObject *var_name(PyObject *x) {
  VarObject *v = reinterpret_cast<VarObject *>(x);
  if (v->name_pending == 2) return settle_block_name(v);
  return settle_default_name(&v->name, &v->name_pending, "C", v->serial);
}

PyObject *var_text(PyObject *x) {
  PyObject *name = x == nullptr ? nullptr : var_name(x);
  return name == nullptr && PyErr_Occurred() ? nullptr : name_as_text(name);
}

// Leaves the global counter alone: the caller must supply a serial that no other variable uses.
// The variable has no name and no default pending until the caller arranges one.
VarObject *var_with_serial(int64_t serial) {
  VarObject *x = alloc_untracked<VarObject>(&var_type);
  if (x == nullptr) {
    PyErr_SetString(PyExc_RuntimeError, "Could not allocate an object of type Variable");
    return nullptr;
  }
  x->serial = serial;
  x->name = nullptr;
  x->lb = 0.0;
  x->ub = 1e20;
  x->threshold = -1e20;
  x->vartype = 0;
  x->name_pending = 0;
  return x;
}

VarObject *var_new() {
  VarObject *x = var_with_serial(vlt_py_env.next_var_serial);
  // The counter moves only after a successful allocation, so a failure here uses up no serial.
  if (x != nullptr) ++vlt_py_env.next_var_serial;
  return x;
}

VarObject *var_base() {
  VarObject *x = var_new();
  if (x == nullptr) return nullptr;
  x->name_pending = 1;
  return x;
}

// Gives a new reference either way. A factor of exactly 1 shares the variable itself instead of
// building a term.
PyObject *var_copy(PyObject *x, double f) {
  if (f == 1.0) {
    Py_INCREF(x);
    return x;
  }
  return linterm_fill(x, f);  // 0.0 for f = 0
}

namespace {

// The constructor's keywords with plain numbers (var(lb=0, ub=10), the call
// of a model built in a loop), read without the general parser, which makes
// a text object per keyword it looks up.  False leaves everything to that
// parser: positional arguments, other keywords or value types.
struct VarArgs {
  PyObject *name;
  double lb, ub, threshold;
  int vartype;
};

// The exact type checks leave subclasses, True and False among them, to the general parser.
bool plain_number(PyObject *value, double *out) {
  if (PyFloat_CheckExact(value)) {
    *out = PyFloat_AS_DOUBLE(value);
    return true;
  }
  if (!PyLong_CheckExact(value)) return false;
  *out = PyLong_AsDouble(value);
  // -1.0 is also a valid value, so only a pending error marks an integer too large for a double.
  // It is cleared because the general parser converts the value again and reports it.
  if (*out == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return true;
}

// Writes only into the scratch record, so giving up halfway leaves the variable's own fields
// untouched for the general parser. The name stored is borrowed from kwds.
bool quick_var_args(PyObject *args, PyObject *kwds, VarArgs *a) {
  if (args == nullptr || !PyTuple_CheckExact(args) || PyTuple_GET_SIZE(args) != 0) return false;
  if (kwds == nullptr) return true;
  if (!PyDict_CheckExact(kwds)) return false;
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(kwds, &pos, &key, &value)) {
    if (!PyUnicode_CheckExact(key)) return false;
    if (PyUnicode_CompareWithASCIIString(key, "lb") == 0) {
      if (!plain_number(value, &a->lb)) return false;
    } else if (PyUnicode_CompareWithASCIIString(key, "ub") == 0) {
      if (!plain_number(value, &a->ub)) return false;
    } else if (PyUnicode_CompareWithASCIIString(key, "name") == 0) {
      a->name = value;
    } else if (PyUnicode_CompareWithASCIIString(key, "threshold") == 0) {
      if (!plain_number(value, &a->threshold)) return false;
    } else if (PyUnicode_CompareWithASCIIString(key, "vartype") == 0) {
      if (!PyLong_CheckExact(value)) return false;
      int overflow = 0;
      long t = PyLong_AsLongAndOverflow(value, &overflow);
      if (overflow != 0 || t < INT_MIN || t > INT_MAX) return false;
      a->vartype = static_cast<int>(t);
    } else {
      return false;
    }
  }
  return true;
}

int var_init(PyObject *self, PyObject *args, PyObject *kwds) {
  VarObject *x = reinterpret_cast<VarObject *>(self);
  // The serial keys dicts and problem maps: it never changes once given.
  if (x->serial != 0) {
    PyErr_SetString(PyExc_RuntimeError, "A variable cannot be initialized twice");
    return -1;
  }
  // The serial is taken before the arguments are read, so a rejected call leaves a gap in the
  // numbering.
  x->serial = vlt_py_env.next_var_serial++;
  x->lb = 0.0;
  x->ub = 1e20;
  static const char *keywords[] = {"name", "lb", "ub", "threshold", "vartype", nullptr};
  // Seeding the record with the current fields lets keywords that were not given keep their
  // defaults.
  VarArgs a{nullptr, x->lb, x->ub, x->threshold, x->vartype};
  if (quick_var_args(args, kwds, &a)) {
    x->lb = a.lb;
    x->ub = a.ub;
    x->threshold = a.threshold;
    x->vartype = a.vartype;
  } else if (!PyArg_ParseTupleAndKeywords(args, kwds, "|Odddi", const_cast<char **>(keywords), &a.name, &x->lb,
                                          &x->ub, &x->threshold, &x->vartype)) {
    return -1;
  }
  PyObject *name = a.name;
  // A binary variable's bounds are cut to 0..1: lb=-3, ub=10 become 0 and 1, while tighter bounds
  // such as lb=0.5 stay.
  if (x->vartype == 1) {
    if (x->lb < 0) x->lb = 0;
    if (x->ub > 1) x->ub = 1;
  }
  if (name != nullptr && !PyUnicode_Check(name) && !PyBytes_Check(name)) {
    PyErr_SetString(PyExc_RuntimeError, "Invalid variable name (must be a string)");
    return -1;
  }
  // Both parsers hand out a borrowed name, so the slot needs a reference of its own.
  Py_XINCREF(name);
  x->name = name;
  x->name_pending = name == nullptr;
  // A plain variable with a text name leads nowhere (cycle_tracking.cpp); a
  // subclass instance may hold anything in its attributes.
  if (Py_TYPE(self) == &var_type) PyObject_GC_UnTrack(self);
  return 0;
}

int var_traverse(PyObject *self, visitproc visit, void *arg) {
  Py_VISIT(reinterpret_cast<VarObject *>(self)->name);
  return 0;
}

int var_clear(PyObject *self) {
  Py_CLEAR(reinterpret_cast<VarObject *>(self)->name);
  return 0;
}

void var_dealloc(PyObject *self) {
  // Untracking comes first, so that the collector cannot visit the object while it is taken apart.
  // The call is harmless for a variable that was already untracked.
  PyObject_GC_UnTrack(self);
  var_clear(self);
  Py_TYPE(self)->tp_free(self);
}

PyObject *var_str(PyObject *self) { return var_text(self); }

// Hashing by serial keeps a variable's place in a dict when it is renamed. Python reserves -1 for
// errors, hence the -2.
Py_hash_t var_hash(PyObject *self) {
  Py_hash_t h = static_cast<Py_hash_t>(var_serial(self));
  return h == -1 ? -2 : h;
}

PyObject *var_get_name(PyObject *self, void *) {
  PyObject *name = var_name(self);
  return name == nullptr && PyErr_Occurred() ? nullptr : get_name_slot(name);
}

int var_set_name(PyObject *self, PyObject *value, void *) {
  // A deletion (null value) ends here, so the lines below can rely on a real object.
  if (set_name_slot(&reinterpret_cast<VarObject *>(self)->name, value) < 0) return -1;
  // A container as a name may lead back to nodes over the variable.
  if (PyObject_IS_GC(value)) nodes_may_cycle();
  // Without this reset, var_name would take the new name for a block if the old one was still
  // pending in state 2.
  reinterpret_cast<VarObject *>(self)->name_pending = 0;
  track_if_collectable(self, value);
  return 0;
}

PyGetSetDef var_getset[] = {
    {"name", var_get_name, var_set_name, "Variable name", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// These fields are read and written directly in the record, so the cut of binary bounds in
// var_init happens at construction only.
PyMemberDef var_members[] = {
    {"lb", T_DOUBLE, offsetof(VarObject, lb), 0, "Lower bound"},
    {"ub", T_DOUBLE, offsetof(VarObject, ub), 0, "Upper bound"},
    {"threshold", T_DOUBLE, offsetof(VarObject, threshold), 0, "Threshold (for partially integers)"},
    {"vartype", T_INT, offsetof(VarObject, vartype), 0,
     "Variable type: 0 continuous, 1 binary, 2 integer, 3 semi-continuous, 4 semi-integer, 5 partially integer"},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

PyTypeObject var_type = [] {
  PyTypeObject t = algebra_type(
      "veltra.var", sizeof(VarObject), var_dealloc, var_str, &term_number_methods,
      "A decision variable.\n\n"
      "veltra.var(name, lb, ub, threshold, vartype)\n\n"
      "All arguments are optional: name (default C<serial>), lb (0), ub (infinity),\n"
      "threshold (0; for semi-continuous, semi-integer and partially integer\n"
      "variables) and vartype (continuous; also binary, integer, semicontinuous,\n"
      "semiinteger, partiallyinteger).\n\n"
      "Example:\n  x = veltra.var(lb=-1, ub=2, name='x')\n  p.addVariable(x)",
      var_traverse, var_clear);
  t.tp_hash = var_hash;
  t.tp_members = var_members;
  t.tp_getset = var_getset;
  t.tp_init = var_init;
  return t;
}();
