/*
 * Solves a model whose integer variables are partly relaxed or replaced by complementarity
 * constraints, using a second, nested context that holds the transformed problem. intvarCreate,
 * intvarBuildModel, intvarSolve, intvarFreeData and intvarFree are called in that order. The
 * user's variables, rows and Jacobian entries keep their places at the front and the added ones
 * follow, so most mapping is copying a prefix. During the solve the nested context calls the
 * intvarForward relays, which reach the user's callbacks through the shared IntvarLink. Results
 * travel from the nested context into the user's and from there to the caller.
 */
#include "minlp/entry/intvar_model.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "core/critical_sections.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/stop_request.h"
#include "options/nondefault_options.h"
#include "options/option_validation.h"
#include "problem/evaluation/evaluation.h"
#include "problem/problem_data/problem_setters.h"

namespace {
constexpr int NEWPOINT_USER = 3;  // newpoint option: the user's new-point callback
constexpr double DEFAULT_SETTING = -1.0;  // a non-positive tolerance or factor means the default


// A setter's refusal: memory stays -503, anything else is an internal
// failure of the build.
int buildFailure(int rc) { return rc == ODX_RC_OUT_OF_MEMORY ? ODX_RC_OUT_OF_MEMORY : ODX_RC_INTERNAL_ERROR; }

// The user's multipliers from the transformed model's: the m constraint
// multipliers, then the n variable ones behind all mT rows.
void mapMultipliers(const IntvarLink &l, const double *lambdaT, double *lambdaUser) {
  // Without multipliers the user's callback still gets a full array, filled with zeros.
  if (lambdaT == nullptr) {
    memset(lambdaUser, 0, sizeof(double) * (size_t)(l.m + l.n));
    return;
  }
  // With m = 2, n = 3 and one added pair, mT is 3 and lambdaT has 7 entries: 0 and 1 go to the
  // rows, 3 to 5 to the variables, while 2 and 6 belong to the added row and variable and are
  // dropped.
  memcpy(lambdaUser, lambdaT, sizeof(double) * (size_t)l.m);
  memcpy(lambdaUser + l.m, lambdaT + l.mT, sizeof(double) * (size_t)l.n);
}

// Runs one user evaluation on x and lambda in the user's dimensions.
// Serial calls share the link's buffers inside the critical section; with
// concurrent evaluations allowed each call maps into buffers of its own.
// Returns the evaluation's result, or `failed` without buffers.
template <class Evaluate>
int relayEvaluation(const IntvarLink *l, const double *x, const double *lambda, int failed, Evaluate &&evaluate) {
  int result = failed;
  if (l->user->options.par_concurrent_evals != 1) {
    // The user's evaluation runs inside the section as well, not just the copying, since it reads
    // the shared buffers until it returns.
    ODX_CRITICAL(evalsminlpmod) {
      memcpy(l->xbuf, x, sizeof(double) * (size_t)l->n);
      mapMultipliers(*l, lambda, l->lambdabuf);
      result = evaluate(l->xbuf, l->lambdabuf);
    }
    return result;
  }
  // The size is at least one entry because malloc may answer a zero size with null, which would
  // look like a failure here.
  double *xOwn = static_cast<double *>(malloc(sizeof(double) * (size_t)std::max(1, l->n)));
  double *lambdaOwn = static_cast<double *>(malloc(sizeof(double) * (size_t)std::max(1, l->m + l->n)));
  if (xOwn != nullptr && lambdaOwn != nullptr) {
    memcpy(xOwn, x, sizeof(double) * (size_t)l->n);
    mapMultipliers(*l, lambda, lambdaOwn);
    result = evaluate(xOwn, lambdaOwn);
  }
  // One of the two may be null after a failed allocation; free accepts that.
  free(xOwn);
  free(lambdaOwn);
  return result;
}

// Each transformed binary adds exactly one variable, so the difference in variables is also the
// number of added rows and pairs.
int numMpec(const IntvarLink &l) { return l.nT - l.n; }

// Fills the transformed strategy array and counts; returns whether any
// variable changes.
bool resolveStrategies(const ODX_context *user, int *strategy, int *numRelaxed, int *mpec) {
  const ProblemData &p = user->problem;
  const int option = user->options.mip_intvar_strategy;
  *numRelaxed = *mpec = 0;
  for (int i = 0; i < p.n; i++) {
    // Without per-variable strategies every variable gets -1, which leaves the choice to the
    // option.
    const int s = p.intvarStrategy != nullptr ? p.intvarStrategy[i] : -1;
    strategy[i] = intvarResolveStrategy(p.xType != nullptr ? p.xType[i] : ODX_VARTYPE_CONTINUOUS, s, option);
    if (strategy[i] == INTVAR_RELAXED) ++*numRelaxed;
    if (strategy[i] == INTVAR_MPEC) ++*mpec;
  }
  return *numRelaxed + *mpec > 0;
}

void printModification(ODX_context *user, int relaxed, int mpec) {
  printMessage(user, "\nModel with integer variables has been modified.\n");
  const int option = user->options.mip_intvar_strategy;
  // With any other option value the changes come from per-variable strategies, and just the counts
  // below are printed.
  if (option == 1) printMessage(user, "Option 'mip_intvar_strategy' is set to 'relax'.\n");
  if (option == 2) printMessage(user, "Option 'mip_intvar_strategy' is set to 'mpec'.\n");
  if (relaxed == 1) printMessage(user, "Relaxing %d integer variable.\n", relaxed);
  if (relaxed > 1) printMessage(user, "Relaxing %d integer variables.\n", relaxed);
  if (mpec == 1) printMessage(user, "Transforming %d binary variable to a complementarity constraint.\n", mpec);
  if (mpec > 1) printMessage(user, "Transforming %d binary variables to complementarity constraints.\n", mpec);
}

// The user's options are copied first and then overridden; in the reverse order the copy could
// undo the overrides.
void setNestedOptions(ODX_context *user, ODX_context *nested) {
  const OptionFields &o = user->options;
  // The model owns the nested context: the unwinding's release frees it.
  if (copyNondefaultOptions(user, nested) == ODX_RC_OUT_OF_MEMORY) unwindOutOfMemory(user);
  copyParallelOptions(user, nested);
  // The nested model is already transformed, so the strategy is switched off there to keep it from
  // being transformed again.
  ODX_set_int_param(nested, ODX_PARAM_MIP_INTVAR_STRATEGY, 0);
  ODX_set_int_param(nested, ODX_PARAM_DATACHECK, 0);
  // The nested solve stands for the whole MIP solve, so the tighter of the general and the MIP
  // limit applies: 100 and 60 seconds give 60.
  ODX_set_double_param(nested, ODX_PARAM_MS_MAXTIME_CPU, std::min(o.ms_maxtime_cpu, o.mip_maxtime_cpu));
  ODX_set_double_param(nested, ODX_PARAM_MAXTIME_CPU, std::min(o.maxtime_cpu, o.mip_maxtime_cpu));
  ODX_set_double_param(nested, ODX_PARAM_MS_MAXTIME_REAL, std::min(o.ms_maxtime_real, o.mip_maxtime_real));
  ODX_set_double_param(nested, ODX_PARAM_MAXTIME_REAL, std::min(o.maxtime_real, o.mip_maxtime_real));
}

// A relay is installed only where the user has the matching callback. intvarForwardNode depends on
// this, since it calls the user's node callback without a null test.
bool installCallbacks(ODX_context *user, ODX_context *nested) {
  const CallbackTable &cb = user->callbacks;
  if (cb.funcCallback != nullptr && ODX_set_func_callback(nested, intvarForwardFunc) != 0) return false;
  if (cb.gradCallback != nullptr && ODX_set_grad_callback(nested, intvarForwardGrad) != 0) return false;
  if (cb.hessCallback != nullptr && ODX_set_hess_callback(nested, intvarForwardHess) != 0) return false;
  const bool newpoint = cb.newptCallback != nullptr || cb.newpointCallback != nullptr;
  if (user->options.newpoint == NEWPOINT_USER && newpoint &&
      ODX_set_newpt_callback(nested, intvarForwardNewpoint) != 0)
    return false;
  if (cb.mipNodeCallback != nullptr && ODX_set_mip_node_callback(nested, intvarForwardNode) != 0) return false;
  return true;
}

// Loads the transformed problem into the nested context.
int loadTransformed(ODX_context *user, const IntvarModel *model) {
  const ProblemData &p = user->problem;
  const IntvarLink &l = *model->link;
  const int n = p.n, m = p.m, mp = numMpec(l);
  ScratchBlock<int> xType(user, (uint64_t)l.nT), cType(user, (uint64_t)l.mT), cFnType(user, (uint64_t)l.mT);
  ScratchBlock<int> jacVars(user, (uint64_t)l.nnzJT), jacCons(user, (uint64_t)l.nnzJT);
  ScratchBlock<double> xLo(user, (uint64_t)l.nT), xUp(user, (uint64_t)l.nT);
  ScratchBlock<double> cLo(user, (uint64_t)l.mT), cUp(user, (uint64_t)l.mT);
  ScratchBlock<double> x0(user, (uint64_t)l.nT), lambda0(user, (uint64_t)(l.mT + l.nT));
  for (int i = 0; i < n; i++) {
    const int type = p.xType != nullptr ? p.xType[i] : ODX_VARTYPE_CONTINUOUS;
    // A changed variable becomes continuous but keeps its bounds: an integer in [0, 5] may then
    // take any value between them.
    xType.get()[i] = model->strategy[i] == INTVAR_UNCHANGED ? type : ODX_VARTYPE_CONTINUOUS;
    xLo.get()[i] = p.xLoBnds[i];
    xUp.get()[i] = p.xUpBnds[i];
    x0.get()[i] = p.x[i];
  }
  for (int j = 0; j < m; j++) {
    cType.get()[j] = p.cType[j];
    cFnType.get()[j] = p.cFnType != nullptr ? p.cFnType[j] : ODX_FNTYPE_UNCERTAIN;
    cLo.get()[j] = p.cLoBnds[j];
    cUp.get()[j] = p.cUpBnds[j];
  }
  // The user's entries come first and in their own order, so the user's gradient callback can
  // write straight into the front of the nested Jacobian array.
  if (p.nnzJ > 0) {
    memcpy(jacVars.get(), p.jacIndexVars, sizeof(int) * (size_t)p.nnzJ);
    memcpy(jacCons.get(), p.jacIndexCons, sizeof(int) * (size_t)p.nnzJ);
  }
  for (int k = 0; k < mp; k++) {
    // Pair k owns variable n + k, row m + k and two Jacobian entries from nnzJ + 2k. With n = 4, m
    // = 2, nnzJ = 6 and k = 1 these are variable 5, row 3 and entries 8 and 9. The evaluation
    // relays rely on the same layout.
    const int xk = model->mpecVars[k], y = n + k, row = m + k;
    xType.get()[y] = ODX_VARTYPE_CONTINUOUS;
    xLo.get()[y] = 0.0;
    xUp.get()[y] = 1.0;
    // The start for y is the complement of x, so x = 0.3 gives y = 0.7 and the added row x + y = 1
    // holds from the start.
    x0.get()[y] = 1.0 - p.x[xk];
    cType.get()[row] = ODX_CONTYPE_LINEAR;
    cFnType.get()[row] = ODX_FNTYPE_CONVEX;
    cLo.get()[row] = 1.0;
    cUp.get()[row] = 1.0;
    jacCons.get()[p.nnzJ + 2 * k] = row;
    jacVars.get()[p.nnzJ + 2 * k] = xk;
    jacCons.get()[p.nnzJ + 2 * k + 1] = row;
    jacVars.get()[p.nnzJ + 2 * k + 1] = y;
  }
  const bool withMultipliers = user->header.noUserMultipliers == 0 && p.lambda != nullptr;
  if (withMultipliers) {
    double *lt = lambda0.get();
    memcpy(lt, p.lambda, sizeof(double) * (size_t)m);
    // The variable multipliers move from index m to index mT, behind the added rows.
    memcpy(lt + l.mT, p.lambda + m, sizeof(double) * (size_t)n);
  }
  // The Hessian pattern is the user's unchanged, because the added rows are linear. A start point
  // or multipliers the user did not give are passed as null rather than as made-up values.
  const int rc = ODX_mip_init_problem(
      model->nested, l.nT, p.objGoal, p.objType, p.objFnType, xType.get(), xLo.get(), xUp.get(), l.mT, cType.get(),
      cFnType.get(), cLo.get(), cUp.get(), l.nnzJT, jacVars.get(), jacCons.get(), p.nnzH, p.hessIndexRows,
      p.hessIndexCols, user->header.noUserStartPoint == 0 ? x0.get() : nullptr,
      withMultipliers ? lambda0.get() : nullptr);
  return rc == 0 ? 0 : buildFailure(rc);
}

// Gives the nested context the user's pairs first and the added ones behind them. ODX_addcompcons
// gets them in one call, and copySettings extends its per-pair arrays in the same order.
int addPairs(ODX_context *user, const IntvarModel *model) {
  const ProblemData &p = user->problem;
  const int mp = numMpec(*model->link), pairs = p.numCompCons + mp;
  if (pairs == 0) return 0;
  ScratchBlock<int> first(user, (uint64_t)pairs), second(user, (uint64_t)pairs);
  for (int k = 0; k < p.numCompCons; k++) {
    first.get()[k] = p.compIndexList1[k];
    second.get()[k] = p.compIndexList2[k];
  }
  for (int k = 0; k < mp; k++) {
    // Complementarity lets only one of x and y be nonzero, and the row x + y = 1 makes that one 1,
    // so x ends at 0 or 1 without being an integer variable.
    first.get()[p.numCompCons + k] = model->mpecVars[k];
    second.get()[p.numCompCons + k] = p.n + k;
  }
  const int rc = ODX_addcompcons(model->nested, pairs, first.get(), second.get());
  return rc == 0 ? 0 : buildFailure(rc);
}

// An array of the user's dimension `given` entries long, extended to
// `total` with `fill`; null when the user has none.
struct Extended {
  // Must stay declared ahead of values: members are initialised in declaration order, and values
  // takes its pointer from this block.
  ScratchBlock<double> block;
  const double *values;
  Extended(ODX_context *user, const double *source, int given, int total, double fill)
      : block(user, (uint64_t)total), values(source != nullptr ? block.get() : nullptr) {
    if (source == nullptr) return;
    // Two given entries {a, b} extended to three with -1 become {a, b, -1}.
    for (int k = 0; k < total; k++) block.get()[k] = k < given ? source[k] : fill;
  }
};

// The user's per-problem settings in the transformed dimensions.
int copySettings(ODX_context *user, const IntvarModel *model) {
  const ProblemData &p = user->problem;
  const IntvarLink &l = *model->link;
  ODX_context *nested = model->nested;
  const int mp = numMpec(l), pairs = p.numCompCons + mp;
  // The first setter that refuses stops the rest, and its code is what gets translated at the end.
  int rc = 0;
  if (p.findiffRelStepSizes != nullptr) {
    const Extended steps(user, p.findiffRelStepSizes, p.n, l.nT, 0.0);
    rc = ODX_set_findiff_relstepsizes(nested, steps.values);
  }
  if (rc == 0 && p.feastolsSet) {
    const Extended cTol(user, p.cFeasTols, p.m, l.mT, DEFAULT_SETTING);
    const Extended xTol(user, p.xFeasTols, p.n, l.nT, DEFAULT_SETTING);
    // The given length is the one stored with the user's array, so pairs beyond it get the default
    // too.
    const Extended ccTol(user, pairs > 0 ? p.ccFeasTols : nullptr, p.ccFeasTolsLength, pairs, DEFAULT_SETTING);
    rc = ODX_set_feastols(nested, cTol.values, xTol.values, ccTol.values);
  }
  if (rc == 0 && p.varScalingsSet) {
    Extended factors(user, p.varScaleFactors, p.n, l.nT, 1.0);
    Extended centres(user, p.varScaleCenters, p.n, l.nT, 0.0);
    // The added variable takes the scale factor of the binary it complements; its centre stays 0.
    for (int k = 0; k < mp && factors.values != nullptr; k++)
      factors.block.get()[p.n + k] = p.varScaleFactors[model->mpecVars[k]];
    rc = ODX_set_var_scalings(nested, factors.values, centres.values);
  }
  if (rc == 0 && p.conScalingsSet) {
    Extended rows(user, p.conScaleFactors, p.m, l.mT, DEFAULT_SETTING);
    for (int k = 0; k < mp && rows.values != nullptr; k++) {
      const double s = p.varScaleFactors != nullptr ? p.varScaleFactors[model->mpecVars[k]] : DEFAULT_SETTING;
      // The row x + y = 1 is scaled by the inverse of its variable's factor: 4 gives 0.25. A
      // factor that is missing or not positive leaves the row at the default.
      rows.block.get()[p.m + k] = s > 0.0 ? 1.0 / s : DEFAULT_SETTING;
    }
    const Extended cc(user, pairs > 0 ? p.ccScaleFactors : nullptr, p.ccScaleFactorsLength, pairs, DEFAULT_SETTING);
    rc = ODX_set_con_scalings(nested, rows.values, cc.values);
  }
  if (rc == 0 && p.objScalingSet) rc = ODX_set_obj_scaling(nested, p.objScaling);
  if (rc == 0 && p.linearVarsSet) {
    ScratchBlock<int> linear(user, (uint64_t)l.nT);
    // The added variables appear in none of the user's functions and enter their own row linearly,
    // so they are marked 1.
    for (int i = 0; i < l.nT; i++) linear.get()[i] = i < p.n ? p.linearVars[i] : 1;
    rc = ODX_set_linearvars(nested, linear.get());
  }
  return rc == 0 ? 0 : buildFailure(rc);
}

}  // namespace

