// ODX_lsq_init_problem: a nonlinear least-squares problem, minimize
// 0.5 * sum of squared residuals, over the shared loading core.
#include <limits.h>
#include <stdint.h>

#include "core/memory.h"
#include "problem/problem_data/problem_loading.h"
#include "linalg/kernels/vector_helpers.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/jtj_product.h"
#include "core/log_writer.h"
#include "options/derivative_modes.h"

namespace {
// Prints the message, then lets failLoad record the code and latch the error, so callers can
// return its result directly.
int failLsqSize(ODX_context *ctx, int code) {
  printMessage(ctx, "ERROR: ODX_lsq_init_problem given a bad problem size.\n");
  return failLoad(ctx, code);
}

// The Gauss-Newton Hessian pattern: J^T J from the residual-Jacobian
// pattern, its upper triangle kept as the problem's Hessian pattern.
int buildGaussNewtonPattern(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  LeastSquaresData &l = p.lsq;
  const int n = p.n;
  // The compressed-row arrays have known sizes: one value and column per residual-Jacobian entry,
  // and one more row start than rows. The arrays of the product can't be sized yet, since jtjNnz
  // comes out of the next call.
  resizeDoubles(ctx, &l.resJacCsrValues, (uint64_t)l.resNnzJ);
  resizeInts(ctx, &l.resJacCsrRowStarts, (uint64_t)l.numRes + 1);
  resizeInts(ctx, &l.resJacCsrCols, (uint64_t)l.resNnzJ);
  resizeInts(ctx, &l.jtjCsrRowStarts, (uint64_t)n + 1);
  if (!computeJtJValues(ctx, l.numRes, n, l.resNnzJ, &l.jtjNnz, l.resJacCsrValues, l.resJac, l.resJacIndexRes,
                        l.resJacIndexVars, l.resJacCsrCols, l.resJacCsrRowStarts, l.jtjCsrRowStarts))
    return failLsqSize(ctx, ODX_RC_BAD_HESSIAN);

  // jtjNnz is now known, so the arrays of J^T J can be sized before computeJtJ fills them; sized
  // earlier, they would follow a stale count.
  resizeDoubles(ctx, &l.jtjCsrValues, (uint64_t)l.jtjNnz);
  resizeDoubles(ctx, &l.jtjValues, (uint64_t)l.jtjNnz);
  resizeInts(ctx, &l.jtjRows, (uint64_t)l.jtjNnz);
  resizeInts(ctx, &l.jtjCols, (uint64_t)l.jtjNnz);
  resizeInts(ctx, &l.jtjCsrCols, (uint64_t)l.jtjNnz);
  computeJtJ(ctx, l.numRes, n, l.resNnzJ, &l.jtjNnz, l.resJacCsrValues, l.resJac, l.resJacIndexRes,
             l.resJacIndexVars, l.resJacCsrCols, l.resJacCsrRowStarts, l.jtjCsrValues, l.jtjValues, l.jtjCsrCols,
             l.jtjCsrRowStarts, l.jtjRows, l.jtjCols, 0);

  // Count the upper triangle, diagonal included, before sizing the Hessian arrays. A full 2 by 2
  // product has the entries (0,0), (0,1), (1,0) and (1,1), of which three are counted.
  int upper = 0;
  for (int k = 0; k < l.jtjNnz; k++)
    if (l.jtjRows[k] <= l.jtjCols[k]) upper++;
  p.nnzH = upper;
  resizeInts(ctx, &p.hessIndexRows, (uint64_t)upper);
  resizeInts(ctx, &p.hessIndexCols, (uint64_t)upper);
  resizeDoubles(ctx, &p.hess, (uint64_t)upper);
  extractTriangle(ctx, l.jtjValues, l.jtjRows, l.jtjCols, p.hess, p.hessIndexRows, p.hessIndexCols, l.jtjNnz,
                  &p.nnzH);
  return 0;
}

int loadResiduals(ODX_context *ctx, int numRes, int resNnzJ, const int *jacIndexVars, const int *jacIndexRes) {
  ProblemData &p = ctx->problem;
  LeastSquaresData &l = p.lsq;
  const int n = p.n;
  // The pattern counts as given with a positive count and both index arrays; otherwise the
  // residual Jacobian is taken as dense. With 3 residuals and 2 variables that makes 6 entries,
  // formed in 64 bits so that the range test sees the true product.
  const bool patternGiven = resNnzJ > 0 && jacIndexVars != nullptr && jacIndexRes != nullptr;

  // Negative counts and patterns beyond the int range are refused.
  if (numRes < 0) return failLsqSize(ctx, ODX_RC_BAD_CONSTRAINT);
  if (resNnzJ < 0) return failLsqSize(ctx, ODX_RC_BAD_JACOBIAN);
  const int64_t entries = patternGiven ? resNnzJ : (int64_t)numRes * n;
  if (!fitsDerivedCount(entries)) return failLsqSize(ctx, ODX_RC_BAD_JACOBIAN);

  l.lsqNumVars = n;
  l.numRes = numRes;
  l.resNnzJ = (int)entries;

  resizeDoubles(ctx, &l.res, (uint64_t)numRes);
  resizeDoubles(ctx, &l.resJac, (uint64_t)l.resNnzJ);
  // The general load ran with m = 0, so the difference buffers have no room for residuals until
  // they are sized here.
  if (libraryFiniteDifferences(ctx)) {
    resizeDoubles(ctx, &ctx->findiff.savedC, (uint64_t)numRes);
    resizeInts(ctx, &ctx->findiff.rowWork, (uint64_t)numRes);
  }
  resizeInts(ctx, &l.resJacIndexRes, (uint64_t)l.resNnzJ);
  resizeInts(ctx, &l.resJacIndexVars, (uint64_t)l.resNnzJ);

  if (patternGiven) {
    // Out-of-range indices never reach an array, whatever datacheck says.
    int r = checkJacobianIndices(ctx, n, numRes, resNnzJ, jacIndexRes, jacIndexVars);
    if (r != 0) return failLoad(ctx, r);
    if (ctx->options.datacheck == 1) {
      int row, col;
      ScratchBlock<int> work(ctx, (uint64_t)resNnzJ);
      int repeated = buildSparsityIndex(ctx, n, numRes, resNnzJ, jacIndexRes, jacIndexVars, work.get(), &row, &col);
      if (repeated != 0) {
        printMessage(ctx, "ERROR: Jacobian index [%d, %d] defined multiple times.\n", row, col);
        return failLoad(ctx, ODX_RC_BAD_JACOBIAN);
      }
    }
  }

  fillDoubles(ctx, l.resNnzJ, l.resJac, 1, 1.0);
  if (patternGiven) {
    copyInts(ctx, resNnzJ, jacIndexRes, 1, l.resJacIndexRes, 1);
    copyInts(ctx, resNnzJ, jacIndexVars, 1, l.resJacIndexVars, 1);
  } else {
    // Dense entries run residual by residual: with n = 3, entry 4 is residual 1, variable 1. The
    // load has already refused n below 1, so the division is defined.
    for (int k = 0; k < l.resNnzJ; k++) {
      l.resJacIndexVars[k] = k % n;
      l.resJacIndexRes[k] = k / n;
    }
  }

  if (ctx->options.hessopt == HESSOPT_GAUSS_NEWTON) return buildGaussNewtonPattern(ctx);
  return 0;
}
}  // namespace

