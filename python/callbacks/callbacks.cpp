// Python callables for the optimizer's events: the registrations kept in the
// problem's slots, the trampolines the library calls, and the global message
// handler.  A trampoline may run on a library thread: it takes the
// interpreter lock for its Python part and never lets an exception cross
// into the library; the exception waits in the owning problem's slot.
#include "basics/problem_object.h"

#include <cstdarg>
#include <optional>

namespace {

// The kinds are generated from the same event lists as event_calls and the addcb, removecb and
// setcb methods. One number therefore serves as the index of a problem's callback slot and of the
// event's table row.
#define VELTRA_KIND(ev) kind_##ev,
enum : int { VELTRA_CB_EVENTS(VELTRA_KIND) KIND_LIBRARY_COUNT };
// kind_slp_first is one below KIND_LIBRARY_COUNT so that the first nonlinear event gets exactly
// KIND_LIBRARY_COUNT and the numbering runs on without a gap. Testing kind >= KIND_LIBRARY_COUNT
// thus tells the nonlinear events apart.
enum : int { kind_slp_first = KIND_LIBRARY_COUNT - 1, VELTRA_SLP_EVENTS(VELTRA_KIND) KIND_COUNT };
#undef VELTRA_KIND
// Stops the build when an event is added or dropped. frame_open copies the slots with a literal
// 36, which has to change along with this number.
static_assert(KIND_COUNT == 36, "36 callback kinds");

// One registration.  The owner is not counted: the problem holds the entry
// in its slot, and the entry must not keep the problem alive.
struct CallbackEntry {
  PyObject_HEAD
  ProblemObject *owner;
  // This and the next two fields are counted references. removeCallback matches entries by
  // callable and data; the priority is kept so that callbacks_copy and callbacks_register_again
  // can register with the same value.
  PyObject *callable;
  PyObject *data;
  PyObject *priority;
};

CallbackEntry *as_entry(PyObject *o) { return reinterpret_cast<CallbackEntry *>(o); }

// The owner is not visited: the collector subtracts one reference for each visit, and the entry
// holds none on its owner.
int entry_traverse(PyObject *self, visitproc visit, void *arg) {
  Py_VISIT(as_entry(self)->callable);
  Py_VISIT(as_entry(self)->data);
  Py_VISIT(as_entry(self)->priority);
  return 0;
}

// Used by the collector to break a cycle, for example a callable whose closure holds the problem,
// and by entry_dealloc. Py_CLEAR nulls a field before dropping its reference, so code that runs
// during the drop finds no stale pointer.
int entry_clear(PyObject *self) {
  Py_CLEAR(as_entry(self)->callable);
  Py_CLEAR(as_entry(self)->data);
  Py_CLEAR(as_entry(self)->priority);
  return 0;
}

void entry_dealloc(PyObject *self) {
  // Untracking comes first, so that a collection started while the fields are being dropped does
  // not visit a half-destroyed entry.
  PyObject_GC_UnTrack(self);
  entry_clear(self);
  Py_TYPE(self)->tp_free(self);
}

// Takes its own references, so callers keep theirs, and needs the three objects to be non-null;
// addcbwrapper fills in None and 0 for arguments left out. Entries of the global message handler
// have a null owner.
PyObject *entry_new(ProblemObject *owner, PyObject *callable, PyObject *data, PyObject *priority) {
  CallbackEntry *e = alloc_object<CallbackEntry>(&cbentry_type);
  if (e == nullptr) return nullptr;
  e->owner = owner;
  Py_INCREF(callable);
  e->callable = callable;
  Py_INCREF(data);
  e->data = data;
  Py_INCREF(priority);
  e->priority = priority;
  return reinterpret_cast<PyObject *>(e);
}

// The message handler's exception, raised by the next solve.
PyObject *msghandler_error[3] = {nullptr, nullptr, nullptr};

// Moves the pending exception into the slot, which then owns the three references. Just the first
// exception is kept: while the slot is in use, a later one is dropped. Either way no exception is
// pending afterwards.
void keep_error(PyObject *slot[3]) {
  if (slot[0] != nullptr) {
    PyErr_Clear();
    return;
  }
  PyErr_Fetch(&slot[0], &slot[1], &slot[2]);
}

// ---- registration with the library -------------------------------------

typedef int (*AddFn)(ProblemObject *p, void *entry, int priority);
typedef int (*RemoveFn)(ProblemObject *p, void *entry);
// The entry goes to the library as a plain context pointer, which counts no Python reference.
// Something on the Python side, normally the list in the problem's slot, has to keep it alive
// while it is registered.
struct EventCalls {
  AddFn add;
  RemoveFn remove;  // null for the nonlinear part's events, which are only set
};
// Declared ahead because register_entry needs the table, while the table needs the trampolines
// that are defined further down.
extern const EventCalls event_calls[KIND_COUNT];

// Hands an entry to the library, for callbackInList as well as callbacks_register_again. The
// priority is converted for the nonlinear events too, although their setters take none, so a
// failed conversion refuses those as well.
int register_entry(ProblemObject *p, int kind, PyObject *entry) {
  int priority = 0;
  if (integer_like_to_int(as_entry(entry)->priority, &priority) < 0) return -1;
  // Without an SLP problem there is no library error to tell.
  if (kind >= KIND_LIBRARY_COUNT && p->slpprob == nullptr)
    return raise_runtime("Callbacks of the nonlinear part need the nonlinear part of the optimizer library"), -1;
  if (event_calls[kind].add(p, entry, priority) != 0) {
    setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
  }
  return 0;
}

// ---- the trampolines' frame ---------------------------------------------

struct Frame {
  // The lock is the first thing frame_open takes, on its failing paths too. frame_close must
  // therefore follow in each case, also after frame_open returned false, or the lock would stay
  // held.
  PyGILState_STATE gil;
  CallbackEntry *entry;
  // The problem object the callable receives. It stands for the library problem of this one call,
  // which need not be the owner's, and is emptied in frame_close.
  ProblemObject *temp;
  // The thread is inside a callback of the entry's problem meanwhile.
  std::optional<CallbackScope> scope;
};

// Asks the optimization to stop (reason 9, stop_user): through the SLP
// problem when one is given, else through the VLTR problem.
void stop_library(VLTRprob prob, VSLPprob slp) {
  // With both pointers null there is nothing to stop, and no request is sent.
  if (slp != nullptr)
    VSLPinterrupt(slp, 9);
  else if (prob != nullptr)
    VLTRinterrupt(prob, 9);
}

// The SLP problem to stop through when its VLTR problem is the one to stop:
// none, unless there is no VLTR problem (its pointer attribute unreadable).
VSLPprob slp_fallback(VLTRprob prob, VSLPprob slp) { return prob != nullptr ? nullptr : slp; }

// A skipped call stops the VLTR problem.
void stop_skipped(VLTRprob prob, VSLPprob slp) { stop_library(prob, slp_fallback(prob, slp)); }

// Takes the lock; false when the Python call is to be skipped (an earlier
// callback raised, or the temporary problem could not be made).
bool frame_open(Frame &f, VLTRprob prob, VSLPprob slp, void *entry) {
  // Waits for the interpreter lock. A thread that Python has not met before gets its thread state
  // here, which is what lets a trampoline run on one of the library's threads.
  f.gil = PyGILState_Ensure();
  f.entry = static_cast<CallbackEntry *>(entry);
  f.temp = nullptr;
  ProblemObject *owner = f.entry->owner;
  // A null owner marks an entry that was removed or whose problem has let its callbacks go. A kept
  // exception means that an earlier call raised: no more callables run for this problem until
  // callbacks_raise_pending has emptied the slot.
  if (owner == nullptr || owner->cb_error[0] != nullptr) {
    stop_skipped(prob, slp);
    return false;
  }
  ProblemObject *t = problem_alloc();
  if (t == nullptr) {
    keep_error(owner->cb_error);
    stop_skipped(prob, slp);
    return false;
  }
  // Stored before the steps that can still fail, so that frame_close also releases a temporary
  // problem that is only half set up.
  f.temp = t;
  f.scope.emplace(owner);
  t->owner = owner;
  // Both library pointers are borrowed for the duration of the call, and frame_close takes them
  // out again.
  t->prob = prob;
  t->slpprob = slp;
  // The temporary problem shares the lists: the owner's pending columns
  // get their variables first.
  if (problem_settle_variables(owner) < 0) {
    keep_error(owner->cb_error);
    stop_skipped(prob, slp);
    return false;
  }
  // These three lists are the owner's own objects, shared by reference, whereas the maps further
  // down are copies.
  PyObject **shared[3] = {&t->variables, &t->constraints, &t->soslist};
  PyObject *from[3] = {owner->variables, owner->constraints, owner->soslist};
  for (int i = 0; i < 3; ++i) {
    Py_XINCREF(from[i]);
    *shared[i] = from[i];
  }
  // Controls and attributes are copied because each copy is then tied to the temporary problem.
  // Tying the owner's own objects to it would turn them away from the owner.
  t->controls = owner->controls != nullptr ? ctrl_copy(owner->controls) : nullptr;
  t->attributes = owner->attributes != nullptr ? attr_copy(owner->attributes) : nullptr;
  if (t->controls != nullptr) ctrl_attr_set_owner(t->controls, reinterpret_cast<PyObject *>(t));
  if (t->attributes != nullptr) ctrl_attr_set_owner(t->attributes, reinterpret_cast<PyObject *>(t));
  t->varmap = serial_map_copy(owner->varmap);
  t->conmap = serial_map_copy(owner->conmap);
  t->sosmap = serial_map_copy(owner->sosmap);
  // The registration lists are shared too, with a counted reference for each, which frame_close
  // drops again.
  for (int k = 0; k < 36; ++k) {
    Py_XINCREF(owner->callbacks[k]);
    t->callbacks[k] = owner->callbacks[k];
  }
  // The five copies are tested together. Those that were made are released by frame_close, so this
  // path needs no cleanup of its own.
  if (t->controls == nullptr || t->attributes == nullptr || t->varmap == nullptr || t->conmap == nullptr ||
      t->sosmap == nullptr) {
    keep_error(owner->cb_error);
    stop_skipped(prob, slp);
    return false;
  }
  return true;
}

// The temporary problem lets go of everything before its release, so that
// its release touches neither the library problem nor any registration.
void frame_close(Frame &f) {
  // The objects are dropped and the temporary problem is released while the callback scope and the
  // lock are still held. If the callable kept a reference to that problem, it finds an emptied
  // object from here on, no longer one that leads to the library problem.
  if (f.temp != nullptr) {
    ProblemObject *t = f.temp;
    PyObject **fields[9] = {&t->variables, &t->constraints, &t->soslist, &t->controls, &t->attributes,
                            &t->varmap,    &t->conmap,      &t->sosmap,  &t->userfuncs};
    for (PyObject **field : fields) Py_CLEAR(*field);
    // Just the references are dropped. callbacks_release would also null the owner of each entry,
    // and the next frame_open would then skip the call.
    for (PyObject *&slot : t->callbacks) Py_CLEAR(slot);
    for (PyObject *&o : t->cb_error) Py_CLEAR(o);
    t->prob = nullptr;
    t->slpprob = nullptr;
    t->owner = nullptr;
    Py_DECREF(reinterpret_cast<PyObject *>(t));
  }
  f.scope.reset();
  PyGILState_Release(f.gil);
}

// A raising call: the report, the stop (through slp when given, else prob),
// and the exception kept.
void frame_failed(Frame &f, const char *message, VLTRprob prob, VSLPprob slp = nullptr, bool newline = true) {
  // The exception is set aside while the report is written and put back for keep_error to take.
  // The message is an argument of the format, not the format itself, so a percent sign in it
  // prints as it stands.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PySys_WriteStderr(newline ? "%s\n" : "%s", message);
  PyErr_Restore(type, value, traceback);
  keep_error(f.entry->owner->cb_error);
  stop_library(prob, slp);
}

// The int rule: an integer-like result its value, None 0, anything else -1.
int int_rule(PyObject *result) {
  // A result of 7 gives 7, None gives 0 and a string gives -1. An integer-like object whose
  // conversion fails gives -1 as well, with the exception cleared, so an unsuitable result is not
  // treated like a raise.
  if (result == Py_None) return 0;
  int value = -1;
  if (is_integer_like(result) && integer_like_to_int(result, &value) < 0) {
    PyErr_Clear();
    value = -1;
  }
  return value;
}

// Calls the callable with (temporary problem, data, extra...), the extra
// arguments built from format (none when null); a new reference or null with
// the exception set.
PyObject *call_entry_va(Frame &f, const char *format, va_list va) {
  // With the format (iii) and the values 1, 2, 3 the callable is called as callable(problem, data,
  // 1, 2, 3). Without a format it gets just the problem and the data.
  PyObject *head = PyTuple_Pack(2, reinterpret_cast<PyObject *>(f.temp), f.entry->data);
  if (head == nullptr) return nullptr;
  PyObject *args = head;
  if (format != nullptr) {
    PyObject *extra = Py_VaBuildValue(format, va);
    if (extra == nullptr) {
      Py_DECREF(head);
      return nullptr;
    }
    // A format in parentheses builds a tuple, which is used as it is; a single value is first
    // wrapped in one. PyTuple_Pack takes its own reference, so extra is dropped here only when it
    // is not itself the tail.
    PyObject *tail = PyTuple_Check(extra) ? extra : PyTuple_Pack(1, extra);
    if (tail != extra) Py_DECREF(extra);
    // A failed wrap leaves tail null and args with it. Tail and head are dropped before the result
    // is tested, so the failing path has nothing left to release.
    args = tail != nullptr ? PySequence_Concat(head, tail) : nullptr;
    Py_XDECREF(tail);
    Py_DECREF(head);
    if (args == nullptr) return nullptr;
  }
  PyObject *result = PyObject_Call(f.entry->callable, args, nullptr);
  Py_DECREF(args);
  return result;
}

// Variadic front of call_entry_va. void_wrapper calls that one directly because it already has an
// argument list of its own.
PyObject *call_entry(Frame &f, const char *format = nullptr, ...) {
  va_list va;
  va_start(va, format);
  PyObject *result = call_entry_va(f, format, va);
  va_end(va);
  return result;
}

const char *const kGeneric = "Problem in callback, stopping optimization";

// The whole of a trampoline whose call is (problem, data): the int rule into
// out when given; the value for the library (1 after a skip or a raise).
int common_wrapper(VLTRprob prob, void *entry, int *out) {
  Frame f;
  // The answer after a skip or a raise. In those cases out is not written either, so the value the
  // library put there stays.
  int value = 1;
  if (frame_open(f, prob, nullptr, entry)) {
    PyObject *result = call_entry(f);
    if (result == nullptr) {
      frame_failed(f, kGeneric, prob);
    } else {
      value = int_rule(result);
      if (out != nullptr) *out = value;
      Py_DECREF(result);
    }
  }
  frame_close(f);
  return value;
}

// The trampolines whose call has extra arguments and whose result is ignored.
void void_wrapper(VLTRprob prob, void *entry, const char *message, const char *format, ...) {
  Frame f;
  if (frame_open(f, prob, nullptr, entry)) {
    // The argument list is opened only when the Python call is really made; after a skip it is not
    // read.
    va_list va;
    va_start(va, format);
    PyObject *result = call_entry_va(f, format, va);
    va_end(va);
    if (result == nullptr) frame_failed(f, message, prob);
    Py_XDECREF(result);
  }
  frame_close(f);
}

// In this group bariteration, optnode and prenode pass a pointer for the result. The int rule
// applies to it, so a callable without a return statement, which yields None, writes 0 there. The
// trampolines that return void drop the value of common_wrapper.
void wrapper_bariteration(VLTRprob prob, void *entry, int *action) { common_wrapper(prob, entry, action); }
int wrapper_barlog(VLTRprob prob, void *entry) { return common_wrapper(prob, entry, nullptr); }
int wrapper_cutlog(VLTRprob prob, void *entry) { return common_wrapper(prob, entry, nullptr); }
void wrapper_destroymt(VLTRprob prob, void *entry) { common_wrapper(prob, entry, nullptr); }
int wrapper_globallog(VLTRprob prob, void *entry) { return common_wrapper(prob, entry, nullptr); }
void wrapper_infnode(VLTRprob prob, void *entry) { common_wrapper(prob, entry, nullptr); }
void wrapper_intsol(VLTRprob prob, void *entry) { common_wrapper(prob, entry, nullptr); }
int wrapper_lplog(VLTRprob prob, void *entry) { return common_wrapper(prob, entry, nullptr); }
void wrapper_optnode(VLTRprob prob, void *entry, int *feas) { common_wrapper(prob, entry, feas); }
void wrapper_prenode(VLTRprob prob, void *entry, int *nodinfeas) { common_wrapper(prob, entry, nodinfeas); }

// The length is used twice: as Py_ssize_t it bounds the text for s#, which then needs no
// terminating zero, and as int it is handed to the callable. It counts bytes, so a text with
// non-ASCII characters has fewer characters than len.
void wrapper_message(VLTRprob prob, void *entry, const char *msg, int len, int msgtype) {
  void_wrapper(prob, entry, "Problem in message() callback, stopping optimization", "(s#ii)", msg,
               static_cast<Py_ssize_t>(len), len, msgtype);
}
void wrapper_newnode(VLTRprob prob, void *entry, int parentnode, int node, int branch) {
  void_wrapper(prob, entry, "Problem in newnode() callback, stopping optimization", "(iii)", parentnode, node, branch);
}
void wrapper_nodecutoff(VLTRprob prob, void *entry, int node) {
  void_wrapper(prob, entry, "Problem in nodecutoff() callback, stopping optimization", "(i)", node);
}
// A null name is replaced by an empty string, because the s format would turn it into None and the
// callable would have to expect both.
void wrapper_usersolnotify(VLTRprob prob, void *entry, const char *solname, int status) {
  void_wrapper(prob, entry, "Problem in usersolnotify() callback, stopping optimization", "(si)",
               solname != nullptr ? solname : "", status);
}

// The worker problem is a second problem object over the temporary
// problem's objects, emptied again after the call.
void wrapper_mipthread(VLTRprob prob, void *entry, VLTRprob threadprob) {
  Frame f;
  if (frame_open(f, prob, nullptr, entry)) {
    // The callable gets two problems: the temporary one for prob and, as its third argument, this
    // one for threadprob. The second takes references to the objects of the first, without copies,
    // and shares its owner.
    ProblemObject *t = problem_alloc();
    PyObject *result = nullptr;
    if (t != nullptr) {
      t->prob = threadprob;
      t->owner = f.temp->owner;
      PyObject **to[8] = {&t->variables, &t->constraints, &t->soslist, &t->controls,
                          &t->attributes, &t->varmap, &t->conmap, &t->sosmap};
      PyObject *from[8] = {f.temp->variables, f.temp->constraints, f.temp->soslist, f.temp->controls,
                           f.temp->attributes, f.temp->varmap, f.temp->conmap, f.temp->sosmap};
      for (int i = 0; i < 8; ++i) {
        Py_XINCREF(from[i]);
        *to[i] = from[i];
      }
      result = call_entry(f, "(O)", reinterpret_cast<PyObject *>(t));
      // Emptied before its release for the same reason as in frame_close: releasing the Python
      // object must not reach the library's threadprob.
      for (PyObject **field : to) Py_CLEAR(*field);
      t->prob = nullptr;
      t->owner = nullptr;
      Py_DECREF(reinterpret_cast<PyObject *>(t));
    }
    // Also reached when problem_alloc failed, since result is still null then and the allocation's
    // exception is pending.
    if (result == nullptr) frame_failed(f, "Problem in mipthread() callback, stopping optimization", prob);
    Py_XDECREF(result);
  }
  frame_close(f);
}

// Lets a branching object go without destroying its library object.
void branchobj_release(PyObject *o) {
  // The pointer goes first, so a wrapper that the callable stored somewhere no longer leads to the
  // library's object after the call.
  BranchObject *b = reinterpret_cast<BranchObject *>(o);
  b->bo = nullptr;
  Py_CLEAR(b->owner);
  Py_DECREF(o);
}

void wrapper_chgbranchobject(VLTRprob prob, void *entry, VLTRbranchobject branch, VLTRbranchobject *newbranch) {
  Frame f;
  if (frame_open(f, prob, nullptr, entry)) {
    // The callable has to return a branching object, either the given one or another. Anything
    // else, None included, prints a message and stops the optimization, with newbranch left as it
    // was.
    PyObject *given = branchobj_wrap(branch, reinterpret_cast<PyObject *>(f.temp));
    PyObject *result = given != nullptr ? call_entry(f, "(O)", given) : nullptr;
    if (result == nullptr) {
      frame_failed(f, "Problem in chgbranchobject() callback, stopping optimization", prob);
    } else if (PyObject_TypeCheck(result, &branchobj_type)) {
      // The library owns the returned object from now on.
      BranchObject *b = reinterpret_cast<BranchObject *>(result);
      *newbranch = b->bo;
      // Pointer and owner are both taken out, so that releasing the Python object further down
      // leaves the library's new object alone.
      b->bo = nullptr;
      Py_CLEAR(b->owner);
    } else {
      PySys_WriteStderr("returned object from chgbranchobject() should be a branching object\n");
      stop_library(prob, nullptr);
    }
    // If the callable returned the given object, given and result are two references to one
    // object, already emptied above, and the two drops below release them. Otherwise given is let
    // go here and nulled, so that it is not dropped a second time.
    if (given != nullptr && given != result) {
      branchobj_release(given);
      given = nullptr;
    }
    Py_XDECREF(result);
    Py_XDECREF(given);
  }
  frame_close(f);
}

bool is_number_or_none(PyObject *o) { return o == Py_None || is_integer_like(o) || PyFloat_Check(o); }

void wrapper_gapnotify(VLTRprob prob, void *entry, double *relgap, double *absgap, double *absobj, double *absbound) {
  Frame f;
  if (frame_open(f, prob, nullptr, entry)) {
    PyObject *result = call_entry(f);
    if (result == nullptr) {
      frame_failed(f, "Problem in gapnotify() callback, stopping optimization", prob);
    } else {
      // The result is examined completely before anything is written: first its shape and the
      // types of its items, then their conversion. An unsuitable last item therefore leaves the
      // library's four values untouched.
      bool ok = PyTuple_Check(result) && PyTuple_GET_SIZE(result) == 4;
      for (Py_ssize_t i = 0; ok && i < 4; ++i) ok = is_number_or_none(PyTuple_GET_ITEM(result, i));
      double *outs[4] = {relgap, absgap, absobj, absbound};
      double values[4] = {0, 0, 0, 0};
      for (Py_ssize_t i = 0; ok && i < 4; ++i) {
        PyObject *item = PyTuple_GET_ITEM(result, i);
        if (item == Py_None) continue;
        values[i] = PyFloat_AsDouble(item);
        // -1.0 is a legal number as well as the error mark of PyFloat_AsDouble, so the pending
        // exception decides.
        if (values[i] == -1.0 && PyErr_Occurred()) {
          PyErr_Clear();
          ok = false;
        }
      }
      if (!ok) {
        PySys_WriteStderr("Problem in GapNotify callback: must return tuple of four elements, each being a number or None.\n");
        VLTRinterrupt(prob, 9);
      } else {
        // None keeps the library's value: a result of (None, 0.5, None, None) changes absgap
        // alone.
        for (int i = 0; i < 4; ++i)
          if (PyTuple_GET_ITEM(result, i) != Py_None) *outs[i] = values[i];
      }
      Py_DECREF(result);
    }
  }
  frame_close(f);
}

void wrapper_preintsol(VLTRprob prob, void *entry, int soltype, int *reject, double *cutoff) {
  Frame f;
  if (frame_open(f, prob, nullptr, entry)) {
    // The callable sees the solution type and the present cutoff and answers with a pair. A result
    // of (1, None) writes 1 to reject and leaves the cutoff as it was.
    PyObject *result = call_entry(f, "(id)", soltype, *cutoff);
    if (result == nullptr) {
      frame_failed(f, "Problem in preintsol() callback, stopping optimization", prob);
    } else {
      bool ok = PyTuple_Check(result) && PyTuple_GET_SIZE(result) == 2;
      PyObject *first = ok ? PyTuple_GET_ITEM(result, 0) : nullptr;
      PyObject *second = ok ? PyTuple_GET_ITEM(result, 1) : nullptr;
      ok = ok && (first == Py_None || is_integer_like(first)) && is_number_or_none(second);
      int r = 0;
      double c = 0;
      if (ok && first != Py_None && integer_like_to_int(first, &r) < 0) {
        PyErr_Clear();
        ok = false;
      }
      // The conversion happens inside the condition, so c holds the value once the test has
      // passed. A failure here or in the integer conversion above ends in the same report and
      // stop, with neither output written.
      if (ok && second != Py_None && (c = PyFloat_AsDouble(second)) == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        ok = false;
      }
      if (!ok) {
        PySys_WriteStderr("Problem in PreIntSol callback: must return tuple of two elements, both being a number or None.\n");
        VLTRinterrupt(prob, 9);
      } else {
        if (first != Py_None) *reject = r;
        if (second != Py_None) *cutoff = c;
      }
      Py_DECREF(result);
    }
  }
  frame_close(f);
}

// ---- the nonlinear part's events ---------------------------------------------

// The VLTR problem under an SLP problem.
VLTRprob vltr_of(VSLPprob slp) {
  // Null tells the caller that the problem could not be read. slp_fallback then lets a stop go
  // through the SLP problem instead.
  void *prob = nullptr;
  if (VSLPgetptrattrib(slp, 12601, &prob) != 0) return nullptr;
  return static_cast<VLTRprob>(prob);
}

// The frame of a nonlinear-part trampoline around call, which makes the
// Python call and takes its result: false, with the exception set, when the
// call raised or its result did not convert.  An event's own trampoline
// (message given) stops the SLP problem, a generic one its VLTR problem.
// True when the result was taken.
template <typename Call>
bool slp_frame(VSLPprob slp, void *entry, const char *message, Call call) {
  VLTRprob prob = vltr_of(slp);
  Frame f;
  bool taken = false;
  if (frame_open(f, prob, slp, entry)) {
    // call answers false just when a Python exception is pending, either from the callable or from
    // converting its result. frame_failed depends on that, because it has to have an exception to
    // keep.
    taken = call(f);
    if (!taken) {
      if (message != nullptr)
        frame_failed(f, message, prob, slp);
      else
        frame_failed(f, kGeneric, prob, slp_fallback(prob, slp));
    }
  }
  frame_close(f);
  // False covers a skipped call and a failed one alike. The trampolines turn it into -1 or keep
  // the value they had set beforehand.
  return taken;
}

// The result takers: each releases the result and writes out only when the
// result converts.
bool take_int_rule(PyObject *result, int *out) {
  // int_rule has an answer for whatever was returned, so just a raise gives false here. A string
  // is taken as -1 and does not stop the optimization.
  if (result == nullptr) return false;
  *out = int_rule(result);
  Py_DECREF(result);
  return true;
}

// The long (PyLong_AsLong) or float (PyFloat_AsDouble) conversion.
template <typename Out, typename Value>
bool take_number(PyObject *result, Value (*convert)(PyObject *), Out *out) {
  if (result == nullptr) return false;
  // Stricter than the int rule: PyLong_AsLong and PyFloat_AsDouble raise TypeError for None, and
  // the event then counts as failed. A real -1 passes, since no exception is pending with it.
  Value v = convert(result);
  Py_DECREF(result);
  if (v == static_cast<Value>(-1) && PyErr_Occurred()) return false;
  *out = static_cast<Out>(v);
  return true;
}

bool take_ignored(PyObject *result) {
  Py_XDECREF(result);
  return result != nullptr;
}

// The generic events: the int rule; 1 after a skip or a raise.
int slp_common_wrapper(VSLPprob slp, void *entry) {
  int value = 1;
  slp_frame(slp, entry, nullptr, [&](Frame &f) { return take_int_rule(call_entry(f), &value); });
  return value;
}

// The column events: the result's integer value; -1 after a skip or a raise.
int slp_col_wrapper(VSLPprob slp, void *entry, const char *message, int col) {
  int value = -1;
  slp_frame(slp, entry, message,
            [&](Frame &f) { return take_number(call_entry(f, "(i)", col), PyLong_AsLong, &value); });
  return value;
}

// The job pointer coming back from the library is used as a Python object, so whatever gave it to
// the library must have passed a live one. The reference is borrowed, and the O format adds its
// own for the arguments.
PyObject *job_object(void *job) { return job != nullptr ? static_cast<PyObject *>(job) : Py_None; }

int wrapper_cascadeend(VSLPprob slp, void *entry) { return slp_common_wrapper(slp, entry); }
int wrapper_cascadestart(VSLPprob slp, void *entry) { return slp_common_wrapper(slp, entry); }
int wrapper_construct(VSLPprob slp, void *entry) { return slp_common_wrapper(slp, entry); }
int wrapper_destroy(VSLPprob slp, void *entry) { return slp_common_wrapper(slp, entry); }
int wrapper_iterend(VSLPprob slp, void *entry) { return slp_common_wrapper(slp, entry); }
int wrapper_iterstart(VSLPprob slp, void *entry) { return slp_common_wrapper(slp, entry); }
int wrapper_slpend(VSLPprob slp, void *entry) { return slp_common_wrapper(slp, entry); }
int wrapper_slpnode(VSLPprob slp, void *entry) { return slp_common_wrapper(slp, entry); }
int wrapper_slpstart(VSLPprob slp, void *entry) { return slp_common_wrapper(slp, entry); }
int wrapper_cascadevar(VSLPprob slp, void *entry, int col) {
  return slp_col_wrapper(slp, entry, "Problem in cascadevar() callback, stopping optimization", col);
}
int wrapper_cascadevarfail(VSLPprob slp, void *entry, int col) {
  return slp_col_wrapper(slp, entry, "Problem in cascadevarfail() callback, stopping optimization", col);
}
int wrapper_coefevalerror(VSLPprob slp, void *entry, int row, int col) {
  // take_number writes the value only after a conversion that worked, so a skip, a raise or a
  // result of None leaves this -1 as the answer.
  int value = -1;
  slp_frame(slp, entry, "Problem in coefevalerror() callback, stopping optimization",
            [&](Frame &f) { return take_number(call_entry(f, "(ii)", row, col), PyLong_AsLong, &value); });
  return value;
}
int wrapper_itervar(VSLPprob slp, void *entry, int col) {
  // What the callable returns does not matter here: the library gets 0 after a completed call and
  // -1 after a skip or a raise.
  return slp_frame(slp, entry, "Problem in itervar() callback, stopping optimization",
                   [&](Frame &f) { return take_ignored(call_entry(f, "(i)", col)); })
             ? 0
             : -1;
}
// The unnamed int of the library's call is not passed on; the callable gets detrow, oldvalue, lb
// and ub. Its float result goes to newvalue, which stays untouched when the call is skipped or
// fails.
int wrapper_drcol(VSLPprob slp, void *entry, int, int detrow, double *newvalue, double oldvalue, double lb, double ub) {
  return slp_frame(slp, entry, "Problem in drcol() callback, stopping optimization",
                   [&](Frame &f) {
                     return take_number(call_entry(f, "(iddd)", detrow, oldvalue, lb, ub), PyFloat_AsDouble, newvalue);
                   })
             ? 0
             : -1;
}
// The computed number travels through result and the return value reports just success, so a
// formula whose value is -1 is not mistaken for a failure.
int wrapper_formula(VSLPprob slp, void *entry, double *result, double arg) {
  return slp_frame(slp, entry, "Problem in formula() callback, stopping optimization",
                   [&](Frame &f) { return take_number(call_entry(f, "(d)", arg), PyFloat_AsDouble, result); })
             ? 0
             : -1;
}
// Serves both job events. status receives the callable's integer, while the return value tells
// whether there was one. A null description reaches the callable as an empty string, not as None.
int msjob_wrapper(VSLPprob slp, void *entry, const char *message, void *job, const char *description, int *status) {
  const char *text = description != nullptr ? description : "";
  return slp_frame(slp, entry, message,
                   [&](Frame &f) {
                     return take_number(call_entry(f, "(Os)", job_object(job), text), PyLong_AsLong, status);
                   })
             ? 0
             : -1;
}
int wrapper_msjobend(VSLPprob slp, void *entry, void *job, const char *d, int *status) {
  return msjob_wrapper(slp, entry, "Problem in msjobend() callback, stopping optimization", job, d, status);
}
int wrapper_msjobstart(VSLPprob slp, void *entry, void *job, const char *d, int *status) {
  return msjob_wrapper(slp, entry, "Problem in msjobstart() callback, stopping optimization", job, d, status);
}
int wrapper_mswinner(VSLPprob slp, void *entry, void *job, const char *description) {
  const char *text = description != nullptr ? description : "";
  return slp_frame(slp, entry, "Problem in mswinner() callback, stopping optimization",
                   [&](Frame &f) { return take_ignored(call_entry(f, "(Os)", job_object(job), text)); })
             ? 0
             : -1;
}

// The lambdas capture nothing, so they convert to the plain function pointers of EventCalls.
// Adding and removing pass the same trampoline and entry, and this pair tells the library which
// registration to drop.
#define VELTRA_EVENT_CALLS(ev)                                                                        \
  {[](ProblemObject *p, void *entry, int priority) {                                                 \
     return VLTRaddcb##ev(p->prob, wrapper_##ev, entry, priority);                                   \
   },                                                                                                \
   [](ProblemObject *p, void *entry) { return VLTRremovecb##ev(p->prob, wrapper_##ev, entry); }},
// The setters of the nonlinear part take no priority, so that argument is dropped.
#define VELTRA_SLP_CALLS(ev) \
  {[](ProblemObject *p, void *entry, int) { return VSLPsetcb##ev(p->slpprob, wrapper_##ev, entry); }, nullptr},
const EventCalls event_calls[KIND_COUNT] = {VELTRA_CB_EVENTS(VELTRA_EVENT_CALLS) VELTRA_SLP_EVENTS(VELTRA_SLP_CALLS)};
#undef VELTRA_EVENT_CALLS
#undef VELTRA_SLP_CALLS

// ---- the global message handler ------------------------------------------

int wrapper_msghandler(void *object, void *entry, void *thread, const char *msg, int msgtype, int msgcode) {
  // This handler belongs to no problem, so it uses no frame and takes the lock itself. Once an
  // exception waits in msghandler_error, further messages are passed over with 0 as the answer
  // until callbacks_raise_pending has raised it.
  PyGILState_STATE gil = PyGILState_Ensure();
  int rc = 0;
  if (msghandler_error[0] == nullptr) {
    CallbackEntry *e = static_cast<CallbackEntry *>(entry);
    PyObject *obj = handle_new(&vltrobject_type, object);
    PyObject *tid = handle_new(&generic_type, thread);
    PyObject *result = nullptr;
    // An entry that has lost its callable or data is not called. The library gets -3, and the
    // error is kept like one raised by the callable.
    if (e == nullptr || e->callable == nullptr || e->data == nullptr) {
      PyErr_SetString(PyExc_RuntimeError, "Incorrect general environment message handler detected");
      rc = -3;
    } else if (obj != nullptr && tid != nullptr) {
      result = PyObject_CallFunction(e->callable, "OOOsii", obj, e->data, tid, msg != nullptr ? msg : "", msgtype,
                                     msgcode);
    }
    Py_XDECREF(obj);
    Py_XDECREF(tid);
    // A raise leaves rc at 0: the library is not told of it, and the exception waits for
    // callbacks_raise_pending. A failed handle_new ends here as well.
    if (result == nullptr) keep_error(msghandler_error);
    Py_XDECREF(result);
  }
  PyGILState_Release(gil);
  return rc;
}

// ---- removal ---------------------------------------------------------------

// Removes the matching entries of a list (newest first); unregisters them
// when asked.  0, or -1 with an error.
int removeCallback(ProblemObject *p, PyObject **slot, PyObject *callable, PyObject *data, int kind, bool unregister,
                   bool *matched) {
  PyObject *list = *slot;
  // Walking from the end keeps the indexes of the entries still to be visited valid while matching
  // ones are cut out.
  for (Py_ssize_t i = PyList_GET_SIZE(list) - 1; i >= 0; --i) {
    PyObject *item = PyList_GET_ITEM(list, i);
    if (Py_TYPE(item) != &cbentry_type) {
      PyErr_SetString(PyExc_RuntimeError, "Incorrect data stored in callback list");
      return -1;
    }
    CallbackEntry *e = as_entry(item);
    if (e->callable == nullptr || e->data == nullptr) {
      PyErr_SetString(PyExc_RuntimeError, "Incorrect data stored in callback");
      return -1;
    }
    // A missing or None argument matches everything. The comparison is by identity, not equality:
    // each access to obj.method makes a new bound method object, so the very object that was added
    // has to be passed again.
    bool hit = (callable == nullptr || callable == Py_None || callable == e->callable) &&
               (data == nullptr || data == Py_None || data == e->data);
    if (!hit) continue;
    if (unregister) {
      // A null p stands for the global message handler. kind is not read in that case, which is
      // why mod_removecbmsghandler may pass -1.
      int rc = p == nullptr                      ? VLTR_ge_removecbmsghandler(wrapper_msghandler, item)
               : event_calls[kind].remove != nullptr ? event_calls[kind].remove(p, item)
                                                     : 0;
      if (rc != 0) {
        setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
        return -1;
      }
    }
    // Done after the library call, so an entry whose removal the library refuses stays listed with
    // its owner. It has to come before the cut below, because the list may hold the last reference
    // to the entry.
    e->owner = nullptr;
    *matched = true;
    if (PyList_SetSlice(list, i, i + 1, nullptr) < 0) return -1;
  }
  return 0;
}

// The callback is required for adding and optional for removing. Arguments left out keep the
// caller's initial values, which lets removecbwrapper tell a missing argument from None. For
// removing, priority is not used and may be null.
int parse_callback_args(PyObject *args, PyObject *kwds, PyObject **callback, PyObject **data, PyObject **priority,
                        bool adding) {
  static const char *add_kw[] = {"callback", "data", "priority", nullptr};
  static const char *remove_kw[] = {"callback", "data", nullptr};
  if (adding)
    return PyArg_ParseTupleAndKeywords(args, kwds, "O|OO", const_cast<char **>(add_kw), callback, data, priority);
  return PyArg_ParseTupleAndKeywords(args, kwds, "|OO", const_cast<char **>(remove_kw), callback, data);
}

PyObject *addcbwrapper(PyObject *self, PyObject *args, PyObject *kwds, int kind) {
  PyObject *callback = nullptr, *data = Py_None, *priority = nullptr;
  // Parsing runs first, so callback is non-null by the time PyCallable_Check sees it. The failures
  // tested here share one TypeError, which replaces the parser's own exception.
  if (!parse_callback_args(args, kwds, &callback, &data, &priority, true) || !PyCallable_Check(callback) ||
      (priority != nullptr && !is_integer_like(priority))) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "Cannot add callback");
    return nullptr;
  }
  PyObject *zero = nullptr;
  // A missing priority becomes 0. The entry takes its own reference to the number, so this one is
  // dropped right after the call.
  if (priority == nullptr && (priority = zero = PyLong_FromLong(0)) == nullptr) return nullptr;
  int rc = callbackInList(as_problem(self), kind, callback, data, priority);
  Py_XDECREF(zero);
  if (rc != 0) return setVltrErrIfNull(self, nullptr);
  Py_RETURN_NONE;
}

PyObject *removecbwrapper(PyObject *self, PyObject *args, PyObject *kwds, int kind) {
  PyObject *callback = nullptr, *data = nullptr;
  if (!parse_callback_args(args, kwds, &callback, &data, nullptr, false) ||
      (callback != nullptr && callback != Py_None && !PyCallable_Check(callback))) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "Cannot remove callback");
    return nullptr;
  }
  ProblemObject *p = as_problem(self);
  PyObject **slot = &p->callbacks[kind];
  bool given = callback != nullptr && callback != Py_None;
  // With no list at all, naming a callback is an error, while a call that names none has nothing
  // to remove and succeeds.
  if (*slot == nullptr) {
    if (given) return raise_runtime("Cannot remove callback from an empty set");
    Py_RETURN_NONE;
  }
  bool matched = false;
  if (removeCallback(p, slot, callback, data, kind, true, &matched) < 0) return setVltrErrIfNull(self, nullptr);
  // A slot without registrations goes back to null, the state that the test above and
  // callbackInList look for.
  if ((callback == nullptr && data == nullptr) || PyList_GET_SIZE(*slot) == 0) Py_CLEAR(*slot);
  // Passing data=d alone removes the entries whose data is d, whatever their callable. If there
  // was none, the call ends here with an error.
  if (!matched) return raise_runtime("Callback not found");
  Py_RETURN_NONE;
}

}  // namespace

