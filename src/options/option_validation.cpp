/*
 * Brings a context's options into a usable state before a solve, in two stages, and checks the
 * bounds of complementarity pairs. Single values come first: a table of rules is walked in order,
 * and applyRule turns each rule into calls of the clamp functions, which compare, log and
 * overwrite a field in place. Combinations come second: checkOptionCompatibility compares options
 * with each other and changes or only reports those that clash. It assumes legal single values and
 * does not check ranges itself. The work is done on the context's own fields, so the later steps
 * see what the earlier ones changed.
 */
#include "options/option_validation.h"

#include <limits.h>

#include "options/nondefault_options.h"
#include "options/option_names.h"
#include "options/option_table.h"
#include "core/log_writer.h"
#include "core/solve_switches.h"

namespace {
// One step of validateOptions.  A clamp step moves the option into the legal
// range of its table row (minimum tested first); a cap step lowers it,
// silently, to the value of the capping option.
struct ValidationRule {
  // Not unique in the table: maxtime_cpu has one clamp step and three cap steps.
  int id;
  // Cast to int for an integer option, so a fraction would be cut off there.
  double below;  // replacement under the minimum
  double above;  // replacement over the maximum
  // 0 marks a clamp step, so applyRule and validateOption tell the two kinds apart by this field
  // alone.
  int capId;     // cap step: the option whose value is the ceiling
  bool multistartOnly;
  // For a double option this text also decides whether the maximum clamp logs, since that function
  // compares the name it is given.
  const char *messageName;  // null: the option's name
};

constexpr ValidationRule clamp(int id, double replacement) { return {id, replacement, replacement, 0, false, nullptr}; }
// For options whose two sides need different repairs: an illegal pivot becomes 0 when under the
// minimum and 0.5 when over the maximum.
constexpr ValidationRule clamp2(int id, double below, double above) { return {id, below, above, 0, false, nullptr}; }
// The two zeros are never read, because applyRule returns from a cap step before it looks at the
// replacements.
constexpr ValidationRule cap(int id, int capId) { return {id, 0, 0, capId, false, nullptr}; }
// Takes the rule by value and returns the changed copy, so it can wrap a clamp or a cap inside the
// table's initializer.
constexpr ValidationRule multistart(ValidationRule rule) {
  rule.multistartOnly = true;
  return rule;
}
constexpr ValidationRule named(ValidationRule rule, const char *messageName) {
  rule.messageName = messageName;
  return rule;
}

// The order matters. A cap stands after the clamps of both its options, so the ceiling it reads is
// already legal. ms_enable is clamped before the first multistart step, which depends on it. The
// caps on maxtime_cpu add up to the smallest limit: with 5000 set, ma_maxtime_cpu at 600 and
// tuner_maxtime_cpu at 300, the value goes from 5000 to 600 and then to 300.
const ValidationRule VALIDATION_RULES[] = {
    clamp(ODX_PARAM_ALGORITHM, 0),
    clamp(ODX_PARAM_MA_TERMINATE, 1),
    clamp(ODX_PARAM_MA_OUTSUB, 0),
    clamp(ODX_PARAM_MAXIT, 0),
    clamp(ODX_PARAM_OUTMODE, 0),
    clamp(ODX_PARAM_OUTLEV, 2),
    clamp(ODX_PARAM_OUTAPPEND, 0),
    clamp(ODX_PARAM_HESSOPT, 1),
    clamp(ODX_PARAM_HESSIAN_NO_F, 0),
    clamp(ODX_PARAM_GRADOPT, 1),
    clamp(ODX_PARAM_BAR_INITPT, 0),
    clamp(ODX_PARAM_SOC, 1),
    clamp(ODX_PARAM_BAR_FEASIBLE, 0),
    clamp(ODX_PARAM_OPTTOL, 0),
    clamp(ODX_PARAM_FEASTOL, 0),
    clamp(ODX_PARAM_OPTTOL_ABS, 0),
    clamp(ODX_PARAM_FEASTOL_ABS, 0),
    clamp(ODX_PARAM_INFEASTOL, 0),
    clamp(ODX_PARAM_DELTA, 1e-14),
    clamp2(ODX_PARAM_PIVOT, 0, 0.5),
    clamp(ODX_PARAM_BAR_INITMU, 0),
    clamp(ODX_PARAM_BAR_INITPI_MPEC, 0),
    clamp(ODX_PARAM_NEWPOINT, 0),
    clamp(ODX_PARAM_HONORBNDS, 2),
    clamp(ODX_PARAM_SCALE, 1),
    clamp(ODX_PARAM_MAXCGIT, 0),
    clamp(OPTION_ID_NONE, 0),  // nu
    clamp(ODX_PARAM_XTOL, 0),
    clamp(ODX_PARAM_XTOL_ITERS, 0),
    clamp(ODX_PARAM_LINESEARCH, 0),
    clamp(ODX_PARAM_OBJRANGE, 1e20),
    clamp(ODX_PARAM_BAR_FEASMODETOL, 0),
    clamp(ODX_PARAM_MAXTIME_CPU, 1e8),
    clamp(ODX_PARAM_MAXTIME_REAL, 1e8),
    clamp(ODX_PARAM_BAR_MURULE, 0),
    clamp(ODX_PARAM_ACT_LPSOLVER, 1),
    clamp(ODX_PARAM_ACT_QPALG, 0),
    clamp2(ODX_PARAM_LMSIZE, 1, 100),
    clamp(ODX_PARAM_LINSOLVER, 0),
    clamp(ODX_PARAM_BLASOPTION, 1),
    clamp(OPTION_ID_LINSOLVER_INEXACT, 0),
    clamp2(OPTION_ID_LINSOLVER_INEXACTTOL, 0.001, 1),
    clamp(ODX_PARAM_LINSOLVER_OOC, 0),
    clamp(ODX_PARAM_MA_MAXTIME_CPU, 1e8),
    clamp(ODX_PARAM_MA_MAXTIME_REAL, 1e8),
    cap(ODX_PARAM_MAXTIME_CPU, ODX_PARAM_MA_MAXTIME_CPU),
    cap(ODX_PARAM_MAXTIME_REAL, ODX_PARAM_MA_MAXTIME_REAL),
    clamp(ODX_PARAM_TUNER_MAXTIME_CPU, 1e8),
    clamp(ODX_PARAM_TUNER_MAXTIME_REAL, 1e8),
    cap(ODX_PARAM_MAXTIME_CPU, ODX_PARAM_TUNER_MAXTIME_CPU),
    cap(ODX_PARAM_MAXTIME_REAL, ODX_PARAM_TUNER_MAXTIME_REAL),
    clamp(ODX_PARAM_BAR_MAXCROSSIT, 0),
    clamp(ODX_PARAM_MS_ENABLE, 0),
    multistart(clamp(ODX_PARAM_MS_MAXSOLVES, 0)),
    multistart(clamp(ODX_PARAM_MS_MAXBNDRANGE, 1000)),
    multistart(clamp(ODX_PARAM_MS_STARTPTRANGE, 1e20)),
    multistart(clamp(ODX_PARAM_MS_SEED, 0)),
    multistart(clamp(ODX_PARAM_MS_MAXTIME_CPU, 1e8)),
    multistart(clamp(ODX_PARAM_MS_MAXTIME_REAL, 1e8)),
    multistart(cap(ODX_PARAM_MAXTIME_CPU, ODX_PARAM_MS_MAXTIME_CPU)),
    multistart(cap(ODX_PARAM_MAXTIME_REAL, ODX_PARAM_MS_MAXTIME_REAL)),
    multistart(clamp(ODX_PARAM_MS_NUM_TO_SAVE, 0)),
    multistart(clamp(ODX_PARAM_MS_SAVETOL, 1e-6)),
    multistart(clamp(ODX_PARAM_MS_TERMINATE, 0)),
    multistart(clamp(ODX_PARAM_MS_DETERMINISTIC, 1)),
    multistart(clamp(ODX_PARAM_MS_OUTSUB, 0)),
    clamp(ODX_PARAM_PRESOLVE, 1),
    named(clamp(OPTION_ID_PRESOLVE_DBG, 0), "presolve_debug"),
    clamp(ODX_PARAM_PRESOLVE_TOL, 0),
    clamp(ODX_PARAM_FTOL, 0),
    clamp(ODX_PARAM_FTOL_ITERS, 5),
    clamp(ODX_PARAM_DATACHECK, 1),
    clamp(ODX_PARAM_DERIVCHECK, 0),
    clamp(ODX_PARAM_DERIVCHECK_TERMINATE, 1),
    clamp(ODX_PARAM_DERIVCHECK_TYPE, 1),
    clamp(ODX_PARAM_DERIVCHECK_TOL, 0),
    clamp(ODX_PARAM_BAR_DIRECTINTERVAL, 10),
    clamp(ODX_PARAM_BAR_MAXREFACTOR, -1),
    clamp(ODX_PARAM_LINESEARCH_MAXTRIALS, 3),
    clamp(ODX_PARAM_BAR_PENRULE, 0),
    clamp(ODX_PARAM_BAR_PENCONS, 0),
    clamp(ODX_PARAM_BAR_SWITCHRULE, 0),
    clamp(ODX_PARAM_BAR_WATCHDOG, 0),
    clamp(OPTION_ID_SIMPLEX_MAXIT, 0),
    clamp(ODX_PARAM_PRECOND, 0),
    clamp(ODX_PARAM_DEBUG, 0),
    clamp(ODX_PARAM_TUNER, 0),
    clamp(ODX_PARAM_TUNER_OUTSUB, 0),
    clamp(ODX_PARAM_TUNER_TERMINATE, 0),
    clamp(ODX_PARAM_BAR_REFINEMENT, 0),
    clamp(ODX_PARAM_BAR_RELAXCONS, 2),
    clamp(ODX_PARAM_MIP_METHOD, 0),
    clamp(ODX_PARAM_MIP_NODEALG, 0),
    clamp(ODX_PARAM_MIP_ROOTALG, 0),
    clamp(ODX_PARAM_MIP_HEURISTIC, 0),
    clamp(ODX_PARAM_MIP_HEUR_MAXIT, 0),
    clamp(ODX_PARAM_MIP_HEUR_TERMINATE, 1),
    clamp(ODX_PARAM_MIP_LPALG, 0),
    clamp(ODX_PARAM_MIP_BRANCHRULE, 0),
    clamp(ODX_PARAM_MIP_SELECTRULE, 0),
    clamp(ODX_PARAM_MIP_ROUNDING, 0),
    clamp(ODX_PARAM_MIP_MAXTIME_CPU, 1e8),
    clamp(ODX_PARAM_MIP_MAXTIME_REAL, 1e8),
    clamp(ODX_PARAM_MIP_MAXNODES, 100000),
    clamp(ODX_PARAM_MIP_MAXSOLVES, 200000),
    clamp(ODX_PARAM_MIP_INTEGER_TOL, 1e-8),
    clamp(ODX_PARAM_MIP_INTEGRAL_GAP_ABS, 1e-6),
    clamp(ODX_PARAM_MIP_INTEGRAL_GAP_REL, 1e-6),
    clamp(ODX_PARAM_MIP_OUTINTERVAL, 10),
    clamp(ODX_PARAM_MIP_OUTLEVEL, 1),
    clamp(ODX_PARAM_MIP_OUTSUB, 0),
    clamp(ODX_PARAM_MIP_DEBUG, 0),
    clamp(ODX_PARAM_MIP_IMPLICATNS, 1),
    clamp(ODX_PARAM_MIP_GUB_BRANCH, 0),
    clamp(ODX_PARAM_MIP_KNAPSACK, 1),
    clamp(ODX_PARAM_MIP_TERMINATE, 0),
    clamp(ODX_PARAM_MIP_STRONG_MAXIT, 0),
    clamp(ODX_PARAM_MIP_STRONG_CANDLIM, 0),
    clamp(ODX_PARAM_MIP_STRONG_LEVEL, 0),
    clamp(ODX_PARAM_MIP_PSEUDOINIT, 0),
    clamp(ODX_PARAM_MIP_INTVAR_STRATEGY, 0),
    clamp(ODX_PARAM_MIP_RELAXABLE, 1),
    clamp(ODX_PARAM_PAR_CONCURRENT_EVALS, 1),
    clamp(ODX_PARAM_PAR_NUMTHREADS, 1),
    clamp(ODX_PARAM_PAR_BLASNUMTHREADS, 0),
    clamp(ODX_PARAM_PAR_LSNUMTHREADS, 0),
    clamp(ODX_PARAM_PAR_MSNUMTHREADS, 0),
};

// The parallel options a nested context inherits, in the order they are set.
const int PARALLEL_OPTION_IDS[] = {ODX_PARAM_PAR_CONCURRENT_EVALS, ODX_PARAM_PAR_NUMTHREADS,
                                   ODX_PARAM_PAR_BLASNUMTHREADS, ODX_PARAM_PAR_LSNUMTHREADS,
                                   ODX_PARAM_PAR_MSNUMTHREADS};

// First half of the warning. The caller prints the second line before it stores the replacement,
// because that line shows the old value.
void warnIllegalValue(ODX_context *ctx) {
  printMessage(ctx, "WARNING:  Detected an illegal value for a user option.\n");
}

// The table lookups are dereferenced at once, so an id used in a rule, as target or as ceiling,
// must have a row in the option table.
void applyRule(ODX_context *ctx, const ValidationRule &rule) {
  const OptionDef &row = *findOptionById(rule.id);
  const char *name = rule.messageName != nullptr ? rule.messageName : row.name;
  if (rule.capId != 0) {
    // Read when the step runs, not when the table is built, so earlier clamps of the ceiling
    // count. Both options of a cap are accessed as doubles.
    double limit = *optionDouble(ctx, *findOptionById(rule.capId));
    // The limit serves as bound and as replacement, which makes this the minimum of the two
    // values. A value equal to the limit stays.
    clampDoubleOptionMax(ctx, name, optionDouble(ctx, row), limit, limit);
    return;
  }
  if (row.type == OPTION_INT) {
    int *field = optionInt(ctx, row);
    // A row limit at the edge of the int range means there is nothing to test. Skipping it also
    // keeps an infinite limit out of the cast to int, which would be undefined. The maximum is
    // tested on the field as the minimum step left it.
    if (row.minValue > INT_MIN) clampIntOptionMin(ctx, name, (int)row.minValue, (int)rule.below, field);
    if (row.maxValue < INT_MAX) clampIntOptionMax(ctx, name, (int)row.maxValue, (int)rule.above, field);
  } else {
    double *field = optionDouble(ctx, row);
    // An infinite row limit stands for no limit on that side, so the clamp is not called.
    if (row.minValue > -HUGE_VAL) clampDoubleOptionMin(ctx, name, field, row.minValue, rule.below);
    if (row.maxValue < HUGE_VAL) clampDoubleOptionMax(ctx, name, field, row.maxValue, rule.above);
  }
}

// Only 1 counts as exact gradients; any other value, such as 2 or 5, answers true.
bool isFiniteDifferenceGradient(int gradopt) { return gradopt != 1; }
}  // namespace

