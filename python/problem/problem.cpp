// The type veltra.problem: one library problem plus the modelling objects
// that stand for its columns, rows and sets (lists by index, maps by serial),
// its life, the walker over nested arguments, the object getters and copy.
#include "basics/problem_object.h"

#include <structmember.h>

#include <cstring>

namespace {

// Six empty containers into the problem; the old ones (if any) released.
int make_containers(ProblemObject *p) {
  // All six containers are created before any is stored, so a failed allocation frees the new ones
  // and leaves the problem with the containers it had. The two arrays run in step, three lists and
  // then three serial maps, and their orders must stay matched.
  PyObject *fresh[6] = {PyList_New(0), PyList_New(0), PyList_New(0), serial_map_new(), serial_map_new(), serial_map_new()};
  PyObject **slots[6] = {&p->variables, &p->constraints, &p->soslist, &p->varmap, &p->conmap, &p->sosmap};
  for (PyObject *o : fresh) {
    if (o == nullptr) {
      for (PyObject *q : fresh) Py_XDECREF(q);
      return -1;
    }
  }
  // Each slot takes over the new reference, so nothing in fresh needs a release after this loop. A
  // slot that was still null is accepted too.
  for (int i = 0; i < 6; ++i) Py_XSETREF(*slots[i], fresh[i]);
  problem_drop_pending(p);
  return 0;
}

}  // namespace

// Release, traverse and copy call through this table without testing its entries, so it must be
// filled before the first problem object exists.
ProblemCallbackOps problem_callback_ops = {};

// The index fields go back to -1 rather than 0, since 0 is itself a usable index. Both user
// function containers are dropped here and stay null until something creates them again.
void reset_nonlinear_bookkeeping(ProblemObject *p) {
  p->eqcol = -1;
  p->eqcol_read = 0;
  p->nl_rows = 0;
  p->nl_objective = 0;
  Py_CLEAR(p->userfuncs);
  Py_CLEAR(p->userfunc_free);
  p->objcol = -1;
  p->objrow = -1;
}

// Returns 0 with the value stored, or -1 with the error handed to setVltrErrIfNull. A problem
// without a library handle takes the same error path, and the library is not called for it.
int problem_int_attrib(ProblemObject *p, int id, int *value) {
  if (p->prob == nullptr || VLTRgetintattrib(p->prob, id, value) != 0) {
    setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
  }
  return 0;
}

// Three-way result: 1 if either attribute is nonzero, 0 if both are zero, -1 on error. With
// original 3 and current 0 the answer is still 1, so callers must test for a negative value before
// using it as a truth value.
int problem_is_mip(ProblemObject *p) {
  int original = 0, current = 0;
  if (problem_int_attrib(p, 1032, &original) < 0 || problem_int_attrib(p, 1004, &current) < 0) return -1;
  return original != 0 || current != 0;
}

int problem_clear_objects(ProblemObject *p) { return make_containers(p); }

// Replays every entry of ctrl_overrides on this problem. Each name is looked up in ctrl_table,
// whose entries must be triples of id, type and the nonlinear flag. The first failure ends the
// loop, with the earlier overrides already applied, and a nonzero code from the setter is returned
// unchanged, so callers must test for nonzero and not just for -1.
int problem_apply_default_controls(ProblemObject *p) {
  PyObject *name, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(vlt_py_env.ctrl_overrides, &pos, &name, &value)) {
    PyObject *entry = PyDict_GetItemWithError(vlt_py_env.ctrl_table, name);
    if (entry == nullptr || !PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) != 3) {
      // The lookup returns null both for a missing name and for a failed lookup; only the latter
      // has already set an exception, which is kept.
      if (!PyErr_Occurred()) raise_runtime("Incorrect control name in initialization");
      return -1;
    }
    int id = static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(entry, 0)));
    int type = static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(entry, 1)));
    int isSLP = static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(entry, 2)));
    if (PyErr_Occurred()) return -1;
    int rc = problem_setControl_single(reinterpret_cast<PyObject *>(p), id, type, isSLP, value);
    if (rc != 0) return rc;
  }
  return 0;
}

