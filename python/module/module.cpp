// Start-up of the veltralib module and the module functions.
#include "basics/problem_object.h"

#include <cstring>

namespace {

// Builds the Python module from a method table, a table of numeric constants and the extension
// types. PyInit_veltralib readies the types, creates the module object, fills the shared
// vlt_py_env state with the control and attribute tables, loads NumPy, and then publishes types,
// constants and the controls object. The functions that query the library call turnVLTRon first,
// while the two default-control functions only edit the ctrl_overrides dict in that state. A null
// return tells the interpreter that an exception is pending, so each failure path has to leave one
// set.
struct ModuleConstant {
  const char *name;
  int is_float;
  // Holds the integers too. They are all small enough for a double to store exactly, so the cast
  // back to long at start-up loses nothing: maximize becomes the int -1, while infinity, with
  // is_float set, becomes the float 1e20.
  double value;
};

// Each name becomes a module attribute, so a repeated name would silently replace the earlier one.
// Values may repeat, even within a family: nlp_solution and nlp_locally_optimal are both 1 and
// cannot be told apart by comparison.
const ModuleConstant module_constants[] = {
    {"continuous", 0, 0}, {"binary", 0, 1}, {"integer", 0, 2}, {"semicontinuous", 0, 3}, {"semiinteger", 0, 4},
    {"partiallyinteger", 0, 5},
    {"minimize", 0, 1}, {"maximize", 0, -1},
    {"leq", 0, 1}, {"geq", 0, 2}, {"eq", 0, 3}, {"range", 0, 4},
    {"infinity", 1, 1e20},
    {"solinfo_absprimalinfeas", 0, 0}, {"solinfo_relprimalinfeas", 0, 1}, {"solinfo_absdualinfeas", 0, 2},
    {"solinfo_reldualinfeas", 0, 3}, {"solinfo_maxmipfractional", 0, 4},
    {"basis_nonbasic_lower", 0, 0}, {"basis_basic", 0, 1}, {"basis_nonbasic_upper", 0, 2},
    {"basis_superbasic", 0, 3},
    {"lp_unstarted", 0, 0}, {"lp_optimal", 0, 1}, {"lp_infeas", 0, 2}, {"lp_cutoff", 0, 3},
    {"lp_unfinished", 0, 4}, {"lp_unbounded", 0, 5}, {"lp_cutoff_in_dual", 0, 6}, {"lp_unsolved", 0, 7},
    {"lp_nonconvex", 0, 8},
    {"mip_not_loaded", 0, 0}, {"mip_lp_not_optimal", 0, 1}, {"mip_lp_optimal", 0, 2}, {"mip_no_sol_found", 0, 3},
    {"mip_solution", 0, 4}, {"mip_infeas", 0, 5}, {"mip_optimal", 0, 6}, {"mip_unbounded", 0, 7},
    {"nlp_unstarted", 0, 0}, {"nlp_solution", 0, 1}, {"nlp_locally_optimal", 0, 1}, {"nlp_globally_optimal", 0, 2},
    {"nlp_locally_infeasible", 0, 3}, {"nlp_infeasible", 0, 4}, {"nlp_unbounded", 0, 5}, {"nlp_unfinished", 0, 6},
    {"stop_timelimit", 0, 1}, {"stop_ctrlc", 0, 2}, {"stop_nodelimit", 0, 3}, {"stop_iterlimit", 0, 4},
    {"stop_mipgap", 0, 5}, {"stop_sollimit", 0, 6}, {"stop_user", 0, 9},
    {"type_notdefined", 0, 0}, {"type_int", 0, 1}, {"type_int64", 0, 2}, {"type_double", 0, 3},
    {"type_string", 0, 4},
    {"colinfo_value", 0, 1}, {"colinfo_rdj", 0, 2}, {"colinfo_deltaindex", 0, 3}, {"colinfo_delta", 0, 4},
    {"colinfo_deltadj", 0, 5}, {"colinfo_updaterow", 0, 6}, {"colinfo_sb", 0, 7}, {"colinfo_sbdual", 0, 8},
    {"rowinfo_slack", 0, 1}, {"rowinfo_dual", 0, 2}, {"rowinfo_numpenaltyerrors", 0, 3},
    {"rowinfo_maxpenaltyerror", 0, 4}, {"rowinfo_totalpenaltyerror", 0, 5}, {"rowinfo_currentpenaltyerror", 0, 6},
    {"rowinfo_currentpenaltyfactor", 0, 7}, {"rowinfo_penaltycolumnplus", 0, 8},
    {"rowinfo_penaltycolumnplusvalue", 0, 9}, {"rowinfo_penaltycolumnplusdj", 0, 10},
    {"rowinfo_penaltycolumnminus", 0, 11}, {"rowinfo_penaltycolumnminusvalue", 0, 12},
    {"rowinfo_penaltycolumnminusdj", 0, 13},
    {"msset_initialvalues", 0, 0}, {"msset_initialfiltered", 0, 6}, {"msset_solvers", 0, 1},
    {"msset_slp_basic", 0, 2}, {"msset_slp_extended", 0, 3}, {"msset_ondrix_basic", 0, 4},
    {"msset_ondrix_extended", 0, 5},
};
// Adding or removing a row stops the build until this number is changed as well, which catches a
// row lost or doubled by accident.
static_assert(sizeof module_constants / sizeof module_constants[0] == 87, "the module has 87 constants");

// Maps a library return code to a method result: zero gives None, and anything else lets
// setVltrErrIfNull produce the exception.
PyObject *none_or_error(int rc) {
  if (rc != 0) return setVltrErrIfNull(nullptr, nullptr);
  Py_RETURN_NONE;
}

PyObject *mod_getlasterror(PyObject *, PyObject *) {
  if (turnVLTRon(0) != 0) return nullptr;
  char text[1024];
  memset(text, 0, sizeof text);
  int code = 0;
  if (VLTR_ge_getlasterror(&code, text, 512) != 0) return setVltrErrIfNull(nullptr, nullptr);
  text[sizeof text - 1] = '\0';
  // The N format hands the new string's reference to the tuple, so no decref follows; with O it
  // would leak. Bytes outside ASCII become replacement characters instead of raising.
  return Py_BuildValue("(iN)", code, PyUnicode_DecodeASCII(text, static_cast<Py_ssize_t>(strlen(text)), "replace"));
}

PyObject *mod_getversion(PyObject *, PyObject *) {
  if (turnVLTRon(0) != 0) return nullptr;
  char text[32];
  memset(text, 0, sizeof text);
  if (VLTRgetversion(text) != 0) return setVltrErrIfNull(nullptr, nullptr);
  // Overwriting the last byte after the call keeps strlen inside the buffer even if the library
  // filled all of it.
  text[sizeof text - 1] = '\0';
  return PyUnicode_DecodeASCII(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
}

PyObject *mod_getbanner(PyObject *, PyObject *, PyObject *) {
  if (turnVLTRon(0) != 0) return nullptr;
  char text[528];
  memset(text, 0, sizeof text);
  if (VLTRgetbanner(text) != 0) return setVltrErrIfNull(nullptr, nullptr);
  text[sizeof text - 1] = '\0';
  return PyUnicode_DecodeASCII(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
}

PyObject *mod_getcheckedmode(PyObject *, PyObject *) {
  if (turnVLTRon(0) != 0) return nullptr;
  int checked = 0;
  if (VLTRgetcheckedmode(&checked) != 0) return setVltrErrIfNull(nullptr, nullptr);
  return PyBool_FromLong(checked != 0);
}

// The arguments are parsed before turnVLTRon, so a malformed call raises without reaching the
// library. The mode is compared by identity, which means the integer 1 passes 0 just as False
// does.
PyObject *mod_setcheckedmode(PyObject *, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"checked_mode", nullptr};
  PyObject *mode = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char **>(keywords), &mode)) return nullptr;
  if (turnVLTRon(0) != 0) return nullptr;
  // Only the True object itself enables checked mode.
  return none_or_error(VLTRsetcheckedmode(mode == Py_True ? 1 : 0));
}