int initLsqProblemData(ODX_context *ctx, int n, const double *xLoBnds, const double *xUpBnds, int numRes,
                       int resNnzJ, const int *jacIndexVars, const int *jacIndexRes, const double *xInitial,
                       const double *lambdaInitial) {
  ctx->header.isLeastSquares = 1;
  // Must precede initProblemData, which validates the options and chooses the Hessian pattern by
  // hessopt.
  if (ctx->options.hessopt == HESSOPT_EXACT) ctx->options.hessopt = HESSOPT_GAUSS_NEWTON;

  // Loads the variables and their bounds with no constraints, Jacobian or Hessian entries;
  // loadResiduals reads the p.n set here. A refused load returns before the residual arrays are
  // touched.
  int result = initProblemData(ctx, 0, n, 0, 0, 0, nullptr, xLoBnds, xUpBnds, 0, nullptr, nullptr, nullptr, nullptr,
                               0, nullptr, nullptr, 0, nullptr, nullptr, xInitial, lambdaInitial);
  if (result != 0) return result;

  // The residual arrays are allocated after initProblemData has left its own guard, so they need a
  // second one; a failure caught here latches the error on the half-loaded problem.
  return guardedCall(
      ctx, [&] { return loadResiduals(ctx, numRes, resNnzJ, jacIndexVars, jacIndexRes); },
      [&](int code) {
        ctx->header.errorLatched = 1;
        ctx->returnCode = code;
        return code;
      });
}

extern "C" int ODX_lsq_init_problem(ODX_context *ctx, const int n, const double *const xLoBnds,
                                    const double *const xUpBnds, const int numRes, const void *const unused,
                                    const int resNnzJ, const int *const jacIndexVars, const int *const jacIndexRes,
                                    const double *const xInitial, const double *const lambdaInitial) {
  (void)unused;
  // The context is checked before its fields are read, and the latched error before the lock is
  // taken; a failed lock leaves the problem unchanged.
  if (checkContext(ctx, 0, "ODX_lsq_init_problem")) return ODX_RC_BAD_CONTEXT;
  if (ctx->header.errorLatched == 1) return ODX_RC_ILLEGAL_CALL;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  return initLsqProblemData(ctx, n, xLoBnds, xUpBnds, numRes, resNnzJ, jacIndexVars, jacIndexRes, xInitial,
                            lambdaInitial);
}
