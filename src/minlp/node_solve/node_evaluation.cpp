/*
 * Serves the nested continuous solve of one node from the problem's own evaluations and runs that
 * solve step by step. A relay maps the subproblem's point to the problem's dimension, gets the
 * values from the parent's callback or through the hand-off, then adds the subproblem's own terms.
 * These additions rest on one layout: the problem's variables, rows and Jacobian entries first,
 * then the kind's, then the GUB rows, the cuts last. NODEsolveRelaxation drives the solver and
 * copies the results out at the end; NODEstoreSolution afterwards reads the variable and
 * constraint statuses from that same solver.
 */
#include "minlp/node_solve/node_evaluation.h"

#include <stdlib.h>
#include <string.h>

#include "core/bound_types.h"
#include "core/critical_sections.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/status_access.h"
#include "minlp/node_solve/node_handoff.h"
#include "problem/evaluation/evaluation.h"

void printStarLine(ODX_context *ctx, int count) {
  char stars[128];
  // One byte stays free for the terminator: a count of 200 prints 127 stars.
  if (count > (int)sizeof stars - 1) count = (int)sizeof stars - 1;
  for (int i = 0; i < count; i++) stars[i] = '*';
  stars[count] = '\0';
  printMessage(ctx, "%s\n", stars);
}