// Removes a value that an assignment on the module controls object stored. The next read of that
// name falls back to the default in the controls object's own dict; no library call is made and no
// existing problem changes.
PyObject *mod_setdefaultcontrol(PyObject *, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"ipar", nullptr};
  PyObject *name = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char **>(keywords), &name)) return nullptr;
  if (PyDict_DelItem(vlt_py_env.ctrl_overrides, name) < 0) return nullptr;  // KeyError when absent
  Py_RETURN_NONE;
}

PyObject *mod_setdefaults(PyObject *, PyObject *) {
  PyDict_Clear(vlt_py_env.ctrl_overrides);
  Py_RETURN_NONE;
}

PyObject *mod_init(PyObject *, PyObject *) {
  if (turnVLTRon(1) != 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject *mod_free(PyObject *, PyObject *) {
  if (stop_library() != 0) return setVltrErrIfNull(nullptr, nullptr);
  // Cleared only once stop_library has succeeded. stop_after_failure tests this flag, so a stale 1
  // would make it stop the library again.
  vlt_py_env.env_initialised = 0;
  Py_RETURN_NONE;
}

// The cast goes through a plain function pointer because the three-argument signature does not
// match PyCFunction. Rows using it must carry METH_KEYWORDS, or the interpreter would call the
// function with too few arguments.
PyCFunction with_keywords(PyCFunctionWithKeywords f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Expands to one complete row, comma included, for each name in VELTRA_MATH_NAMES. METH_O passes
// the single argument directly, not inside a tuple.
#define VELTRA_MATH_ENTRY(NAME) {#NAME, veltramod_##NAME, METH_O, "Function " #NAME " of a number, array or expression"},

// The interpreter keeps pointers into this array, so it must live as long as the module. The flags
// of a row decide how its function is called and must match its signature; the null row ends the
// table.
PyMethodDef module_methods[] = {
    {"Sum", veltramod_Sum, METH_VARARGS,
     "Sum of the arguments, or of the items of one list, tuple, dict, array or iterator; the fast way to build a "
     "large expression"},
    {"Prod", veltramod_Prod, METH_VARARGS, "Product of the arguments, or of the items of one collection"},
    {"Dot", with_keywords(veltramod_Dot), METH_VARARGS | METH_KEYWORDS,
     "Dot(T1, ..., Tk, out=None): dot product ((T1 . T2) . T3) ... of NumPy arrays of numbers, variables and "
     "expressions"},
    VELTRA_MATH_NAMES(VELTRA_MATH_ENTRY)
    {"max", with_keywords(veltramod_max), METH_VARARGS | METH_KEYWORDS, "Maximum of the arguments (a nonlinear expression)"},
    {"min", with_keywords(veltramod_min), METH_VARARGS | METH_KEYWORDS, "Minimum of the arguments (a nonlinear expression)"},
    {"user", with_keywords(veltramod_user), METH_VARARGS | METH_KEYWORDS,
     "User function user(f, t1, ..., tn): f called with the values of t1 ... tn"},
    {"getlasterror", mod_getlasterror, METH_NOARGS, "Code and text of the optimizer's last global error"},
    {"getversion", mod_getversion, METH_NOARGS, "Version of the optimizer library"},
    {"getcheckedmode", mod_getcheckedmode, METH_NOARGS, "Whether the optimizer checks its arguments"},
    {"setcheckedmode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mod_setcheckedmode)),
     METH_VARARGS | METH_KEYWORDS, "Enables (True) or disables checked mode"},
    {"setdefaultcontrol", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mod_setdefaultcontrol)),
     METH_VARARGS | METH_KEYWORDS, "Drops the module value of one control"},
    {"setdefaults", mod_setdefaults, METH_NOARGS, "Drops every module value of the controls"},
    {"getbanner", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mod_getbanner)), METH_VARARGS | METH_KEYWORDS,
     "Banner of the optimizer library"},
    {"init", mod_init, METH_NOARGS, "Starts the optimizer library"},
    {"addcbmsghandler", with_keywords(mod_addcbmsghandler), METH_VARARGS | METH_KEYWORDS,
     "Adds a global message handler: addcbmsghandler(msghandler, data, priority)"},
    {"removecbmsghandler", with_keywords(mod_removecbmsghandler), METH_VARARGS | METH_KEYWORDS,
     "Removes global message handlers: removecbmsghandler(msghandler, data)"},
    {"free", mod_free, METH_NOARGS, "Stops the optimizer library"},
    {"vars", with_keywords(veltramod_vars), METH_VARARGS | METH_KEYWORDS,
     "vars(*indices, name='x', lb=0, ub=1e20, threshold=-1e20, vartype=0): a dict of variables over the product of "
     "the index sets (lists or integers k for range(k)), or one variable without indices"},
    {nullptr, nullptr, 0, nullptr},
};

