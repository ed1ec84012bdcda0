// The library's controls and attributes by name: the tables read from the
// library, the types veltra.control and veltra.attribute, and the module
// controls object.
#include "basics/problem_object.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Makes the library's controls and attributes reachable by name. ctrl_attr_fill_typeobj reads the
// library's lists through a temporary problem and stores an (id, type, isSLP) entry per name in
// ctrl_table or attr_table, with the controls' default values in the module controls object.
// Lookups by name go through table_entry to that triple and from there to the library call for the
// type. An object with an owner reads and writes that problem; the module object has none and
// works on ctrl_overrides and its defaults. The tables must be filled before a lookup can succeed.
struct ControlObject {
  PyObject_HEAD
  PyObject *owner;  // the problem (not counted), or null for the module object
  // A counted reference. The module controls object holds default values here; a problem's object
  // shares ctrl_table or attr_table, whose values are entries, not settings. It is null in an
  // object that did not come from ca_new.
  PyObject *dict;
};

// Replaces any pending exception with a RuntimeError. The null result lets functions returning an
// object end with it directly; those returning int add their own -1.
PyObject *fail(const char *text) {
  PyErr_SetString(PyExc_RuntimeError, text);
  return nullptr;
}

ControlObject *as_ctrl(PyObject *o) { return reinterpret_cast<ControlObject *>(o); }

// Takes over the reference to dict only on success, so callers release it when this returns null.
// The owner is stored without a count. PyObject_New calls neither tp_new nor tp_init, which is why
// ca_init can refuse every direct call.
PyObject *ca_new(PyTypeObject *type, PyObject *owner, PyObject *dict, const char *error) {
  ControlObject *c = PyObject_New(ControlObject, type);
  if (c == nullptr) {
    PyErr_Clear();
    return fail(error);
  }
  c->owner = owner;
  c->dict = dict;
  return reinterpret_cast<PyObject *>(c);
}

// The type of one library parameter from its flags; type 0 means skip it,
// -1 that the library could not tell.
void getParType(int isSLP, int flags, int id, int *isControl, int *type) {
  // Here bit 32 marks a control, bit 1 an int and bit 2 a double; with neither of the last two the
  // type is string. Flags 34 (32 + 2) thus mean a double control.
  if (!isSLP) {
    *isControl = (flags & 32) != 0;
    *type = (flags & 1) ? 1 : (flags & 2) ? 2 : 3;
    return;
  }
  int slp_flags = 0;
  // For the nonlinear part the flags are asked for by id and the bits differ: 16 marks a control,
  // and 1, 2 and 4 mean int, double and string. The value 20 (16 + 4) is a string control, and
  // none of the type bits gives type 0.
  if (VSLPcontrolname(id, nullptr, &slp_flags) != 0) {
    *isControl = -1;
    *type = -1;
    return;
  }
  *isControl = (slp_flags & 16) != 0;
  *type = (slp_flags & 1) ? 1 : (slp_flags & 2) ? 2 : (slp_flags & 4) ? 3 : 0;
}

// The current value of control id on the temporary problem, or null
// (without an error) when it cannot be read.
PyObject *read_default(VLTRprob prob, VSLPprob slpprob, int isSLP, int id, int type) {
  int ivalue = 0;
  double dvalue = 0.0;
  char buffer[1024] = {0};
  int length = 0;
  int rc = -1;
  if (type == 1) {
    rc = isSLP ? VSLPgetintcontrol(slpprob, id, &ivalue) : VLTRgetintcontrol(prob, id, &ivalue);
    return rc == 0 ? PyLong_FromLong(ivalue) : nullptr;
  }
  if (type == 2) {
    rc = isSLP ? VSLPgetdblcontrol(slpprob, id, &dvalue) : VLTRgetdblcontrol(prob, id, &dvalue);
    return rc == 0 ? PyFloat_FromDouble(dvalue) : nullptr;
  }
  if (isSLP)
    rc = VSLPgetstrcontrol(slpprob, id, buffer, sizeof buffer, &length);
  else
    rc = VLTRgetstringcontrol(prob, id, buffer, sizeof buffer, &length);
  buffer[sizeof buffer - 1] = '\0';
  return rc == 0 ? PyUnicode_DecodeASCII(buffer, static_cast<Py_ssize_t>(strlen(buffer)), "replace") : nullptr;
}