namespace {
// The factor that weighs the problem's objective out of the Hessian of a
// subproblem whose own objective replaces it.
constexpr double OBJECTIVE_SUPPRESSION = 1e20;

// The codes by which a nested solve asks for an evaluation; a step that returns another status has
// ended.
bool isRequest(int status) {
  return status == 1 || status == 2 || status == 3 || status == 7 || status == 8 || status == 9;
}

// The set is read through its cell at each call, so a set exchanged between two evaluations is
// seen at once. Null when there is no cell or the cell is empty.
MINLPlinearCons *cutsOf(const NODEsubproblem *d) { return d->cutsCell != nullptr ? *d->cutsCell : nullptr; }
MINLPlinearCons *masterOf(const NODEsubproblem *d) {
  return d->masterCutsCell != nullptr ? *d->masterCutsCell : nullptr;
}

// A row bounded on both sides can be violated in either direction and takes a slack for each. The
// function and gradient terms share this test, which keeps slack index and Jacobian position in
// step.
bool twoSlacks(int boundType) { return boundType == BOUND_BOTH || boundType == BOUND_EQUAL; }

// The subproblem's x and multipliers in the problem's dimension: x first,
// then the constraint multipliers and the bound multipliers of the
// problem's variables (behind all mSub rows).
void mapToProblem(const NODEsubproblem *d, const double *x, const double *lambda, double *xOrig, double *lambdaOrig) {
  memcpy(xOrig, x, sizeof(double) * d->n);
  // Without multipliers the evaluation still reads defined values: zeros.
  if (lambda == nullptr) {
    memset(lambdaOrig, 0, sizeof(double) * (d->m + d->n));
    return;
  }
  memcpy(lambdaOrig, lambda, sizeof(double) * d->m);
  // The multipliers of the added rows are skipped. With m = 3, mSub = 5 and n = 2, lambda[5] and
  // lambda[6] land in lambdaOrig[3] and lambdaOrig[4]; lambda[3] and lambda[4] are dropped.
  memcpy(lambdaOrig + d->m, lambda + d->mSub, sizeof(double) * d->n);
}

// Runs one problem evaluation on the mapped point and returns its result.
// Serial relays share the node's buffers inside the critical section; with
// concurrent evaluations allowed each call maps into buffers of its own.
template <class Evaluate>
int relayEvaluation(const NODEsubproblem *d, const double *x, const double *lambda, Evaluate &&evaluate) {
  ODX_context *parent = d->parent;
  int result = 0;
  if (d->handoff != nullptr) {
    // Requests go to the caller one at a time.
    std::lock_guard<std::mutex> turn(NODEhandoffSlot(d->handoff));
    // The slot stays held until evaluate returns, so no other request can overwrite the node's
    // buffers while the caller works on this point.
    mapToProblem(d, x, lambda, d->xOrig, d->lambdaOrig);
    return evaluate(d->xOrig, d->lambdaOrig);
  }
  if (parent->options.par_concurrent_evals == 0) {
    ODX_CRITICAL(evalsminlp) {
      // The mapping belongs inside the section too: outside it, another thread could replace the
      // point between the mapping and its evaluation.
      mapToProblem(d, x, lambda, d->xOrig, d->lambdaOrig);
      result = evaluate(d->xOrig, d->lambdaOrig);
    }
    return result;
  }
  // Calls on other threads may run meanwhile: the buffers are this call's.
  // They belong to the nested solve, which ends with -503 when they cannot
  // be had: running out of memory is no failure of the user's callback.
  ODX_context *nested = (*d->ownerCell)->solver;
  ScratchBlock<double> xOrig(nested, (uint64_t)d->n), lambdaOrig(nested, (uint64_t)d->m + (uint64_t)d->n);
  mapToProblem(d, x, lambda, xOrig.get(), lambdaOrig.get());
  return evaluate(xOrig.get(), lambdaOrig.get());
}

// The kind's added terms, then the GUB and cut rows.
void completeFunctionTerms(const NODEsubproblem *d, const double *x, double *obj, double *c, double *jac) {
  // The first kind that is set decides; a subproblem gets the terms of one kind at most.
  if (d->isFeasibility) {
    NODEfeasFuncTerms(d, x, obj, c);
  } else if (d->isFeasPump) {
    NODEpumpFuncTerms(d, x, obj, c);
  } else if (d->isMPEC) {
    NODEmpecFuncTerms(d, x, c);
  }
  NODEevalGubRows(1, d, x, c, jac);
  const MINLPlinearCons *cuts = cutsOf(d);
  // Counted from the end, so the kind's and GUB rows need no say in it: with mSub = 12 and 3 cut
  // rows, the cuts fill c[9] to c[11].
  CUTSevaluate(cuts, x, c + d->mSub - CUTSgetNumRows(cuts));
}

void completeGradientTerms(const NODEsubproblem *d, const double *x, double *objGrad, double *c, double *jac) {
  if (d->isFeasibility) {
    NODEfeasGradTerms(d, objGrad, jac);
  } else if (d->isFeasPump) {
    NODEpumpGradTerms(d, objGrad, jac);
  } else if (d->isMPEC) {
    NODEmpecGradTerms(d, jac);
  }
  NODEevalGubRows(2, d, x, c, jac);
  const MINLPlinearCons *cuts = cutsOf(d);
  // Linear cuts have constant derivatives, so their coefficients are copied without looking at x.
  // With nnzJSub = 40 and 6 cut nonzeros they fill entries 34 to 39.
  CUTScopyValues(cuts, d->nnzJSub - CUTSgetNumNonzeros(cuts), jac);
}

// A derivative request answered by the caller, in the result convention of
// the derivative wrappers: 1 answered, 0 failed; an abandoned solve's -504
// passes through.
int handedOff(int r) { return r == 0 ? 1 : r == HANDOFF_FAILED ? 0 : r; }

// Subproblems whose own objective replaces the problem's in the Hessian.
bool replacesObjective(const NODEsubproblem *d) { return d->isFeasibility || d->isFeasPump; }

bool isHessianRequest(int request) { return request == 3 || request == 7 || request == 8 || request == 9; }
// Codes 3 and 8 fill hess; the other two Hessian requests, 7 and 9, return a product in
// hessVector.
bool isFullHessian(int request) { return request == 3 || request == 8; }

// The problem's objective is weighed out of the Hessian of the Lagrangian
// by scaling the multipliers of the nonlinear rows up; it applies when the
// objective has curvature and such a row has a multiplier.
bool suppressionApplies(const NODEsubproblem *d, const double *lambda) {
  const ProblemData &p = d->parent->problem;
  // A linear objective adds nothing to the Hessian, so there is nothing to weigh out.
  if (p.objType == ODX_OBJTYPE_LINEAR) return false;
  // The negated comparison also counts a NaN multiplier as present; the result is then scaled back
  // and not replaced by zeros.
  for (int i = 0; i < d->m; i++)
    if (p.cType[i] != ODX_CONTYPE_LINEAR && !(lambda[i] == 0.0)) return true;
  return false;
}

// The problem's evaluation writes the first n product entries only; the
// added variables enter no term of the Hessian.
void zeroAddedProducts(const NODEsubproblem *d, int request, double *hessVector) {
  // With n = 4 and nSub = 7, entries 4 to 6 are set to zero; until then they still hold the vector
  // that was passed in.
  if (isHessianRequest(request) && !isFullHessian(request))
    for (int i = d->n; i < d->nSub; i++) hessVector[i] = 0.0;
}

// The LP master's Hessian is zero: an algorithm that asks for it anyway
// gets no entries, or a zero product.
void masterHessian(const NODEsubproblem *d, int request, double *hessVector) {
  if (isHessianRequest(request) && !isFullHessian(request) && hessVector != nullptr)
    memset(hessVector, 0, sizeof(double) * d->nSub);
}

// Completes a Hessian result of the problem into the subproblem's.
void completeHessian(const NODEsubproblem *d, int request, double *lambda, double *hess, double *hessVector) {
  // Kinds that keep the problem's objective take its Hessian as evaluated.
  if (replacesObjective(d)) NODEunscaleHessian(d, request, lambda, hess, hessVector);
  zeroAddedProducts(d, request, hessVector);
}
}  // namespace

