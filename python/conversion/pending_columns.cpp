// The variables of a file read's columns, made when first needed (see
// PendingColumns).
#include "basics/problem_object.h"

int problem_settle_variables(ProblemObject *p) {
  PendingColumns *pending = p->pending_columns;
  if (pending == nullptr) return 0;
  const Py_ssize_t n = static_cast<Py_ssize_t>(pending->lb.size());
  PyObject *made = PyList_New(n);
  if (made == nullptr) return -1;
  for (Py_ssize_t j = 0; j < n; ++j) {
    VarObject *x = var_with_serial(pending->first_serial + j);
    if (x == nullptr) {
      Py_DECREF(made);
      return -1;
    }
    var_take_block_name(x, pending->names);
    x->lb = pending->lb[static_cast<size_t>(j)];
    x->ub = pending->ub[static_cast<size_t>(j)];
    x->vartype = pending->vartype[static_cast<size_t>(j)];
    PyList_SET_ITEM(made, j, reinterpret_cast<PyObject *>(x));
  }
  // Into the list object itself: a callback's problem may share it.
  const int rc = PyList_SetSlice(p->variables, 0, 0, made);
  Py_DECREF(made);
  if (rc < 0) return -1;
  problem_drop_pending(p);
  return 0;
}

void problem_drop_pending(ProblemObject *p) {
  if (p->pending_columns == nullptr) return;
  Py_XDECREF(p->pending_columns->names);
  delete p->pending_columns;
  p->pending_columns = nullptr;
}
