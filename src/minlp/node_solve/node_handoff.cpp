#include "minlp/node_solve/node_handoff.h"

#include <omp.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <new>
#include <thread>
#include <vector>

#include "core/numeric_utils.h"
#include "core/thread_solve_state.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#if __has_feature(thread_sanitizer) && !defined(__SANITIZE_THREAD__)
#define __SANITIZE_THREAD__ 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// A thread that runs the nested solves of one MIP solve one after another:
// a fresh thread per solve would start every solve with cold memory arenas
// and caches, at several times the cost of the solve's own work.
struct HandoffThread {
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;
  // The job: the first step of a nested solve (null: none).
  struct NodeHandoff *handoff = nullptr;
  MINLPnode *node = nullptr;
  int evalStatus = 0;
  bool quit = false;
};

// The mapping of a solve stack, named only so that the pool's list of them
// is a type of this library: a list of plain pointers would be exported.
struct SolveStack;

// The idle hand-off threads of a MIP solve, owned by its context.
struct NodeHandoffPool {
  std::mutex lock;
  std::vector<HandoffThread *> idle;
  std::vector<HandoffThread *> all;
  std::vector<SolveStack *> idleStacks;  // of solves on the caller's thread
};

struct NodeHandoff {
  std::mutex turnLock;  // guards everything below
  std::condition_variable turnChanged;
  std::mutex slot;  // one request at a time
  HandoffThread *worker = nullptr;
  NodeHandoffPool *pool = nullptr;
  NodeHandoffBody body = nullptr;
  bool live = false;        // a nested solve is on the worker or on its stack
  // A nested solve that evaluates on one thread only runs on a stack of
  // its own on the caller's thread: each hand-off is then a switch of
  // stacks, with no thread to wake and no scheduler in between.
  bool onStack = false;
  void *stack = nullptr;
  pthread_t stackThread{};  // the thread the solve on the stack runs on
  ucontext_t callerContext{};
  ucontext_t solveContext{};
  ThreadSolveState callerState{nullptr, false};
  ThreadSolveState solveState{nullptr, false};
  MINLPnode *firstNode = nullptr;
  int firstEvalStatus = 0;
#if defined(__SANITIZE_ADDRESS__)
  const void *callerStackBottom = nullptr;
  size_t callerStackSize = 0;
#endif
#if defined(__SANITIZE_THREAD__)
  void *callerFiber = nullptr;
  void *solveFiber = nullptr;
#endif
  std::atomic<bool> workerTurn{false};  // else the caller's; written under turnLock
  bool finished = false;
  bool abandon = false;
  int finalStatus = 0;
  double obj = 0.0;  // the nested solve's objective
  // The pending request: its code, the relay's mapped point and its result
  // arrays.
  EvalExchange request{};
  int answerStatus = 0;
  // The worker works for the MIP solve whose thread holds the MIP
  // context's lock while the worker runs: a callback on the worker that
  // calls into that context is refused instead of waiting on the lock.
  SolveChain chain{nullptr, nullptr};
  // The MIP thread's OpenMP settings, which a new thread does not inherit.
  int maxThreads = 1;
  int dynamic = 0;
  int maxActiveLevels = 1;
};

