// Special ordered sets: the type veltra.SOS.
#include "basics/veltra.h"

namespace {

// Implements the Python type for special ordered sets, which holds a list of members, a list of
// weights, a set type of 1 or 2 and a name. C++ code gets objects through sos_alloc, which numbers
// them at once, while objects set up from Python get their serial in sos_init. Both draw on the
// same counter, and the serial goes into the default names. sos_init keeps the caller's lists,
// whereas sos_copy makes lists of its own.
SosObject *sos_alloc() {
  SosObject *s = alloc_object<SosObject>(&sos_type);
  if (s == nullptr) return nullptr;
  s->serial = vlt_py_env.next_sos_serial++;
  // Empty fields must be null because sos_copy may release the object half filled, and sos_clear
  // skips nulls.
  s->name = nullptr;
  s->type = 1;
  s->indices = nullptr;
  s->weights = nullptr;
  return s;
}

// Checks everything before it stores a list or the name, so a failed call leaves those fields as
// they were. The serial is drawn first, however, so after a failure the object counts as
// initialized.
int sos_init(PyObject *self, PyObject *args, PyObject *kwds) {
  SosObject *s = reinterpret_cast<SosObject *>(self);
  // Serial 0 marks an object not yet set up, so the counter must never hand out 0.
  if (s->serial != 0) {
    PyErr_SetString(PyExc_RuntimeError, "A SOS cannot be initialized twice");
    return -1;
  }
  s->serial = vlt_py_env.next_sos_serial++;
  s->type = 1;
  PyObject *indices = nullptr, *weights = nullptr, *type = nullptr, *name = nullptr;
  static const char *keywords[] = {"indices", "weights", "type", "name", nullptr};
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO|OO", const_cast<char **>(keywords), &indices, &weights, &type,
                                   &name))
    return -1;
  int set_type = 1;
  if (type != nullptr) {
    // An int by its value, any other number by its integer conversion.
    PyObject *number = PyLong_Check(type)     ? (Py_INCREF(type), type)
                       : PyNumber_Check(type) ? PyNumber_Long(type)
                                              : nullptr;
    long value = number != nullptr ? PyLong_AsLong(number) : -1;
    Py_XDECREF(number);
    // Conversion errors are dropped so that every bad type ends in the same message below.
    if (PyErr_Occurred()) PyErr_Clear();
    if (value != 1 && value != 2) {
      PyErr_SetString(PyExc_RuntimeError, "SOS type must be 1 or 2");
      return -1;
    }
    set_type = static_cast<int>(value);
  }
  // A tuple is refused too; only a list or a subclass of it passes.
  if (!PyList_Check(weights)) {
    PyErr_SetString(PyExc_RuntimeError, "SOS weights must be passed as a list");
    return -1;
  }
  if (!PyList_Check(indices)) {
    PyErr_SetString(PyExc_RuntimeError, "SOS indices must be passed as a list");
    return -1;
  }
  if (name != nullptr) {
    // The parsed name is borrowed, so it needs a reference of its own, while the default name is
    // already owned. Nothing after this can fail, so no reference has to be undone.
    Py_INCREF(name);
  } else if ((name = PyUnicode_FromFormat("sos%lld", static_cast<long long>(s->serial))) == nullptr) {
    return -1;
  }
  s->name = name;
  s->type = set_type;
  // The lists are shared with the caller: a later change to them shows in the set.
  Py_INCREF(indices);
  Py_INCREF(weights);
  s->indices = indices;
  s->weights = weights;
  return 0;
}

// Has to visit each reference that sos_clear drops, or the collector could not resolve a cycle
// through the lists.
int sos_traverse(PyObject *self, visitproc visit, void *arg) {
  SosObject *s = reinterpret_cast<SosObject *>(self);
  Py_VISIT(s->indices);
  Py_VISIT(s->weights);
  Py_VISIT(s->name);
  return 0;
}

int sos_clear(PyObject *self) {
  SosObject *s = reinterpret_cast<SosObject *>(self);
  Py_CLEAR(s->indices);
  Py_CLEAR(s->weights);
  Py_CLEAR(s->name);
  return 0;
}

void sos_dealloc(PyObject *self) {
  // Untracking comes first so that the collector cannot visit the object while its fields are
  // being released.
  PyObject_GC_UnTrack(self);
  sos_clear(self);
  Py_TYPE(self)->tp_free(self);
}

PyObject *sos_str(PyObject *self) { return name_as_text(reinterpret_cast<SosObject *>(self)->name); }

// The new lists hold the same elements, and the result is a plain sos_type object even for a
// subclass. A copy with serial 7 of a set named sos3 is called sos7_copy_sos3.
PyObject *sos_copy(PyObject *self, PyObject *) {
  SosObject *from = reinterpret_cast<SosObject *>(self);
  SosObject *s = sos_alloc();
  if (s == nullptr) return nullptr;
  s->type = from->type;
  bool ok = true;
  if (from->indices != nullptr) ok = (s->indices = PySequence_List(from->indices)) != nullptr;
  if (ok && from->weights != nullptr) ok = (s->weights = PySequence_List(from->weights)) != nullptr;
  PyObject *old_name = ok ? name_as_text(from->name) : nullptr;
  if (old_name != nullptr) s->name = PyUnicode_FromFormat("sos%lld_copy_%U", static_cast<long long>(s->serial), old_name);
  Py_XDECREF(old_name);
  // This one test covers every step, since a failure further up leaves the name null.
  if (s->name == nullptr) {
    Py_DECREF(s);
    PyErr_SetString(PyExc_RuntimeError, "Could not get a copy of a SOS");
    return nullptr;
  }
  return reinterpret_cast<PyObject *>(s);
}

PyObject *sos_get_name(PyObject *self, void *) { return get_name_slot(reinterpret_cast<SosObject *>(self)->name); }
int sos_set_name(PyObject *self, PyObject *value, void *) {
  return set_name_slot(&reinterpret_cast<SosObject *>(self)->name, value);
}

PyGetSetDef sos_getset[] = {
    {"name", sos_get_name, sos_set_name, "SOS's name", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef sos_methods[] = {
    {"copy", sos_copy, METH_NOARGS, "Return a copy of the SOS as a new object"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

SosObject *sos_new() { return sos_alloc(); }

// Slots not assigned here stay null. Py_TPFLAGS_HAVE_GC obliges the type to supply tp_traverse.
PyTypeObject sos_type = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "veltra.SOS";
  t.tp_basicsize = sizeof(SosObject);
  t.tp_dealloc = sos_dealloc;
  t.tp_str = sos_str;
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
  t.tp_traverse = sos_traverse;
  t.tp_clear = sos_clear;
  t.tp_doc =
      "A special ordered set: a modelling tool that lets only a small number of\n"
      "consecutive variables of a vector be nonzero (one for type 1, two adjacent\n"
      "ones for type 2).\n\n"
      "veltra.sos(indices, weights, type=1, name)\n\n"
      "indices is the list of the member variables and weights the list of their\n"
      "weights, which order them:\n"
      "  s = veltra.sos(indices=[x1, x2, x3], weights=[1, 2, 3], type=2)\n"
      "  p.addSOS(s)";
  t.tp_methods = sos_methods;
  t.tp_getset = sos_getset;
  t.tp_init = sos_init;
  return t;
}();