// A per-variable strategy s of 0 or more overrides the option; a negative s defers to it. A binary
// with s = 0 stays unchanged under option 2, and with s = -1 it becomes INTVAR_MPEC.
int intvarResolveStrategy(int xType, int s, int option) {
  if (xType == ODX_VARTYPE_BINARY) {
    if (s == 2 || (s < 0 && option == 2)) return INTVAR_MPEC;
    if (s == 1 || (s < 0 && option == 1)) return INTVAR_RELAXED;
    return INTVAR_UNCHANGED;
  }
  // General integers can only be relaxed; strategy or option 2 leaves them as they are, since the
  // x + y = 1 construction yields just 0 and 1.
  if (xType == ODX_VARTYPE_INTEGER && (s == 1 || (s < 0 && option == 1))) return INTVAR_RELAXED;
  return INTVAR_UNCHANGED;
}

// Allocates the bare model and notes its user. The link and the nested context come from
// intvarBuildModel, which has to succeed before intvarSolve may be called.
IntvarModel *intvarCreate(ODX_context *user) {
  IntvarModel *model = nullptr;
  resizeBlock(user, reinterpret_cast<void **>(&model), sizeof(IntvarModel));
  model->user = user;
  return model;
}

// Returns 0 or the code of the first failing step. A failure leaves a partly built model behind,
// still to be released through intvarFreeData and intvarFree.
int intvarBuildModel(ODX_context *user, const MipServices *services, IntvarModel *model) {
  const ProblemData &p = user->problem;
  const uint64_t n = (uint64_t)p.n, m = (uint64_t)p.m;
  resizeInts(user, &model->strategy, n);
  int relaxed = 0, mpec = 0;
  const bool modified = resolveStrategies(user, model->strategy, &relaxed, &mpec);
  model->numRelaxed = relaxed;
  model->numMpec = mpec;

  resizeBlock(user, reinterpret_cast<void **>(&model->link), sizeof(IntvarLink));
  IntvarLink &l = *model->link;
  l.n = p.n;
  l.m = p.m;
  l.nnzJ = p.nnzJ;
  l.nnzH = p.nnzH;
  // Two transformed binaries turn n = 4, m = 2 and nnzJ = 6 into nT = 6, mT = 4 and nnzJT = 10.
  l.nT = p.n + mpec;
  l.mT = p.m + mpec;
  l.nnzJT = p.nnzJ + 2 * mpec;
  l.nnzHT = p.nnzH;
  l.userParams = user->callbacks.userParams;
  // The link is handed over as the data of the output callback, so it has to exist before the
  // nested context and outlive it.
  model->nested = services->createSubsolver(intvarForwardPuts, &l, SUBSOLVER_INTVAR_MODEL);
  // A context is not created only for want of memory.
  if (model->nested == nullptr) return ODX_RC_OUT_OF_MEMORY;
  l.nested = model->nested;

  setNestedOptions(user, model->nested);
  if (!installCallbacks(user, model->nested)) return ODX_RC_INTERNAL_ERROR;

  resizeDoubles(user, &model->x, (uint64_t)l.nT);
  resizeDoubles(user, &model->lambda, (uint64_t)(l.mT + l.nT));
  resizeDoubles(user, &model->xbuf, n);
  resizeDoubles(user, &model->lambdabuf, m + n);
  resizeInts(user, &model->mpecVars, (uint64_t)mpec);
  // The position in this list is the k that places the added variable, row and pair, so it must be
  // filled before the problem is loaded.
  for (int i = 0, k = 0; i < p.n; i++)
    if (model->strategy[i] == INTVAR_MPEC) model->mpecVars[k++] = i;
  if (modified) printModification(user, relaxed, mpec);
  // The link borrows this array, like the buffers below; the model owns it and frees it.
  l.mpecVars = model->mpecVars;

  int rc = loadTransformed(user, model);
  if (rc == 0) rc = addPairs(user, model);
  if (rc == 0) rc = copySettings(user, model);
  if (rc != 0) return rc;
  for (int k = 0; k < mpec; k++) markAddedVariable(model->nested, p.n + k, 1);
  // The user and the buffers are entered only once every loading step has returned 0; a failed
  // build returns before this point.
  l.user = user;
  l.xbuf = model->xbuf;
  l.lambdabuf = model->lambdabuf;
  l.strategy = model->strategy;
  return 0;
}