// The bound itself is legal. With minimum 0 and replacement 1, a field of 0 stays, while -3 is
// logged as changed from -3 to 1. The replacement need not be the bound.
void clampIntOptionMin(ODX_context *ctx, const char *name, int minimum, int replacement, int *field) {
  if (*field >= minimum) return;
  warnIllegalValue(ctx);
  printMessage(ctx, "          Changing '%s' from %d to %d.\n", name, *field, replacement);
  *field = replacement;
}

void clampIntOptionMax(ODX_context *ctx, const char *name, int maximum, int replacement, int *field) {
  if (*field <= maximum) return;
  warnIllegalValue(ctx);
  printMessage(ctx, "          Changing '%s' from %d to %d.\n", name, *field, replacement);
  *field = replacement;
}

void clampDoubleOptionMin(ODX_context *ctx, const char *name, double *field, double minimum, double replacement) {
  // Written as a negated less-than on purpose: with a NaN the test *field >= minimum would be
  // false too, and the value would fall through to the replacement.
  if (!(*field < minimum)) return;
  warnIllegalValue(ctx);
  printMessage(ctx, "          Changing '%s' from %g to %g.\n", name, *field, replacement);
  *field = replacement;
}

// The silence hangs on the name alone, so it covers maxtime_cpu and maxtime_real above their own
// table maximum as well as the cap steps. The value is still replaced.
void clampDoubleOptionMax(ODX_context *ctx, const char *name, double *field, double maximum, double replacement) {
  if (!(*field > maximum)) return;
  // The time limits are lowered to the limits of the enclosing runs quietly.
  if (!namesEqual(name, "maxtime_cpu") && !namesEqual(name, "maxtime_real")) {
    warnIllegalValue(ctx);
    printMessage(ctx, "          Changing '%s' from %g to %g.\n", name, *field, replacement);
  }
  *field = replacement;
}