// The size -1 declares that the module keeps its state in globals, here vlt_py_env, and so does
// not support one instance per sub-interpreter.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "veltralib", nullptr, -1, module_methods,
                          nullptr, nullptr, nullptr, nullptr};

// Step G of a failed start-up: the environment is stopped again; the error
// already pending stays the one reported.
void stop_after_failure() {
  if (vlt_py_env.env_initialised != 1) return;
  PyObject *type, *value, *traceback;
  // Fetching also clears the error indicator, so stop_library runs without a pending exception;
  // the restore then drops whatever it may have raised.
  PyErr_Fetch(&type, &value, &traceback);
  if (stop_library() == 0) vlt_py_env.env_initialised = 0;
  PyErr_Restore(type, value, traceback);
}

// Py_CLEAR nulls each pointer, so this can run twice or on half-filled state. A table can outlive
// the call while control or attribute objects still hold their own reference to it.
void release_state() {
  Py_CLEAR(vlt_py_env.controls);
  Py_CLEAR(vlt_py_env.ctrl_overrides);
  Py_CLEAR(vlt_py_env.ctrl_table);
  Py_CLEAR(vlt_py_env.attr_table);
  Py_CLEAR(vlt_py_env.msghandler_list);
}

// Drops the module if there is one and makes sure an exception is set, because a null result from
// an init function without one becomes a SystemError.
PyObject *startup_failed(PyObject *module) {
  Py_XDECREF(module);
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Error initializing the Veltra module");
  return nullptr;
}

}  // namespace

