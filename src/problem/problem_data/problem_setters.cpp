// Optional per-problem data set between loading and solving: names,
// scalings, feasibility tolerances, honour-bounds and linear-variable flags,
// and ODX_chgvarbnds.
#include <string.h>

#include "core/memory.h"
#include "problem/problem_data/problem_loading.h"
#include "problem/problem_data/problem_setters.h"
#include "linalg/kernels/vector_helpers.h"
#include "linalg/blas/blas.h"
#include "core/log_writer.h"

namespace {

// The state rules shared by the setters; body runs under the mutex with the
// recovery point armed (-503 when memory runs out).
template <class Body>
int runSetter(ODX_context *ctx, const char *name, Body body) {
  // The context is checked before its header is read. All three state checks run before the lock,
  // so a setter called while solving is refused without taking the mutex.
  if (checkContext(ctx, 0, name)) return ODX_RC_BAD_CONTEXT;
  // A latched error is refused silently; the two state checks below also write a message.
  if (ctx->header.errorLatched == 1) return ODX_RC_ILLEGAL_CALL;
  if (ctx->header.problemLoaded == 0) {
    printMessage(ctx, "ERROR: Cannot call %s before ODX_init_problem/ODX_mip_init_problem.\n", name);
    return ODX_RC_ILLEGAL_CALL;
  }
  if (ctx->header.solving == 1) {
    printMessage(ctx, "ERROR: Cannot call %s while solving.\n", name);
    return ODX_RC_ILLEGAL_CALL;
  }
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  // body returns nothing, so a setter whose body runs to its end gives 0, even when single entries
  // were replaced with a message.
  return guardedCall(ctx, [&] {
    body();
    return 0;
  });
}

// Copies count values into the slot, or discards the slot for a null source.
void storeDoubles(ODX_context *ctx, double **slot, const double *from, int count) {
  // A null slot is how the rest of the code sees that no values were given, so an empty source
  // must not leave an old array behind.
  if (from == nullptr || count <= 0) {
    freeDoubles(slot);
    return;
  }
  resizeDoubles(ctx, slot, (uint64_t)count);
  blasDcopy(ctx, count, from, 1, *slot, 1);
}

// An int flag array whose entries outside [0, maxValue] become 0 with a
// two-line message each.
void storeFlags(ODX_context *ctx, int **slot, const int *from, int n, int maxValue, const char *what,
                const char *secondLine) {
  // Null discards flags stored earlier. For honorBnds that makes setupHonorBounds fall back to the
  // option.
  if (from == nullptr) {
    freeInts(slot);
    return;
  }
  resizeInts(ctx, slot, (uint64_t)n);
  for (int i = 0; i < n; i++) {
    // A bad entry doesn't fail the call. With maxValue 2, the input {0, 3, 1} is stored as {0, 0,
    // 1}, with messages for variable 1.
    if (from[i] < 0 || from[i] > maxValue) {
      printMessage(ctx, "ERROR: A bad %s value was specified for variable %d.\n", what, i);
      printMessage(ctx, "%s", secondLine);
      (*slot)[i] = 0;
    } else {
      (*slot)[i] = from[i];
    }
  }
}

// A null entry counts as an empty name, so strlen and strcpy always get a string.
const char *nameOrEmpty(const char *const *names, int i) { return names[i] != nullptr ? names[i] : ""; }

// A table of count copies, each in a buffer as long as the longest name.
void storeNameTable(ODX_context *ctx, char ***table, int count, const char *const *names) {
  // For the names "x" and "total" the longest is 5, and both buffers get 6 bytes with the
  // terminator.
  size_t longest = 0;
  for (int i = 0; i < count; i++) {
    size_t len = strlen(nameOrEmpty(names, i));
    if (len > longest) longest = len;
  }
  // The pointer block is allocated once and reused by later calls without resizing, so count must
  // stay the same for a given table: n for varNames, m for conNames.
  if (*table == nullptr) resizeBlock(ctx, reinterpret_cast<void **>(table), sizeof(char *) * (size_t)count);
  for (int i = 0; i < count; i++) {
    freeChars(&(*table)[i]);
    resizeChars(ctx, &(*table)[i], longest + 1);
    strcpy((*table)[i], nameOrEmpty(names, i));
  }
}
}  // namespace