void validateOptions(ODX_context *ctx) {
  for (const ValidationRule &rule : VALIDATION_RULES) {
    // Read afresh for each rule, so it sees ms_enable after its own clamp. An illegal ms_enable
    // has become 0 by then, and the multistart steps are skipped with their values left as they
    // are.
    if (rule.multistartOnly && ctx->options.ms_enable != 1) continue;
    applyRule(ctx, rule);
  }
}

// Because caps and multistart steps are passed over, maxtime_cpu gets its range check but is not
// lowered to the other time limits, and an id such as ms_seed changes nothing. An id without a
// rule is ignored.
void validateOption(ODX_context *ctx, int id) {
  for (const ValidationRule &rule : VALIDATION_RULES)
    if (rule.id == id && rule.capId == 0 && !rule.multistartOnly) applyRule(ctx, rule);
}

// The order of the blocks matters: the algorithm is settled first, since later tests read the
// local copy, and linsolver is corrected before the tests that depend on it.
void checkOptionCompatibility(ODX_context *ctx) {
  OptionFields &o = ctx->options;
  // The algorithm the solve runs: the option, or the mixed-integer SQP
  // method's own choice while its solve runs.
  int algorithm = algorithmInForce(ctx);
  // The local copy is updated along with the switch so that the rest of the function judges the
  // new algorithm. For example, algorithm 1 with hessopt 4 and gradopt 2 becomes algorithm 2 here,
  // and the gradient block below then changes hessopt to 6; the algorithm stays 2.
  if (algorithm == 1 && (o.hessopt == 4 || o.hessopt == 5)) {
    printMessage(ctx, "WARNING: Option hessopt=%d not valid for Interior/Direct algorithm.\n", o.hessopt);
    printMessage(ctx, "         Switching to Interior/CG algorithm.\n");
    algorithm = 2;
    switchAlgorithm(ctx, algorithm);
  }
  // Ends with algorithm 3, which still enters the active-set block below.
  if (algorithm == 4 && (o.hessopt == 4 || o.hessopt == 5)) {
    printMessage(ctx, "WARNING: Option hessopt=%d not valid for Active-Set/SQP algorithm.\n", o.hessopt);
    printMessage(ctx, "         Switching to Active-Set/CG algorithm.\n");
    algorithm = 3;
    switchAlgorithm(ctx, algorithm);
  }
  if (algorithm == 3 || algorithm == 4) {
    // Report only: bar_feasible keeps its value.
    if (o.bar_feasible != 0) printMessage(ctx, "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n");
    if (o.linsolver == 6) {
      printMessage(ctx, "WARNING: Option linsolver=%d not available for Active-Set algorithms.\n", 6);
      printMessage(ctx, "         Switching to linsolver=AUTO.\n");
      // Has to happen before the two linsolver tests below. With linsolver 6 and linsolver_ooc 1,
      // the reset to 0 makes the linsolver_ooc warning appear as well.
      o.linsolver = 0;
    }
  }
  // This test and the next only report that the setting has no effect; neither field is changed.
  if (o.linsolver_inexact > 0 && o.linsolver != 6)
    printMessage(ctx, "WARNING: Option linsolver_inexact=%d is not active for linsolver=%d.\n", o.linsolver_inexact,
                 o.linsolver);
  if (o.linsolver_ooc > 0 && o.linsolver != 6)
    printMessage(ctx, "WARNING: Option linsolver_ooc=%d is not active for linsolver=%d.\n", o.linsolver_ooc,
                 o.linsolver);
  if (isFiniteDifferenceGradient(o.gradopt)) {
    if ((algorithm == 1 || algorithm == 2) && (o.bar_feasible == 1 || o.bar_feasible == 3)) {
      printMessage(ctx, "WARNING: Option bar_feasible=%d not guaranteed when gradopt=%d.\n", o.bar_feasible,
                   o.gradopt);
      printMessage(ctx, "         Use exact gradients to ensure feasibility stays satisfied.\n");
    }
    // A gradopt of 2 or 4 passes without this warning, and honorbnds is kept in either case.
    if ((o.gradopt == 3 || o.gradopt == 5) && o.honorbnds == 1) {
      printMessage(ctx, "WARNING: Option honorbnds not guaranteed when gradopt=%d.\n", o.gradopt);
      printMessage(ctx, "         Use exact gradients or forward differences to ensure feasibility.\n");
    }
    if (o.hessopt == 4) {
      printMessage(ctx, "WARNING: Option hessopt=%d not valid when gradopt=%d (finite differences).\n", 4, o.gradopt);
      printMessage(ctx, "         Changing hessopt to %d (LBFGS).\n", 6);
      o.hessopt = 6;
    }
    if (derivcheckInForce(ctx) == 1) {
      printMessage(ctx, "WARNING: Unable to perform a derivative check when gradopt=%d (finite differences).\n",
                   o.gradopt);
      printMessage(ctx, "         No derivative check will be performed.\n");
      o.derivcheck = 0;
    }
  }
  if (o.outlev == 0 && ctx->lateOptions.debug == 1) {
    printMessage(ctx, "WARNING: Option debug=%d not valid when outlev=%d (debugging turned off).\n", 1, 0);
    ctx->lateOptions.debug = 0;
  }
  // Whether an option was set is judged by its value: the literals equal the replacements in the
  // rule table, so a user who sets ms_maxbndrange to exactly 1000 gets no warning. The values are
  // kept.
  if (o.ms_enable == 0) {
    if (o.ms_maxsolves != 0) printMessage(ctx, "WARNING: Option ms_maxsolves was set, but option ms_enable='no'.\n");
    if (o.ms_maxbndrange != 1000.0)
      printMessage(ctx, "WARNING: Option ms_maxbndrange was set, but option ms_enable='no'.\n");
    if (o.ms_startptrange != 1e20)
      printMessage(ctx, "WARNING: Option ms_startptrange was set, but option ms_enable='no'.\n");
    if (o.ms_seed != 0) printMessage(ctx, "WARNING: Option ms_seed was set, but option ms_enable='no'.\n");
  }
  // Uses the algorithm after any switch above. Only a bar_penaltycons of 1 is raised to 2; other
  // values pass unchanged.
  if (o.bar_penaltycons == 1 && (algorithm == 1 || algorithm == 2) && (o.bar_feasible == 2 || o.bar_feasible == 3)) {
    printMessage(ctx, "WARNING: Option bar_feasible=%d requires bar_penaltycons=%d (all).\n", o.bar_feasible, 2);
    printMessage(ctx, "         Changing bar_penaltycons to %d.\n", 2);
    o.bar_penaltycons = 2;
  }
}

