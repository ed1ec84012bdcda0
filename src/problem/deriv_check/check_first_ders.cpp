// ODX_check_first_ders: the public first-derivative check, through the
// installed callbacks or by reverse communication with the caller.
#include "core/log_writer.h"
#include "core/memory.h"
#include "linalg/blas/blas.h"
#include "problem/deriv_check/deriv_check.h"
#include "problem/evaluation/finite_differences.h"
#include "problem/problem_data/deriv_check_state.h"

namespace {

constexpr int METHOD_FORWARD = 1;
constexpr int METHOD_CENTRAL = 2;
// Returned to the caller as a request for obj and c at the current x, which may have been moved.
constexpr int ASK_FUNCTIONS = 1;
// Requests objGrad and jac; this is asked once per pass, while x is still unmoved.
constexpr int ASK_DERIVATIVES = 2;
constexpr const char *RULE_53 = "-----------------------------------------------------\n";

void printHeader(ODX_context *ctx, int method, double absThreshold, double relThreshold) {
  char release[64];
  ODX_get_release((int)sizeof release - 1, release);
  printMessage(ctx, "\n");
  printMessage(ctx, "%s", RULE_53);
  printMessage(ctx, "                 %s\n", release);
  if (method == METHOD_FORWARD)
    printMessage(ctx, "Check 1st Derivatives with Forward Finite Differences\n");
  else
    printMessage(ctx, "Check 1st Derivatives with Central Finite Differences\n");
  printMessage(ctx, "    Print absolute differences > %12.4e\n", absThreshold);
  printMessage(ctx, "      and relative differences > %12.4e\n", relThreshold);
  printMessage(ctx, "%s\n", RULE_53);
}

// Ends a reverse-communication pass: x back as the caller gave it, the
// scratch arrays released, the state idle.
int endPass(ODX_context *ctx, double *x, int method, int code) {
  DerivCheckState &st = ctx->derivCheck;
  // x is off its original value only while function values at a shifted point are awaited. Forward
  // differences shift first on entering phase 3, central ones on entering phase 2. In phase 0, as
  // in a check run through callbacks, x is left alone.
  const bool perturbed = method == METHOD_FORWARD ? st.phase == 3 : st.phase >= 2;
  if (perturbed && x != nullptr) x[st.varIndex] = st.savedCoord;
  releaseDerivCheckState(st);
  // Phase 0 makes the next call start a new pass, with its argument checks, header and freshly
  // sized arrays.
  st.phase = 0;
  st.varIndex = 0;
  return code;
}

// The values a call brings, checked against what the last result asked.
struct Brought {
  // A plain value, so unlike the arrays it cannot be tested for being absent.
  double obj;
  const double *c;
  const double *objGrad;
  const double *jac;
};

// A null array is accepted when its length is 0, so a problem without rows need not supply c.
bool functionsMissing(const DerivCheckSizes &s, const Brought &b) { return s.numRows > 0 && b.c == nullptr; }
bool derivativesMissing(const DerivCheckSizes &s, const Brought &b) {
  return (s.numVars > 0 && b.objGrad == nullptr) || (s.nnz > 0 && b.jac == nullptr);
}

// Keeps the first point of a difference across calls: the base point for forward differences, x_j
// + h for central ones.
void saveFunctions(ODX_context *ctx, const DerivCheckSizes &s, const Brought &b) {
  ctx->derivCheck.savedObj = b.obj;
  blasDcopy(ctx, s.numRows, b.c, 1, ctx->derivCheck.scratchRows, 1);
}

// These copies stay unchanged for the rest of the pass, and each variable's difference is compared
// with them.
void saveDerivatives(ODX_context *ctx, const DerivCheckSizes &s, const Brought &b) {
  blasDcopy(ctx, s.numVars, b.objGrad, 1, ctx->derivCheck.scratchVars, 1);
  blasDcopy(ctx, s.nnz, b.jac, 1, ctx->derivCheck.scratchNnz, 1);
}

// Moves variable j by +h from its current value; 0 when no variable is
// left (the pass is finished).
int perturb(ODX_context *ctx, double *x, int method, int j) {
  DerivCheckState &st = ctx->derivCheck;
  // Also ends the pass at once for a problem without variables, where j = 0 is already out of
  // range.
  if (j >= derivCheckSizes(ctx).numVars) return 0;
  st.varIndex = j;
  st.savedCoord = x[j];
  const double h = derivCheckStep(method, x[j]);
  // The divisor fits second value minus first. Central takes x_j + h first and x_j - h second, so
  // the sign is negative: for x^2 at 3 with h = 0.5, (6.25 - 12.25) / -1 = 6.
  st.divisor = method == METHOD_FORWARD ? h : -2.0 * h;
  x[j] += h;
  return 1;
}

// One step of the reverse-communication pass: the next request (1 or 2),
// 0 when finished, or a negative code.
int reverseStep(ODX_context *ctx, double *x, int method, int evalFailed, double absThreshold, double relThreshold,
                const Brought &b) {
  // The phase says which values the current call brings. With two variables the results run 1, 2,
  // 1, 1, 0 for forward differences and 2, 1, 1, 1, 1, 0 for central ones.
  DerivCheckState &st = ctx->derivCheck;
  const DerivCheckSizes s = derivCheckSizes(ctx);
  const bool forward = method == METHOD_FORWARD;
  // The opening call only asks; the values and evalFailed passed with it are ignored.
  if (st.phase == 0) {
    st.phase = 1;
    return forward ? ASK_FUNCTIONS : ASK_DERIVATIVES;
  }
  if (evalFailed != 0) return endPass(ctx, x, method, ODX_RC_EVAL_ERR);
  // Derivatives arrive in phase 2 of a forward pass and in phase 1 of a central one; every other
  // phase past 0 brings function values.
  const bool wantsFunctions = !(st.phase == 1 && !forward) && !(st.phase == 2 && forward);
  if (wantsFunctions ? functionsMissing(s, b) : derivativesMissing(s, b))
    return endPass(ctx, x, method, ODX_RC_NULL_POINTER);

  if (st.phase == 1 && forward) {
    saveFunctions(ctx, s, b);
    st.phase = 2;
    return ASK_DERIVATIVES;
  }
  if ((st.phase == 2 && forward) || (st.phase == 1 && !forward)) {
    saveDerivatives(ctx, s, b);
    if (perturb(ctx, x, method, 0) == 0) return endPass(ctx, x, method, 0);
    st.phase = forward ? 3 : 2;
    return ASK_FUNCTIONS;
  }
  if (st.phase == 2) {  // central: the values at x_j + h
    saveFunctions(ctx, s, b);
    // The divisor is -2h, so half of it added to the saved coordinate gives x_j - h without
    // storing h separately.
    x[st.varIndex] = st.savedCoord + st.divisor / 2.0;  // x_j - h
    st.phase = 3;
    return ASK_FUNCTIONS;
  }
  // Phase 3: the second point of variable j.
  const int j = st.varIndex;
  // The result is not used: a discrepancy is reported and the pass goes on, so a finished pass
  // returns 0 either way.
  reportFirstDerDiscrepancy(ctx, j, 1, st.scratchVars, PointValues{st.savedObj, st.scratchRows},
                            PointValues{b.obj, b.c}, absThreshold, relThreshold, st.divisor, st.scratchNnz, nullptr,
                            nullptr);
  // Put back before the next variable moves, so that only one coordinate is ever shifted.
  x[j] = st.savedCoord;
  if (perturb(ctx, x, method, j + 1) == 0) return endPass(ctx, x, method, 0);
  // The forward base values serve every variable, so the phase stays at 3. A central pass needs a
  // new first point for each variable and goes back to 2.
  st.phase = forward ? 3 : 2;
  return ASK_FUNCTIONS;
}

}  // namespace

