// The finite-difference gradient and Jacobian, computed in an OpenMP
// parallel region: each thread differences a contiguous block of variables
// on its own copy of x.
#include <omp.h>

#include "core/critical_sections.h"
#include "core/log_writer.h"
#include "core/numeric_utils.h"
#include "core/problem_data.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "options/derivative_modes.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_support.h"
#include "problem/evaluation/finite_differences.h"
#include "problem/measures/error_measures.h"

namespace {

// What every thread of one region shares.
struct FindiffShared {
  ODX_context *ctx;
  const double *x;
  double *objGrad;
  double *jac;
  double *bestX;
  double *bestObj;
  double *bestC;
  void *userParams;
  int numVars;
  int numRows;
  int nnz;
  const int *jacRows;
  const JacobianColumns *columns;
  const double *baseValues;
  double baseObj;
  double lastFeasError;
  int numThreads;
  int errorFlag;  // read and written atomically
  int failCode;   // the first failing evaluation's code
  double *privateBlock;  // per thread: x, then two value arrays
  int privateStride;
  bool integerSteps;  // integer variables take unit steps
  bool bestPoints;    // perturbed integer points are tested as best points
};

bool errorRaised(const FindiffShared &s) { return __atomic_load_n(&s.errorFlag, __ATOMIC_RELAXED) != 0; }

void raiseError(FindiffShared &s, int code) {
  int expected = 0;
  // The first failure's code is the one reported.
  if (__atomic_compare_exchange_n(&s.errorFlag, &expected, 1, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
    s.failCode = code;
}

// One function evaluation through the layer, serialised in `evals` when
// the user's callbacks must not run concurrently.
int evaluateAt(FindiffShared &s, const double *x, double *obj, double *values) {
  ODX_context *ctx = s.ctx;
  int result;
  if (ctx->options.par_concurrent_evals == 0) {
    ODX_CRITICAL(evals) {
      result = callbackForEVALFC(ctx, x, nullptr, obj, values, s.objGrad, s.jac, nullptr, nullptr, s.userParams);
    }
  } else {
    result = callbackForEVALFC(ctx, x, nullptr, obj, values, s.objGrad, s.jac, nullptr, nullptr, s.userParams);
  }
  return result;
}

// Tests an evaluated point as a new best point; the caller holds `best`
// when other threads may be testing too.
void testBestPoint(FindiffShared &s, const double *x, double obj, const double *c) {
  ODX_context *ctx = s.ctx;
  const ProblemData &p = ctx->problem;
  double varErr, conErr;
  const double feasError =
      computeFeasError(p.n, p.m, x, p.xLoBnds, p.xUpBnds, c, p.cLoBnds, p.cUpBnds, &varErr, &conErr);
  s.lastFeasError = feasError;
  if (feasError > ctx->options.feastol) return;
  const bool better = p.objGoal == ODX_OBJGOAL_MAXIMIZE ? obj > *s.bestObj : obj < *s.bestObj;
  if (!better) return;
  *s.bestObj = obj;
  for (int i = 0; i < p.n; i++) s.bestX[i] = x[i];
  for (int r = 0; r < p.m; r++) s.bestC[r] = c[r];
  saveBestPoint(ctx, x, p.lambda, c, p.objGrad, p.jac, feasError, ctx->progress.absOptError, obj);
}

// The quotients of one variable: objGrad_j and its Jacobian column.
void storeQuotients(FindiffShared &s, int j, double f1, const double *c1, double f2, const double *c2,
                    double divisor) {
  s.objGrad[j] = (f2 - f1) / divisor;
  const int *entries = s.columns->entries();
  for (int e = s.columns->start()[j]; e < s.columns->start()[j + 1]; e++) {
    const int k = entries[e];
    const int r = s.jacRows[k];
    s.jac[k] = (c2[r] - c1[r]) / divisor;
  }
}

// A variable that cannot move inside its bounds has no measurable slope:
// its entries are zero rather than a quotient by 0.
void storeZeroColumn(FindiffShared &s, int j) {
  s.objGrad[j] = 0.0;
  const int *entries = s.columns->entries();
  for (int e = s.columns->start()[j]; e < s.columns->start()[j + 1]; e++) s.jac[entries[e]] = 0.0;
}

struct VariableStep {
  double h;
  bool twoSided;
  bool integer;
};

VariableStep stepFor(const FindiffShared &s, int j, const double *x) {
  const ODX_context *ctx = s.ctx;
  const ProblemData &p = ctx->problem;
  if (s.integerSteps && p.xType[j] != ODX_VARTYPE_CONTINUOUS) {
    const double l = loadedVarLower(p)[j], u = loadedVarUpper(p)[j];
    if (x[j] + 1.0 <= u) return {1.0, !(x[j] - 1.0 < l), true};
    if (x[j] - 1.0 >= l) return {-1.0, false, true};
    return {0.0, false, true};
  }
  return {findiffStep(ctx, j, x, 1), ctx->options.gradopt != GRADOPT_FORWARD, false};
}

void differenceOneSided(FindiffShared &s, int j, VariableStep step, double *x, double *values) {
  if (step.h == 0.0 && step.integer) {
    storeZeroColumn(s, j);
    return;
  }
  const double xj = x[j];
  double h = step.h, f = 0.0;
  for (;;) {
    x[j] = xj + h;
    const int result = evaluateAt(s, x, &f, values);
    if (result >= 0) break;
    // A point where f cannot be evaluated: move closer to x.
    if (result == ODX_RC_EVAL_ERR && !step.integer && h != 0.0) {
      h /= 2;
      if (h != 0.0) continue;
    }
    x[j] = xj;
    raiseError(s, result);
    return;
  }
  if (step.integer && s.bestPoints) {
    ODX_CRITICAL(best) { testBestPoint(s, x, f, values); }
  }
  x[j] = xj;
  storeQuotients(s, j, s.baseObj, s.baseValues, f, values, h);
}

void differenceTwoSided(FindiffShared &s, int j, VariableStep step, double *x, double *first, double *second) {
  const double xj = x[j];
  const double back = step.integer ? -1.0 : findiffStep(s.ctx, j, x, 2);
  double f1 = 0.0, f2 = 0.0;
  x[j] = xj + step.h;
  const double firstCoord = x[j];
  int result = evaluateAt(s, x, &f1, first);
  if (result >= 0 && step.integer && s.bestPoints) {
    ODX_CRITICAL(best) { testBestPoint(s, x, f1, first); }
  }
  if (result >= 0) {
    x[j] = xj + back;
    result = evaluateAt(s, x, &f2, second);
  }
  const double secondCoord = x[j];
  x[j] = xj;
  if (result < 0) {
    raiseError(s, result);
    return;
  }
  storeQuotients(s, j, f1, first, f2, second, step.integer ? -2.0 : secondCoord - firstCoord);
}

void findiffGradientWorker(FindiffShared &s) {
  const int t = omp_get_thread_num();
  const int numThreads = omp_get_num_threads();
  ODX_context *ctx = s.ctx;
  if (t == 0) {
    s.numThreads = numThreads;
    if (ctx->findiff.threadLinePrinted == 0) {
      ctx->findiff.threadLinePrinted = 1;
      if (numThreads == 1)
        printMessage(ctx, "Ondrix performing finite-difference gradient computation with 1 thread.\n");
      else
        printMessage(ctx, "Ondrix performing finite-difference gradient computation in parallel with %i threads.\n",
                     numThreads);
    }
  }
  // No evaluation (whose failure messages go to the same output) starts
  // before the thread-count line is out.
#pragma omp barrier
  // Private arrays were allocated before the region: nothing here unwinds.
  double *x = s.privateBlock + (size_t)t * s.privateStride;
  double *first = x + s.numVars;
  double *second = first + s.numRows;
  for (int i = 0; i < s.numVars; i++) x[i] = s.x[i];

  const int chunk = (s.numVars + numThreads - 1) / numThreads;
  const int begin = t * chunk;
  const int end = begin + chunk < s.numVars ? begin + chunk : s.numVars;
  for (int j = begin; j < end && !errorRaised(s); j++) {
    const VariableStep step = stepFor(s, j, x);
    if (step.twoSided)
      differenceTwoSided(s, j, step, x, first, second);
    else
      differenceOneSided(s, j, step, x, first);
  }
}

// The code a failed pass leaves: the layer stores no code for a function
// evaluation error, so the pass stores it to end the solve with a reason.
void recordFailure(ODX_context *ctx, int code) {
  if (code == ODX_RC_EVAL_ERR) ctx->returnCode = ODX_RC_EVAL_ERR;
  ctx->solveStatus = SOLVE_STATUS_DONE;
}

}  // namespace

int findiffGradient(ODX_context *ctx, double *x, double *objGrad, double *jac, double *bestX, double *bestObj,
                    double *bestC, void *userParams) {
  ProblemData &p = ctx->problem;
  const bool leastSquares = hasResidualForm(ctx) && p.lsq.numRes > 0;
  FindiffShared s{};
  s.ctx = ctx;
  s.x = x;
  s.objGrad = objGrad;
  s.userParams = userParams;
  s.numVars = leastSquares ? p.lsq.lsqNumVars : p.n;
  s.numRows = leastSquares ? p.lsq.numRes : p.m;
  s.nnz = leastSquares ? p.lsq.resNnzJ : p.nnzJ;
  s.jac = leastSquares ? p.lsq.resJac : jac;
  s.jacRows = leastSquares ? p.lsq.resJacIndexRes : p.jacIndexCons;
  double *baseValues = leastSquares ? p.lsq.res : p.c;
  s.baseValues = baseValues;

  if (ctx->options.gradopt == GRADOPT_FORWARD && ctx->internal.presolve.numColSingletons > 0) {
    // The presolve may have moved x since the base values were evaluated.
    const int result =
        callbackForEVALFC(ctx, x, nullptr, &p.obj, baseValues, objGrad, s.jac, nullptr, nullptr, userParams);
    if (result < 0) {
      recordFailure(ctx, result);
      return 0;
    }
  }
  s.baseObj = p.obj;

  const bool mipUnrelaxed = ctx->header.isMipProblem == 1 && ctx->options.mip_relaxable == 0 && p.xType != nullptr;
  s.integerSteps = mipUnrelaxed;
  s.bestPoints = mipUnrelaxed && bestX != nullptr && bestObj != nullptr && bestC != nullptr;
  s.bestX = bestX;
  s.bestObj = bestObj;
  s.bestC = bestC;
  if (s.bestPoints) testBestPoint(s, x, p.obj, baseValues);

  // Everything the threads need is allocated here, on the calling thread,
  // where an allocation failure may unwind to the recovery point.
  const int maxThreads = omp_get_max_threads();
  JacobianColumns columns(ctx, s.numVars, s.nnz, leastSquares ? p.lsq.resJacIndexVars : p.jacIndexVars);
  s.columns = &columns;
  s.privateStride = s.numVars + 2 * s.numRows;
  ScratchBlock<double> privateBlock(ctx, (uint64_t)maxThreads * (uint64_t)s.privateStride);
  s.privateBlock = privateBlock.get();

  int workerCode = 0;
  const SolveChain *chain = solveChainOfThisThread();
#pragma omp parallel shared(s) reduction(min : workerCode)
  {
    SolveChainScope works(chain);
    workerCode = runOnWorker([&] { findiffGradientWorker(s); });
  }
  raiseWorkerFailure(ctx, workerCode);

  if (s.errorFlag != 0) {
    recordFailure(ctx, s.failCode);
    return 0;
  }
  if (leastSquares) lsqJacTransVec(ctx, objGrad);
  return 1;
}

void warnFindiffWithoutPattern(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  const int gradopt = ctx->options.gradopt;
  if (gradopt == 1 || p.nnzJ != 0 || p.m <= 0) return;
  printMessage(ctx, "WARNING: Using finite-difference gradient option %d, but nnzJ=0 (i.e. no\n", gradopt);
  printMessage(ctx, "         sparsity structure given). Note that a sparsity pattern must be\n");
  printMessage(ctx, "         provided even for finite-difference gradients. To automatically use\n");
  printMessage(ctx, "         a full/dense sparsity pattern set nnzJ<0.\n\n");
}