extern "C" {

// Entries run from 0 to 2. They are stored here and reduced to one summary value by
// setupHonorBounds.
int ODX_set_honorbnds(ODX_context *ctx, const int *const honorBnds) {
  return runSetter(ctx, "ODX_set_honorbnds", [&] {
    ctx->problem.honorBndsSet = 1;
    storeFlags(ctx, &ctx->problem.honorBnds, honorBnds, ctx->problem.n, 2,
               "honorbnds",
               "       This variable will be marked as ODX_HONORBNDS_NO.\n");
  });
}

int ODX_set_linearvars(ODX_context *ctx, const int *const linearVars) {
  return runSetter(ctx, "ODX_set_linearvars", [&] {
    ctx->problem.linearVarsSet = 1;
    storeFlags(ctx, &ctx->problem.linearVars, linearVars, ctx->problem.n, 1,
               "variable type",
               "       This variable will be marked as ODX_LINEARVAR_NO.\n");
  });
}

// The value is stored as given, with no check of its sign or size.
int ODX_set_obj_scaling(ODX_context *ctx, const double objScaling) {
  return runSetter(ctx, "ODX_set_obj_scaling", [&] {
    ctx->problem.objScalingSet = 1;
    ctx->problem.objScaling = objScaling;
  });
}

// A null argument keeps the names already stored, whereas null discards the stored array in the
// setters built on storeDoubles and storeFlags.
int ODX_set_names(ODX_context *ctx, const char *const objName, char *const varNames[], char *const conNames[]) {
  return runSetter(ctx, "ODX_set_names", [&] {
    ProblemData &p = ctx->problem;
    p.namesSet = 1;
    if (objName != nullptr) {
      freeChars(&p.objName);
      resizeChars(ctx, &p.objName, strlen(objName) + 1);
      strcpy(p.objName, objName);
    }
    if (varNames != nullptr) storeNameTable(ctx, &p.varNames, p.n, varNames);
    if (conNames != nullptr) storeNameTable(ctx, &p.conNames, p.m, conNames);
  });
}

int ODX_set_con_scalings(ODX_context *ctx, const double *const conScaleFactors, const double *const ccScaleFactors) {
  return runSetter(ctx, "ODX_set_con_scalings", [&] {
    ProblemData &p = ctx->problem;
    p.conScalingsSet = 1;
    storeDoubles(ctx, &p.conScaleFactors, conScaleFactors, p.m);
    storeDoubles(ctx, &p.ccScaleFactors, ccScaleFactors, p.numCompCons);
    // The length follows the array: storeDoubles leaves a null slot for a null source or for
    // numCompCons 0, and the length is then 0.
    p.ccScaleFactorsLength = p.ccScaleFactors != nullptr ? p.numCompCons : 0;
  });
}

int ODX_set_var_scalings(ODX_context *ctx, const double *const varScaleFactors,
                         const double *const varScaleCenters) {
  return runSetter(ctx, "ODX_set_var_scalings", [&] {
    ProblemData &p = ctx->problem;
    p.varScalingsSet = 1;
    // User Hessian-vector products cannot be rescaled: no factors then.
    storeDoubles(ctx, &p.varScaleFactors, ctx->options.hessopt == 5 ? nullptr : varScaleFactors, p.n);
    // A factor must be positive, so zero and negative ones become 1: {2, 0, -3} is stored as {2,
    // 1, 1}.
    if (p.varScaleFactors != nullptr)
      for (int i = 0; i < p.n; i++)
        if (p.varScaleFactors[i] <= 0.0) p.varScaleFactors[i] = 1.0;
    // The centers are stored whatever hessopt is; only the factors depend on it.
    storeDoubles(ctx, &p.varScaleCenters, varScaleCenters, p.n);
  });
}

// Each call replaces all three sets of tolerances. To change one set, pass the other two again, as
// null discards them.
int ODX_set_feastols(ODX_context *ctx, const double *const cFeasTols, const double *const xFeasTols,
                     const double *const ccFeasTols) {
  return runSetter(ctx, "ODX_set_feastols", [&] {
    ProblemData &p = ctx->problem;
    p.feastolsSet = 1;
    storeDoubles(ctx, &p.cFeasTols, cFeasTols, p.m);
    storeDoubles(ctx, &p.xFeasTols, xFeasTols, p.n);
    storeDoubles(ctx, &p.ccFeasTols, ccFeasTols, p.numCompCons);
    p.ccFeasTolsLength = p.ccFeasTols != nullptr ? p.numCompCons : 0;
  });
}

// Doesn't go through runSetter, because the result of the bound checks has to reach the caller and
// refused calls write no message here.
int ODX_chgvarbnds(ODX_context *ctx, const double *const xLoBnds, const double *const xUpBnds) {
  if (checkContext(ctx, 0, "ODX_chgvarbnds")) return ODX_RC_BAD_CONTEXT;
  if (ctx->header.errorLatched == 1 || ctx->header.problemLoaded == 0) return ODX_RC_ILLEGAL_CALL;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  // A mixed-integer solve left between its requests searches within the
  // bounds it started from, and its driver would be left behind by the
  // fresh solve prepared here: the bounds stay until it has ended.
  if (ctx->header.solving == 1) return ODX_RC_ILLEGAL_CALL;
  return guardedCall(ctx, [&] {
    openLogFile(ctx);
    if (ctx->lateOptions.debug == 2)
      printMessage(ctx, "--- Debug: entered ODX_chgvarbnds, status=%d\n", ctx->solveStatus);

    ProblemData &p = ctx->problem;
    // Must come before the loop, which overwrites the bounds in place.
    keepVarBoundsBeforeChange(ctx);
    for (int i = 0; i < p.n; i++) {
      // A null side means unbounded, not unchanged: passing only upper bounds sets every lower
      // bound to -ODX_INFBOUND.
      p.xLoBnds[i] = xLoBnds != nullptr ? xLoBnds[i] : -ODX_INFBOUND;
      p.xUpBnds[i] = xUpBnds != nullptr ? xUpBnds[i] : ODX_INFBOUND;
      // The type is derived from the pair of bounds, so it has to be recomputed whenever either
      // one changes.
      p.xBndType[i] = classifyBounds(p.xLoBnds[i], p.xUpBnds[i]);
    }
    int result = checkVariableBounds(ctx, p.n, p.xLoBnds, p.xUpBnds);
    // Integer variables keep to the integers their bounds hold, binaries to
    // 0 and 1, as at the load.
    if (result == 0 && ctx->header.isMipProblem == 1) result = reconcileIntegerBounds(ctx, false);

    // Runs even when result is an error code, since the stored bounds have changed by then and
    // set-up done with the old ones no longer fits.
    markRestartPending(ctx);
    // A mixed-integer problem restarts from zero multipliers, m + n of them; otherwise lambda is
    // left as it was.
    if (ctx->header.isMipProblem == 1) fillDoubles(ctx, p.m + p.n, p.lambda, 1, 0.0);
    return result;
  });
}

// Takes one step size per variable; null discards those set before.
int ODX_set_findiff_relstepsizes(ODX_context *ctx, const double *const relStepSizes) {
  return runSetter(ctx, "ODX_set_findiff_relstepsizes",
                   [&] { storeDoubles(ctx, &ctx->problem.findiffRelStepSizes, relStepSizes, ctx->problem.n); });
}

}  // extern "C"

