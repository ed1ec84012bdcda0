// Adding and removing the functions of the events, and calling them.
#include "callback_calls.h"
#include "records/api_guard.h"

#include <stdlib.h>
#include <string.h>

#include <thread>

using namespace vltr;

namespace vltr {

namespace {

// A copy: a function may add or remove functions of its own event.
std::vector<CallbackEntry> listOf(const vltr_problem_s &prob, CallbackEvent event) { return prob.callbacks[event]; }

// An entry keeps its function as a plain void (*)(), so Fn must be the very type the function had
// when it was added for this event. Calling it through another type is undefined, and nothing here
// can detect a mismatch.
template <typename Fn>
Fn *functionOf(const CallbackEntry &entry) {
  return reinterpret_cast<Fn *>(entry.fn);
}

// For the events whose functions return an int. The first non-zero result ends the walk, so
// functions of lower priority are not called, and the value itself is reduced to 1: results 0, 5
// leave a third function uncalled and give 1. An empty list gives 0.
int fireStoppable(vltr_problem_s &prob, CallbackEvent event) {
  for (const CallbackEntry &entry : listOf(prob, event))
    if (functionOf<int(VLTRprob, void *)>(entry)(&prob, entry.data) != 0) return 1;
  return 0;
}

}  // namespace

// Has no test of interruptReason, unlike the node events: message functions still get their texts
// after the run was interrupted.
void fireMessage(vltr_problem_s &prob, const char *text, int len, int type) {
  for (const CallbackEntry &entry : listOf(prob, kCbMessage))
    functionOf<VLTRcb_message>(entry)(&prob, entry.data, text, len, type);
}

int fireLplog(vltr_problem_s &prob) {
  // Test hook: the functions run on a second thread, as a parallel
  // optimizer's worker would call them.
  const char *hook = getenv("VLTR_LPLOG_THREAD");
  // Only the exact value 1 turns the hook on; when it is unset or has another value the functions
  // run on the calling thread.
  if (hook == nullptr || strcmp(hook, "1") != 0) return fireStoppable(prob, kCbLplog);
  int result = 0;
  // The worker writes result by reference, so join must come before the return reads it. The
  // caller waits meanwhile, so the functions change thread but do not run alongside the
  // optimization.
  std::thread worker([&] { result = fireStoppable(prob, kCbLplog); });
  worker.join();
  return result;
}

int fireGloballog(vltr_problem_s &prob) { return fireStoppable(prob, kCbGloballog); }

// The test comes before the first call too, so a run that is already interrupted calls no
// function.
void fireIntsol(vltr_problem_s &prob) {
  for (const CallbackEntry &entry : listOf(prob, kCbIntsol)) {
    // A function that interrupted the run ends the calls.
    if (prob.interruptReason.load() != 0) return;
    functionOf<VLTRcb_intsol>(entry)(&prob, entry.data);
  }
}

// All functions get the same reject and cutoff pointers, and nothing is reset between calls: a
// later function sees what an earlier one wrote, and the last write is what the caller reads.
void firePreintsol(vltr_problem_s &prob, int soltype, int *reject, double *cutoff) {
  for (const CallbackEntry &entry : listOf(prob, kCbPreintsol)) {
    if (prob.interruptReason.load() != 0) return;
    functionOf<VLTRcb_preintsol>(entry)(&prob, entry.data, soltype, reject, cutoff);
  }
}

// The functions of an event in order; a function that interrupted the run
// ends the calls.
template <typename Fn, typename... Args>
void fireAll(vltr_problem_s &prob, CallbackEvent event, Args... args) {
  // Only Fn is named by the callers; Args are deduced and passed by value. Pointers among them
  // still refer to the caller's variables, so the functions of one event share a single result.
  for (const CallbackEntry &entry : listOf(prob, event)) {
    if (prob.interruptReason.load() != 0) return;
    functionOf<Fn>(entry)(&prob, entry.data, args...);
  }
}

void firePrenode(vltr_problem_s &prob, int *infeasible) { fireAll<VLTRcb_prenode>(prob, kCbPrenode, infeasible); }
void fireOptnode(vltr_problem_s &prob, int *infeasible) { fireAll<VLTRcb_optnode>(prob, kCbOptnode, infeasible); }
// Stops on a function's return value, not on interruptReason, so an interrupt set by one function
// does not keep the next from being called.
int fireCutlog(vltr_problem_s &prob) { return fireStoppable(prob, kCbCutlog); }
void fireGapnotify(vltr_problem_s &prob, double *targets) {
  // The array is split into four separate pointers, so targets must hold at least four doubles;
  // whatever a function writes lands directly in the caller's array.
  fireAll<VLTRcb_gapnotify>(prob, kCbGapnotify, &targets[0], &targets[1], &targets[2], &targets[3]);
}
void fireNewnode(vltr_problem_s &prob, int parent, int node, int branch) {
  fireAll<VLTRcb_newnode>(prob, kCbNewnode, parent, node, branch);
}
void fireInfnode(vltr_problem_s &prob) { fireAll<VLTRcb_infnode>(prob, kCbInfnode); }
void fireNodecutoff(vltr_problem_s &prob, int node) { fireAll<VLTRcb_nodecutoff>(prob, kCbNodecutoff, node); }
void fireUsersolnotify(vltr_problem_s &prob, const char *name, int status) {
  fireAll<VLTRcb_usersolnotify>(prob, kCbUsersolnotify, name, status);
}
void fireChgbranchobject(vltr_problem_s &prob, VLTRbranchobject *chosen, std::vector<VLTRbranchobject> *given) {
  for (const CallbackEntry &entry : listOf(prob, kCbChgbranchobject)) {
    if (prob.interruptReason.load() != 0) return;
    // Kept because the function may overwrite *chosen; comparing with it afterwards tells a new
    // object from one left alone. Starting with A, a function that sets B appends B, a next one
    // that leaves B appends nothing, and one that sets null appends nothing but makes null the
    // object offered to its successor.
    VLTRbranchobject offered = *chosen;
    functionOf<VLTRcb_chgbranchobject>(entry)(&prob, entry.data, offered, chosen);
    if (*chosen && *chosen != offered) given->push_back(*chosen);
  }
}

}  // namespace vltr