// Needs a started library, because turnVLTRon settles slp_available, which decides whether a
// nonlinear problem is created on top of the linear one. On failure the handles already made stay
// in the problem, and problem_release destroys them.
int problem_create_library_problem(ProblemObject *p, const char *name) {
  if (VLTRcreateprob(&p->prob) != 0 ||
      (vlt_py_env.slp_available == 1 &&
       (VSLPcreateprob(&p->slpprob, &p->prob) != 0 || VSLPsetintcontrol(p->slpprob, 12415, 0) != 0))) {
    setVltrErrIfNull(nullptr, nullptr);
    return -1;
  }
  // The empty load would print; it stays silent whatever the control says.
  int saved = 0;
  // The control is read, set to 0 for the load and then written back, so the caller's value
  // outlives the call. The load passes zero columns and rows, which is why all its arrays may be
  // null.
  if (VLTRgetintcontrol(p->prob, 8035, &saved) != 0 || VLTRsetintcontrol(p->prob, 8035, 0) != 0 ||
      VLTRloadlp(p->prob, name, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr) != 0 ||
      VLTRsetintcontrol(p->prob, 8035, saved) != 0) {
    setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
  }
  return 0;
}

// A bare problem: no handles, no containers.
ProblemObject *problem_alloc() {
  ProblemObject *p = alloc_object<ProblemObject>(&problem_type);
  if (p == nullptr) return nullptr;
  p->eqcol = -1;
  p->objcol = -1;
  p->objrow = -1;
  return p;
}

