// Who may use a problem while one of its methods is in progress.
//
// A problem serialises its own use.  The first method of a problem to start
// records its thread; until it ends, a call of any method of that problem
// (or of a temporary problem of one of its callbacks) from another Python
// thread is refused as busy, unless that thread is inside a callback or
// user function of this problem: the library runs those on its own threads
// while the solving thread waits, and they are part of the solve.  Calls
// nested in the running method (from its callbacks, user functions or
// Python code it runs) may read the problem and work on the search's node,
// but not change the problem's structure, solve it again, copy it or change
// its registrations: the library is working on the problem, and the
// module's lists and maps must stay as the library sees them.  Only
// interrupt, which the library takes from any thread, is always let through.
// Everything here runs with the interpreter lock held.
#include "basics/problem_object.h"

#include <pythread.h>

namespace {

thread_local CallbackScope *innermost = nullptr;

}  // namespace

CallbackScope::CallbackScope(const ProblemObject *owner) : owner_(owner), outer_(innermost) { innermost = this; }

CallbackScope::~CallbackScope() { innermost = outer_; }

bool CallbackScope::inside(const ProblemObject *owner) {
  for (const CallbackScope *s = innermost; s != nullptr; s = s->outer_)
    if (s->owner_ == owner) return true;
  return false;
}

ProblemObject *problem_enter(ProblemObject *p, ProblemAccess access) {
  ProblemObject *used = p->owner != nullptr ? p->owner : p;
  unsigned long me = PyThread_get_thread_ident();
  if (used->use_depth > 0 && access != ProblemAccess::ANY) {
    if (used->use_thread != me && !CallbackScope::inside(used))
      return raise_runtime("The problem is in use by another thread"), nullptr;
    switch (access) {
      case ProblemAccess::STRUCTURE:
        return raise_runtime("Cannot change the problem's structure while the library is working on it"), nullptr;
      case ProblemAccess::SOLVE:
        return raise_runtime("Cannot solve the problem while the library is working on it"), nullptr;
      case ProblemAccess::COPY:
        return raise_runtime("Cannot copy the problem while the library is working on it"), nullptr;
      case ProblemAccess::CALLBACKS:
        return raise_runtime("Cannot change the problem's callbacks while the library is working on it"), nullptr;
      default:
        break;
    }
  }
  if (used->use_depth++ == 0) used->use_thread = me;
  return used;
}

void problem_leave(ProblemObject *used) { --used->use_depth; }