int callbackInList(ProblemObject *p, int kind, PyObject *callable, PyObject *data, PyObject *priority) {
  if (kind < 0 || kind >= KIND_COUNT) return raise_runtime("Incorrect callback function"), -1;
  PyObject *entry = entry_new(p, callable, data, priority);
  if (entry == nullptr) return -1;
  if (p->callbacks[kind] == nullptr && (p->callbacks[kind] = PyList_New(0)) == nullptr) {
    Py_DECREF(entry);
    PyErr_Clear();
    return raise_runtime("Cannot add callback"), -1;
  }
  // The entry is listed before it is registered: from the moment the library knows the pointer,
  // the list's reference has to keep the entry alive, since the local one is dropped at the end.
  if (PyList_Append(p->callbacks[kind], entry) < 0) {
    Py_DECREF(entry);
    return -1;
  }
  // A refused registration leaves no entry behind.
  if (register_entry(p, kind, entry) < 0) {
    // The new entry is the last in the list, so cutting off the tail undoes the append. A list
    // that was made just for it goes too, which puts the slot back to null.
    PyObject *list = p->callbacks[kind];
    as_entry(entry)->owner = nullptr;
    PyList_SetSlice(list, PyList_GET_SIZE(list) - 1, PyList_GET_SIZE(list), nullptr);
    if (PyList_GET_SIZE(list) == 0) Py_CLEAR(p->callbacks[kind]);
    Py_DECREF(entry);
    return -1;
  }
  Py_DECREF(entry);
  return 0;
}