// Adds one of the library's two lists to the tables and returns 0, or -1 with an exception set.
// The nonlinear list is added second, so its entry replaces an ordinary one of the same name in
// the same table.
int ctrl_attr_fill_from_list(VLTRprob prob, VSLPprob slpprob, int isSLP) {
  const int *ids = nullptr, *flags = nullptr;
  const char **names = nullptr;
  int rc = isSLP ? VSLPgetcalist(slpprob, &ids, &names, &flags)
                 : VLTRgetcalist_c(prob, &ids, &names, &flags);
  if (rc != 0 || ids == nullptr || names == nullptr || flags == nullptr) {
    fail("Could not get control/attribute list from Veltra");
    return -1;
  }
  // The lists are laid out differently: the ordinary one starts at index 0 and ends at id 0, the
  // nonlinear one starts at index 1 and ends at a null or empty name.
  for (int i = isSLP ? 1 : 0;; ++i) {
    if (!isSLP && ids[i] == 0) break;
    if (isSLP && (names[i] == nullptr || names[i][0] == '\0')) break;
    int isControl = 0, type = 0;
    getParType(isSLP, flags[i], ids[i], &isControl, &type);
    if (type == 0) continue;
    if (type == -1) {
      fail(isControl ? "Erroneous control value/type in initialization"
                     : "Erroneous attribute value/type in initialization");
      return -1;
    }
    std::string key;
    // Keys are lower case and at most 128 characters long. Lookups do not convert, so a control
    // listed as LPITERLIMIT is found only as lpiterlimit. The cast to unsigned char is needed
    // because tolower is undefined for other negative values.
    for (const char *c = names[i]; *c != '\0' && key.size() < 128; ++c)
      key += static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    PyObject *entry = Py_BuildValue("(iii)", ids[i], type, isSLP);
    if (entry == nullptr) return -1;
    if (!isControl) {
      rc = PyDict_SetItemString(vlt_py_env.attr_table, key.c_str(), entry);
      // The dict took its own reference, so this one is released whether or not the insertion
      // worked.
      Py_DECREF(entry);
      if (rc < 0) {
        fail("Could not add attribute");
        return -1;
      }
      continue;
    }
    PyObject *value = read_default(prob, slpprob, isSLP, ids[i], type);
    if (value == nullptr) {
      Py_DECREF(entry);
      // An exception here means that making the Python object failed, which ends the fill; without
      // one the library merely refused to give the value.
      if (PyErr_Occurred()) {
        fail("Could not initialize control");
        return -1;
      }
      continue;  // a control whose value cannot be read is left out
    }
    PyObject *defaults = as_ctrl(vlt_py_env.controls)->dict;
    // Entry and default are added together, so a name accepted by ctrl_set also has a default to
    // return to when its override is dropped.
    rc = PyDict_SetItemString(vlt_py_env.ctrl_table, key.c_str(), entry);
    if (rc == 0) rc = PyDict_SetItemString(defaults, key.c_str(), value);
    Py_DECREF(entry);
    Py_DECREF(value);
    if (rc < 0) {
      fail("Could not initialize control");
      return -1;
    }
  }
  return 0;
}

}  // namespace

// For a problem the object shares the module's ctrl_table and counts a reference to it. Without a
// problem it gets a new empty dict, to be filled with defaults.
PyObject *ctrl_base(PyObject *problem) {
  PyObject *dict = problem != nullptr ? (Py_INCREF(vlt_py_env.ctrl_table), vlt_py_env.ctrl_table) : PyDict_New();
  if (dict == nullptr) return nullptr;
  PyObject *c = ca_new(&control_type, problem, dict, "Could not allocate an object of type Control");
  if (c == nullptr) Py_DECREF(dict);
  return c;
}

PyObject *attr_base(PyObject *problem) {
  Py_INCREF(vlt_py_env.attr_table);
  PyObject *a = ca_new(&attribute_type, problem, vlt_py_env.attr_table, "Could not allocate an object of type Attribute");
  if (a == nullptr) Py_DECREF(vlt_py_env.attr_table);
  return a;
}

namespace {

}  // namespace

// The owner is not counted, so it has to be changed before the problem it points to is freed.
void ctrl_attr_set_owner(PyObject *obj, PyObject *owner) { as_ctrl(obj)->owner = owner; }