// Works in place on xLo, which is indexed by variable number. Without pairs it returns 1 before
// touching the index lists or xLo.
int checkCompBounds(ODX_context *ctx, double *xLo) {
  const ProblemData &p = ctx->problem;
  if (p.numCompCons <= 0) return 1;
  bool raised = false;
  for (int k = 0; k < p.numCompCons; k++) {
    int i = p.compIndexList1[k];
    int j = p.compIndexList2[k];
    const int pair[2] = {i, j};
    // Both bounds are raised before the pair is judged. A bound of minus infinity is raised too,
    // while a positive one is left alone.
    for (int v : pair) {
      if (xLo[v] < 0) {
        xLo[v] = 0;
        raised = true;
      }
    }
    // Lower bounds of -5 and 2 have become 0 and 2 here and are accepted, since the first variable
    // can still be 0. Bounds of 1 and 2 fail, as neither variable can reach 0.
    if (xLo[i] > 0 && xLo[j] > 0) {
      printMessage(ctx, "ERROR: Infeasible problem specification.\n");
      // Names are used only when both variables have one, so the message never mixes a name with
      // an index.
      if (p.varNames != nullptr && p.varNames[i] != nullptr && p.varNames[j] != nullptr)
        printMessage(ctx, "       Variables %s and %s are complementary but\n", p.varNames[i], p.varNames[j]);
      else
        printMessage(ctx, "       Variables x[%d] and x[%d] are complementary but\n", i, j);
      printMessage(ctx, "       constrained to be strictly positive.  At least one\n");
      printMessage(ctx, "       of these variables must be 0 at the solution.\n");
      // Leaves at the first bad pair. Bounds already raised stay raised in xLo, and the closing
      // message about modified bounds is not printed.
      return 0;
    }
  }
  // Printed once, however many bounds were raised.
  if (raised) printMessage(ctx, "Ondrix modified bounds for complementarity constraints.\n");
  return 1;
}

// An option is passed on only if its id stands in PARALLEL_OPTION_IDS, so a new inherited option
// has to be added there.
void copyParallelOptions(ODX_context *source, ODX_context *target) {
  for (int id : PARALLEL_OPTION_IDS) copyOptionIfChanged(source, target, id);
}
