// ODX_init_problem and the shared loading core.
#include "problem/problem_data/problem_loading.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>

#include "problem/measures/error_measures.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "linalg/kernels/vector_helpers.h"
#include "linalg/blas/blas.h"
#include "options/option_validation.h"
#include "core/log_writer.h"
#include "problem/problem_data/internal_problem.h"

namespace {
// Largest magnitude at which an integer variable's bound is rounded; at exactly 1e9 it still is,
// beyond it the bound stays as given.
constexpr double INTEGER_ROUNDING_RANGE = 1e9;

// Copies run on the library's own loops whatever route the last solve
// set; its choice comes back on every path, unwinding included.
class OwnBlasLoops {
 public:
  // Saves the current route and switches to 0 until the object is destroyed, so it has to be a
  // named local that outlives the copies; a temporary would switch back at once.
  explicit OwnBlasLoops(ODX_context *ctx) : ctx_(ctx), saved_(ctx->blas.settings.blasOption) {
    ctx->blas.settings.blasOption = 0;
  }
  ~OwnBlasLoops() { ctx_->blas.settings.blasOption = saved_; }

 private:
  ODX_context *ctx_;
  int saved_;
};

// A bound outside [-1e20, 1e20]; written so that NaN, which no ordered
// comparison catches, counts as outside too.
bool lowerBeyond(double lo) { return !(lo >= -ODX_INFBOUND); }
bool upperBeyond(double up) { return !(up <= ODX_INFBOUND); }

const char *loaderName(int isMip) { return isMip ? "ODX_mip_init_problem" : "ODX_init_problem"; }

int failWithSize(ODX_context *ctx, int isMip, int code) {
  printMessage(ctx, "ERROR: %s given a bad problem size.\n", loaderName(isMip));
  return failLoad(ctx, code);
}

int failWithNull(ODX_context *ctx, int isMip, int code) {
  printMessage(ctx, "ERROR: %s given a NULL pointer.\n", loaderName(isMip));
  return failLoad(ctx, code);
}

// Returns the index of the first type outside 0 to 2, or -1 when there is none. Index 0 is a real
// hit, so callers test for zero or above.
int firstTypeOutOfRange(int count, const int *types) {
  for (int i = 0; i < count; i++)
    if (types[i] < 0 || types[i] > 2) return i;
  return -1;
}

void copyDoubles(ODX_context *ctx, int count, const double *from, double *to) {
  if (count > 0) blasDcopy(ctx, count, from, 1, to, 1);
}

// Bounds given, or the infinite value for every entry when absent.
void copyBoundsOrFill(ODX_context *ctx, int count, const double *from, double *to, double infinite) {
  if (from != nullptr)
    copyDoubles(ctx, count, from, to);
  else
    fillDoubles(ctx, count, to, 1, infinite);
}

// Returns the code of the first bad row without latching an error, which is left to the caller:
// loadProblem passes it to failLoad, while replaceProblemBounds returns it with the stored bounds
// still unchanged.
int checkConstraintBounds(ODX_context *ctx, int m, const double *cLo, const double *cUp) {
  for (int j = 0; j < m; j++) {
    const double lo = cLo[j], up = cUp[j];
    // NaN passes this comparison and the next, since both are false for it, and is caught by the
    // range test further down.
    if (lo > up) {
      printMessage(ctx, "ERROR: Infeasible constraint bound specified.\n");
      printMessage(ctx, "       Constraint: c[%d]\n", j);
      printMessage(ctx, "       upper bound = %24.14e is less than\n", up);
      printMessage(ctx, "       lower bound = %24.14e\n", lo);
      return ODX_RC_INFEAS_CON_BOUNDS;
    }
    // A row open on both sides constrains nothing and is refused here, before the range test, so
    // bounds of -2e20 and 2e20 get this message too. Variables, by contrast, may be free.
    if (up >= ODX_INFBOUND && lo <= -ODX_INFBOUND) {
      printMessage(ctx, "ERROR: Unbounded constraint specification.\n");
      printMessage(ctx, "       Constraint c[%d] has infinite upper and lower bounds.\n", j);
      printMessage(ctx, "       At least one bound must be finite.\n");
      return ODX_RC_BAD_CON_BOUNDS;
    }
    // A lower bound at plus infinity is in range but leaves no finite value for the row, hence the
    // separate test with its own message.
    if (lowerBeyond(lo) || upperBeyond(up) || lo >= ODX_INFBOUND) {
      printMessage(ctx, "ERROR: Constraint bound magnitude too large.\n");
      printMessage(ctx, "       Constraint: c[%d]\n", j);
      if (lowerBeyond(lo)) {
        printMessage(ctx, "       lower bound = %24.14e\n", lo);
      } else if (upperBeyond(up)) {
        printMessage(ctx, "       upper bound = %24.14e\n", up);
      } else {
        printMessage(ctx, "       lower bound = %24.14e\n", lo);
        printMessage(ctx, "       must be strictly less than %24.14e (ODX_INFBOUND)\n", ODX_INFBOUND);
      }
      return ODX_RC_BAD_CON_BOUNDS;
    }
    // What is left here is lo = up = -1e20: a larger lo was refused as crossed and a smaller one
    // as out of range.
    if (up <= -ODX_INFBOUND) {
      printMessage(ctx, "ERROR: Constraint bound magnitude too large and negative.\n");
      printMessage(ctx, "       Constraint: c[%d]\n", j);
      printMessage(ctx, "       upper bound = %24.14e\n", up);
      printMessage(ctx, "       must be strictly greater than %24.14e (-ODX_INFBOUND)\n", -ODX_INFBOUND);
      return ODX_RC_BAD_CON_BOUNDS;
    }
  }
  return 0;
}

// Hessian indices in range and in the upper triangle; -512 after the
// messages of the first bad entry.
int checkHessianIndices(ODX_context *ctx, int n, int nnzH, const int *rows, const int *cols) {
  for (int k = 0; k < nnzH; k++) {
    if (rows[k] < 0 || rows[k] >= n) {
      printMessage(ctx, "ERROR: Illegal value for Hessian index.\n");
      printMessage(ctx, "       hessIndexRows[%d] = %d is out of range.\n", k, rows[k]);
      return ODX_RC_BAD_HESS_INDEX;
    }
    if (cols[k] < 0 || cols[k] >= n) {
      printMessage(ctx, "ERROR: Illegal value for Hessian index.\n");
      printMessage(ctx, "       hessIndexCols[%d] = %d is out of range.\n", k, cols[k]);
      return ODX_RC_BAD_HESS_INDEX;
    }
    // The column must not be below the row, so a diagonal entry such as (2,2) passes and row 2,
    // column 1 is refused.
    if (cols[k] < rows[k]) {
      printMessage(ctx, "ERROR: Illegal value for Hessian index.\n");
      printMessage(ctx, "       hessIndexCols,Rows[%d] = (%d,%d) is in the lower triangle.\n", k, cols[k], rows[k]);
      return ODX_RC_BAD_HESS_INDEX;
    }
  }
  return 0;
}

// Repeated pairs of a pattern; 0 or the first repetition through outRow/outCol.
int findRepeatedEntry(ODX_context *ctx, int numCols, int numRows, int count, const int *rows, const int *cols,
                      int *outRow, int *outCol) {
  ScratchBlock<int> work(ctx, (uint64_t)count);
  return buildSparsityIndex(ctx, numCols, numRows, count, rows, cols, work.get(), outRow, outCol);
}

bool isIntegerType(int type) { return type == 1 || type == 2; }

// The nearest integers inside an integer variable's bounds; bounds beyond
// the rounding range stay as they are.
bool inRoundingRange(double v) { return v >= -INTEGER_ROUNDING_RANGE && v <= INTEGER_ROUNDING_RANGE; }
// Rounding goes inward, so no integer point is lost: a lower bound of 1.2 becomes 2 and an upper
// bound of 3.7 becomes 3.
double integralLower(double lo) { return inRoundingRange(lo) ? ceil(lo) : lo; }
double integralUpper(double up) { return inRoundingRange(up) ? floor(up) : up; }

// Tightens the stored bounds in place. Each warning is printed before the assignment so that it
// can show the old value next to the new one. Rounding may cross the bounds;
// reconcileIntegerBounds tests for that afterwards.
void roundIntegerBounds(ODX_context *ctx, ProblemData &p) {
  for (int i = 0; i < p.n; i++) {
    if (!isIntegerType(p.xType[i])) continue;
    double &lo = p.xLoBnds[i];
    if (integralLower(lo) != lo) {
      printMessage(ctx, "WARNING: Variable x[%d] lower bound is not an integer.\n", i);
      printMessage(ctx, "         Tightening from %24.16e to %24.16e\n", lo, integralLower(lo));
      lo = integralLower(lo);
    }
    double &up = p.xUpBnds[i];
    if (integralUpper(up) != up) {
      printMessage(ctx, "WARNING: Variable x[%d] upper bound is not an integer.\n", i);
      printMessage(ctx, "         Tightening from %24.16e to %24.16e\n", up, integralUpper(up));
      up = integralUpper(up);
    }
  }
}

int reportCrossedBounds(ODX_context *ctx, int i, double lo, double up) {
  printMessage(ctx, "ERROR: Infeasible variable bound specified.\n");
  printMessage(ctx, "       Variable: x[%d]\n", i);
  printMessage(ctx, "       upper bound = %24.14e is less than\n", up);
  printMessage(ctx, "       lower bound = %24.14e\n", lo);
  return ODX_RC_INFEAS_VAR_BOUNDS;
}

// Makes type and bounds agree, with 1 for integer and 2 for binary. A binary variable with bounds
// 0 and 5 becomes an integer one, an integer variable with 0 and 1 becomes binary, and a binary
// one fixed at 1 stays binary.
void reconcileBinaryTypes(ODX_context *ctx, ProblemData &p) {
  for (int i = 0; i < p.n; i++) {
    const double lo = p.xLoBnds[i], up = p.xUpBnds[i];
    if (p.xType[i] == 2 && ((lo != 0.0 && lo != 1.0) || (up != 0.0 && up != 1.0))) {
      printMessage(ctx, "WARNING: Variable x[%d] passed with the wrong type.\n", i);
      printMessage(ctx, "         Changing from ODX_VARTYPE_BINARY to ODX_VARTYPE_INTEGER\n");
      p.xType[i] = 1;
    } else if (p.xType[i] == 1 && lo == 0.0 && up == 1.0) {
      p.xType[i] = 2;
    }
  }
}

// Puts the optional settings back to not given. The arrays are released together with the flags
// and lengths that describe them, so no count or flag is left standing for an array that is gone.
void clearProblemSettings(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  ctx->threads.threadSetupDone = 0;
  p.numCompCons = 0;
  freeInts(&p.compIndexList1);
  freeInts(&p.compIndexList2);
  freeInts(&p.compPartner);
  freeInts(&p.linearVars);
  freeInts(&p.honorBnds);
  freeDoubles(&p.findiffRelStepSizes);
  freeDoubles(&p.cFeasTols);
  freeDoubles(&p.xFeasTols);
  freeDoubles(&p.ccFeasTols);
  p.ccFeasTolsLength = 0;
  p.feastolsSet = 0;
  p.namesSet = 0;
  p.linearVarsSet = 0;
  p.honorBndsSet = 0;
  freeDoubles(&p.varScaleFactors);
  freeDoubles(&p.varScaleCenters);
  freeDoubles(&p.conScaleFactors);
  freeDoubles(&p.ccScaleFactors);
  p.ccScaleFactorsLength = 0;
  p.varScalingsSet = 0;
  p.conScalingsSet = 0;
  p.objScalingSet = 0;
  p.numIntvarStrategyRelax = 0;
  p.numIntvarStrategyMpec = 0;
  freeInts(&p.intvarStrategy);
}

// The bound types of the variables and constraints and the two-sided
// counts, from the bounds.
void classifyProblemBounds(ProblemData &p) {
  // Needs cBndType and xBndType already sized. The types are set first because both counts below
  // read them, and a change of bounds has to be followed by a new call, as replaceProblemBounds
  // does.
  for (int j = 0; j < p.m; j++) p.cBndType[j] = classifyBounds(p.cLoBnds[j], p.cUpBnds[j]);
  for (int i = 0; i < p.n; i++) p.xBndType[i] = classifyBounds(p.xLoBnds[i], p.xUpBnds[i]);
  p.numTwoSidedCons = 0;
  for (int j = 0; j < p.m; j++)
    if (p.cBndType[j] == BOUND_BOTH) p.numTwoSidedCons++;
  // Jacobian entries lying in two-sided rows, which splitSizeCode adds to nnzJ. If entries 0, 1
  // and 2 lie in rows 0, 1 and 1 and row 1 alone is two-sided, the count is 2.
  p.nnzJTwoSided = 0;
  if (p.numTwoSidedCons > 0)
    for (int k = 0; k < p.nnzJ; k++)
      if (p.cBndType[p.jacIndexCons[k]] == BOUND_BOTH) p.nnzJTwoSided++;
}

// Steps after the options are validated; returns 0 or a failure code.
int loadProblem(ODX_context *ctx, int isMip, int n, int objGoal, int objType, int objFnType, const int *xType,
                const double *xLoBnds, const double *xUpBnds, int m, const int *cType, const int *cFnType,
                const double *cLoBnds, const double *cUpBnds, int nnzJ, const int *jacIndexVars,
                const int *jacIndexCons, int nnzH, const int *hessIndexRows, const int *hessIndexCols,
                const double *xInitial, const double *lambdaInitial) {
  OptionFields &opt = ctx->options;
  ProblemData &p = ctx->problem;

  // Sizes: every test runs, the last failing one gives the code.
  int sizeCode = 0;
  if (n < 1) sizeCode = ODX_RC_BAD_N_OR_F;
  if (m < 0) sizeCode = ODX_RC_BAD_CONSTRAINT;
  // A negative nnzJ is an error with gradopt 1; with the other values it asks for a dense
  // Jacobian, built further down.
  if (nnzJ < 0 && opt.gradopt == 1) sizeCode = ODX_RC_BAD_JACOBIAN;
  if (nnzH < 0) sizeCode = ODX_RC_BAD_HESSIAN;
  const bool denseHessian = opt.hessopt == 2 || opt.hessopt == 3;
  // The products are tested only when the plain sizes are acceptable, and before any array is
  // sized from them.
  if (sizeCode == 0) sizeCode = derivedSizeCode(n, m, nnzJ, denseHessian);
  if (sizeCode != 0) return failWithSize(ctx, isMip, sizeCode);

  if ((objGoal != 0 && objGoal != 1) || objType < -1 || objType > 2) {
    printMessage(ctx, "ERROR: Bad value for objective type or goal.\n");
    return failLoad(ctx, ODX_RC_BAD_N_OR_F);
  }
  if (isMip && (objFnType < 0 || objFnType > 2)) {
    printMessage(ctx, "ERROR: Bad value for objective function type.\n");
    return failLoad(ctx, ODX_RC_BAD_N_OR_F);
  }

  // Pointers are tested before the loops that read through them, and just where the counts and
  // hessopt make them needed: a problem with m = 0 may pass null constraint arrays.
  if (m > 0 && (cType == nullptr || cLoBnds == nullptr || cUpBnds == nullptr))
    return failWithNull(ctx, isMip, ODX_RC_BAD_CONSTRAINT);
  if (nnzJ > 0 && (jacIndexVars == nullptr || jacIndexCons == nullptr))
    return failWithNull(ctx, isMip, ODX_RC_BAD_JACOBIAN);
  if (nnzH != 0 && opt.hessopt == 1 && (hessIndexRows == nullptr || hessIndexCols == nullptr))
    return failWithNull(ctx, isMip, ODX_RC_BAD_HESSIAN);

  int bad;
  if (isMip && xType != nullptr && (bad = firstTypeOutOfRange(n, xType)) >= 0) {
    printMessage(ctx, "ERROR: Bad value %d for variable type [%d].\n", xType[bad], bad);
    return failLoad(ctx, ODX_RC_BAD_CONSTRAINT);
  }
  if (m > 0 && (bad = firstTypeOutOfRange(m, cType)) >= 0) {
    printMessage(ctx, "ERROR: Bad value %d for constraint type [%d].\n", cType[bad], bad);
    return failLoad(ctx, ODX_RC_BAD_CONSTRAINT);
  }
  if (isMip && cFnType != nullptr && m > 0 && (bad = firstTypeOutOfRange(m, cFnType)) >= 0) {
    printMessage(ctx, "ERROR: Bad value %d for constraint function type [%d].\n", cFnType[bad], bad);
    return failLoad(ctx, ODX_RC_BAD_CONSTRAINT);
  }

  // Stays in force until loadProblem returns, through the early failure returns as well, so the
  // bound, start point and multiplier copies below all run on route 0.
  OwnBlasLoops ownLoops(ctx);

  // Variables.
  p.n = n;
  p.objType = objType;
  p.objGoal = objGoal;
  resizeInts(ctx, &p.xType, (uint64_t)n);
  if (isMip) {
    p.objFnType = objFnType;
    if (xType != nullptr) copyInts(ctx, n, xType, 1, p.xType, 1);
  }
  resizeDoubles(ctx, &p.xLoBnds, (uint64_t)n);
  resizeDoubles(ctx, &p.xUpBnds, (uint64_t)n);
  resizeDoubles(ctx, &p.objGrad, (uint64_t)n);
  copyBoundsOrFill(ctx, n, xLoBnds, p.xLoBnds, -ODX_INFBOUND);
  copyBoundsOrFill(ctx, n, xUpBnds, p.xUpBnds, ODX_INFBOUND);

  // Constraints.
  p.m = m;
  resizeDoubles(ctx, &p.c, (uint64_t)m);
  resizeDoubles(ctx, &ctx->internal.presolve.rowConst, (uint64_t)m);
  resizeInts(ctx, &p.cType, (uint64_t)m);
  if (isMip) {
    resizeInts(ctx, &p.cFnType, (uint64_t)m);
    if (cFnType != nullptr && m > 0) copyInts(ctx, m, cFnType, 1, p.cFnType, 1);
  }
  resizeDoubles(ctx, &p.cLoBnds, (uint64_t)m);
  resizeDoubles(ctx, &p.cUpBnds, (uint64_t)m);
  if (m > 0) {
    copyInts(ctx, m, cType, 1, p.cType, 1);
    copyDoubles(ctx, m, cLoBnds, p.cLoBnds);
    copyDoubles(ctx, m, cUpBnds, p.cUpBnds);
  }

  // Jacobian pattern: the caller's, or dense and variable-major.
  const bool denseJacobian = nnzJ < 0;
  p.nnzJ = denseJacobian ? (int)((int64_t)m * n) : nnzJ;
  resizeInts(ctx, &p.jacIndexVars, (uint64_t)p.nnzJ);
  resizeInts(ctx, &p.jacIndexCons, (uint64_t)p.nnzJ);
  resizeDoubles(ctx, &p.jac, (uint64_t)p.nnzJ);
  if (nnzJ > 0) {
    // Out-of-range indices never reach an array, whatever datacheck says.
    int r = checkJacobianIndices(ctx, n, m, nnzJ, jacIndexCons, jacIndexVars);
    if (r != 0) return failLoad(ctx, r);
    int row, col;
    // Indices must be in range before findRepeatedEntry, which uses them as subscripts into its
    // count arrays.
    if (opt.datacheck == 1 && findRepeatedEntry(ctx, n, m, nnzJ, jacIndexCons, jacIndexVars, &row, &col) != 0) {
      printMessage(ctx, "ERROR: Jacobian index [%d, %d] defined multiple times.\n", row, col);
      return failLoad(ctx, ODX_RC_BAD_JACOBIAN);
    }
    copyInts(ctx, nnzJ, jacIndexVars, 1, p.jacIndexVars, 1);
    copyInts(ctx, nnzJ, jacIndexCons, 1, p.jacIndexCons, 1);
  } else if (denseJacobian) {
    // Entry k equals i * m + j: with m = 2, entry 3 is variable 1 in constraint 1. The dense
    // residual Jacobian in loadResiduals runs the other way, one residual after another.
    for (int i = 0, k = 0; i < n; i++) {
      for (int j = 0; j < m; j++, k++) {
        p.jacIndexVars[k] = i;
        p.jacIndexCons[k] = j;
      }
    }
  }

  resizeDoubles(ctx, &p.hessVector, (uint64_t)n);

  // Hessian pattern by hessopt.
  if (opt.hessopt == 1) {
    p.nnzH = nnzH;
    resizeInts(ctx, &p.hessIndexRows, (uint64_t)nnzH);
    resizeInts(ctx, &p.hessIndexCols, (uint64_t)nnzH);
    resizeDoubles(ctx, &p.hess, (uint64_t)nnzH);
    if (nnzH > 0) {
      int r = checkHessianIndices(ctx, n, nnzH, hessIndexRows, hessIndexCols);
      if (r != 0) return failLoad(ctx, r);
    }
    int row, col;
    if (opt.datacheck == 1 &&
        findRepeatedEntry(ctx, n, n, nnzH, hessIndexRows, hessIndexCols, &row, &col) != 0) {
      printMessage(ctx, "ERROR: Hessian index [%d, %d] defined multiple times.\n", row, col);
      return failLoad(ctx, ODX_RC_BAD_HESSIAN);
    }
    if (nnzH > 0) {
      copyInts(ctx, nnzH, hessIndexRows, 1, p.hessIndexRows, 1);
      copyInts(ctx, nnzH, hessIndexCols, 1, p.hessIndexCols, 1);
    }
  } else if (denseHessian) {
    p.nnzH = (int)denseTriangleCount(n);
    resizeInts(ctx, &p.hessIndexRows, (uint64_t)p.nnzH);
    resizeInts(ctx, &p.hessIndexCols, (uint64_t)p.nnzH);
    resizeDoubles(ctx, &p.hess, (uint64_t)p.nnzH);
  } else if (opt.hessopt >= 4 && opt.hessopt <= 6) {
    // No Hessian entries are stored for these values at this stage; a Gauss-Newton least-squares
    // load sets nnzH afterwards in buildGaussNewtonPattern.
    p.nnzH = 0;
  }

  // The stored copies are checked rather than the caller's arrays, because absent bounds have by
  // now been filled with infinite ones.
  int r = checkVariableBounds(ctx, n, p.xLoBnds, p.xUpBnds);
  if (r != 0) return failLoad(ctx, r);
  r = checkConstraintBounds(ctx, m, p.cLoBnds, p.cUpBnds);
  if (r != 0) return failLoad(ctx, r);

  // Comes after the range check and before classifyProblemBounds, so that the bound types reflect
  // the rounded bounds.
  if (isMip && (r = reconcileIntegerBounds(ctx, true)) != 0) return failLoad(ctx, r);

  // Start point and multipliers.
  resizeDoubles(ctx, &p.x, (uint64_t)n);
  if (xInitial != nullptr) {
    copyDoubles(ctx, n, xInitial, p.x);
  } else {
    ctx->header.noUserStartPoint = 1;
    fillDoubles(ctx, n, p.x, 1, 0.0);
  }
  resizeDoubles(ctx, &p.lambda, (uint64_t)m + (uint64_t)n);
  if (lambdaInitial != nullptr) {
    copyDoubles(ctx, m + n, lambdaInitial, p.lambda);
  } else {
    ctx->header.noUserMultipliers = 1;
    fillDoubles(ctx, m + n, p.lambda, 1, 0.0);
  }

  // Bound types and counts.
  resizeInts(ctx, &p.cBndType, (uint64_t)m);
  resizeInts(ctx, &p.xBndType, (uint64_t)n);
  classifyProblemBounds(p);
  p.numLinearCons = 0;
  for (int j = 0; j < m; j++)
    if (p.cType[j] == 1) p.numLinearCons++;
  // Can't be tested with the other sizes at the top, since the two-sided counts exist only after
  // classifyProblemBounds.
  if (int code = splitSizeCode(n, m, p.numTwoSidedCons, p.nnzJ, p.nnzJTwoSided)) return failWithSize(ctx, isMip, code);

  if (opt.gradopt == 2 || opt.gradopt == 3) {
    resizeDoubles(ctx, &ctx->findiff.savedC, (uint64_t)m);
    resizeInts(ctx, &ctx->findiff.rowWork, (uint64_t)m);
  }
  resizeInts(ctx, &p.cStatus, (uint64_t)m);
  resizeInts(ctx, &p.xStatus, (uint64_t)n);
  resizeInts(ctx, &p.addedVarFlags, (uint64_t)n);

  clearProblemSettings(ctx);

  if (isMip) {
    ctx->header.isMipProblem = 1;
    ctx->driverResults.mipAbsGap = ODX_INFBOUND;
    ctx->driverResults.mipRelGap = ODX_INFBOUND;
    ctx->driverResults.mipIncumbentFound = 0;
    resizeDoubles(ctx, &ctx->driverResults.mipIncumbentX, (uint64_t)n);
  } else {
    resizeDoubles(ctx, &ctx->initialPoint.x0Copy, (uint64_t)n);
    resizeDoubles(ctx, &ctx->initialPoint.c0Copy, (uint64_t)m);
  }
  return 0;
}
}  // namespace


