// Ctrl-C during a solve: while the library works with the interpreter lock
// released, the interpreter's own SIGINT handler only notes the signal, so a
// handler of ours stands in front of it and also asks the library to stop.
// Only solves on the main thread install it (the interpreter runs its
// signal handlers there); solves on other threads are left alone.
#include "basics/problem_object.h"

#include <atomic>
#include <csignal>

namespace {

// The problems the main thread is solving, innermost last (a callback may
// start the solve of another problem).  The handler may run on any thread,
// so the slots are atomics written before the count that publishes them.
constexpr int MAX_NESTED_SOLVES = 16;
std::atomic<VLTRprob> solving_prob[MAX_NESTED_SOLVES];
std::atomic<VSLPprob> solving_slp[MAX_NESTED_SOLVES];
std::atomic<int> solving_count{0};
// Signals our handler has seen, so that a solve can tell one came meanwhile.
std::atomic<unsigned> signals_seen{0};
// The handler that was in place before ours, while ours is installed.
struct sigaction previous_action;
bool installed = false;

// The library's reason code for a stop the module asks for (stop_user).
constexpr int STOP_USER = 9;

extern "C" void interrupt_solves(int signum, siginfo_t *info, void *context) {
  signals_seen.fetch_add(1);
  int n = solving_count.load();
  for (int k = 0; k < n && k < MAX_NESTED_SOLVES; ++k) {
    VLTRprob prob = solving_prob[k].load();
    VSLPprob slp = solving_slp[k].load();
    if (slp != nullptr) VSLPinterrupt(slp, STOP_USER);
    if (prob != nullptr) VLTRinterrupt(prob, STOP_USER);
  }
  // The interpreter's handler notes the signal, so that its Python handler
  // runs once the solve is over.
  if ((previous_action.sa_flags & SA_SIGINFO) != 0) {
    if (previous_action.sa_sigaction != nullptr) previous_action.sa_sigaction(signum, info, context);
  } else if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN &&
             previous_action.sa_handler != nullptr) {
    previous_action.sa_handler(signum);
  }
}

bool is_ours(const struct sigaction &action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == interrupt_solves;
}

}  // namespace

SolveInterrupts::SolveInterrupts(VLTRprob prob, VSLPprob slp) : active_(false), seen_(0) {
  if (!_PyOS_IsMainThread()) return;
  int k = solving_count.load();
  if (k >= MAX_NESTED_SOLVES) return;
  if (k == 0) {
    struct sigaction current;
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    // Ignored or fatal Ctrl-C stays as the program set it.
    bool plain = (current.sa_flags & SA_SIGINFO) == 0;
    if (plain && (current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL)) return;
    previous_action = current;
    struct sigaction ours = current;
    ours.sa_flags = (current.sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
    ours.sa_sigaction = interrupt_solves;
    if (sigaction(SIGINT, &ours, nullptr) != 0) return;
    installed = true;
  } else if (!installed) {
    return;
  }
  solving_prob[k].store(prob);
  solving_slp[k].store(slp);
  solving_count.store(k + 1);
  seen_ = signals_seen.load();
  active_ = true;
}

SolveInterrupts::~SolveInterrupts() { leave(); }

void SolveInterrupts::leave() {
  if (!active_) return;
  active_ = false;
  int k = solving_count.load() - 1;
  solving_count.store(k);
  solving_prob[k].store(nullptr);
  solving_slp[k].store(nullptr);
  if (k > 0) return;
  // A handler that Python code set meanwhile (in a callback) stays.
  struct sigaction current;
  if (sigaction(SIGINT, nullptr, &current) == 0 && is_ours(current)) sigaction(SIGINT, &previous_action, nullptr);
  installed = false;
}

bool SolveInterrupts::end(ProblemObject *p) {
  bool came = active_ && signals_seen.load() != seen_;
  leave();
  if (came && PyErr_CheckSignals() != 0) {
    // The interrupt is the answer; an error a callback left meanwhile goes.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (problem_callback_ops.raise_pending(p)) PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return true;
  }
  return problem_callback_ops.raise_pending(p);
}