// With both callbacks set, the whole check runs in one call. With neither, the caller repeats the
// call, evaluating at x what the last result asked for, until it gets 0 or a negative code. The
// method must stay the same throughout a pass, because the phases mean different things for each
// method and it is tested only at the start.
extern "C" int ODX_check_first_ders(ODX_context *ctx, double *const x, const int finiteDiffMethod,
                                    const int evalFailed, const double absThreshold, const double relThreshold,
                                    const double obj, const double *const c, const double *const objGrad,
                                    const double *const jac, void *const userParams) {
  if (checkContext(ctx, 0, "ODX_check_first_ders")) return ODX_RC_BAD_CONTEXT;
  if (ctx->header.errorLatched == 1 || ctx->header.problemLoaded == 0) return ODX_RC_ILLEGAL_CALL;
  if (ctx->header.solving == 1) {
    printMessage(ctx, "WARNING: Cannot call ODX_check_first_ders while solving.\n");
    return ODX_RC_ILLEGAL_CALL;
  }
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  return guardedCall(ctx, [&] {
    DerivCheckState &st = ctx->derivCheck;
    // A null x is caught in the middle of a pass too, so that endPass can release the arrays and
    // reset the phase; it then has no x to restore.
    if (st.phase == 0 || x == nullptr) {
      if (x == nullptr) {
        printMessage(ctx, "ERROR: ODX_check_first_ders given a NULL pointer for x.\n");
        return endPass(ctx, x, finiteDiffMethod, ODX_RC_ILLEGAL_CALL);
      }
      if (finiteDiffMethod != METHOD_FORWARD && finiteDiffMethod != METHOD_CENTRAL) {
        printMessage(ctx, "ERROR: Bad value %d for 'finiteDiffMethod' in ODX_check_first_ders.\n",
                     finiteDiffMethod);
        // No endPass here: the phase is still 0, and this call has sized no scratch arrays yet.
        return ODX_RC_ILLEGAL_CALL;
      }
      printHeader(ctx, finiteDiffMethod, absThreshold, relThreshold);
      sizeDerivCheckScratch(ctx, derivCheckSizes(ctx));
    }
    const CallbackTable &cb = ctx->callbacks;
    const bool func = cb.funcCallback != nullptr, grad = cb.gradCallback != nullptr;
    if (func && grad) {
      const int result = checkFirstDerivs(ctx, x, finiteDiffMethod, 1, nullptr, nullptr, absThreshold,
                                          relThreshold, userParams);
      // A positive result means that discrepancies were reported, which is not an error of the
      // call, so it becomes 0; only negative codes pass through.
      return endPass(ctx, x, finiteDiffMethod, result < 0 ? result : 0);
    }
    if (func || grad) {
      printMessage(ctx, "ERROR: ODX_check_first_ders cannot run with partial callbacks.\n");
      printMessage(ctx, "       Must set both func_callback and grad_callback, or neither.\n");
      return endPass(ctx, x, finiteDiffMethod, ODX_RC_CALLBACK_ERR);
    }
    return reverseStep(ctx, x, finiteDiffMethod, evalFailed, absThreshold, relThreshold,
                       Brought{obj, c, objGrad, jac});
  });
}