namespace {
// The other side usually answers within microseconds (an evaluation, one
// step of the nested solve): waiting for it spins that long before it
// sleeps, since waking a sleeping thread costs far more.
constexpr auto SPIN_BEFORE_SLEEP = std::chrono::microseconds(50);

// Waits, with the lock held on entry and on return, until the turn is the
// worker's (workerSide) or the caller's.
void waitForTurn(NodeHandoff *h, std::unique_lock<std::mutex> &lock, bool workerSide) {
  lock.unlock();
  const auto until = std::chrono::steady_clock::now() + SPIN_BEFORE_SLEEP;
  while (h->workerTurn.load(std::memory_order_acquire) != workerSide && std::chrono::steady_clock::now() < until) {
  }
  lock.lock();
  h->turnChanged.wait(lock, [h, workerSide] { return h->workerTurn.load(std::memory_order_relaxed) == workerSide; });
}

// Gives the turn to the other side; the lock is held.
void passTurn(NodeHandoff *h, bool toWorker) {
  h->workerTurn.store(toWorker, std::memory_order_release);
  h->turnChanged.notify_one();
}

bool isProductRequest(int code) { return code == 7 || code == 9; }

void copyValues(double *to, const double *from, int count) {
  if (count > 0 && to != nullptr && from != nullptr) memcpy(to, from, sizeof(double) * count);
}

int solveNested(MINLPnode *node, int evalStatus, double *obj) {
  return node->solver->driverEntries->solve(node->solver, node->xSub, node->lambdaSub, evalStatus, obj, node->cSub,
                                            node->objGradSub, node->jacSub, node->hessSub, node->hessVecSub,
                                            node->subproblem);
}

void runWorker(NodeHandoff *h, MINLPnode *node, int evalStatus);

void threadLoop(HandoffThread *t) {
  std::unique_lock<std::mutex> lock(t->lock);
  for (;;) {
    t->wake.wait(lock, [t] { return t->quit || t->handoff != nullptr; });
    if (t->handoff == nullptr) return;
    NodeHandoff *h = t->handoff;
    t->handoff = nullptr;
    lock.unlock();
    runWorker(h, t->node, t->evalStatus);
    lock.lock();
  }
}

// The last idle entry of one of the pool's lists, taken; null when none.
template <class T>
T *takeIdle(NodeHandoffPool *pool, std::vector<T *> &idle) {
  std::lock_guard<std::mutex> lock(pool->lock);
  if (idle.empty()) return nullptr;
  T *entry = idle.back();
  idle.pop_back();
  return entry;
}

// An idle thread of the pool, or a new one; null when none can be had.
HandoffThread *takeThread(NodeHandoffPool *pool) {
  if (HandoffThread *idle = takeIdle(pool, pool->idle)) return idle;
  HandoffThread *t = new (std::nothrow) HandoffThread;
  if (t == nullptr) return nullptr;
  try {
    std::lock_guard<std::mutex> lock(pool->lock);
    pool->all.push_back(t);
  } catch (...) {
    delete t;
    return nullptr;
  }
  try {
    // Through a closure: a thread state of a named function type would be
    // exported from the library.
    t->thread = std::thread([t] { threadLoop(t); });
  } catch (...) {
    std::lock_guard<std::mutex> lock(pool->lock);
    pool->all.pop_back();
    delete t;
    return nullptr;
  }
  return t;
}

void giveBack(NodeHandoffPool *pool, HandoffThread *t) {
  std::lock_guard<std::mutex> lock(pool->lock);
  pool->idle.push_back(t);
}

void runWorker(NodeHandoff *h, MINLPnode *node, int evalStatus) {
  int status;
  {
    SolveChainScope scope(&h->chain);
    omp_set_dynamic(h->dynamic);
    omp_set_num_threads(h->maxThreads);
    omp_set_max_active_levels(h->maxActiveLevels);
    status = h->body(node, evalStatus, &h->obj);
  }
  // Back in the pool before the caller hears of the end: the caller is the
  // only one who could take it, and it waits until then.
  giveBack(h->pool, h->worker);
  std::lock_guard<std::mutex> lock(h->turnLock);
  h->finished = true;
  h->finalStatus = status;
  passTurn(h, false);
}

// The stack of a nested solve on the caller's thread: the size of a
// thread's default stack, above a guard region that turns an overflow
// into a fault instead of a silent overwrite.
constexpr size_t SOLVE_STACK_BYTES = size_t{8} << 20;
constexpr size_t STACK_GUARD_BYTES = size_t{64} << 10;

void *takeStack(NodeHandoffPool *pool) {
  if (SolveStack *idle = takeIdle(pool, pool->idleStacks)) return idle;
  void *base = mmap(nullptr, SOLVE_STACK_BYTES + STACK_GUARD_BYTES, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  if (mprotect(base, STACK_GUARD_BYTES, PROT_NONE) != 0) {
    munmap(base, SOLVE_STACK_BYTES + STACK_GUARD_BYTES);
    return nullptr;
  }
  return base;
}

void releaseStack(void *stack) { munmap(stack, SOLVE_STACK_BYTES + STACK_GUARD_BYTES); }

void giveBackStack(NodeHandoffPool *pool, void *stack) {
  try {
    std::lock_guard<std::mutex> lock(pool->lock);
    pool->idleStacks.push_back(static_cast<SolveStack *>(stack));
  } catch (...) {
    releaseStack(stack);
  }
}

char *stackBottom(void *stack) { return static_cast<char *>(stack) + STACK_GUARD_BYTES; }

// Whether every evaluation of the nested solve is made on the thread that
// runs it: its parallel regions (finite differences, multistart and the
// other meta-solvers) then have teams of one.
bool evaluatesOnOneThread(const ODX_context *sub) {
  const OptionFields &o = sub->options;
  return o.par_numthreads != 0 && o.par_numthreads <= 1 && o.par_msnumthreads <= 1;
}

// The switches between the caller's stack and the solve's.  Each side
// keeps its own thread-local chain; the sanitizers are told of the switch.
void resumeSolve(NodeHandoff *h) {
  h->stackThread = pthread_self();
  h->callerState = exchangeThreadSolveState(h->solveState);
#if defined(__SANITIZE_ADDRESS__)
  void *fakeStack = nullptr;
  __sanitizer_start_switch_fiber(&fakeStack, stackBottom(h->stack), SOLVE_STACK_BYTES);
#endif
#if defined(__SANITIZE_THREAD__)
  h->callerFiber = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(h->solveFiber, 0);
#endif
  swapcontext(&h->callerContext, &h->solveContext);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
}

void suspendSolve(NodeHandoff *h, bool ended) {
  h->solveState = exchangeThreadSolveState(h->callerState);
#if defined(__SANITIZE_ADDRESS__)
  void *fakeStack = nullptr;
  __sanitizer_start_switch_fiber(ended ? nullptr : &fakeStack, h->callerStackBottom, h->callerStackSize);
#else
  (void)ended;
#endif
#if defined(__SANITIZE_THREAD__)
  __tsan_switch_to_fiber(h->callerFiber, 0);
#endif
  swapcontext(&h->solveContext, &h->callerContext);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(fakeStack, &h->callerStackBottom, &h->callerStackSize);
#endif
}

// The start of a solve on its stack; the handoff's address comes in two
// halves, as makecontext passes ints.
void solveOnStack(unsigned high, unsigned low) {
  NodeHandoff *h = reinterpret_cast<NodeHandoff *>((uintptr_t(high) << 32) | uintptr_t(low));
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(nullptr, &h->callerStackBottom, &h->callerStackSize);
#endif
  const int status = h->body(h->firstNode, h->firstEvalStatus, &h->obj);
  h->finished = true;
  h->finalStatus = status;
  suspendSolve(h, true);
  abort();  // an ended solve is never resumed
}

// Starts the node's nested solve on a stack of this thread; false when no
// stack can be had.
bool startOnStack(NodeHandoff *h, MINLPnode *node, int evalStatus) {
  h->stack = takeStack(h->pool);
  if (h->stack == nullptr) return false;
  if (getcontext(&h->solveContext) != 0) {
    giveBackStack(h->pool, h->stack);
    h->stack = nullptr;
    return false;
  }
  h->solveContext.uc_stack.ss_sp = stackBottom(h->stack);
  h->solveContext.uc_stack.ss_size = SOLVE_STACK_BYTES;
  h->solveContext.uc_link = nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(h);
  makecontext(&h->solveContext, reinterpret_cast<void (*)()>(solveOnStack), 2, unsigned(address >> 32),
              unsigned(address & 0xffffffffu));
#if defined(__SANITIZE_THREAD__)
  h->solveFiber = __tsan_create_fiber(0);
#endif
  h->onStack = true;
  h->firstNode = node;
  h->firstEvalStatus = evalStatus;
  // The solve works for the MIP solve, as a hand-off thread would.
  h->solveState = ThreadSolveState{&h->chain, true};
  h->live = true;
  resumeSolve(h);
  return true;
}

// After the solve on the stack has ended: the stack goes back to the pool.
void endOnStack(NodeHandoff *h) {
#if defined(__SANITIZE_THREAD__)
  __tsan_destroy_fiber(h->solveFiber);
  h->solveFiber = nullptr;
#endif
  giveBackStack(h->pool, h->stack);
  h->stack = nullptr;
  h->onStack = false;
}

// The relay's request: its mapped point and where the answer goes.
void setRequest(NodeHandoff *h, const EvalExchange &request) { h->request = request; }

// The caller's values for the pending request, into the relay's arrays.
void takeAnswer(NodeHandoff *h, const NODEsubproblem *d, const EvalExchange &answer) {
  const EvalExchange &to = h->request;
  switch (to.evalStatus) {
    case 1:
      if (answer.obj != nullptr && to.obj != nullptr) *to.obj = *answer.obj;
      copyValues(to.c, answer.c, d->m);
      break;
    case 2:
      copyValues(to.objGrad, answer.objGrad, d->n);
      copyValues(to.jac, answer.jac, d->nnzJ);
      break;
    case 3:
    case 8: copyValues(to.hess, answer.hess, d->nnzH); break;
    default: copyValues(to.hessVector, answer.hessVector, d->n); break;
  }
}

// The point (and vector) of the pending request, to the caller.
void handOut(const NodeHandoff *h, const NODEsubproblem *d, const EvalExchange &caller) {
  const EvalExchange &from = h->request;
  copyValues(caller.x, from.x, d->n);
  if (caller.lambda != nullptr) copyValues(caller.lambda, from.lambda, d->m + d->n);
  if (isProductRequest(from.evalStatus)) copyValues(caller.hessVector, from.hessVector, d->n);
}

// Hands the turn to the worker and waits until it is back.
void giveTurn(NodeHandoff *h, std::unique_lock<std::mutex> &lock) {
  passTurn(h, true);
  waitForTurn(h, lock, false);
}
}  // namespace

namespace {
NodeHandoffPool *handoffPoolOf(ODX_context *ctx) {
  NodeHandoffPool *&pool = ctx->driverResults.mipHandoffPool;
  if (pool == nullptr) pool = new (std::nothrow) NodeHandoffPool;
  return pool;
}
}  // namespace

namespace {
// A new nested solve: its state afresh, and the MIP solve's pool; false
// when the pool cannot be had.
bool beginSolve(NodeHandoff *h, const NODEsubproblem *d, const double *obj) {
  h->finished = false;
  h->abandon = false;
  h->obj = *obj;
  h->chain.ctx = d->parent;
  if (h->pool == nullptr) h->pool = handoffPoolOf(d->parent);
  return h->pool != nullptr;
}

// What a step of the nested solve hands the caller: the next request, or
// the end of the solve.
int stepResult(NodeHandoff *h, const NODEsubproblem *d, const EvalExchange &caller) {
  if (!h->finished) {
    handOut(h, d, caller);
    return h->request.evalStatus;
  }
  if (h->onStack) endOnStack(h);
  h->live = false;
  *caller.obj = h->obj;
  return h->finalStatus;
}
}  // namespace

void NODEreleaseHandoffPool(ODX_context *ctx) {
  NodeHandoffPool *pool = ctx->driverResults.mipHandoffPool;
  if (pool == nullptr) return;
  for (HandoffThread *t : pool->all) {
    {
      std::lock_guard<std::mutex> lock(t->lock);
      t->quit = true;
    }
    t->wake.notify_one();
    t->thread.join();
    delete t;
  }
  for (SolveStack *stack : pool->idleStacks) releaseStack(stack);
  delete pool;
  ctx->driverResults.mipHandoffPool = nullptr;
}

bool NODEneedsHandoff(const MINLPnode *node) {
  const NODEsubproblem *d = node->subproblem;
  return d != nullptr && d->isNLP == 1 && d->parent != nullptr && checkCallbacks(d->parent) == 0;
}

bool NODEcreateHandoff(NODEsubproblem *d, NodeHandoffBody body) {
  d->handoff = new (std::nothrow) NodeHandoff;
  if (d->handoff == nullptr) return false;
  d->handoff->body = body;
  return true;
}

int NODEhandoffStep(MINLPnode *node, const EvalExchange &ex) {
  NODEsubproblem *d = node->subproblem;
  if (d->handoff == nullptr && !NODEcreateHandoff(d, solveNested)) return ODX_RC_OUT_OF_MEMORY;
  NodeHandoff *h = d->handoff;
  if (h->live && h->onStack) {
    if (ex.evalStatus == 0) takeAnswer(h, d, ex);
    h->answerStatus = ex.evalStatus;
    resumeSolve(h);
    return stepResult(h, d, ex);
  }
  if (!h->live && evaluatesOnOneThread(node->solver != nullptr ? node->solver : d->parent)) {
    if (!beginSolve(h, d, ex.obj) || !startOnStack(h, node, ex.evalStatus)) return ODX_RC_OUT_OF_MEMORY;
    return stepResult(h, d, ex);
  }
  std::unique_lock<std::mutex> lock(h->turnLock);
  if (h->live) {
    if (ex.evalStatus == 0) takeAnswer(h, d, ex);
    h->answerStatus = ex.evalStatus;
    giveTurn(h, lock);
  } else {
    if (!beginSolve(h, d, ex.obj)) return ODX_RC_OUT_OF_MEMORY;
    h->maxThreads = omp_get_max_threads();
    h->dynamic = omp_get_dynamic();
    h->maxActiveLevels = omp_get_max_active_levels();
    h->worker = takeThread(h->pool);
    if (h->worker == nullptr) return ODX_RC_OUT_OF_MEMORY;
    h->workerTurn = true;
    {
      std::lock_guard<std::mutex> threadLock(h->worker->lock);
      h->worker->handoff = h;
      h->worker->node = node;
      h->worker->evalStatus = ex.evalStatus;
    }
    h->worker->wake.notify_one();
    h->live = true;
    waitForTurn(h, lock, false);
  }
  return stepResult(h, d, ex);
}

int NODEhandoffRequest(const NODEsubproblem *d, const EvalExchange &request) {
  NodeHandoff *h = d->handoff;
  if (h->onStack) {
    if (h->abandon) return ODX_RC_USER_TERMINATION;
    // Only the solve's own thread can give the caller its turn.
    if (!pthread_equal(pthread_self(), h->stackThread)) return HANDOFF_FAILED;
    setRequest(h, request);
    suspendSolve(h, false);
    if (h->abandon) return ODX_RC_USER_TERMINATION;
    return h->answerStatus == 0 ? 0 : HANDOFF_FAILED;
  }
  std::unique_lock<std::mutex> lock(h->turnLock);
  if (h->abandon) return ODX_RC_USER_TERMINATION;
  setRequest(h, request);
  passTurn(h, false);
  waitForTurn(h, lock, true);
  if (h->abandon) return ODX_RC_USER_TERMINATION;
  return h->answerStatus == 0 ? 0 : HANDOFF_FAILED;
}

std::mutex &NODEhandoffSlot(NodeHandoff *h) { return h->slot; }

void NODEendHandoff(NODEsubproblem *d) {
  if (d == nullptr || d->handoff == nullptr) return;
  NodeHandoff *h = d->handoff;
  if (h->live && h->onStack) {
    // The solve runs to its end with every relay refused.
    h->abandon = true;
    resumeSolve(h);
    endOnStack(h);
    h->live = false;
  } else if (h->live) {
    std::unique_lock<std::mutex> lock(h->turnLock);
    h->abandon = true;
    giveTurn(h, lock);
    h->live = false;
  }
  delete h;
  d->handoff = nullptr;
}