namespace {

// Adding the same function and data twice is allowed and makes two entries, each called in its
// turn.
int addCallback(vltr_problem_s *prob, const char *fn, CallbackEvent event, void (*function)(), void *data,
                int priority) {
  return problemCall(prob, fn, [&] {
    if (!function) return fail(prob, kErrArgument, "%s: null callback function", fn);
    std::vector<CallbackEntry> &list = prob->callbacks[event];
    // After every function of the same or a higher priority.
    auto at = list.begin();
    while (at != list.end() && at->priority >= priority) ++at;
    // Inserting here keeps the list sorted, which the fire functions rely on since they only walk
    // it. With priorities 5, 3, 3 a new 4 goes between 5 and the first 3, and a new 3 goes last.
    list.insert(at, CallbackEntry{function, data, priority});
    return 0;
  });
}

// Both function and data must match, and only the first match in calling order goes, so a pair
// added twice needs two removals.
int removeCallback(vltr_problem_s *prob, const char *fn, CallbackEvent event, void (*function)(), void *data) {
  return problemCall(prob, fn, [&] {
    std::vector<CallbackEntry> &list = prob->callbacks[event];
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->fn == function && it->data == data) {
        // Erasing invalidates the iterator, so the loop has to be left at once.
        list.erase(it);
        return 0;
      }
    return fail(prob, kErrArgument, "%s: no such function and data were added", fn);
  });
}

}  // namespace

extern "C" {

// Makes the add and remove pair of one event: intsol gives VLTRaddcbintsol and VLTRremovecbintsol,
// and the same pasted name goes into the error texts. The casts drop the function's type, which
// functionOf restores, so event and kind must name the same event.
#define VLTR_CALLBACK_BODIES(event, kind)                                                                    \
  int VLTRaddcb##event(VLTRprob prob, VLTRcb_##event *f, void *data, int priority) {                          \
    return addCallback(prob, "VLTRaddcb" #event, kind, reinterpret_cast<void (*)()>(f), data, priority);      \
  }                                                                                                           \
  int VLTRremovecb##event(VLTRprob prob, VLTRcb_##event *f, void *data) {                                     \
    return removeCallback(prob, "VLTRremovecb" #event, kind, reinterpret_cast<void (*)()>(f), data);          \
  }

VLTR_CALLBACK_BODIES(bariteration, kCbBariteration)
VLTR_CALLBACK_BODIES(barlog, kCbBarlog)
VLTR_CALLBACK_BODIES(chgbranchobject, kCbChgbranchobject)
VLTR_CALLBACK_BODIES(cutlog, kCbCutlog)
VLTR_CALLBACK_BODIES(destroymt, kCbDestroymt)
VLTR_CALLBACK_BODIES(gapnotify, kCbGapnotify)
VLTR_CALLBACK_BODIES(globallog, kCbGloballog)
VLTR_CALLBACK_BODIES(infnode, kCbInfnode)
VLTR_CALLBACK_BODIES(intsol, kCbIntsol)
VLTR_CALLBACK_BODIES(lplog, kCbLplog)
VLTR_CALLBACK_BODIES(message, kCbMessage)
VLTR_CALLBACK_BODIES(mipthread, kCbMipthread)
VLTR_CALLBACK_BODIES(newnode, kCbNewnode)
VLTR_CALLBACK_BODIES(nodecutoff, kCbNodecutoff)
VLTR_CALLBACK_BODIES(optnode, kCbOptnode)
VLTR_CALLBACK_BODIES(preintsol, kCbPreintsol)
VLTR_CALLBACK_BODIES(prenode, kCbPrenode)
VLTR_CALLBACK_BODIES(usersolnotify, kCbUsersolnotify)
#undef VLTR_CALLBACK_BODIES

int VLTRinterrupt(VLTRprob prob, int reason) {
  // Not a guarded problem call: it may come from another thread while the
  // optimization writes the problem's error text.
  if (!prob) return fail(nullptr, kErrArgument, "VLTRinterrupt: null problem handle");
  // Zero has to be refused as well: the fire loops read a zero interruptReason as not interrupted.
  if (reason < VLTR_STOP_TIMELIMIT || reason > VLTR_STOP_USER)
    return fail(nullptr, kErrArgument, "VLTRinterrupt: reason %d is not 1 to 9", reason);
  // A later call replaces an earlier reason. The store itself stops nothing; the loops above
  // notice it before their next function call.
  prob->interruptReason.store(reason);
  return 0;
}

}  // extern "C"
