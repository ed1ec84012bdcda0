// Which modelling objects the cycle collector has to see.  A variable with a
// text name refers to nothing that can lead back to it, and neither do
// terms, linear expressions and constraints built only from such variables:
// those records stay out of the collector's lists, whose every pass would
// otherwise walk each row and body of a model.  A record starts being
// tracked once it holds an object that may close a cycle.
//
// The one cycle this cannot see: a name that refers back to a record made
// before that name was set (x.name = [x + 1] after the expression existed
// untracked) is kept alive until the process ends.
#include "basics/veltra.h"

namespace {

bool is_modelling_record(PyTypeObject *type) {
  return type == &var_type || type == &linterm_type || type == &quadterm_type || type == &expression_type ||
         PyType_IsSubtype(type, &var_type) || PyType_IsSubtype(type, &linterm_type) ||
         PyType_IsSubtype(type, &quadterm_type) || PyType_IsSubtype(type, &expression_type);
}

}  // namespace

bool may_close_cycle(PyObject *obj) {
  if (obj == nullptr || !PyObject_IS_GC(obj)) return false;
  // An untracked modelling record holds nothing that leads back.
  if (is_modelling_record(Py_TYPE(obj))) return PyObject_GC_IsTracked(obj) != 0;
  return true;
}

void track_if_may_cycle(PyObject *self, PyObject *ref) {
  if (!PyObject_GC_IsTracked(self) && may_close_cycle(ref)) PyObject_GC_Track(self);
}

void track_if_collectable(PyObject *self, PyObject *ref) {
  if (!PyObject_GC_IsTracked(self) && ref != nullptr && PyObject_IS_GC(ref)) PyObject_GC_Track(self);
}

void track_record(PyObject *self) {
  if (!PyObject_GC_IsTracked(self)) PyObject_GC_Track(self);
}