int derivedSizeCode(int n, int m, int nnzJ, bool denseHessian) {
  // Sums and products are formed in 64 bits: n = m = 50000 gives 2.5e9 dense entries, more than an
  // int holds. When several tests fail, the last one's code is returned.
  int code = 0;
  if (!fitsDerivedCount((int64_t)m + n)) code = ODX_RC_BAD_CONSTRAINT;
  if (nnzJ < 0 && !fitsDerivedCount((int64_t)m * n)) code = ODX_RC_BAD_JACOBIAN;
  if (denseHessian && !fitsDerivedCount(denseTriangleCount(n))) code = ODX_RC_BAD_HESSIAN;
  return code;
}

int splitSizeCode(int n, int m, int numTwoSidedCons, int nnzJ, int nnzJTwoSided) {
  // Splitting adds one row for each two-sided row and repeats that row's Jacobian entries, so 10
  // rows with 4 two-sided need room for 14 plus the variables.
  int code = 0;
  if (!fitsDerivedCount((int64_t)m + numTwoSidedCons + n)) code = ODX_RC_BAD_CONSTRAINT;
  if (!fitsDerivedCount((int64_t)nnzJ + nnzJTwoSided)) code = ODX_RC_BAD_JACOBIAN;
  return code;
}

// Latches the failure: entry points such as ODX_init_problem return ODX_RC_ILLEGAL_CALL while
// errorLatched is 1. Returning the code lets callers fail in a single statement.
int failLoad(ODX_context *ctx, int code) {
  ctx->returnCode = code;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->header.errorLatched = 1;
  return code;
}