namespace {

// The dict is copied but the owner stays the same, so reading through a copy of a problem's object
// still gives that problem's current values, not a snapshot.
PyObject *ca_copy(PyObject *obj, const char *error) {
  ControlObject *from = as_ctrl(obj);
  PyObject *dict = from->dict != nullptr ? PyDict_Copy(from->dict) : PyDict_New();
  if (dict == nullptr) return nullptr;
  PyObject *c = ca_new(Py_TYPE(obj), from->owner, dict, error);
  if (c == nullptr) Py_DECREF(dict);
  return c;
}

}  // namespace

PyObject *ctrl_copy(PyObject *obj) { return ca_copy(obj, "Could not allocate an object of type Control"); }
PyObject *attr_copy(PyObject *obj) { return ca_copy(obj, "Could not allocate an object of type Attribute"); }

// Starts the library, fills both tables and stops the library again. With mode 0 a library that
// cannot start is tolerated and the tables stay empty; any other mode reports it. Once the library
// has started, the clean-up below is reached on failure too.
int ctrl_attr_fill_typeobj(int mode) {
  int rc = VLTRinit(nullptr);
  if (rc != 0) {
    if (mode == 0) return 0;  // the first environment start fills the tables
    if (!PyErr_Occurred()) setVltrErrIfNull(nullptr, nullptr);
    return rc;
  }
  // The nonlinear part is optional: if it does not start, slp_available becomes 0 and only the
  // ordinary list is read.
  int slp_rc = VSLPinit();
  vlt_py_env.slp_available = slp_rc == 0 ? 1 : 0;
  bool slp = vlt_py_env.slp_available == 1;
  VLTRprob prob = nullptr;
  VSLPprob slpprob = nullptr;
  int status = 0;
  // The nonlinear problem is built on prob, so prob is created first and destroyed last.
  if (VLTRcreateprob(&prob) != 0 || (slp && VSLPcreateprob(&slpprob, &prob) != 0)) {
    fail("Could not create temporary problem");
    status = -1;
  }
  if (status == 0) {
    status = ctrl_attr_fill_from_list(prob, nullptr, 0);
    if (status == 0 && slp) status = ctrl_attr_fill_from_list(prob, slpprob, 1);
  }
  if (slpprob != nullptr && VSLPdestroyprob(slpprob) != 0) status = -1;
  else if (prob != nullptr && VLTRdestroyprob(prob) != 0) status = -1;
  // The nonlinear part stops before the library beneath it. Its result is kept aside so that
  // VLTRfree runs in either case.
  int stop = slp ? VSLPfree() : 0;
  if (VLTRfree() != 0 || stop != 0) {
    if (!PyErr_Occurred()) fail("Error initializing optimization environment");
    status = -1;
  }
  if (status != 0 && !PyErr_Occurred()) setVltrErrIfNull(nullptr, nullptr);
  return status;
}

// Tests a value against a control's type without setting anything. Module values pass through it
// as well, so an unsuitable one is refused at the assignment and not when it is used later.
int check_setCtrl(int type, PyObject *value) {
  switch (type) {
    case 3:
      if (PyUnicode_Check(value) || PyBytes_Check(value)) return 0;
      fail("Cannot set non-string value to a string control");
      return -1;
    case 2:
      // Integers are accepted too, so 100 is a valid value for a floating-point control.
      if (PyFloat_Check(value) || is_integer_like(value)) return 0;
      fail("Cannot set non-numerical value to a floating-point control");
      return -1;
    case 1: {
      if (!is_integer_like(value)) {
        fail("Cannot set non-integer value to an integer control");
        return -1;
      }
      // Only the outcome of the conversion matters here: an integer that cannot be converted to a
      // C int is refused, and the number itself is dropped.
      int unused;
      return integer_like_to_int(value, &unused);
    }
    default: fail("setControl called with unknown ID"); return -1;
  }
}

namespace {

// The (id, type, isSLP) entry of a name in a table, or null (no error).
bool table_entry(PyObject *table, PyObject *name, int *id, int *type, int *isSLP) {
  // The entry is a borrowed reference. Null stands both for a missing name and for a failed
  // lookup, such as an unhashable name, and both are treated as not found.
  PyObject *entry = PyDict_GetItemWithError(table, name);
  if (entry == nullptr) {
    PyErr_Clear();
    return false;
  }
  return PyArg_ParseTuple(entry, "iii", id, type, isSLP) != 0 || (PyErr_Clear(), false);
}

}  // namespace