int nodeForwardFunc(int, int, int, int, int, const double *x, const double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *, double *, void *descriptor) {
  const NODEsubproblem *d = static_cast<const NODEsubproblem *>(descriptor);
  if (d == nullptr) return ODX_RC_CALLBACK_ERR;
  // The LP master evaluates its cut sets alone.
  if (d->isNLP != 1) {
    // The GUB rows follow in a call of their own, as the master's function covers only its
    // objective, the master rows and the cuts.
    NODEmasterFunc(d, x, obj, c);
    NODEevalGubRows(1, d, x, c, jac);
    return 0;
  }
  if (d->parent == nullptr) return ODX_RC_CALLBACK_ERR;
  // Tells an abandoned hand-off from a user callback that returned the same termination code: the
  // first returns at once, the second still has its terms completed below.
  bool abandoned = false;
  const int status = relayEvaluation(d, x, lambda, [&](double *xo, double *lo) {
    if (d->parent->callbacks.funcCallback == nullptr) {
      const int r = NODEhandoffRequest(d, {xo, lo, ODX_EVALFC, obj, c, objGrad, jac, nullptr, nullptr, nullptr});
      abandoned = r == ODX_RC_USER_TERMINATION;
      // A request the caller answered with a failure becomes an evaluation error, which passes the
      // status check below and does not turn into a callback error.
      return r == HANDOFF_FAILED ? ODX_RC_EVAL_ERR : r;
    }
    return callbackForEVALFC(d->parent, xo, lo, obj, c, objGrad, jac, nullptr, nullptr, d->userParams);
  });
  // An abandoned solve completes nothing: its node may be going.
  if (abandoned) return status;
  // The user's termination passes through so that the MIP ends with it.
  if (status < 0 && status != ODX_RC_EVAL_ERR && status != ODX_RC_USER_TERMINATION) return ODX_RC_CALLBACK_ERR;
  // Evaluation errors come through here as well: the terms are completed and the error is returned
  // unchanged.
  completeFunctionTerms(d, x, obj, c, jac);
  return status;
}

int nodeForwardGrad(int, int, int, int, int, const double *x, const double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *, double *, void *descriptor) {
  const NODEsubproblem *d = static_cast<const NODEsubproblem *>(descriptor);
  if (d == nullptr) return ODX_RC_CALLBACK_ERR;
  if (d->isNLP != 1) {
    NODEmasterGrad(d, objGrad, jac);
    NODEevalGubRows(2, d, x, c, jac);
    return 0;
  }
  if (d->parent == nullptr) return ODX_RC_CALLBACK_ERR;
  const int ok = relayEvaluation(d, x, lambda, [&](double *xo, double *lo) {
    if (d->parent->callbacks.gradCallback == nullptr)
      return handedOff(NODEhandoffRequest(d, {xo, lo, ODX_EVALGA, obj, c, objGrad, jac, nullptr, nullptr, nullptr}));
    return callbackForEVALGA(d->parent, xo, lo, obj, c, objGrad, jac, nullptr, nullptr, d->userParams);
  });
  // Tested before the failure check because only 0 means failure there: a termination code, being
  // nonzero, would otherwise count as success and be returned as 0.
  if (ok == ODX_RC_USER_TERMINATION) return ok;
  if (ok == 0) return ODX_RC_CALLBACK_ERR;
  completeGradientTerms(d, x, objGrad, c, jac);
  return 0;
}

