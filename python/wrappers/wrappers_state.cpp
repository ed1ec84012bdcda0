// Wrappers that act on the problem as a whole: optimization calls, files,
// controls, names, messages and tuning.
#include "wrappers.h"

#include <cstring>

// Gives a wrapper the CPython signature for functions that accept keywords. The bodies pass self,
// args and kwds on by name, so these parameter names must stay. WRAPPER(save) defines
// VLTR_PY_save.
#define WRAPPER(NAME) PyObject *VLTR_PY_##NAME(PyObject *self, PyObject *args, PyObject *kwds)

namespace {

// A procedure of one text argument.
template <int (*Fn)(VLTRprob, const char *)> PyObject *text_call(WrapperCall &c) {
  // The library function is a template argument, so text_call<VLTRsetlogfile> is an ordinary
  // function that run_wrapper can take as its handler. A wrapper using it must declare its text as
  // the first argument, because slot 0 is what gets read.
  return wdone(Fn(c.p->prob, c.slot[0].s));
}

// getattribinfo (selector 0) and getcontrolinfo (1).
PyObject *getattrctrlinfo(WrapperCall &c, int selector) {
  int id = 0, type = 0;
  // Both queries take the same arguments and fill an id and a type, so the selector only picks the
  // library call. A selector other than 0 goes to the control query.
  int rc = selector == 0 ? VLTRgetattribinfo(c.p->prob, c.slot[0].s, &id, &type)
                         : VLTRgetcontrolinfo(c.p->prob, c.slot[0].s, &id, &type);
  // A null result is CPython's sign of failure; the tuple is built only when the library reported
  // success.
  if (rc != 0) return nullptr;
  return Py_BuildValue("(ii)", id, type);
}

}  // namespace

WRAPPER(lpoptimize) {
  // A function-local static is built on the first call and reused by later ones, so it must hold
  // nothing that depends on a particular call.
  static const WrapperDef def({wopt("flags", 's')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return woptimize(c, VLTRlpoptimize, c.p->prob); });
}

WRAPPER(mipoptimize) {
  static const WrapperDef def({wopt("flags", 's')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return woptimize(c, VLTRmipoptimize, c.p->prob); });
}

WRAPPER(interrupt) {
  // The type letter and the slot member read by the handler must agree: 'i' goes with slot[k].i
  // and 's' with slot[k].s.
  static const WrapperDef def({warg("reason", 'i')});
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return wdone(VLTRinterrupt(c.p->prob, c.slot[0].i)); });
}

WRAPPER(setlogfile) {
  static const WrapperDef def({warg("filename", 's')});
  return run_wrapper(self, args, kwds, def, text_call<VLTRsetlogfile>);
}

WRAPPER(setprobname) {
  static const WrapperDef def({warg("probname", 's')});
  return run_wrapper(self, args, kwds, def, text_call<VLTRsetprobname>);
}

WRAPPER(copycontrols) {
  // With no type letter the handler works on the Python object itself, through c.obj(0), and has
  // to check its type.
  static const WrapperDef def({warg("src")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    PyObject *src = c.obj(0);
    // The type test must come first: as_problem is applied only to an object known to be a problem
    // or a subclass of it. A problem object without a library handle is refused with the same
    // message.
    if (!PyObject_TypeCheck(src, &problem_type) || as_problem(src)->prob == nullptr)
      return raise_runtime("A problem must be passed for copying controls");
    // The wrapper's own problem is the destination and comes first; src is only the second
    // argument.
    return wdone(VLTRcopycontrols(c.p->prob, as_problem(src)->prob));
  });
}

WRAPPER(dumpcontrols) {
  static const WrapperDef def({});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return wdone(VLTRdumpcontrols(c.p->prob)); });
}

WRAPPER(setdefaults) {
  static const WrapperDef def({});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return wdone(VLTRsetdefaults(c.p->prob)); });
}

WRAPPER(setdefaultcontrol) {
  static const WrapperDef def({warg("ipar")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // The table's keys are lower-case names, looked up as given.
    PyObject *entry = PyDict_GetItemWithError(vlt_py_env.ctrl_table, c.obj(0));
    // A missing key gives null with no exception set, but an unhashable key such as a list gives
    // null with a TypeError. Clearing it lets both cases end in the same message below.
    if (entry == nullptr && PyErr_Occurred()) PyErr_Clear();
    // PyTuple_GET_ITEM checks neither type nor length, so both are tested before item 0 is read as
    // the control's id. The entry is a borrowed reference and must not be released here.
    if (entry == nullptr || !PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) < 1)
      return raise_runtime("Incorrect control name");
    int id = 0;
    if (integer_like_to_int(PyTuple_GET_ITEM(entry, 0), &id) != 0) return nullptr;
    return wdone(VLTRsetdefaultcontrol(c.p->prob, id));
  });
}

