// Pieces the evaluation wrappers share: timing, counting, result mapping
// and the least-squares forms.  Several threads may evaluate through one
// context (finite differences, forwarding callbacks of the parallel
// drivers), so every shared counter and timer total is updated atomically
// and timer start stamps belong to the call.
#pragma once

#include <sys/time.h>

#include "core/context.h"
#include "problem/evaluation/eval_failure.h"

// Times one evaluation in its wall slot; on destruction adds the time and
// sets the TIMER_EVAL_ALL total to the sum of the three evaluation slots.
class EvalTimer {
 public:
  EvalTimer(ODX_context *ctx, int slot);
  ~EvalTimer();
  EvalTimer(const EvalTimer &) = delete;
  EvalTimer &operator=(const EvalTimer &) = delete;

 private:
  TimerBlock *block_;
  int slot_;
  struct timeval start_;
};

// Adds to an evaluation counter that other threads may touch.
inline void addToCount(int *counter, int amount) { __atomic_add_fetch(counter, amount, __ATOMIC_RELAXED); }

// One objective/constraint evaluation (total and current iteration).
void countFunctionEvaluation(ODX_context *ctx);
// One first-derivative evaluation, counted by gradopt.
void countGradientEvaluation(ODX_context *ctx);

// Sets the evaluation-success flag of the barrier state.
void setEvalSucceeded(ODX_context *ctx, int value);

// A failure code: into failure when given, else into returnCode (and
// solveStatus 5 when endSolve).
void recordEvalFailure(ODX_context *ctx, EvalFailure *failure, int code, bool endSolve);

// A missing or doubly defined callback (after its message): solveStatus 5,
// returnCode -500 (or -500 into failure).
void recordCallbackFailure(ODX_context *ctx, EvalFailure *failure = nullptr);

// checkEvalLimit and checkEvalResult, then the failure handling of a
// function evaluation; 0 for success, else the negative code.
int finishFunctionEvaluation(ODX_context *ctx, const double *obj, const double *values, int result,
                             EvalFailure *failure = nullptr);

// 1 for a result of 0 or more; otherwise the three-line message of a
// first- or second-derivative wrapper, solveStatus 5, returnCode -502 for
// -502 and -500 for anything else, and 0.
int finishDerivativeEvaluation(ODX_context *ctx, int result, bool secondOrder, EvalFailure *failure = nullptr);

// The installed least-squares forms.
bool hasResidualForm(const ODX_context *ctx);
bool hasJacobianForm(const ODX_context *ctx);

// Residuals through the installed form (one call per residual, or all at
// once); *obj becomes half the sum of their squares, also after a failed
// call.  The first failing per-residual call ends the evaluation with its
// result.
int evaluateResiduals(ODX_context *ctx, const double *x, double *res, double *obj, void *userParams);
// The residual Jacobian through the installed form, then objGrad = J^T r
// (also after a failed call).
int evaluateResidualJacobian(ODX_context *ctx, const double *x, double *res, double *resJac, double *objGrad,
                             void *userParams);
// The Gauss-Newton Hessian: the upper triangle of J^T J from the residual
// Jacobian last evaluated, into hess and the Hessian pattern of the
// problem.  false when the problem has no J^T J pattern.
bool gaussNewtonHessian(ODX_context *ctx, double *hess);