int nodeForwardHess(int request, int, int, int, int, const double *x, const double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *hess, double *hessVector, void *descriptor) {
  const NODEsubproblem *d = static_cast<const NODEsubproblem *>(descriptor);
  if (d == nullptr) return ODX_RC_CALLBACK_ERR;
  if (d->isNLP != 1) {
    masterHessian(d, request, hessVector);
    return 0;
  }
  if (d->parent == nullptr) return ODX_RC_CALLBACK_ERR;
  const int ok = relayEvaluation(d, x, lambda, [&](double *xo, double *lo) {
    // The scaling works on the mapped copy, so the nested solver's own multipliers stay as they
    // are.
    if (replacesObjective(d)) NODEscaleMultipliers(d, request, lo);
    const int r = d->parent->callbacks.hessCallback == nullptr
                      ? handedOff(NODEhandoffRequest(d, {xo, lo, request, obj, c, objGrad, jac, hess, hessVector,
                                                         nullptr}))
                      : callbackForEVALH(d->parent, request, xo, lo, obj, c, objGrad, jac, hess, hessVector,
                                         d->userParams);
    // Done inside the relay because it needs this call's multipliers: once the slot or the
    // critical section is released, another call may map its own point into the same buffers.
    if (r > 0) completeHessian(d, request, lo, hess, hessVector);
    return r;
  });
  if (ok == ODX_RC_USER_TERMINATION) return ok;
  return ok == 0 ? ODX_RC_CALLBACK_ERR : 0;
}

void NODEfeasFuncTerms(const NODEsubproblem *d, const double *x, double *obj, double *c) {
  double sum = 0.0;
  // The added variables are the slacks, and their sum replaces the problem's objective.
  for (int s = d->n; s < d->nSub; s++) sum += x[s];
  *obj = sum;
  const int *type = d->parent->problem.cBndType;
  // Slacks are handed out in row order. With n = 4, a row bounded on both sides followed by a
  // lower-bounded one, row 0 uses x[4] and x[5] and row 1 uses x[6]. The slacks are added to
  // values already in c, so this must run once after each problem evaluation.
  for (int i = 0, s = d->n; i < d->m; i++) {
    if (twoSlacks(type[i])) {
      // The first slack lowers the row and the second raises it: a value of 7 with slacks 2 and 0
      // becomes 5.
      c[i] += -x[s] + x[s + 1];
      s += 2;
    } else {
      c[i] += type[i] == BOUND_LOWER ? x[s] : -x[s];
      s += 1;
    }
  }
}

void NODEfeasGradTerms(const NODEsubproblem *d, double *objGrad, double *jac) {
  // The problem's objective gradient is overwritten, as the slack sum depends on none of its
  // variables.
  for (int i = 0; i < d->nSub; i++) objGrad[i] = i < d->n ? 0.0 : 1.0;
  const int *type = d->parent->problem.cBndType;
  // One entry for each slack, in the order the function terms use them. For the same two rows and
  // nnzJ = 10, entries 10 to 12 become -1, 1 and 1.
  for (int i = 0, e = d->nnzJ; i < d->m; i++) {
    if (twoSlacks(type[i])) {
      jac[e++] = -1.0;
      jac[e++] = 1.0;
    } else {
      jac[e++] = type[i] == BOUND_LOWER ? 1.0 : -1.0;
    }
  }
}

void NODEmasterFunc(const NODEsubproblem *d, const double *x, double *obj, double *c) {
  *obj = x[d->nSub - 1];
  CUTSevaluate(masterOf(d), x, c);
  const MINLPlinearCons *cuts = cutsOf(d);
  CUTSevaluate(cuts, x, c + d->mSub - CUTSgetNumRows(cuts));
}

