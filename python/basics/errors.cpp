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

// The problem's last library error: the SLP problem's first when slp_first
// and its last call failed, else the VLTR problem's (the SLP problem's when
// the VLTR problem has none).
PyObject *raise_problem_error(ProblemObject *p, bool slp_first) {
  char text[513];
  memset(text, 0, sizeof text);
  int code = 0;
  bool slp = vlt_py_env.slp_available != 0 && p->slpprob != nullptr;
  if (slp_first && slp) {
    VSLPgetlasterror(p->slpprob, &code, text);
    // A text without a code tells of no failure of the last call.
    if (code == 0) memset(text, 0, sizeof text);
  }
  if (text[0] == '\0' && p->prob != nullptr) VLTRgetlasterror(p->prob, text);
  if (!slp_first && text[0] == '\0' && slp) VSLPgetlasterror(p->slpprob, &code, text);
  text[sizeof text - 1] = '\0';
  return raise_text(text, "Unidentified error associated with optimization problem");
}

}  // namespace

PyTypeObject *error_branchobj_type = nullptr;

PyObject *setVltrErrIfNullSlp(PyObject *problem, PyObject *result) {
  if (result != nullptr || PyErr_Occurred()) return result;
  return raise_problem_error(reinterpret_cast<ProblemObject *>(problem), true);
}

void raise_about(PyObject *type, const char *format, PyObject *item) {
  PyObject *text = PyObject_Str(item);
  if (text == nullptr) return;
  PyErr_Format(type, format, text);
  Py_DECREF(text);
}

PyObject *setVltrErrIfNullKind(int owner_kind, PyObject *owner, PyObject *result) {
  if (result != nullptr || PyErr_Occurred()) return result;
  char text[513];
  memset(text, 0, sizeof text);
  int code = 0;
  if (owner_kind == OWNER_PROBLEM && owner != nullptr)
    return raise_problem_error(reinterpret_cast<ProblemObject *>(owner), false);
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