int setupHonorBounds(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  int summary = ctx->options.honorbnds;
  // An option outside 0 to 2 counts as 0.
  if (summary < 0 || summary > 2) summary = 0;
  // Without flags for the variables, the option is written to each entry, so honorBnds exists
  // after this call on either path.
  if (p.honorBnds == nullptr) {
    resizeInts(ctx, &p.honorBnds, (uint64_t)p.n);
    fillInts(ctx, p.n, p.honorBnds, 1, summary);
    ctx->resolved.honorbnds = summary;
    return summary;
  }
  bool any1 = false, any2 = false;
  for (int i = 0; i < p.n; i++) {
    any1 = any1 || p.honorBnds[i] == 1;
    any2 = any2 || p.honorBnds[i] == 2;
  }
  // A single 1 outranks any number of 2s: {0, 2, 1} gives 1, {0, 2, 0} gives 2, and all zeros give
  // 0.
  summary = any1 ? 1 : any2 ? 2 : 0;
  ctx->resolved.honorbnds = summary;
  return summary;
}

void markAddedVariable(ODX_context *ctx, int index, int flag) {
  ProblemData &p = ctx->problem;
  // A bad index or a variable whose type is not 0 is ignored without a message. addedVarFlags is
  // not tested, so it must be allocated before this is called.
  if (index < 0 || index >= p.n || p.xType == nullptr || p.xType[index] != 0) return;
  p.addedVarFlags[index] = flag != 0 ? 1 : 0;
}

// Takes no lock itself; ODX_chgvarbnds calls it with the mutex held.
void markRestartPending(ODX_context *ctx) {
  ContextHeader &h = ctx->header;
  h.solving = 0;
  h.quietSetup = 0;
  h.setupStage = SETUP_NONE;
  h.internalProblemReady = 0;
  h.scalingComputed = 0;
  ctx->solveStatus = SOLVE_STATUS_IDLE;
  h.restartPending = 1;
}

// Changes restartPending alone, leaving the solve status and the set-up state that
// markRestartPending also resets.
void setRestartFlag(ODX_context *ctx, int value) {
  ContextLock lock(ctx);
  ctx->header.restartPending = value;
}