namespace {

// A bare problem with empty containers and its controls and attributes.
ProblemObject *problem_new() {
  // The result has no library handles yet; problem_copy creates them itself. On failure the DECREF
  // leads into problem_release, which copes with handles and containers that are still null.
  ProblemObject *p = problem_alloc();
  if (p == nullptr) return nullptr;
  if (make_containers(p) < 0 || (p->controls = ctrl_base(reinterpret_cast<PyObject *>(p))) == nullptr ||
      (p->attributes = attr_base(reinterpret_cast<PyObject *>(p))) == nullptr) {
    Py_DECREF(p);
    return nullptr;
  }
  return p;
}

int problem_init(PyObject *self, PyObject *args, PyObject *kwds) {
  ProblemObject *p = as_problem(self);
  static const char *keywords[] = {"name", nullptr};
  const char *name = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|s", const_cast<char **>(keywords), &name)) return -1;
  if (p->prob != nullptr) {
    // A second initialisation would lose the library problem it holds.
    PyErr_SetString(PyExc_RuntimeError, "The problem is already initialized");
    return -1;
  }
  // Containers come before the library start, so running out of memory here leaves no library
  // problem behind.
  if (make_containers(p) < 0) {
    PyErr_Clear();
    PyErr_SetString(PyExc_RuntimeError, "Could not create problem maps");
    return -1;
  }
  // Does nothing when the environment already runs, so only the first problem pays for the start.
  if (turnVLTRon(0) != 0) return -1;
  p->slpprob = nullptr;
  reset_nonlinear_bookkeeping(p);
  if (problem_create_library_problem(p, name != nullptr ? name : "noname") < 0) return -1;
  Py_XSETREF(p->controls, ctrl_base(self));
  if (p->controls == nullptr) return -1;
  Py_XSETREF(p->attributes, attr_base(self));
  if (p->attributes == nullptr) return -1;
  // The overrides can only be applied now, since setting a control needs the library handles
  // created above.
  int rc = problem_apply_default_controls(p);
  if (rc != 0) {
    setVltrErrIfNull(self, nullptr);
    return -1;
  }
  return 0;
}

// Lets go of the library problems first, then of every object held; the
// release and the cycle collector's clear share it.
void problem_release(PyObject *self) {
  ProblemObject *p = as_problem(self);
  // An exception pending in the caller survives the release.
  PyObject *type, *value, *traceback;
  // The fetch also clears the error indicator, so the PyErr calls below deal only with errors
  // raised during the release.
  PyErr_Fetch(&type, &value, &traceback);
  // The destroy callbacks that the release fires may read the problem, no more.
  ProblemObject *used = problem_enter(p, ProblemAccess::ANY);
  // The report names the type: the dying object must not reach Python code.
  PyObject *context = reinterpret_cast<PyObject *>(Py_TYPE(self));
  // Destroying needs a running library. If it was off, it is started for this release alone and
  // stopped at the end; if it was on, it is left on. For example, was_running 0 with a successful
  // start gives started true, and turnVLTRoff(0) runs below.
  int was_running = vlt_py_env.env_initialised;
  bool started = was_running || turnVLTRon(0) == 0;
  if (!started) PyErr_WriteUnraisable(context);
  // User functions go while the nonlinear problem still exists, because the library borrows their
  // registrations from the map that is cleared further down.
  user_functions_release(p);
  // A failed destroy or start is reported, and the release goes on.
  if (p->slpprob != nullptr && VSLPdestroyprob(p->slpprob) != 0) {
    setVltrErrIfNull(self, nullptr);
    PyErr_WriteUnraisable(context);
  }
  // The nonlinear problem was created on top of the linear one, so it goes first. Nulling each
  // handle lets the release run twice, once from problem_clear and again from problem_dealloc,
  // without a second destroy.
  p->slpprob = nullptr;
  Py_CLEAR(p->msjobs);
  if (p->prob != nullptr && VLTRdestroyprob(p->prob) != 0) {
    setVltrErrIfNull(self, nullptr);
    PyErr_WriteUnraisable(context);
  }
  p->prob = nullptr;
  // The callback slots must outlive VLTRdestroyprob, which may still fire destroy callbacks.
  problem_callback_ops.release(p);
  Py_CLEAR(p->controls);
  Py_CLEAR(p->attributes);
  Py_CLEAR(p->variables);
  problem_drop_pending(p);
  Py_CLEAR(p->constraints);
  Py_CLEAR(p->soslist);
  Py_CLEAR(p->varmap);
  Py_CLEAR(p->conmap);
  Py_CLEAR(p->sosmap);
  Py_CLEAR(p->userfuncs);
  Py_CLEAR(p->userfunc_free);
  if (started && !was_running && turnVLTRoff(0) != 0) PyErr_WriteUnraisable(context);
  problem_leave(used);
  PyErr_Restore(type, value, traceback);
}

void problem_dealloc(PyObject *self) {
  // Untracking comes first: the release can run Python code and so start a collection, which must
  // not traverse a half-emptied object.
  PyObject_GC_UnTrack(self);
  problem_release(self);
  Py_TYPE(self)->tp_free(self);
}

// Callables often close over their problem: the collector sees through
// the lists, maps, controls, attributes, callback slots and user functions
// (the library holds the user functions' registrations borrowed from the
// map, so every reference to a callable is one the collector sees).
int problem_traverse(PyObject *self, visitproc visit, void *arg) {
  ProblemObject *p = as_problem(self);
  Py_VISIT(p->variables);
  Py_VISIT(p->constraints);
  Py_VISIT(p->soslist);
  Py_VISIT(p->controls);
  Py_VISIT(p->attributes);
  Py_VISIT(p->varmap);
  Py_VISIT(p->conmap);
  Py_VISIT(p->sosmap);
  Py_VISIT(p->userfuncs);
  Py_VISIT(p->userfunc_free);
  Py_VISIT(p->msjobs);
  // The callback slots are visited through the table, and the result is passed on because a
  // nonzero value from a visit must stop the traversal.
  return problem_callback_ops.traverse(p, visit, arg);
}

// Breaking a cycle ends the problem's life altogether: the library problems are destroyed too, not
// just the references dropped. If Python code still reaches the object afterwards,
// problem_getattro refuses it.
int problem_clear(PyObject *self) {
  problem_release(self);
  return 0;
}

}  // namespace

PyObject *problem_name(PyObject *self, PyObject *) {
  ProblemObject *p = as_problem(self);
  int length = 0;
  if (p->prob == nullptr) return setVltrErrIfNull(self, nullptr);
  if (problem_int_attrib(p, 1158, &length) < 0) return nullptr;
  // Keeps the buffer at two bytes or more. A reported length of 6 gives 7 bytes, the last one for
  // the terminator.
  if (length < 1) length = 1;
  void *buffer = nullptr;
  if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, static_cast<size_t>(length) + 1, &buffer) !=
      0)
    return PyErr_NoMemory();
  char *text = static_cast<char *>(buffer);
  memset(text, 0, static_cast<size_t>(length) + 1);
  PyObject *result = nullptr;
  if (VLTRgetprobname(p->prob, text) == 0) {
    text[length] = '\0';
    // Bytes outside ASCII become replacement characters instead of raising, so an odd name cannot
    // make str() fail.
    result = PyUnicode_DecodeASCII(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
  }
  vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
  // The success and failure paths meet here after the buffer is freed; a null result is turned
  // into an error.
  return setVltrErrIfNull(self, result);
}