WRAPPER(getattribinfo) {
  static const WrapperDef def({warg("name", 's')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getattrctrlinfo(c, 0); });
}

WRAPPER(getcontrolinfo) {
  static const WrapperDef def({warg("name", 's')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getattrctrlinfo(c, 1); });
}

WRAPPER(getIndexFromName) {
  // Slots follow the order of this list: the type is slot 0 and the name slot 1. Reordering the
  // arguments means changing the handler's indices too.
  static const WrapperDef def({warg("type", 'i'), warg("name", 's')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int index = 0;
    if (VLTRgetindex(c.p->prob, c.slot[0].i, c.slot[1].s, &index) != 0) return nullptr;
    return PyLong_FromLong(index);
  });
}

WRAPPER(getlasterror) {
  static const WrapperDef def({});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // One byte beyond the library's 520 keeps the text ended.
    char text[521];
    // Zeroing the whole buffer means strlen below finds an end even if the call writes nothing.
    memset(text, 0, sizeof text);
    if (VLTRgetlasterror(c.p->prob, text) != 0) return nullptr;
    // With "replace", bytes above 127 become replacement characters, so a message with such bytes
    // still reaches the caller instead of raising a decoding error.
    return PyUnicode_DecodeASCII(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
  });
}

WRAPPER(getmessagestatus) {
  static const WrapperDef def({warg("errcode", 'i')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int status = 0;
    if (VLTRgetmessagestatus(c.p->prob, c.slot[0].i, &status) != 0) return nullptr;
    return PyLong_FromLong(status);
  });
}

WRAPPER(setmessagestatus) {
  static const WrapperDef def({warg("errcode", 'i'), warg("status", 'i')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) {
    return wdone(VLTRsetmessagestatus(c.p->prob, c.slot[0].i, c.slot[1].i));
  });
}

WRAPPER(postsolve) {
  static const WrapperDef def({});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return wdone(VLTRpostsolve(c.p->prob)); });
}

WRAPPER(readdirs) {
  static const WrapperDef def({warg("filename", 's')});
  return run_wrapper(self, args, kwds, def, text_call<VLTRreaddirs>);
}

WRAPPER(writedirs) {
  static const WrapperDef def({warg("filename", 's')});
  return run_wrapper(self, args, kwds, def, text_call<VLTRwritedirs>);
}

namespace {

// A procedure of a text and flags.
template <int (*Fn)(VLTRprob, const char *, const char *)> PyObject *text_flags_call(WrapperCall &c) {
  return wdone(Fn(c.p->prob, c.slot[0].s, c.slot[1].s));
}

}  // namespace

// NAME is pasted twice, into the wrapper and into the library call: readbasis defines
// VLTR_PY_readbasis, which calls VLTRreadbasis. The file name must stay first and the flags
// second, as text_flags_call reads slots 0 and 1.
#define VELTRA_FILE_WRAPPER(NAME, FILE_OPTIONAL)                                                    \
  WRAPPER(NAME) {                                                                                   \
    static const WrapperDef def({FILE_OPTIONAL ? wopt("filename", 's') : warg("filename", 's'),     \
                                 wopt("flags", 's')});                                              \
    return run_wrapper(self, args, kwds, def, text_flags_call<VLTR##NAME>);                         \
  }
// In this list only writebasis may be called without a file name.
VELTRA_FILE_WRAPPER(readbasis, false)
VELTRA_FILE_WRAPPER(readbinsol, false)
VELTRA_FILE_WRAPPER(readslxsol, false)
VELTRA_FILE_WRAPPER(writebasis, true)
VELTRA_FILE_WRAPPER(writebinsol, false)
VELTRA_FILE_WRAPPER(writeprtsol, false)
VELTRA_FILE_WRAPPER(writeslxsol, false)
VELTRA_FILE_WRAPPER(writesol, false)
#undef VELTRA_FILE_WRAPPER

WRAPPER(save) {
  static const WrapperDef def({});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return wdone(VLTRsave(c.p->prob)); });
}

WRAPPER(restore) {
  // The problem name takes the place of a file name in slot 0, so the same handler serves here.
  static const WrapperDef def({warg("probname", 's'), wopt("flags", 's')});
  return run_wrapper(self, args, kwds, def, text_flags_call<VLTRrestore>);
}

WRAPPER(tune) {
  // Here the single text that text_call reads from slot 0 is the optional flags argument.
  static const WrapperDef def({wopt("flags", 's')});
  return run_wrapper(self, args, kwds, def, text_call<VLTRtune>);
}

WRAPPER(tunerwritemethod) {
  static const WrapperDef def({warg("methodfile", 's')});
  return run_wrapper(self, args, kwds, def, text_call<VLTRtunerwritemethod>);
}

WRAPPER(tunerreadmethod) {
  static const WrapperDef def({warg("methodfile", 's')});
  return run_wrapper(self, args, kwds, def, text_call<VLTRtunerreadmethod>);
}