// Stops at the first bad entry and tests its variable index before its row index. The rows may be
// constraints or, for a least-squares problem, residuals, with m the matching row count.
int checkJacobianIndices(ODX_context *ctx, int n, int m, int count, const int *consIndex, const int *varsIndex) {
  for (int k = 0; k < count; k++) {
    if (varsIndex[k] < 0 || varsIndex[k] >= n) {
      printMessage(ctx, "ERROR: Illegal value for Jacobian index.\n");
      printMessage(ctx, "       jacIndexVars[%d] = %d is out of range.\n", k, varsIndex[k]);
      return ODX_RC_BAD_JAC_INDEX;
    }
    if (consIndex[k] < 0 || consIndex[k] >= m) {
      printMessage(ctx, "ERROR: Illegal value for Jacobian index.\n");
      printMessage(ctx, "       jacIndexCons[%d] = %d is out of range.\n", k, consIndex[k]);
      return ODX_RC_BAD_JAC_INDEX;
    }
  }
  return 0;
}

// Unlike the check for rows, this one lets a free variable through: -1e20 with 1e20 fails none of
// the tests. Crossed bounds are reported first.
int checkVariableBounds(ODX_context *ctx, int n, const double *lo, const double *up) {
  for (int i = 0; i < n; i++) {
    if (up[i] < lo[i]) return reportCrossedBounds(ctx, i, lo[i], up[i]);
    if (lowerBeyond(lo[i]) || upperBeyond(up[i]) || lo[i] >= ODX_INFBOUND) {
      printMessage(ctx, "ERROR: Variable bound magnitude too large.\n");
      printMessage(ctx, "       Variable: x[%d]\n", i);
      if (lowerBeyond(lo[i])) {
        printMessage(ctx, "       lower bound = %24.14e\n", lo[i]);
      } else if (upperBeyond(up[i])) {
        printMessage(ctx, "       upper bound = %24.14e\n", up[i]);
      } else {
        printMessage(ctx, "       lower bound = %24.14e\n", lo[i]);
        printMessage(ctx, "       must be strictly less than %24.14e (ODX_INFBOUND)\n", ODX_INFBOUND);
      }
      return ODX_RC_BAD_VAR_BOUNDS;
    }
    if (up[i] <= -ODX_INFBOUND) {
      printMessage(ctx, "ERROR: Variable bound magnitude too large and negative.\n");
      printMessage(ctx, "       Variable: x[%d]\n", i);
      printMessage(ctx, "       upper bound = %24.14e\n", up[i]);
      printMessage(ctx, "       must be strictly greater than %24.14e (-ODX_INFBOUND)\n", -ODX_INFBOUND);
      return ODX_RC_BAD_VAR_BOUNDS;
    }
  }
  return 0;
}