namespace {

// Both pointers are borrowed: problem_get_objects keeps the list and the result alive for the
// length of the walk.
struct AppendData {
  PyObject *source;
  PyObject *result;
};

// Called by walk_nested_objects once per leaf. The returned None is a borrowed marker for going
// on, which the walker only compares with null, so it carries no reference.
PyObject *appendItem(ProblemObject *, PyObject *leaf, void *data) {
  AppendData *d = static_cast<AppendData *>(data);
  if (!is_integer_like(leaf)) return raise_runtime("Error in index list(s): must contain only integers");
  // With no exception type given, a huge integer is clipped instead of raising, and the range test
  // below then rejects it.
  Py_ssize_t i = PyNumber_AsSsize_t(leaf, nullptr);
  if (i == -1 && PyErr_Occurred()) return nullptr;
  // Negative indices do not count from the end: -1 is refused here.
  if (i < 0 || i >= PyList_GET_SIZE(d->source)) return raise_runtime("Item not found in list");
  if (PyList_Append(d->result, PyList_GET_ITEM(d->source, i)) < 0) return nullptr;
  return Py_None;
}

// Has three forms. An integer index gives one object; a nested index gives a new flat list in
// walking order, so [0, [2, 0]] yields items 0, 2 and 0 with the duplicate kept; first and last
// give a slice. With no arguments the whole list is copied.
PyObject *problem_get_objects(PyObject *self, PyObject *args, PyObject *kwds, PyObject *list) {
  static const char *keywords[] = {"index", "first", "last", nullptr};
  PyObject *index = nullptr;
  int first = -1, last = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|Oii", const_cast<char **>(keywords), &index, &first, &last))
    return nullptr;
  // One nonnegative bound is enough to ask for a range, so first=2 alone reaches the message that
  // demands both. When both are negative they count as not given.
  bool range = first >= 0 || last >= 0;
  Py_ssize_t n = PyList_GET_SIZE(list);
  PyObject *result = nullptr;
  if (range && index != nullptr) {
    raise_runtime("Parameters 'first' and 'last' cannot be specified if 'index' is also specified");
  } else if (index != nullptr) {
    if (is_integer_like(index)) {
      Py_ssize_t i = PyNumber_AsSsize_t(index, PyExc_IndexError);
      if (!(i == -1 && PyErr_Occurred())) {
        // PyList_GetItem lends its reference, hence the increment. An index outside the list,
        // negative ones included, gives null with IndexError set.
        result = PyList_GetItem(list, i);
        Py_XINCREF(result);
      }
    } else if ((result = PyList_New(0)) != nullptr) {
      AppendData data{list, result};
      if (walk_nested_objects(as_problem(self), index, appendItem, &data, WALK_BUDGET) == nullptr) Py_CLEAR(result);
    }
  } else if (!range) {
    // A slice is a new list, so a caller who changes it does not disturb the problem's own index
    // order.
    result = PyList_GetSlice(list, 0, n);
  } else if (first < 0 || last < 0) {
    raise_runtime("Parameters 'first' and 'last' must be both nonnegative when specified");
  } else if (first >= n || last >= n) {
    raise_runtime("Parameters 'first' and 'last' are out of range");
  } else if (first > last) {
    // Here last is inclusive, while PyList_GetSlice excludes its end: first 1 and last 3 become
    // the slice from 1 to 4, three items.
    raise_runtime("Parameter 'first' must be less than, or equal to, 'last'");
  } else if ((result = PyList_GetSlice(list, first, last + 1)) == nullptr) {
    raise_runtime("Cannot add element to list");
  }
  return setVltrErrIfNull(self, result);
}

}  // namespace

PyObject *problem_getVariable(PyObject *self, PyObject *args, PyObject *kwds) {
  return problem_get_objects(self, args, kwds, as_problem(self)->variables);
}
PyObject *problem_getConstraint(PyObject *self, PyObject *args, PyObject *kwds) {
  return problem_get_objects(self, args, kwds, as_problem(self)->constraints);
}
PyObject *problem_getSOS(PyObject *self, PyObject *args, PyObject *kwds) {
  return problem_get_objects(self, args, kwds, as_problem(self)->soslist);
}

