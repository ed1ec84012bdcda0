// The module's global state: the environment record and NumPy's interface
// tables, which every file of the module reads.
#define VELTRA_LOADS_NUMPY
#include "veltra.h"

VltPyEnv vlt_py_env = {1, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1};

int numpy_import_array() { return _import_array(); }

int numpy_import_umath() { return _import_umath(); }