void NODEmasterGrad(const NODEsubproblem *d, double *objGrad, double *jac) {
  for (int i = 0; i < d->nSub; i++) objGrad[i] = i < d->nSub - 1 ? 0.0 : 1.0;
  CUTScopyValues(masterOf(d), 0, jac);
  const MINLPlinearCons *cuts = cutsOf(d);
  // Placing the cuts from the end leaves the gap between the two sets that NODEevalGubRows fills
  // next.
  CUTScopyValues(cuts, d->nnzJSub - CUTSgetNumNonzeros(cuts), jac);
}

void NODEpumpFuncTerms(const NODEsubproblem *d, const double *x, double *obj, double *c) {
  double sum = 0.0;
  for (int s = d->n; s < d->nSub; s++) sum += x[s];
  *obj = sum;
  const int *type = d->parent->problem.xType;
  // Each integer or binary variable takes the next row and the next pair of added variables;
  // continuous ones take neither. With n = 3, m = 2 and types continuous, integer, binary, x[1]
  // gets row 2 with x[3] and x[4], and x[2] gets row 3 with x[5] and x[6].
  for (int k = 0, s = d->n, r = d->m; k < d->n; k++) {
    if (type[k] != ODX_VARTYPE_INTEGER && type[k] != ODX_VARTYPE_BINARY) continue;
    // A value of 2.4 with a pair of 0.4 and 0 gives a row value of 2.
    c[r++] = x[k] - x[s] + x[s + 1];
    s += 2;
  }
}

void NODEpumpGradTerms(const NODEsubproblem *d, double *objGrad, double *jac) {
  for (int i = 0; i < d->nSub; i++) objGrad[i] = i < d->n ? 0.0 : 1.0;
  const int *type = d->parent->problem.xType;
  // Three entries a row, for x[k] and then its pair. The nested Jacobian structure must list them
  // in this order, and the type test must match the one in the function terms.
  for (int k = 0, e = d->nnzJ; k < d->n; k++) {
    if (type[k] != ODX_VARTYPE_INTEGER && type[k] != ODX_VARTYPE_BINARY) continue;
    jac[e++] = 1.0;
    jac[e++] = -1.0;
    jac[e++] = 1.0;
  }
}

void NODEmpecFuncTerms(const NODEsubproblem *d, const double *x, double *c) {
  const int *type = d->parent->problem.xType;
  // Only binaries get a row and a partner variable here; general integers are passed over, unlike
  // in the pump.
  for (int k = 0, s = d->n, r = d->m; k < d->n; k++)
    if (type[k] == ODX_VARTYPE_BINARY) c[r++] = x[k] + x[s++];
}

void NODEmpecGradTerms(const NODEsubproblem *d, double *jac) {
  const int *type = d->parent->problem.xType;
  // Two entries for each binary: the variable itself, then its partner.
  for (int k = 0, e = d->nnzJ; k < d->n; k++) {
    if (type[k] != ODX_VARTYPE_BINARY) continue;
    jac[e++] = 1.0;
    jac[e++] = 1.0;
  }
}

void NODEscaleMultipliers(const NODEsubproblem *d, int, double *lambda) {
  if (!suppressionApplies(d, lambda)) return;
  // Doubles drop what is 1e20 times smaller. An objective part of 2 and a constraint part of 3
  // evaluate to 2 + 3e20, which divided by 1e20 gives 3. Linear rows are scaled along, which does
  // not matter as they have no curvature.
  for (int i = 0; i < d->m; i++) lambda[i] *= OBJECTIVE_SUPPRESSION;
}

void NODEunscaleHessian(const NODEsubproblem *d, int request, double *lambda, double *hess, double *hessVector) {
  // Nothing was scaled in this case, and the evaluated Hessian holds constraint terms alone.
  if (d->parent->problem.objType == ODX_OBJTYPE_LINEAR) return;
  // Asked again on the scaled multipliers: scaling turns no nonzero value into zero, so the answer
  // is the one NODEscaleMultipliers acted on.
  const bool scaled = suppressionApplies(d, lambda);
  if (scaled)
    for (int i = 0; i < d->m; i++) lambda[i] /= OBJECTIVE_SUPPRESSION;
  double *result = isFullHessian(request) ? hess : hessVector;
  const int length = isFullHessian(request) ? d->nnzHSub : d->nSub;
  // When nothing was scaled, no nonlinear row has a multiplier and the evaluated Hessian is the
  // replaced objective's alone, so the result is zero.
  for (int i = 0; i < length; i++) result[i] = scaled ? result[i] / OBJECTIVE_SUPPRESSION : 0.0;
}