int callbacks_copy(ProblemObject *dst, ProblemObject *src) {
  // A problem's own registrations are its already.
  if (dst == src) return 0;
  for (int kind = 0; kind < KIND_COUNT; ++kind) {
    // The entries src had when the copy began: a list that dst shares
    // grows while it is copied.
    PyObject *list = src->callbacks[kind];
    Py_ssize_t count = list != nullptr ? PyList_GET_SIZE(list) : 0;
    for (Py_ssize_t i = 0; i < count && i < PyList_GET_SIZE(list); ++i) {
      PyObject *item = PyList_GET_ITEM(list, i);
      if (Py_TYPE(item) != &cbentry_type) return raise_runtime("invalid callback to be copied"), -1;
      CallbackEntry *e = as_entry(item);
      // Makes a new entry with dst as its owner, so an exception raised by the copy waits in dst
      // and not in src. A failure ends the copying, and what was copied before it stays registered
      // with dst.
      if (callbackInList(dst, kind, e->callable, e->data, e->priority) < 0) return -1;
    }
  }
  return 0;
}

// Passes the entries already in the slots to the library problem that p has now, without making
// new ones, and stops at the first failure. The nonlinear kinds are passed over while there is no
// SLP problem, because register_entry would refuse them.
int callbacks_register_again(ProblemObject *p) {
  for (int kind = 0; kind < KIND_COUNT; ++kind) {
    if (kind >= KIND_LIBRARY_COUNT && p->slpprob == nullptr) continue;
    PyObject *list = p->callbacks[kind];
    for (Py_ssize_t i = 0; list != nullptr && i < PyList_GET_SIZE(list); ++i)
      if (register_entry(p, kind, PyList_GET_ITEM(list, i)) < 0) return -1;
  }
  return 0;
}