// The current value of one control or attribute of a problem.
PyObject *problem_getInfo_single(PyObject *problem, int id, int type, int isControl, int isSLP) {
  ProblemObject *p = reinterpret_cast<ProblemObject *>(problem);
  int ivalue = 0, length = 0, rc = -1;
  double dvalue = 0.0;
  char buffer[2048] = {0};
  switch (type) {
    case 1:
      if (isSLP)
        rc = isControl ? VSLPgetintcontrol(p->slpprob, id, &ivalue)
                       : VSLPgetintattrib(p->slpprob, id, &ivalue);
      else
        rc = isControl ? VLTRgetintcontrol(p->prob, id, &ivalue) : VLTRgetintattrib(p->prob, id, &ivalue);
      // On failure a null goes in, and setVltrErrIfNullKind turns it into an exception for this
      // problem; the other types do the same.
      return setVltrErrIfNullKind(OWNER_PROBLEM, problem, rc == 0 ? PyLong_FromLong(ivalue) : nullptr);
    case 2:
      if (isSLP)
        rc = isControl ? VSLPgetdblcontrol(p->slpprob, id, &dvalue)
                       : VSLPgetdblattrib(p->slpprob, id, &dvalue);
      else
        rc = isControl ? VLTRgetdblcontrol(p->prob, id, &dvalue) : VLTRgetdblattrib(p->prob, id, &dvalue);
      return setVltrErrIfNullKind(OWNER_PROBLEM, problem, rc == 0 ? PyFloat_FromDouble(dvalue) : nullptr);
    case 3:
      if (isSLP)
        rc = isControl ? VSLPgetstrcontrol(p->slpprob, id, buffer, sizeof buffer, &length)
                       : VSLPgetstrattrib(p->slpprob, id, buffer, sizeof buffer, &length);
      else if (isControl)
        rc = VLTRgetstringcontrol(p->prob, id, buffer, sizeof buffer, &length);
      else
        rc = VLTRgetstringattrib(p->prob, id, buffer, sizeof buffer, &length);
      // Guarantees a terminator, so at most 2047 characters are returned.
      buffer[sizeof buffer - 1] = '\0';
      return setVltrErrIfNullKind(OWNER_PROBLEM, problem,
                                  rc == 0 ? PyUnicode_DecodeASCII(buffer, static_cast<Py_ssize_t>(strlen(buffer)), "replace")
                                          : nullptr);
    default: return fail(isControl ? "getControl() called with unknown ID" : "getAttrib() called with unknown ID");
  }
}

// Sets one control of a problem from a checked value.
int problem_setControl_single(PyObject *problem, int id, int type, int isSLP, PyObject *value) {
  // Runs before any library call, so a refused value changes nothing. It also rejects unknown
  // types, which leaves only strings for the last branch below.
  if (check_setCtrl(type, value) < 0) return -1;
  ProblemObject *p = reinterpret_cast<ProblemObject *>(problem);
  int rc = -1;
  if (type == 1) {
    int v = 0;
    if (integer_like_to_int(value, &v) < 0) return -1;
    rc = isSLP ? VSLPsetintcontrol(p->slpprob, id, v) : VLTRsetintcontrol(p->prob, id, v);
  } else if (type == 2) {
    double v = PyFloat_AsDouble(value);
    // -1.0 is also an ordinary value, so it means failure only together with a pending exception.
    if (v == -1.0 && PyErr_Occurred()) return -1;
    rc = isSLP ? VSLPsetdblcontrol(p->slpprob, id, v) : VLTRsetdblcontrol(p->prob, id, v);
  } else {
    char *text = pyStrToStr(value);
    if (text == nullptr) return -1;
    rc = isSLP ? VSLPsetstrcontrol(p->slpprob, id, text)
               : VLTRsetstrcontrol(p->prob, id, text);
    // The text from pyStrToStr belongs to this function and is given back to the same allocator
    // whether or not the library accepted it.
    void *buffer = text;
    vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
  }
  if (rc != 0) {
    setVltrErrIfNullKind(OWNER_PROBLEM, problem, nullptr);
    return -1;
  }
  return 0;
}