// The copy gets its own library problems, lists and maps, but its lists refer to the same
// modelling objects as the source's. Any failure drops the half-built copy, whose release destroys
// the handles made so far.
PyObject *problem_copy(PyObject *self, PyObject *) {
  ProblemObject *src = as_problem(self);
  ProblemObject *p = problem_new();
  if (p == nullptr) return nullptr;
  PyObject *copy = reinterpret_cast<PyObject *>(p);
  bool slp = vlt_py_env.slp_available == 1;
  if (VLTRcreateprob(&p->prob) != 0 || (slp && VSLPcreateprob(&p->slpprob, &p->prob) != 0)) {
    setVltrErrIfNull(nullptr, nullptr);
    Py_DECREF(copy);
    return nullptr;
  }
  // The order matters: the default overrides go in first and the source's controls are copied
  // later, so the source's settings win.
  if (problem_apply_default_controls(p) != 0 || VLTRcopyprob(p->prob, src->prob, "") != 0 ||
      (slp && VSLPcopyprob(p->slpprob, src->slpprob, "") != 0) || VLTRcopycontrols(p->prob, src->prob) != 0 ||
      (slp && VSLPcopycontrols(p->slpprob, src->slpprob) != 0)) {
    setVltrErrIfNull(copy, nullptr);
    Py_DECREF(copy);
    return nullptr;
  }
  PyObject *maps[3] = {serial_map_copy(src->varmap), serial_map_copy(src->conmap), serial_map_copy(src->sosmap)};
  // All three maps are stored before any is tested, so the copy owns whichever succeeded and its
  // release frees them.
  Py_XSETREF(p->varmap, maps[0]);
  Py_XSETREF(p->conmap, maps[1]);
  Py_XSETREF(p->sosmap, maps[2]);
  // The new lists are empty, so inserting at position 0 reproduces the source's order, and every
  // object keeps its index.
  if (maps[0] == nullptr || maps[1] == nullptr || maps[2] == nullptr ||
      PyList_SetSlice(p->variables, 0, 0, src->variables) < 0 ||
      PyList_SetSlice(p->constraints, 0, 0, src->constraints) < 0 ||
      PyList_SetSlice(p->soslist, 0, 0, src->soslist) < 0) {
    Py_DECREF(copy);
    return setVltrErrIfNull(self, nullptr);
  }
  // Nonlinear data and callbacks come last, when the copy's handles, lists and maps are all in
  // place.
  if ((slp && nonlinear_copy(p, src) < 0) || problem_callback_ops.copy(p, src) < 0) {
    setVltrErrIfNull(copy, nullptr);
    Py_DECREF(copy);
    return nullptr;
  }
  return copy;
}

