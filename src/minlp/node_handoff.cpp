#include "minlp/node_handoff.h"

#include <omp.h>
#include <string.h>

#include <condition_variable>
#include <new>
#include <system_error>
#include <thread>

#include "core/numeric_utils.h"

struct NodeHandoff {
  std::mutex turnLock;  // guards everything below
  std::condition_variable turnChanged;
  std::mutex slot;  // one request at a time
  std::thread worker;
  NodeHandoffBody body = nullptr;
  bool live = false;        // a nested solve is on the worker
  bool workerTurn = false;  // else the caller's
  bool finished = false;
  bool abandon = false;
  int finalStatus = 0;
  double obj = 0.0;  // the nested solve's objective
  // The pending request: the relay's mapped point and its result arrays.
  int code = 0;
  const double *xOrig = nullptr;
  const double *lambdaOrig = nullptr;
  double *resObj = nullptr;
  double *resC = nullptr;
  double *resObjGrad = nullptr;
  double *resJac = nullptr;
  double *resHess = nullptr;
  double *resHessVector = nullptr;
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
bool isProductRequest(int code) { return code == 7 || code == 9; }

void copyValues(double *to, const double *from, int count) {
  if (count > 0 && to != nullptr && from != nullptr) memcpy(to, from, sizeof(double) * count);
}

int solveNested(MINLPnode *node, int evalStatus, double *obj) {
  return ODX_solve(node->solver, node->xSub, node->lambdaSub, evalStatus, obj, node->cSub, node->objGradSub,
                   node->jacSub, node->hessSub, node->hessVecSub, node->subproblem);
}

void runWorker(NodeHandoff *h, MINLPnode *node, int evalStatus) {
  SolveChainScope scope(&h->chain);
  omp_set_dynamic(h->dynamic);
  omp_set_num_threads(h->maxThreads);
  omp_set_max_active_levels(h->maxActiveLevels);
  const int status = h->body(node, evalStatus, &h->obj);
  std::lock_guard<std::mutex> lock(h->turnLock);
  h->finished = true;
  h->finalStatus = status;
  h->workerTurn = false;
  h->turnChanged.notify_all();
}

// The caller's values for the pending request, into the relay's arrays.
void takeAnswer(NodeHandoff *h, const NODEsubproblem *d, const double *obj, const double *c,
                const double *objGrad, const double *jac, const double *hess, const double *hessVector) {
  switch (h->code) {
    case 1:
      if (obj != nullptr && h->resObj != nullptr) *h->resObj = *obj;
      copyValues(h->resC, c, d->m);
      break;
    case 2:
      copyValues(h->resObjGrad, objGrad, d->n);
      copyValues(h->resJac, jac, d->nnzJ);
      break;
    case 3:
    case 8: copyValues(h->resHess, hess, d->nnzH); break;
    default: copyValues(h->resHessVector, hessVector, d->n); break;
  }
}

// The point (and vector) of the pending request, to the caller.
void handOut(const NodeHandoff *h, const NODEsubproblem *d, double *x, double *lambda, double *hessVector) {
  copyValues(x, h->xOrig, d->n);
  if (lambda != nullptr) copyValues(lambda, h->lambdaOrig, d->m + d->n);
  if (isProductRequest(h->code)) copyValues(hessVector, h->resHessVector, d->n);
}

// Hands the turn to the worker and waits until it is back.
void giveTurn(NodeHandoff *h, std::unique_lock<std::mutex> &lock) {
  h->workerTurn = true;
  h->turnChanged.notify_all();
  h->turnChanged.wait(lock, [h] { return !h->workerTurn; });
}
}  // namespace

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

int NODEhandoffStep(MINLPnode *node, int evalStatus, double *x, double *lambda, double *obj, const double *c,
                    const double *objGrad, const double *jac, const double *hess, double *hessVector) {
  NODEsubproblem *d = node->subproblem;
  if (d->handoff == nullptr && !NODEcreateHandoff(d, solveNested)) return ODX_RC_OUT_OF_MEMORY;
  NodeHandoff *h = d->handoff;
  std::unique_lock<std::mutex> lock(h->turnLock);
  if (h->live) {
    if (evalStatus == 0) takeAnswer(h, d, obj, c, objGrad, jac, hess, hessVector);
    h->answerStatus = evalStatus;
    giveTurn(h, lock);
  } else {
    h->finished = false;
    h->abandon = false;
    h->obj = *obj;
    h->chain.ctx = d->parent;
    h->maxThreads = omp_get_max_threads();
    h->dynamic = omp_get_dynamic();
    h->maxActiveLevels = omp_get_max_active_levels();
    h->workerTurn = true;
    try {
      h->worker = std::thread(runWorker, h, node, evalStatus);
    } catch (const std::system_error &) {
      h->workerTurn = false;
      return ODX_RC_OUT_OF_MEMORY;
    }
    h->live = true;
    h->turnChanged.wait(lock, [h] { return !h->workerTurn; });
  }
  if (!h->finished) {
    handOut(h, d, x, lambda, hessVector);
    return h->code;
  }
  lock.unlock();
  h->worker.join();
  h->live = false;
  *obj = h->obj;
  return h->finalStatus;
}

int NODEhandoffRequest(const NODEsubproblem *d, int code, const double *xOrig, const double *lambdaOrig,
                       double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector) {
  NodeHandoff *h = d->handoff;
  std::unique_lock<std::mutex> lock(h->turnLock);
  if (h->abandon) return ODX_RC_USER_TERMINATION;
  h->code = code;
  h->xOrig = xOrig;
  h->lambdaOrig = lambdaOrig;
  h->resObj = obj;
  h->resC = c;
  h->resObjGrad = objGrad;
  h->resJac = jac;
  h->resHess = hess;
  h->resHessVector = hessVector;
  h->workerTurn = false;
  h->turnChanged.notify_all();
  h->turnChanged.wait(lock, [h] { return h->workerTurn; });
  if (h->abandon) return ODX_RC_USER_TERMINATION;
  return h->answerStatus == 0 ? 0 : HANDOFF_FAILED;
}

std::mutex &NODEhandoffSlot(NodeHandoff *h) { return h->slot; }

void NODEendHandoff(NODEsubproblem *d) {
  if (d == nullptr || d->handoff == nullptr) return;
  NodeHandoff *h = d->handoff;
  if (h->live) {
    std::unique_lock<std::mutex> lock(h->turnLock);
    h->abandon = true;
    giveTurn(h, lock);
    lock.unlock();
    h->worker.join();
    h->live = false;
  }
  delete h;
  d->handoff = nullptr;
}