// Lets go of the registrations on the Python side alone. The library is not told, so it must make
// no more calls with these entries. Owners are nulled first because an entry can outlive its list
// through another reference and must not point to a problem that is gone.
void callbacks_release(ProblemObject *p) {
  for (PyObject *&slot : p->callbacks) {
    if (slot == nullptr) continue;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(slot); ++i) {
      PyObject *item = PyList_GET_ITEM(slot, i);
      if (Py_TYPE(item) == &cbentry_type) as_entry(item)->owner = nullptr;
    }
    Py_CLEAR(slot);
  }
  for (PyObject *&o : p->cb_error) Py_CLEAR(o);
}

bool callbacks_raise_pending(ProblemObject *p) {
  // The problem's own exception goes before the message handler's. One is raised per call, so when
  // both are kept, the second waits for the next call.
  PyObject **slot = p->cb_error[0] != nullptr ? p->cb_error : msghandler_error[0] != nullptr ? msghandler_error : nullptr;
  if (slot == nullptr) return false;
  // PyErr_Restore takes over the three references, so the slot is just nulled and nothing is
  // decremented. The empty slot also lets the trampolines call Python again.
  PyErr_Restore(slot[0], slot[1], slot[2]);
  slot[0] = slot[1] = slot[2] = nullptr;
  return true;
}