// Results pass through the user's context, so the caller's arrays and later queries on that
// context agree. The return value is the nested solve's own code; the status read back is not
// used.
int intvarSolve(IntvarModel *model, double *x, double *lambda, double *obj, void *userParams) {
  IntvarLink &l = *model->link;
  // Set before the solve because the relays pass it on to the user's callbacks with every call.
  l.userParams = userParams;
  // The link goes in as the nested solve's user data, which is how the relays find their way back
  // to the user.
  const int rc = model->nested->driverEntries->mipSolve(model->nested, model->x, model->lambda, 0, obj, nullptr,
                                                        nullptr, nullptr, nullptr, nullptr, &l);
  intvarCopyResults(model->user, model->nested, l);
  int status;
  ODX_get_solution(model->user, &status, obj, x, lambda);
  return rc;
}

// Runs after the solve and also from intvarForwardNode while it is still going, so it has to work
// with intermediate results.
void intvarCopyResults(ODX_context *user, ODX_context *nested, const IntvarLink &l) {
  ProblemData &p = user->problem;
  // The nested getters write in the transformed dimensions, so they need arrays longer than the
  // user's; the front parts are then copied.
  ScratchBlock<double> xT(user, (uint64_t)l.nT), lambdaT(user, (uint64_t)(l.mT + l.nT)), cT(user, (uint64_t)l.mT);
  int status = 0;
  double obj = 0.0;
  ODX_get_solution(nested, &status, &obj, xT.get(), lambdaT.get());
  user->returnCode = status;
  p.obj = obj;
  if (p.x != nullptr) memcpy(p.x, xT.get(), sizeof(double) * (size_t)l.n);
  if (p.lambda != nullptr) mapMultipliers(l, lambdaT.get(), p.lambda);
  if (l.mT > 0) {
    ODX_get_constraint_values(nested, cT.get());
    if (p.c != nullptr) memcpy(p.c, cT.get(), sizeof(double) * (size_t)l.m);
  }
  // The counters are assigned and not added up, so repeated copies during one solve count nothing
  // twice.
  SolveStatistics &st = user->stats;
  st.fcEvals = ODX_get_number_FC_evals(nested);
  st.gaEvals = ODX_get_number_GA_evals(nested);
  st.hEvals = ODX_get_number_H_evals(nested);
  st.hvEvals = ODX_get_number_HV_evals(nested);
  st.mipNodes = ODX_get_mip_num_nodes(nested);
  st.mipSolves = ODX_get_mip_num_solves(nested);
  st.iters = ODX_get_number_iters(nested);
  st.cgIters = ODX_get_number_cg_iters(nested);
  DriverResults &r = user->driverResults;
  r.mipAbsGap = ODX_get_mip_abs_gap(nested);
  r.mipRelGap = ODX_get_mip_rel_gap(nested);
  r.mipIncumbentObj = ODX_get_mip_incumbent_obj(nested);
  r.mipRelaxBound = ODX_get_mip_relaxation_bnd(nested);
  // xT is reused here for the incumbent, which is why the solution has to be copied out of it
  // beforehand. The user's incumbent array is written only when one was found.
  r.mipIncumbentFound = ODX_get_mip_incumbent_x(nested, xT.get()) == 1 ? 1 : 0;
  if (r.mipIncumbentFound == 1 && r.mipIncumbentX != nullptr)
    memcpy(r.mipIncumbentX, xT.get(), sizeof(double) * (size_t)l.n);
  SolveProgress &s = user->progress;
  s.absFeasError = ODX_get_abs_feas_error(nested);
  s.absOptError = ODX_get_abs_opt_error(nested);
  s.feasScale = nested->progress.feasScale;
  s.optScale = nested->progress.optScale;
}