// Must run before objects of these types are made. PyType_Ready reads tp_methods while it builds
// the type's dict, so the method table has to be assigned first.
int types_ready() {
  // What the lower parts of the module reach above themselves is set here.
  problem_type.tp_methods = problem_methods;
  problem_callback_ops = {callbacks_copy, callbacks_register_again, callbacks_release, callbacks_raise_pending,
                          problem_traverse_callbacks};
  error_branchobj_type = &branchobj_type;
  PyTypeObject *types[] = {&var_type, &sos_type, &expression_type, &constraint_type, &control_type,
                           &attribute_type, &problem_type, &linterm_type, &quadterm_type, &nonlinear_type,
                           &cbentry_type, &generic_type, &vltrobject_type, &branchobj_type, &poolcut_type};
  for (PyTypeObject *t : types) {
    // A static type deriving directly from object does not inherit tp_new, so it is set here. It
    // also makes control and attribute types callable, which is why ca_init has to refuse direct
    // creation.
    t->tp_new = PyType_GenericNew;
    if (PyType_Ready(t) < 0) return -1;
  }
  return 0;
}

// Never called by the module itself; safe after a partial start-up, and a
// second call finds nothing left to do.
extern "C" VPY_EXPORT void veltramod_freeModule() {
  release_state();
  restore_numpy_comparisons();
  unwrap_numpy_scalars();
  stop_after_failure();
}