// The kept exception is visited along with the lists. Its traceback can refer to frames that hold
// the problem, and the collector can find such a cycle only if these references are reported.
int problem_traverse_callbacks(ProblemObject *p, visitproc visit, void *arg) {
  for (PyObject *slot : p->callbacks) Py_VISIT(slot);
  for (PyObject *o : p->cb_error) Py_VISIT(o);
  return 0;
}

// Events of the optimizer get a pair of addcb and removecb methods tied to their kind. The
// nonlinear events below get a setcb method alone, which goes through the same addcbwrapper.
#define VELTRA_DEFINE_CB(ev)                                                            \
  PyObject *problem_addcb##ev(PyObject *self, PyObject *args, PyObject *kwds) {          \
    return addcbwrapper(self, args, kwds, kind_##ev);                                    \
  }                                                                                      \
  PyObject *problem_removecb##ev(PyObject *self, PyObject *args, PyObject *kwds) {       \
    return removecbwrapper(self, args, kwds, kind_##ev);                                 \
  }
VELTRA_CB_EVENTS(VELTRA_DEFINE_CB)
#undef VELTRA_DEFINE_CB

#define VELTRA_DEFINE_SETCB(ev)                                                     \
  PyObject *problem_setcb##ev(PyObject *self, PyObject *args, PyObject *kwds) {     \
    return addcbwrapper(self, args, kwds, kind_##ev);                               \
  }
