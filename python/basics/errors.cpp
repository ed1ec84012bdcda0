// The error convention every method ends with: a null result without a
// pending Python error becomes a RuntimeError carrying the library's last
// error text of the owner that failed.
#include "problem_object.h"

#include <cstring>

namespace {

PyObject *raise_text(const char *text, const char *fallback) {
  PyErr_SetString(PyExc_RuntimeError, text[0] != '\0' ? text : fallback);
  return nullptr;
}

}  // namespace

PyTypeObject *error_branchobj_type = nullptr;

PyObject *setVltrErrIfNullKind(int owner_kind, PyObject *owner, PyObject *result) {
  if (result != nullptr || PyErr_Occurred()) return result;
  char text[513];
  memset(text, 0, sizeof text);
  int code = 0;
  if (owner_kind == OWNER_PROBLEM && owner != nullptr) {
    ProblemObject *p = reinterpret_cast<ProblemObject *>(owner);
    if (p->prob != nullptr) VLTRgetlasterror(p->prob, text);
    if (text[0] == '\0' && vlt_py_env.slp_available != 0 && p->slpprob != nullptr)
      VSLPgetlasterror(p->slpprob, &code, text);
    text[sizeof text - 1] = '\0';
    return raise_text(text, "Unidentified error associated with optimization problem");
  }
  if (owner_kind == OWNER_BRANCHOBJ && owner != nullptr) {
    int length = 0;
    VLTR_bo_getlasterror(reinterpret_cast<BranchObject *>(owner)->bo, &code, text, 512, &length);
    text[sizeof text - 1] = '\0';
    return raise_text(text, "Unidentified error associated with a branching object");
  }
  VLTR_ge_getlasterror(&code, text, 512);
  text[sizeof text - 1] = '\0';
  return raise_text(text, "Unidentified error associated with the global environment");
}

PyObject *setVltrErrIfNull(PyObject *owner, PyObject *result) {
  int kind = owner == nullptr                                     ? OWNER_GLOBAL
             : PyObject_TypeCheck(owner, error_branchobj_type) ? OWNER_BRANCHOBJ
                                                               : OWNER_PROBLEM;
  return setVltrErrIfNullKind(kind, owner, result);
}