PyMODINIT_FUNC PyInit_veltralib() {
  if (types_ready() < 0) return startup_failed(nullptr);
  PyObject *module = PyModule_Create2(&module_def, 1013);
  if (module == nullptr) return startup_failed(nullptr);
  // Starts with an empty dict that ctrl_attr_fill_typeobj fills with default values, so this
  // object has to exist before the fill.
  vlt_py_env.controls = ctrl_base(nullptr);
  vlt_py_env.ctrl_overrides = PyDict_New();
  vlt_py_env.ctrl_table = PyDict_New();
  vlt_py_env.attr_table = PyDict_New();
  vlt_py_env.msghandler_list = PyList_New(0);
  vlt_py_env.env_initialised = 0;
  vlt_py_env.slp_available = -1;
  // Short-circuit evaluation keeps the fill from running when one of the containers could not be
  // allocated.
  if (vlt_py_env.controls == nullptr || vlt_py_env.ctrl_overrides == nullptr || vlt_py_env.ctrl_table == nullptr ||
      vlt_py_env.attr_table == nullptr || vlt_py_env.msghandler_list == nullptr || ctrl_attr_fill_typeobj(0) != 0) {
    release_state();
    return startup_failed(module);
  }
  if (numpy_import_array() < 0) {
    // Printing the NumPy error also clears it, which makes room for the ImportError that the
    // importer sees.
    PyErr_Print();
    PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
    Py_DECREF(module);
    return nullptr;
  }
  if (numpy_import_umath() < 0) {
    PyErr_Print();
    PyErr_SetString(PyExc_ImportError, "numpy.core.umath failed to import");
    Py_DECREF(module);
    return nullptr;
  }
  const struct {
    const char *name;
    PyTypeObject *type;
  } attributes[] = {{"var", &var_type},         {"sos", &sos_type},           {"constraint", &constraint_type},
                    {"problem", &problem_type}, {"branchobj", &branchobj_type}, {"poolcut", &poolcut_type}};
  for (const auto &a : attributes) {
    // PyModule_AddObject takes over a reference only when it succeeds. The extra one is given to
    // the module, and the failure branch takes it back.
    Py_INCREF(a.type);
    if (PyModule_AddObject(module, a.name, reinterpret_cast<PyObject *>(a.type)) < 0) {
      Py_DECREF(a.type);
      stop_after_failure();
      return startup_failed(module);
    }
  }
  if (replace_numpy_comparisons() != 0) {
    stop_after_failure();
    return startup_failed(module);
  }
  vlt_py_env.next_var_serial = 1;
  vlt_py_env.next_con_serial = 1;
  vlt_py_env.next_sos_serial = 1;
  for (const ModuleConstant &c : module_constants) {
    PyObject *value = c.is_float ? PyFloat_FromDouble(c.value) : PyLong_FromLong(static_cast<long>(c.value));
    if (value == nullptr || PyModule_AddObject(module, c.name, value) < 0) {
      Py_XDECREF(value);
      stop_after_failure();
      return startup_failed(module);
    }
  }
  // The module gets its own reference beside the one in vlt_py_env, so release_state does not take
  // the object away from Python code that still uses it.
  Py_INCREF(vlt_py_env.controls);
  if (PyModule_AddObject(module, "controls", vlt_py_env.controls) < 0) {
    Py_DECREF(vlt_py_env.controls);
    release_state();
    return startup_failed(module);
  }
  // Runs after the last step that can fail, so no failure path above has to undo it.
  wrap_numpy_scalars();
  return module;
}
