// The lazy start and stop of the optimizer environment.
#include "basics/problem_object.h"

// Stops the library: the nonlinear part first.
int stop_library() {
  int rc = 0;
  if (vlt_py_env.slp_available == 1) rc = VSLPfree();
  if (VLTRfree() != 0) rc = -1;
  return rc;
}

int turnVLTRon(int force) {
  if (!force && vlt_py_env.env_initialised == 1) return 0;
  int rc = VLTRinit(nullptr);
  if (rc != 0) {
    setVltrErrIfNull(nullptr, nullptr);
    return rc;
  }
  vlt_py_env.env_initialised = 1;
  if (vlt_py_env.slp_available != 0) {
    int slp_rc = VSLPinit();
    if (slp_rc == 0) {
      vlt_py_env.slp_available = 1;
    } else if (slp_rc == VSLP_ERR_NOT_AVAILABLE) {
      vlt_py_env.slp_available = 0;
    } else {
      // A start whose nonlinear part failed is no start: stop the library
      // again so that the error is reported by this call alone.
      VLTRfree();
      vlt_py_env.env_initialised = 0;
      PyErr_SetString(PyExc_RuntimeError, "Error initializing VSLP environment");
      return -1;
    }
  }
  VLTRenablemessages(1);
  if (PyDict_GET_SIZE(vlt_py_env.attr_table) == 0 && ctrl_attr_fill_typeobj(1) != 0) return -1;
  return 0;
}

int turnVLTRoff(int force) {
  if (!force && vlt_py_env.env_initialised == 0) return 0;
  if (stop_library() != 0) {
    setVltrErrIfNull(nullptr, nullptr);
    return -1;
  }
  vlt_py_env.env_initialised = 0;
  return 0;
}