void intvarFreeData(IntvarModel *model) {
  if (model == nullptr) return;
  // The nested context goes before the link, which it holds as callback data. It is freed through
  // its own driver entries, and a model whose build stopped before creating it skips this.
  if (model->nested != nullptr) model->nested->driverEntries->freeContext(&model->nested);
  model->nested = nullptr;
  freeBlock(reinterpret_cast<void **>(&model->link));
  freeDoubles(&model->x);
  freeDoubles(&model->lambda);
  freeDoubles(&model->xbuf);
  freeDoubles(&model->lambdabuf);
  freeInts(&model->strategy);
  freeInts(&model->mpecVars);
}

// Frees the bare model alone. intvarFreeData has to run first, or the pointers to the arrays and
// the nested context are lost.
void intvarFree(IntvarModel **model) {
  if (model == nullptr) return;
  freeBlock(reinterpret_cast<void **>(model));
}

int intvarForwardPuts(const char *text, void *link) {
  const IntvarLink *l = static_cast<const IntvarLink *>(link);
  // The text is passed as an argument to "%s", so a percent sign in it is not taken for a format.
  if (l != nullptr && l->user != nullptr) printMessage(l->user, "%s", text);
  return 0;
}

int intvarForwardFunc(int, int, int, int, int, const double *x, const double *lambda, double *obj, double *c,
                      double *objGrad, double *jac, double *, double *, void *link) {
  const IntvarLink *l = static_cast<const IntvarLink *>(link);
  if (l == nullptr || l->user == nullptr) return ODX_RC_CALLBACK_ERR;
  // The user's callback writes the first m entries of c in place; x and lambda reach it cut down
  // to the user's dimensions.
  int rc = relayEvaluation(l, x, lambda, ODX_RC_CALLBACK_ERR, [&](const double *xu, const double *lu) {
    return callbackForEVALFC(l->user, xu, lu, obj, c, objGrad, jac, nullptr, nullptr, l->userParams);
  });
  // The user's stop passes through, so that the solve ends as the user asked.
  if (rc < 0 && rc != ODX_RC_EVAL_ERR && rc != ODX_RC_USER_TERMINATION) rc = ODX_RC_CALLBACK_ERR;
  // The added rows are computed from the nested x, since the user's copy has no y. At x = 0.3 and
  // y = 0.7 the row has the value 1 that its bounds demand.
  for (int k = 0; k < numMpec(*l); k++) c[l->m + k] = x[l->mpecVars[k]] + x[l->n + k];
  return rc;
}