// Every name of a table with its current value on the problem.
PyObject *getAllCtrlAttr(PyObject *problem, int isControl) {
  PyObject *table = isControl ? vlt_py_env.ctrl_table : vlt_py_env.attr_table;
  PyObject *result = PyDict_New();
  Py_ssize_t pos = 0;
  PyObject *name, *entry;
  while (result != nullptr && PyDict_Next(table, &pos, &name, &entry)) {
    int id, type, isSLP;
    if (!PyArg_ParseTuple(entry, "iii", &id, &type, &isSLP)) {
      Py_CLEAR(result);
      break;
    }
    // These two ids are reported as -1 without asking the library. A request by name does not take
    // this path and reads them like the rest.
    PyObject *value = (id == 22013 || id == 12013) ? PyLong_FromLong(-1)
                                                    : problem_getInfo_single(problem, id, type, isControl, isSLP);
    // One value that cannot be read fails the whole request; the partly filled dict is dropped.
    if (value == nullptr) {
      Py_CLEAR(result);
      break;
    }
    if (PyDict_SetItem(result, name, value) < 0) {
      Py_DECREF(value);
      Py_CLEAR(result);
      return fail(isControl ? "Cannot add to getControl() result" : "Cannot add to getAttrib() result");
    }
    Py_DECREF(value);
  }
  return result;
}

namespace {

// The value of one name of a table on the problem, for the by-name forms.
PyObject *value_by_name(PyObject *problem, PyObject *name, int isControl) {
  int id, type, isSLP;
  PyObject *value = nullptr;
  if (table_entry(isControl ? vlt_py_env.ctrl_table : vlt_py_env.attr_table, name, &id, &type, &isSLP))
    value = problem_getInfo_single(problem, id, type, isControl, isSLP);
  // An unknown name and a failed read end in the same message, whatever exception was pending
  // before.
  if (value == nullptr) {
    PyErr_Clear();
    return fail(isControl ? "Could not retrieve value of control" : "Could not retrieve value of attribute");
  }
  return value;
}

// A dict from each item of an iterable to its value.
PyObject *values_by_names(PyObject *problem, PyObject *names, int isControl) {
  PyObject *iterator = PyObject_GetIter(names);
  if (iterator == nullptr) {
    PyErr_Clear();
    return fail("Invalid sequence of objects");
  }
  PyObject *result = PyDict_New();
  PyObject *name;
  // A null from PyIter_Next means either the end or an error, which is why the exception is tested
  // after the loop. A name given twice is read twice but fills one key.
  while (result != nullptr && (name = PyIter_Next(iterator)) != nullptr) {
    PyObject *value = value_by_name(problem, name, isControl);
    if (value == nullptr || PyDict_SetItem(result, name, value) < 0) Py_CLEAR(result);
    Py_XDECREF(value);
    Py_DECREF(name);
  }
  Py_DECREF(iterator);
  if (result != nullptr && PyErr_Occurred()) Py_CLEAR(result);
  return result;
}

}  // namespace

// The shape of the result follows the arguments: none gives a dict of all names, one name gives
// the bare value, and several names give a dict. So getControl('lpiterlimit') returns a number,
// but getControl(['lpiterlimit']) a dict with one entry.
PyObject *problem_getInfo(PyObject *problem, PyObject *args, int isControl) {
  Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (n == 0) return getAllCtrlAttr(problem, isControl);
  if (n > 1) return values_by_names(problem, args, isControl);
  PyObject *arg = PyTuple_GET_ITEM(args, 0);
  // A string is iterable but not an iterator, so a single name is not split into its characters
  // here.
  if (PyTuple_Check(arg) || PyList_Check(arg) || PyIter_Check(arg)) return values_by_names(problem, arg, isControl);
  return value_by_name(problem, arg, isControl);
}