// With tighten false the stored bounds keep their fractions, yet the rounded ones are still
// compared: an integer variable between 1.2 and 1.8 gives 2 and 1 and is refused either way. The
// types are settled last, from the bounds as stored.
int reconcileIntegerBounds(ODX_context *ctx, bool tighten) {
  ProblemData &p = ctx->problem;
  if (tighten) roundIntegerBounds(ctx, p);
  for (int i = 0; i < p.n; i++) {
    if (!isIntegerType(p.xType[i])) continue;
    const double lo = integralLower(p.xLoBnds[i]), up = integralUpper(p.xUpBnds[i]);
    if (up < lo) return reportCrossedBounds(ctx, i, lo, up);
  }
  reconcileBinaryTypes(ctx, p);
  return 0;
}

int buildSparsityIndex(ODX_context *ctx, int numCols, int numRows, int count, const int *rowIndex,
                       const int *colIndex, int *work, int *outRow, int *outCol) {
  *outRow = -1;
  *outCol = -1;
  // counts serves first per row and later per column, so it takes the larger dimension. It isn't
  // cleared before the first counting loop, which relies on the scratch block starting at zero.
  const int size = numRows > numCols ? numRows : numCols;
  ScratchBlock<int> countsBlock(ctx, (uint64_t)size), rowStartBlock(ctx, (uint64_t)size + 1);
  int *counts = countsBlock.get(), *rowStart = rowStartBlock.get();

  // Counting sort of the entries by row, keeping input order within a row.
  for (int k = 0; k < count; k++) counts[rowIndex[k]]++;
  // rowStart[r] is the number of entries in rows before r. For rows 2, 0, 2 of three rows the
  // counts are 1, 0, 2 and the starts 0, 1, 1, 3.
  rowStart[0] = 0;
  for (int r = 0; r < numRows; r++) rowStart[r + 1] = rowStart[r] + counts[r];
  for (int r = 0; r < numRows; r++) counts[r] = 0;
  for (int k = 0; k < count; k++) {
    const int r = rowIndex[k];
    // With columns 1, 0, 1 for those three entries, work becomes 0, 1, 1, and row 2 owns positions
    // 1 and 2.
    work[rowStart[r] + counts[r]++] = colIndex[k];
  }

  for (int c = 0; c < numCols; c++) counts[c] = 0;
  int result = 0;
  for (int r = 0; r < numRows && result == 0; r++) {
    for (int q = rowStart[r]; q < rowStart[r + 1]; q++) {
      // A column met twice in one row is a repeated pair; in the example row 2 meets column 1
      // again, giving outRow 2 and outCol 1. The search ends at the first repetition in row order,
      // which need not be the first in the input.
      if (++counts[work[q]] > 1) {
        *outRow = r;
        *outCol = work[q];
        result = -1;
        break;
      }
    }
    // Clearing just the columns this row touched keeps the work proportional to the entries, not
    // to rows times columns; left uncleared, a column shared by two rows would look repeated.
    for (int q = rowStart[r]; q < rowStart[r + 1]; q++) counts[work[q]] = 0;
  }
  return result;
}