namespace {

PyObject *problem_str(PyObject *self) { return guarded<ProblemAccess::READ, problem_name, false>(self, nullptr); }

// A callback's temporary problem kept after its callback has neither a
// library problem nor objects: every method and member refuses it.
PyObject *problem_getattro(PyObject *self, PyObject *name) {
  // Both conditions are required. A problem that lacks only its library handle still answers
  // attribute lookups, and its methods report the missing handle themselves.
  ProblemObject *p = as_problem(self);
  if (p->prob == nullptr && p->variables == nullptr)
    return raise_runtime("This problem is no longer usable: a callback's problem lives only during its callback");
  return PyObject_GenericGetAttr(self, name);
}

PyMemberDef problem_members[] = {
    {"controls", T_OBJECT, offsetof(ProblemObject, controls), 0, "Problem's controls"},
    {"attributes", T_OBJECT, offsetof(ProblemObject, attributes), 0, "Problem's attributes"},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

// Depth-first walk that calls item on each leaf. Returns a borrowed None when done, or null with
// an exception set at the first failure, which stops the walk; leaves already handled stay
// handled. Null objects are refused here, which also covers a failed PySequence_GetItem in the
// sequence branch below.
PyObject *walk_nested_objects(ProblemObject *problem, PyObject *obj, WalkItemFn item, void *data, int budget) {
  if (obj == nullptr)
    return raise_runtime("Incorrect (nested) array/list/sequence passed. Perhaps this is a NumPy array containing a tuple?");
  // Strings and bytes are leaves. The first item of a string is again a string, so walking into
  // one would only end when the budget ran out.
  bool text = PyUnicode_Check(obj) || PyBytes_Check(obj);
  bool seq = !text && (PyTuple_Check(obj) || PyList_Check(obj) || (!PyDict_Check(obj) && PySequence_Check(obj)));
  bool dict = !text && !seq && PyDict_Check(obj);
  // Iterators walk by their items; sets and dict views likewise.
  bool iter = !text && !seq && !dict &&
              ((Py_TYPE(obj)->tp_iternext != nullptr && Py_TYPE(obj)->tp_iternext != &_PyObject_NextNotImplemented) ||
               PyAnySet_Check(obj) || PyObject_TypeCheck(obj, &PyDictKeys_Type) ||
               PyObject_TypeCheck(obj, &PyDictValues_Type) || PyObject_TypeCheck(obj, &PyDictItems_Type));
  // The budget falls by one per level and is tested on leaves too. With budget 2, x in [[x]] is
  // reached at 0 and accepted, while x in [[[x]]] arrives at -1 and is refused. This also ends the
  // walk of a list that contains itself.
  if (budget < 0) return raise_runtime("Maximum recursion (inclusion) level reached");
  // An object that offers only __iter__, without being an iterator or a sequence, counts as a
  // leaf.
  if (!seq && !dict && !iter) return item(problem, obj, data);
  if (PyTuple_Check(obj) || PyList_Check(obj)) {
    // The size is read again on each pass, and the child is held during the call, because the
    // callback may run Python code that changes the list.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(obj); ++i) {
      PyObject *child = PySequence_Fast_GET_ITEM(obj, i);
      Py_INCREF(child);
      PyObject *rc = walk_nested_objects(problem, child, item, data, budget - 1);
      Py_DECREF(child);
      if (rc == nullptr) return nullptr;
    }
    return Py_None;
  }
  if (seq) {
    // Other sequences, such as NumPy arrays, are asked for their length once, and each item comes
    // as a new reference that is released after its walk.
    Py_ssize_t n = PySequence_Size(obj);
    if (n < 0) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject *child = PySequence_GetItem(obj, i);
      PyObject *rc = walk_nested_objects(problem, child, item, data, budget - 1);
      Py_XDECREF(child);
      if (rc == nullptr) return nullptr;
    }
    return Py_None;
  }
  if (dict) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    // Only the values are walked; the keys are ignored.
    while (PyDict_Next(obj, &pos, &key, &value)) {
      Py_INCREF(value);
      PyObject *rc = walk_nested_objects(problem, value, item, data, budget - 1);
      Py_DECREF(value);
      if (rc == nullptr) return nullptr;
    }
    return Py_None;
  }
  PyObject *it = PyObject_GetIter(obj);
  if (it == nullptr) {
    PyErr_Clear();
    return raise_runtime("Invalid iterator on objects");
  }
  PyObject *child;
  // Walking an iterator uses it up, so a generator passed in is spent afterwards.
  while ((child = PyIter_Next(it)) != nullptr) {
    PyObject *rc = walk_nested_objects(problem, child, item, data, budget - 1);
    Py_DECREF(child);
    if (rc == nullptr) {
      Py_DECREF(it);
      return nullptr;
    }
  }
  Py_DECREF(it);
  // PyIter_Next returns null both at the end and on an error; only the pending exception tells
  // them apart.
  if (PyErr_Occurred()) return nullptr;
  return Py_None;
}

// The lambda fills the type by slot name at program start. Slots not assigned remain zero until
// they are set elsewhere or inherited in PyType_Ready. The garbage collection flag goes together
// with the traverse and clear slots and with the untracking in problem_dealloc.
PyTypeObject problem_type = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "veltra.problem";
  t.tp_basicsize = sizeof(ProblemObject);
  t.tp_dealloc = problem_dealloc;
  t.tp_str = problem_str;
  t.tp_getattro = problem_getattro;
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
  t.tp_traverse = problem_traverse;
  t.tp_clear = problem_clear;
  t.tp_doc = "An optimization problem: variables, constraints, sets and an objective";
  t.tp_members = problem_members;
  t.tp_init = problem_init;
  return t;
}();