VELTRA_SLP_EVENTS(VELTRA_DEFINE_SETCB)
#undef VELTRA_DEFINE_SETCB

namespace {

// The library's solve callback of strongbranchcb.
int solvecb(VLTRprob prob, void *entry, int ibnd) {
  Frame f;
  // The answer after a skip, a raise or a result that is not an integer. The int rule does not
  // apply here: PyLong_AsLong raises for None, and the optimization is then stopped.
  int value = 0;
  if (frame_open(f, prob, nullptr, entry)) {
    PyObject *result = call_entry(f, "(i)", ibnd);
    // -1 can be a real result, so it counts as a failure only with an exception pending. A raise
    // shows in the null result itself.
    long v = result != nullptr ? PyLong_AsLong(result) : -1;
    if (result == nullptr || (v == -1 && PyErr_Occurred()))
      frame_failed(f, "Problem in solvecb() callback function, stopping optimization", prob, nullptr, false);
    else
      value = static_cast<int>(v);
    Py_XDECREF(result);
  }
  frame_close(f);
  return value;
}

}  // namespace

PyObject *problem_strongbranchcb(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"bndind", "bndtype", "bndval", "itrlimit", "objval", "status", "sbsolvecb",
                                   "vContext", nullptr};
  PyObject *bndind = nullptr, *bndtype = nullptr, *bndval = nullptr, *objval = nullptr, *status = nullptr,
           *callable = nullptr, *context = nullptr;
  int itrlimit = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOOiOOOO", const_cast<char **>(keywords), &bndind, &bndtype, &bndval,
                                   &itrlimit, &objval, &status, &callable, &context))
    return nullptr;
  ProblemObject *p = as_problem(self);
  PyObject *zero = PyLong_FromLong(0);
  // This entry goes into no slot. It is the context of solvecb for this one call, kept alive by
  // the local reference, and its zero priority is a filler that is not read.
  PyObject *entry = zero != nullptr ? entry_new(p, callable, context, zero) : nullptr;
  Py_XDECREF(zero);
  if (entry == nullptr) return nullptr;
  void *arrays[5] = {};
  Py_ssize_t n = -1;
  // bndind fixes the number of bounds, and the other two lists must match it. From here on
  // failures are collected in rc instead of returning, so that the frees and the release of the
  // entry at the end run for each outcome.
  int rc = conv_obj2arr(self, &n, bndind, &arrays[0], CK_COL);
  if (rc == 0) rc = conv_obj2arr(self, &n, bndtype, &arrays[1], CK_CHAR);
  if (rc == 0) rc = conv_obj2arr(self, &n, bndval, &arrays[2], CK_DOUBLE);
  if (rc == 0 && n < 0) n = 0;
  // Room for the two outputs, objval as doubles and status as ints. Both are sized for doubles, so
  // that one loop serves, and for at least one element when there are no bounds.
  for (int k = 3; rc == 0 && k < 5; ++k)
    if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, (n > 0 ? n : 1) * sizeof(double), &arrays[k]) != 0)
      rc = (PyErr_NoMemory(), -1);
  if (rc == 0 && VLTRstrongbranchcb(p->prob, static_cast<int>(n), static_cast<int *>(arrays[0]),
                                    static_cast<char *>(arrays[1]), static_cast<double *>(arrays[2]), itrlimit,
                                    static_cast<double *>(arrays[3]), static_cast<int *>(arrays[4]), solvecb,
                                    entry) != 0) {
    // An exception raised by the callable says more than the library's code, so it is preferred,
    // and the library error is used only when nothing was kept.
    if (!callbacks_raise_pending(p)) setVltrErrIfNull(self, nullptr);
    rc = -1;
  }
  // The library may report success although a callable raised and asked it to stop. The exception
  // has to surface here, or it would turn up in a later, unrelated call.
  if (rc == 0 && callbacks_raise_pending(p)) rc = -1;
  if (rc == 0) rc = conv_arr2obj(self, n, arrays[3], &objval, CK_DOUBLE);
  if (rc == 0) rc = conv_arr2obj(self, n, arrays[4], &status, CK_INT);
  for (void *&a : arrays) vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &a);
  // Something else may still refer to the entry, for example through the collector, so it is cut
  // off from the problem before its release.
  as_entry(entry)->owner = nullptr;
  Py_DECREF(entry);
  if (rc != 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject *mod_addcbmsghandler(PyObject *, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"msghandler", "data", "priority", nullptr};
  PyObject *callable = nullptr, *data = nullptr;
  int priority = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOi", const_cast<char **>(keywords), &callable, &data, &priority)) {
    PyErr_Clear();
    return raise_runtime("Incorrect arguments in addcbmsghandler. Must provide correct list of three arguments");
  }
  // The entry stores the priority as a Python object like the problems' entries do, while the
  // library call below uses the plain int.
  PyObject *prio = PyLong_FromLong(priority);
  PyObject *entry = prio != nullptr ? entry_new(nullptr, callable, data, prio) : nullptr;
  Py_XDECREF(prio);
  if (entry == nullptr || vlt_py_env.msghandler_list == nullptr ||
      PyList_Append(vlt_py_env.msghandler_list, entry) < 0) {
    Py_XDECREF(entry);
    PyErr_Clear();
    return raise_runtime("Could not create a global message handler callback");
  }
  // From here the list's reference keeps the entry alive, so the pointer stays valid as the
  // context of the handler after the local reference is gone.
  Py_DECREF(entry);
  if (turnVLTRon(0) != 0) return nullptr;
  if (VLTR_ge_addcbmsghandler(wrapper_msghandler, entry, priority) != 0) {
    // A refused registration leaves no entry behind.
    Py_ssize_t n = PyList_GET_SIZE(vlt_py_env.msghandler_list);
    PyList_SetSlice(vlt_py_env.msghandler_list, n - 1, n, nullptr);
    return setVltrErrIfNull(nullptr, nullptr);
  }
  Py_RETURN_NONE;
}