// Must run after the problem's evaluation and the kind's terms, since both write to the branched
// constraint that is blanked here.
void NODEevalGubRows(int request, const NODEsubproblem *d, const double *x, double *c, double *jac) {
  if (request != 1 && request != 2) return;
  const MINLPnode *owner = d->ownerCell != nullptr ? *d->ownerCell : nullptr;
  if (owner == nullptr) return;
  const bool nlp = d->isNLP == 1;
  if (request == 1) {
    // The GUB rows end where the cuts begin: with mSub = 12, 3 cut rows and 4 GUB rows they are
    // rows 5 to 8.
    const int first = d->mSub - CUTSgetNumRows(cutsOf(d)) - d->numGubRows;
    for (int r = 0; r < d->numGubRows; r++) c[first + r] = 0.0;
    int row = first;
    // Walks from the owner up to the root, two rows for each GUB decision, so the nearest decision
    // has the first pair. numGubRows must be twice the number of such decisions on the path.
    for (const MINLPnode *q = owner; q != nullptr; q = q->parent) {
      if (q->nBranchDecType != BRANCH_GUB) continue;
      // The branched constraint is blanked, its value here and its derivatives under request 2,
      // while the decision's two rows carry the sums. An LP master has other rows at these
      // indices, so they are left alone there.
      if (nlp) c[q->gubConstraint] = 0.0;
      for (int k = 0; k < q->numGubZero; k++) c[row] += x[q->gubZeroVars[k]];
      for (int k = 0; k < q->numGubOne; k++) c[row + 1] += x[q->gubOneVars[k]];
      row += 2;
    }
    return;
  }
  if (nlp && owner->solver != nullptr) {
    const int *rows = owner->solver->problem.jacIndexCons;
    for (const MINLPnode *q = owner; q != nullptr; q = q->parent) {
      if (q->nBranchDecType != BRANCH_GUB) continue;
      // Entries are found by row index over the whole Jacobian, so a feasibility slack's entry in
      // the blanked row is cleared too.
      for (int e = 0; e < d->nnzJSub; e++)
        if (rows[e] == q->gubConstraint) jac[e] = 0.0;
    }
  }
  const int first = d->nnzJSub - CUTSgetNumNonzeros(cutsOf(d)) - d->numGubNonzeros;
  // The GUB rows are plain sums of variables, so every coefficient is 1, whichever variable it
  // belongs to.
  for (int e = 0; e < d->numGubNonzeros; e++) jac[first + e] = 1.0;
}

namespace {
void copyOut(MINLPnode *node, double *x, double *lambda, double *c) {
  const NODEsubproblem *d = node->subproblem;
  ODX_context *sub = node->solver;
  memcpy(x, node->xSub, sizeof(double) * d->n);
  // An LP master's rows are not the problem's, so only x is handed out for it.
  if (d->isNLP == 1) {
    if (lambda != nullptr) {
      memcpy(lambda, node->lambdaSub, sizeof(double) * d->m);
      memcpy(lambda + d->m, node->lambdaSub + d->mSub, sizeof(double) * d->n);
    }
    if (d->mSub > 0) {
      // Fetched for all mSub rows into the node's own array first, because the caller's c has room
      // for the problem's m rows only.
      ODX_get_constraint_values(sub, node->cSub);
      memcpy(c, node->cSub, sizeof(double) * d->m);
    }
  }
}
}  // namespace