int intvarForwardGrad(int, int, int, int, int, const double *x, const double *lambda, double *obj, double *c,
                      double *objGrad, double *jac, double *, double *, void *link) {
  const IntvarLink *l = static_cast<const IntvarLink *>(link);
  if (l == nullptr || l->user == nullptr) return ODX_RC_CALLBACK_ERR;
  const int ok = relayEvaluation(l, x, lambda, 0, [&](const double *xu, const double *lu) {
    return callbackForEVALGA(l->user, xu, lu, obj, c, objGrad, jac, nullptr, nullptr, l->userParams);
  });
  // Here 0 means failure, unlike in intvarForwardFunc, where negative codes do.
  if (ok == 0) return ODX_RC_CALLBACK_ERR;
  // The objective does not depend on the added variables.
  for (int i = l->n; i < l->nT; i++) objGrad[i] = 0.0;
  // Both entries of an added row are the constant derivatives of x + y, placed behind the user's
  // nnzJ entries.
  for (int k = 0; k < numMpec(*l); k++) jac[l->nnzJ + 2 * k] = jac[l->nnzJ + 2 * k + 1] = 1.0;
  return 0;
}

int intvarForwardHess(int request, int, int, int, int, const double *x, const double *lambda, double *obj,
                      double *c, double *objGrad, double *jac, double *hess, double *hessVector, void *link) {
  const IntvarLink *l = static_cast<const IntvarLink *>(link);
  if (l == nullptr || l->user == nullptr) return ODX_RC_CALLBACK_ERR;
  // Dropping the multipliers of the added rows loses nothing, as linear rows have no second
  // derivatives.
  const int ok = relayEvaluation(l, x, lambda, 0, [&](const double *xu, const double *lu) {
    return callbackForEVALH(l->user, request, xu, lu, obj, c, objGrad, jac, hess, hessVector, l->userParams);
  });
  if (ok == 0) return ODX_RC_CALLBACK_ERR;
  // The Lagrangian is linear in the added variables: their product rows
  // are 0, whatever the user's callback left there.
  if ((request == ODX_EVALHV || request == ODX_EVALHV_NO_F) && hessVector != nullptr)
    for (int i = l->n; i < l->nT; i++) hessVector[i] = 0.0;
  return 0;
}