namespace {
void keepLoadedVarBounds(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  // A second call leaves the existing copy alone; copying again would replace the loaded bounds by
  // already changed ones.
  if (p.xLoBndsAtLoad != nullptr) return;
  resizeDoubles(ctx, &p.xLoBndsAtLoad, (uint64_t)p.n);
  resizeDoubles(ctx, &p.xUpBndsAtLoad, (uint64_t)p.n);
  copyDoubles(ctx, p.n, p.xLoBnds, p.xLoBndsAtLoad);
  copyDoubles(ctx, p.n, p.xUpBnds, p.xUpBndsAtLoad);
}
}  // namespace

// To be called before a write to the stored variable bounds; both copies are taken from them, so a
// later call would record the changed values.
void keepVarBoundsBeforeChange(ODX_context *ctx) {
  keepLoadedVarBounds(ctx);
  keepPresolvedVarBounds(ctx);
}

// Changes the load-time copy and leaves the bounds in use as they are. The copy is made first, so
// a side passed as null keeps its present values.
void setInitialVarBounds(ODX_context *ctx, const double *lo, const double *up) {
  const int n = ctx->problem.n;
  keepLoadedVarBounds(ctx);
  if (lo != nullptr) copyDoubles(ctx, n, lo, ctx->problem.xLoBndsAtLoad);
  if (up != nullptr) copyDoubles(ctx, n, up, ctx->problem.xUpBndsAtLoad);
}