PyObject *mod_removecbmsghandler(PyObject *, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"msghandler", "data", nullptr};
  PyObject *callable = nullptr, *data = nullptr;
  // Both arguments have to be given, but None for either one matches everything in removeCallback.
  // None for both removes the handlers altogether.
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO", const_cast<char **>(keywords), &callable, &data)) {
    PyErr_Clear();
    return raise_runtime("Incorrect arguments in removecbmsghandler. Must provide correct list of two arguments");
  }
  if (turnVLTRon(0) != 0) return nullptr;
  bool matched = false;
  if (removeCallback(nullptr, &vlt_py_env.msghandler_list, callable, data, -1, true, &matched) < 0)
    return setVltrErrIfNull(nullptr, nullptr);
  if (!matched) return raise_runtime("Callback not found");
  Py_RETURN_NONE;
}

// The flags do not allow subclassing, so the exact comparisons with Py_TYPE above are enough to
// recognize an entry. Collector support is needed because a callable or its data can refer back to
// the problem whose slot holds the entry.
PyTypeObject cbentry_type = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "veltra.callbackentry";
  t.tp_basicsize = sizeof(CallbackEntry);
  t.tp_dealloc = entry_dealloc;
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
  t.tp_traverse = entry_traverse;
  t.tp_clear = entry_clear;
  t.tp_doc = "One callback registration";
  return t;
}();