// While this returns a request code, the caller evaluates and calls again with the outcome in
// ex.evalStatus; only a final status reaches the copying and the closing log lines.
int NODEsolveRelaxation(MINLPnode *node, const EvalExchange &ex, NodeSolveReport *report) {
  NODEsubproblem *d = node->subproblem;
  ODX_context *sub = node->solver;
  const bool root = node->parent == nullptr;
  if (root) {
    printMessage(sub, "\n");
    printStarLine(sub, 79);
  }
  // The relays find the user's pointer in the descriptor, so it must be set before the solver
  // runs.
  d->userParams = ex.userParams;
  // Without the MIP context's callbacks the nested solve runs on a thread
  // of its own and hands its requests up, one per step.
  const int status =
      NODEneedsHandoff(node)
          ? NODEhandoffStep(node, ex)
          : sub->driverEntries->solve(sub, node->xSub, node->lambdaSub, ex.evalStatus, ex.obj, node->cSub,
                                      node->objGradSub, node->jacSub, node->hessSub, node->hessVecSub, d);

  // Read before the request check, so the report is filled after an unfinished step as well.
  report->lpIters = sub->stats.lpIters;
  report->absFeasError = ODX_get_abs_feas_error(sub);
  report->relFeasError = ODX_get_rel_feas_error(sub);
  report->absOptError = ODX_get_abs_opt_error(sub);
  report->relOptError = ODX_get_rel_opt_error(sub);
  report->evalTime = sub->timers->wallTotal[TIMER_EVAL_ALL];
  // Returns ahead of copyOut, which would overwrite the caller's arrays while they hold the point
  // to evaluate. An LP master's requests are not passed up, since the caller's evaluation does not
  // apply to its cut sets.
  if (isRequest(status) && d->isNLP == 1) {
    node->pendingRequest = 1;
    node->pendingCode = status;
    return status;
  }
  copyOut(node, ex.x, ex.lambda, ex.c);
  node->pendingRequest = 0;
  int result = status;
  // The MIP solve has no way to go on from this status, so the step ends as an evaluation error.
  if (status == ODX_NEWPOINT) {
    printMessage(sub, "*** Newpoint is not allowed in MINLP subproblems.\n");
    result = ODX_RC_EVAL_ERR;
  }
  if (root) {
    printMessage(sub, "Ondrix finished solve of root node relaxation\n");
  } else {
    printStarLine(sub, 79);
    printMessage(sub, "**  Ended solve of a continuous subproblem\n");
  }
  printStarLine(sub, 79);
  printMessage(sub, "\n");
  return result;
}

void NODEstoreSolution(const double *x, MINLPnode *node, double obj) {
  const NODEsubproblem *d = node->subproblem;
  ODX_context *ctx = d->parent;
  node->relaxedObj = obj;
  node->hasRelaxedSolution = 1;
  node->numStoredVars = d->n;
  node->numStoredCons = d->m;
  // The arrays are made at the first store and reused by later ones for the same node.
  if (node->relaxedX == nullptr) resizeDoubles(ctx, &node->relaxedX, (uint64_t)d->n);
  if (node->varStatus == nullptr) resizeInts(ctx, &node->varStatus, (uint64_t)d->n);
  if (node->conStatus == nullptr) resizeInts(ctx, &node->conStatus, (uint64_t)d->m);
  memcpy(node->relaxedX, x, sizeof(double) * d->n);
  // The statuses come from the nested solver, so it must still exist and hold the solve that
  // produced x. Only the problem's own variables and rows are asked for, not the added ones.
  for (int i = 0; i < d->n; i++) node->varStatus[i] = ODX_getVarStatus(node->solver, i);
  for (int i = 0; i < d->m; i++) node->conStatus[i] = ODX_getConStatus(node->solver, i);
}

// The figures are read from the nested solver; for a node without one nothing is printed.
void NODEprintSolveStats(const MINLPnode *node, FILE *stream) {
  ODX_context *sub = node->solver;
  if (sub == nullptr || stream == nullptr) return;
  fprintf(stream, "  Final abs feas error = %10.5e\n", ODX_get_abs_feas_error(sub));
  fprintf(stream, "  Final abs opt error  = %10.5e\n", ODX_get_abs_opt_error(sub));
  fprintf(stream, "  # of iterations      = %8d\n", ODX_get_number_major_iters(sub));
  fprintf(stream, "  # of function evals  = %8d\n", ODX_get_number_FC_evals(sub));
  fprintf(stream, "  # of gradient evals  = %8d\n", ODX_get_number_GA_evals(sub));
  fprintf(stream, "  # of Hessian evals   = %8d\n", ODX_get_number_H_evals(sub));
  fprintf(stream, "  # of Hessian-vector  = %8d\n", ODX_get_number_HV_evals(sub));
}