int intvarForwardNewpoint(ODX_context *nested, int, int, int, const double *x, const double *lambda, double obj,
                          const double *c, const double *objGrad, const double *jac, void *link) {
  const IntvarLink *l = static_cast<const IntvarLink *>(link);
  if (l == nullptr || l->user == nullptr) return ODX_RC_CALLBACK_ERR;
  ODX_context *user = l->user;
  // A stop already requested ends the solve without calling the user again.
  if (stopFlagSet(user)) return ODX_RC_USER_TERMINATION;
  // The callback may change the user context's code and status. Both are saved here and restored
  // afterwards, so a new point leaves no trace in them.
  const int savedCode = user->returnCode, savedStatus = user->solveStatus;
  const int ok = relayEvaluation(l, x, lambda, 0, [&](const double *xu, const double *lu) {
    return callbackForNEWPOINT(user, nested, xu, lu, obj, c, objGrad, jac, l->userParams);
  });
  // Read before the restore, because this is where a stop requested inside the callback shows. It
  // takes precedence over a failed evaluation.
  const int left = user->returnCode;
  user->returnCode = savedCode;
  user->solveStatus = savedStatus;
  if (left == ODX_RC_USER_TERMINATION) return ODX_RC_USER_TERMINATION;
  return ok == 0 ? ODX_RC_CALLBACK_ERR : 0;
}

int intvarForwardNode(int, int, int, int, int, const double *, const double *, double *, double *, double *,
                      double *, double *, double *, void *link) {
  const IntvarLink *l = static_cast<const IntvarLink *>(link);
  if (l == nullptr || l->user == nullptr || l->nested == nullptr) return ODX_RC_CALLBACK_ERR;
  ODX_context *user = l->user;
  // The copy comes first, so the callback sees the current node's values in the user's dimensions,
  // and queries on the user's context give current figures too. The nested arrays passed to this
  // relay are ignored.
  intvarCopyResults(user, l->nested, *l);
  ProblemData &p = user->problem;
  return user->callbacks.mipNodeCallback(ODX_NODEDONE, p.n, p.m, p.nnzJ, p.nnzH, p.x, p.lambda, &p.obj, p.c, nullptr,
                                         nullptr, nullptr, nullptr, l->userParams);
}
