// The handle types: a library object passed through Python untouched (a
// callback's generic object, a library object, a pool cut).
#include "basics/problem_object.h"

// Wraps a library pointer in a new Python object of the given type, or returns null if allocation
// fails. The three types defined here share the HandleObject layout through handle_type, and only
// the pool cut adds an initialiser.
PyObject *handle_new(PyTypeObject *type, void *ptr) {
  HandleObject *h = alloc_object<HandleObject>(type);
  if (h != nullptr) h->ptr = ptr;
  return reinterpret_cast<PyObject *>(h);
}

namespace {

// Built by value, so a caller can still set further slots on its copy; slots not named here stay
// zero.
PyTypeObject handle_type(const char *name, const char *doc) {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = name;
  t.tp_basicsize = sizeof(HandleObject);
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  t.tp_doc = doc;
  return t;
}

}  // namespace

PyTypeObject generic_type = handle_type("veltra.generic", "Generic object used within callback functions");
PyTypeObject vltrobject_type =
    handle_type("veltra.vltrobject", "Wrapper class for the C API type VLTRobject used in callback functions");
PyTypeObject poolcut_type = [] {
  PyTypeObject t = handle_type(
      "veltra.poolcut", "Poolcut objects. These are used by callback functions when creating\ncuts within a Branch-and-bound.");
  // Accepts and ignores whatever arguments Python passes. Running __init__ again on a live object
  // resets its pointer to null.
  t.tp_init = [](PyObject *self, PyObject *, PyObject *) {
    reinterpret_cast<HandleObject *>(self)->ptr = nullptr;
    return 0;
  };
  return t;
}();