int initProblemData(ODX_context *ctx, int isMip, int n, int objGoal, int objType, int objFnType, const int *xType,
                    const double *xLoBnds, const double *xUpBnds, int m, const int *cType, const int *cFnType,
                    const double *cLoBnds, const double *cUpBnds, int nnzJ, const int *jacIndexVars,
                    const int *jacIndexCons, int nnzH, const int *hessIndexRows, const int *hessIndexCols,
                    const double *xInitial, const double *lambdaInitial) {
  if (ctx->header.problemLoaded == 1) {
    ctx->header.errorLatched = 1;
    printMessage(ctx, "ERROR: %s has already been called.\n", loaderName(isMip));
    return ODX_RC_ILLEGAL_CALL;
  }
  // Set before the load starts, so a context takes one load whether it succeeds or not; a second
  // call is refused and latches the error.
  ctx->header.problemLoaded = 1;

  return guardedCall(
      ctx,
      [&] {
        int seed = ctx->options.ms_seed;
        ctx->run.randomState = seed < 0 ? 0 : seed;
        // The options must be settled first, since loadProblem branches on gradopt, hessopt and
        // datacheck.
        validateOptions(ctx);
        return loadProblem(ctx, isMip, n, objGoal, objType, objFnType, xType, xLoBnds, xUpBnds, m, cType, cFnType,
                           cLoBnds, cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows, hessIndexCols,
                           xInitial, lambdaInitial);
      },
      [&](int code) {
        // Nothing of a solve exists before the one load of a context: of
        // the per-solve state only ondrix.log can be open.
        if (code == ODX_RC_OUT_OF_MEMORY) closeLogFile(ctx);
        // A load cut short leaves half-filled arrays: nothing may run on them.
        ctx->header.errorLatched = 1;
        ctx->returnCode = code;
        return code;
      });
}