PyObject *problem_setControl(PyObject *problem, PyObject *args) {
  Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (n == 0) return fail("setControl requires at least one argument of type dictionary or two elements: parameter, value");
  if (n > 2) return fail("setControl: arguments mismatch");
  PyObject *pairs;
  if (n == 2) {
    // A name and value are packed into a dict with one entry, so that both call forms share the
    // loop below.
    pairs = PyDict_New();
    if (pairs == nullptr || PyDict_SetItem(pairs, PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1)) < 0) {
      Py_XDECREF(pairs);
      return nullptr;
    }
  } else {
    pairs = PyTuple_GET_ITEM(args, 0);
    if (!PyDict_Check(pairs)) return fail("single argument to setControl must be a dictionary");
    // Counted so that the single decref after the loop is right for the new dict and for the
    // caller's dict alike.
    Py_INCREF(pairs);
  }
  // In the dict's order, stopping at the first refusal; earlier ones stay set.
  Py_ssize_t pos = 0;
  PyObject *name, *value;
  int rc = 0;
  while (rc == 0 && PyDict_Next(pairs, &pos, &name, &value)) {
    int id, type, isSLP;
    if (!table_entry(vlt_py_env.ctrl_table, name, &id, &type, &isSLP)) {
      fail("Incorrect control name");
      rc = -1;
    } else {
      rc = problem_setControl_single(problem, id, type, isSLP, value);
    }
  }
  Py_DECREF(pairs);
  if (rc < 0) return nullptr;
  Py_RETURN_NONE;
}