extern "C" int ODX_init_problem(ODX_context *ctx, const int n, const int objGoal, const int objType,
                                const double *const xLoBnds, const double *const xUpBnds, const int m,
                                const int *const cType, const double *const cLoBnds, const double *const cUpBnds,
                                const int nnzJ, const int *const jacIndexVars, const int *const jacIndexCons,
                                const int nnzH, const int *const hessIndexRows, const int *const hessIndexCols,
                                const double *const xInitial, const double *const lambdaInitial) {
  // The context is checked before its header is read, and the lock is taken before any problem
  // data changes. The null and zero arguments below are the MIP ones.
  if (checkContext(ctx, 0, "ODX_init_problem")) return ODX_RC_BAD_CONTEXT;
  if (ctx->header.errorLatched == 1) return ODX_RC_ILLEGAL_CALL;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  return initProblemData(ctx, 0, n, objGoal, objType, 0, nullptr, xLoBnds, xUpBnds, m, cType, nullptr, cLoBnds,
                         cUpBnds, nnzJ, jacIndexVars, jacIndexCons, nnzH, hessIndexRows, hessIndexCols, xInitial,
                         lambdaInitial);
}

int replaceProblemBounds(ODX_context *ctx, const double *xLoBnds, const double *xUpBnds, const double *cLoBnds,
                         const double *cUpBnds) {
  ProblemData &p = ctx->problem;
  // Both checks run before the first write, so a refused call leaves the old bounds whole and,
  // unlike a failed load, latches no error.
  if (int code = checkVariableBounds(ctx, p.n, xLoBnds, xUpBnds)) return code;
  if (int code = checkConstraintBounds(ctx, p.m, cLoBnds, cUpBnds)) return code;
  // The loaded bounds become the given ones below; the presolve's stay.
  keepPresolvedVarBounds(ctx);
  copyDoubles(ctx, p.n, xLoBnds, p.xLoBnds);
  copyDoubles(ctx, p.n, xUpBnds, p.xUpBnds);
  copyDoubles(ctx, p.m, cLoBnds, p.cLoBnds);
  copyDoubles(ctx, p.m, cUpBnds, p.cUpBnds);
  if (xLoBnds != nullptr && xUpBnds != nullptr) {
    // The new bounds are the loaded ones from now on.
    freeDoubles(&p.xLoBndsAtLoad);
    freeDoubles(&p.xUpBndsAtLoad);
  } else {
    setInitialVarBounds(ctx, xLoBnds, xUpBnds);
  }
  // The bound types and two-sided counts still describe the old bounds until this runs.
  classifyProblemBounds(p);
  return 0;
}