namespace {

PyObject *ctrl_attr_get(PyObject *self, PyObject *name, int isControl) {
  ControlObject *c = as_ctrl(self);
  const char *text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
  if (text == nullptr) {
    PyErr_Clear();
    return fail(isControl ? "Bad control request" : "Bad attribute request");
  }
  if (strcmp(text, "__class__") == 0) {
    // The slot must return a new reference, so the type is counted before it is handed out.
    Py_INCREF(Py_TYPE(self));
    return reinterpret_cast<PyObject *>(Py_TYPE(self));
  }
  // Other special names take the generic lookup, so that hasattr and copy
  // see what an object of this type has.
  if (strncmp(text, "__", 2) == 0 && strcmp(text, "__dict__") != 0) return PyObject_GenericGetAttr(self, name);
  if (c->dict == nullptr)
    return fail(isControl ? "This control object belongs to no problem" : "This attribute object belongs to no problem");
  // A copy: the tables are the module's, shared by every problem, and no
  // edit of what a caller gets may reach them.
  if (strcmp(text, "__dict__") == 0) return PyDict_Copy(c->dict);
  const char *unknown = isControl ? "Incorrect control name" : "Incorrect attribute name";
  if (c->owner != nullptr) {
    int id, type, isSLP;
    if (!table_entry(isControl ? vlt_py_env.ctrl_table : vlt_py_env.attr_table, name, &id, &type, &isSLP))
      return fail(unknown);
    // The owner's values are read under its use rules (another thread working
    // on the problem is refused as busy).
    ProblemUse use(c->owner, ProblemAccess::READ, false);
    if (!use) return nullptr;
    PyObject *value = problem_getInfo_single(c->owner, id, type, isControl, isSLP);
    if (value == nullptr) {
      PyErr_Clear();
      return fail(unknown);
    }
    return value;
  }
  // For the module object an override wins over the default. After lpiterlimit is set to 100,
  // reads give 100 until setdefaults empties the overrides, and then the stored default again.
  PyObject *value = PyDict_GetItemWithError(vlt_py_env.ctrl_overrides, name);
  if (value == nullptr && !PyErr_Occurred()) value = PyDict_GetItemWithError(c->dict, name);
  if (value == nullptr) {
    PyErr_Clear();
    return fail(unknown);
  }
  // Both dict lookups give borrowed references, so the caller's own is added here.
  Py_INCREF(value);
  return value;
}

PyObject *ctrl_get(PyObject *self, PyObject *name) { return ctrl_attr_get(self, name, 1); }
PyObject *attr_get(PyObject *self, PyObject *name) { return ctrl_attr_get(self, name, 0); }

int ctrl_set(PyObject *self, PyObject *name, PyObject *value) {
  ControlObject *c = as_ctrl(self);
  // Python calls this slot for del as well, with a null value.
  if (value == nullptr) {
    fail("Controls cannot be deleted");
    return -1;
  }
  if (c->dict == nullptr) {
    fail("This control object belongs to no problem");
    return -1;
  }
  int id, type, isSLP;
  if (!table_entry(vlt_py_env.ctrl_table, name, &id, &type, &isSLP)) {
    fail("Incorrect control name");
    return -1;
  }
  if (c->owner != nullptr) {
    // The use guard has to live until the library call is done, so it is a named local and not a
    // temporary.
    ProblemUse use(c->owner, ProblemAccess::READ, false);
    return use ? problem_setControl_single(c->owner, id, type, isSLP, value) : -1;
  }
  // Without an owner the value is only stored in ctrl_overrides. No library call is made here, so
  // this check is the one that keeps unsuitable values out of the dict.
  if (check_setCtrl(type, value) < 0) return -1;
  return PyDict_SetItem(vlt_py_env.ctrl_overrides, name, value);
}

// Refuses assignment and deletion alike, since both arrive through this slot.
int attr_set(PyObject *, PyObject *, PyObject *) {
  fail("A problem's attribute cannot be set");
  return -1;
}

PyObject *ctrl_str(PyObject *self) {
  ControlObject *c = as_ctrl(self);
  if (c->dict == nullptr) return PyUnicode_FromString("{}");
  if (c->owner == nullptr) return PyObject_Str(c->dict);
  ProblemUse use(c->owner, ProblemAccess::READ, false);
  // A refused use leaves all null, and the function then returns null without touching the
  // problem.
  PyObject *all = use ? getAllCtrlAttr(c->owner, 1) : nullptr;
  if (all == nullptr) return nullptr;
  PyObject *text = PyObject_Str(all);
  Py_DECREF(all);
  return text;
}

PyObject *attr_str(PyObject *self) {
  ControlObject *c = as_ctrl(self);
  if (c->dict == nullptr || c->owner == nullptr) return PyUnicode_FromString("{}");
  ProblemUse use(c->owner, ProblemAccess::READ, false);
  PyObject *all = use ? getAllCtrlAttr(c->owner, 0) : nullptr;
  if (all == nullptr) return nullptr;
  PyObject *text = PyObject_Str(all);
  Py_DECREF(all);
  return text;
}

// Objects of these types are made by the module only.
int ca_init(PyObject *self, PyObject *, PyObject *) {
  // Reached when Python code calls the type, because types_ready gives it a working tp_new.
  // Objects made by ca_new do not pass through here.
  PyErr_Format(PyExc_RuntimeError, "%s objects cannot be created directly", Py_TYPE(self)->tp_name);
  return -1;
}

void ca_dealloc(PyObject *self) {
  // The dict is null in an object that ca_init refused, hence the null-tolerant release. The owner
  // is left alone because it was not counted.
  Py_XDECREF(as_ctrl(self)->dict);
  Py_TYPE(self)->tp_free(self);
}

// copy.copy and copy.deepcopy of these objects: same owner, copied dict.
PyObject *ca_copy_method(PyObject *self, PyObject *) {
  return ca_copy(self, Py_TYPE(self) == &attribute_type || PyType_IsSubtype(Py_TYPE(self), &attribute_type)
                           ? "Could not allocate an object of type Attribute"
                           : "Could not allocate an object of type Control");
}

// Both names begin with two underscores, so ctrl_attr_get sends them to the generic lookup, which
// finds them here. __deepcopy__ receives the memo dict and ignores it.
PyMethodDef ca_methods[] = {
    {"__copy__", ca_copy_method, METH_NOARGS, nullptr},
    {"__deepcopy__", ca_copy_method, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Both types share layout, release, init and methods and differ in what is passed in. Slots left
// zero are filled in by PyType_Ready, so types_ready must run before the types are used.
// Subclasses are allowed, which is why ca_copy creates the copy from the object's own type.
PyTypeObject make_ca_type(const char *name, const char *doc, getattrofunc get, setattrofunc set, reprfunc str) {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = name;
  t.tp_basicsize = sizeof(ControlObject);
  t.tp_dealloc = ca_dealloc;
  t.tp_repr = str;
  t.tp_str = str;
  t.tp_getattro = get;
  t.tp_setattro = set;
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  t.tp_doc = doc;
  t.tp_init = ca_init;
  t.tp_methods = ca_methods;
  return t;
}

}  // namespace

PyTypeObject control_type =
    make_ca_type("veltra.control",
                 "Control of an optimization problem. Can be read and changes both for a\nsingle problem and for the "
                 "module (which will define the control value\nof the problems created afterward",
                 ctrl_get, ctrl_set, ctrl_str);

PyTypeObject attribute_type = make_ca_type("veltra.attribute",
                                           "Attribute of an optimization problem. Can be read but not modified",
                                           attr_get, attr_set, attr_str);
