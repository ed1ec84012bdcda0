/*
 * Turns options left at 0 into concrete choices for one solve and keeps the outcome in
 * ctx->resolved. copyResolvedOptions must come first, since the AUTO rules work on its copy, and
 * identifyProblemClass before resolveAutoOptions, which reads the hessopt it may change. The rules
 * build on each other: the algorithm and the switch rule are settled before the barrier values,
 * and the post rules then overrule combinations that do not go together. Apart from hessopt and
 * xtol_iters the options keep their AUTO marks, from which printResolutionMessages tells what was
 * chosen for the user.
 */
#include "driver/auto_resolution.h"

#include "core/resolved_options.h"
#include "linalg/kernels/vector_helpers.h"
#include "core/log_writer.h"
#include "options/derivative_modes.h"
#include "core/solve_switches.h"

namespace {
constexpr int AUTO = 0;
constexpr int NODE_MAXIT = 3000;
constexpr int DEFAULT_MAXIT = 10000;
// Interior/Direct: a node sub-solver factors with ma27 up to this n' + m',
// any context with the hybrid solver up to HYBRID_LIMIT, with ma57 above.
constexpr int NODE_MA27_LIMIT = 1999;
constexpr int HYBRID_LIMIT = 4999;
// Up to this n' the SQP subproblems of a quasi-Newton Hessian are solved
// with the active-set method.
constexpr int QP_ACTIVE_LIMIT = 1999;

// Values of the options as the rules name them.
constexpr int MURULE_MONOTONE = 1;
constexpr int MURULE_ADAPTIVE = 2;
constexpr int MURULE_DAMPMPC = 4;
constexpr int INITPT_STRAT1 = 1;
constexpr int INITPT_STRAT3 = 3;
constexpr int PENALTYRULE_FLEX = 2;
constexpr int PENALTYCONS_NONE = 1;
constexpr int PENALTYCONS_ALL = 2;
constexpr int PENALTYCONS_EQUALITIES = 3;
constexpr int PENALTYCONS_MIP_VIOLATED = 4;  // set only by the mixed-integer solver in its sub-solvers
constexpr int SWITCHRULE_NEVER = 1;
constexpr int SWITCHRULE_LEVEL1 = 2;
constexpr int SWITCHRULE_LEVEL2 = 3;
constexpr int QPALG_DIRECT = 1;
constexpr int QPALG_CG = 2;
constexpr int QPALG_ACTIVE = 3;
constexpr int LINESEARCH_BACKTRACK = 1;

bool productHessian(int hessopt) { return hessopt == HESSOPT_FINITE_DIFF || hessopt == HESSOPT_PRODUCT; }
int inequalitiesAndBounds(const InternalProblem &ip) { return ip.numIneqCons + ip.numBnds; }
bool getsFeasible(int barFeasible) { return barFeasible == 2 || barFeasible == 3; }

int defaultAlgorithm(int hessopt) { return productHessian(hessopt) ? ALGORITHM_BAR_CG : ALGORITHM_BAR_DIRECT; }
// Needs a resolved algorithm. Interior/CG must not get MURULE_DAMPMPC here, or
// applyResolutionPostRules would undo the choice with a warning.
int defaultMuRule(int algorithm) { return algorithm == ALGORITHM_BAR_DIRECT ? MURULE_DAMPMPC : MURULE_MONOTONE; }

// Every value but the algorithm and linesearch is set.
bool solveValuesSet(const ResolvedOptions &r) {
  return r.bar_initpt != AUTO && r.bar_murule != AUTO && r.bar_penaltyrule != AUTO && r.bar_penaltycons != AUTO &&
         r.bar_switchrule != AUTO && r.act_qpalg != AUTO && r.maxit != AUTO && r.linsolver != AUTO;
}

// bar_penaltycons may still be AUTO here; resolveBarrierDefaults later fits it to the switch rule
// chosen now, so the two must run in this order.
void resolveLimitAndSwitchRule(ODX_context *ctx) {
  ResolvedOptions &r = ctx->resolved;
  const InternalProblem &ip = ctx->internal;
  if (ctx->header.isNodeSubsolver != 0) {
    if (r.maxit == AUTO) r.maxit = NODE_MAXIT;
    if (r.algorithm == AUTO) r.algorithm = ALGORITHM_BAR_DIRECT;
    // The >= relies on the numbering: ALL, EQUALITIES and MIP_VIOLATED are 2, 3 and 4 and rule
    // switching out, while NONE (1) and AUTO (0) give LEVEL2.
    if (r.bar_switchrule == AUTO)
      r.bar_switchrule = ip.isUnconstrained || r.bar_penaltycons >= PENALTYCONS_ALL ? SWITCHRULE_NEVER
                                                                                      : SWITCHRULE_LEVEL2;
    return;
  }
  if (r.maxit == AUTO) r.maxit = DEFAULT_MAXIT;
  if (r.bar_switchrule == AUTO) {
    // Too many equalities count only while bar_penaltycons is AUTO, because resolveBarrierDefaults
    // then picks PENALTYCONS_ALL from the start. With an explicit PENALTYCONS_NONE the same
    // problem gets LEVEL1, unless another condition holds.
    const bool never = ip.isUnconstrained || inequalitiesAndBounds(ip) == 0 || ip.isBoundConstrained ||
                       (ip.tooManyEqualities && r.bar_penaltycons == AUTO) ||
                       getsFeasible(ctx->options.bar_feasible) || r.bar_penaltycons == PENALTYCONS_ALL ||
                       r.bar_penaltycons == PENALTYCONS_EQUALITIES;
    r.bar_switchrule = never ? SWITCHRULE_NEVER : SWITCHRULE_LEVEL1;
  }
}

void resolveBarrierDefaults(ODX_context *ctx) {
  ResolvedOptions &r = ctx->resolved;
  if (r.bar_murule == AUTO) r.bar_murule = defaultMuRule(r.algorithm);
  if (r.bar_initpt == AUTO) r.bar_initpt = INITPT_STRAT3;
  if (r.bar_penaltyrule == AUTO) r.bar_penaltyrule = PENALTYRULE_FLEX;
  if (r.bar_penaltycons == AUTO) {
    const bool relaxAll = getsFeasible(ctx->options.bar_feasible) || ctx->internal.tooManyEqualities;
    r.bar_penaltycons = relaxAll ? PENALTYCONS_ALL : PENALTYCONS_NONE;
    // A switching rule wins over relaxAll. With too many equalities and both options on AUTO, a
    // node gets LEVEL2 and so ends at 1 here, while any other solve gets NEVER and ends at 2.
    if (r.bar_switchrule == SWITCHRULE_LEVEL1 || r.bar_switchrule == SWITCHRULE_LEVEL2)
      r.bar_penaltycons = PENALTYCONS_NONE;
  }
}

void resolveSolverChoices(ODX_context *ctx) {
  ResolvedOptions &r = ctx->resolved;
  const InternalProblem &ip = ctx->internal;
  const int size = ip.numVars + ip.numCons;
  if (r.linsolver == LINSOLVER_AUTO || r.linsolver == LINSOLVER_INTERNAL) {
    if (r.algorithm == ALGORITHM_BAR_DIRECT) {
      // For n' + m' = 1999 a node gets ma27 and any other context the hybrid solver; from 2000 to
      // 4999 both get the hybrid solver, and from 5000 both get ma57.
      if (ctx->header.isNodeSubsolver != 0 && size <= NODE_MA27_LIMIT)
        r.linsolver = LINSOLVER_MA27;
      else
        r.linsolver = size <= HYBRID_LIMIT ? LINSOLVER_HYBRID : LINSOLVER_MA57;
    } else if (r.algorithm == ALGORITHM_BAR_CG || isActiveSetAlgorithm(r.algorithm)) {
      r.linsolver = LINSOLVER_MA27;
    } else {
      r.linsolver = LINSOLVER_MA57;
    }
  }
  // Only the quasi-Newton choices depend on size. At n' = 1999 both give the active-set method; at
  // 2000 L-BFGS gives CG and BFGS the direct method.
  if (r.act_qpalg == AUTO) {
    const bool small = ip.numVars <= QP_ACTIVE_LIMIT;
    const int hessopt = ctx->options.hessopt;
    if (hessopt == HESSOPT_LBFGS)
      r.act_qpalg = small ? QPALG_ACTIVE : QPALG_CG;
    else if (hessopt == HESSOPT_BFGS)
      r.act_qpalg = small ? QPALG_ACTIVE : QPALG_DIRECT;
    else
      r.act_qpalg = QPALG_DIRECT;
  }
  if (r.linesearch == AUTO) r.linesearch = LINESEARCH_BACKTRACK;
}

// The mode and both per-variable arrays are cleared together so that they agree. The arrays differ
// in length, n for the problem's and numVars for the internal one, and a null array is skipped.
void clearHonorBounds(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  ctx->resolved.honorbnds = 0;
  if (p.honorBnds != nullptr) fillInts(ctx, p.n, p.honorBnds, 1, 0);
  if (ip.xHonorBnds != nullptr) fillInts(ctx, ip.numVars, ip.xHonorBnds, 1, 0);
}
}  // namespace

void copyResolvedOptions(ODX_context *ctx) {
  const OptionFields &opt = ctx->options;
  ResolvedOptions &r = ctx->resolved;
  r.nu = opt.nu;
  r.algorithm = algorithmInForce(ctx);
  r.act_qpalg = opt.act_qpalg;
  r.bar_initpt = opt.bar_initpt;
  r.bar_murule = opt.bar_murule;
  r.bar_penaltyrule = opt.bar_penaltyrule;
  r.bar_penaltycons = opt.bar_penaltycons;
  r.linesearch = opt.linesearch;
  r.bar_switchrule = opt.bar_switchrule;
  r.linsolver = opt.linsolver;
  r.maxit = opt.maxit;
  const InternalProblem &ip = ctx->internal;
  // Reads the internal problem's counts, so these must be set by now. A request for 3 without
  // equalities becomes 1 before the AUTO rules see it, and so does not by itself force
  // SWITCHRULE_NEVER.
  if ((r.bar_penaltycons == PENALTYCONS_EQUALITIES && ip.numEqCons == 0) ||
      (r.bar_penaltycons == PENALTYCONS_ALL && ip.numCons == 0))
    r.bar_penaltycons = PENALTYCONS_NONE;
}

void identifyProblemClass(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  OptionFields &opt = ctx->options;
  const bool hessoptChanged = ip.isLP && opt.hessopt != HESSOPT_EXACT;
  if (hessoptChanged) {
    // Written to the option itself, where defaultAlgorithm's callers and the act_qpalg rule read
    // it: an LP given with HESSOPT_PRODUCT then defaults to Interior/Direct, not Interior/CG. This
    // precedes the quiet return, so silent solves get it too.
    opt.hessopt = HESSOPT_EXACT;
    ip.nnzH = 0;
  }
  if (ctx->header.quietSetup != 0 || opt.outlev <= 0) return;
  if (ip.isLP) {
    printMessage(ctx, "The problem is identified as an LP.\n");
    if (hessoptChanged) printMessage(ctx, "Ondrix changing hessopt to 1 (because the problem is an LP).\n");
  }
  if (ip.isQP) printMessage(ctx, "The problem is identified as a QP.\n");
  if (ip.isQCQP) printMessage(ctx, "The problem is identified as a QCQP.\n");
  if (ip.isMPEC) printMessage(ctx, "The problem is identified as an MPEC.\n");
  if (ip.isBoundConstrained) printMessage(ctx, "The problem is identified as bound constrained only.\n");
  if (ip.isUnconstrained) printMessage(ctx, "The problem is identified as unconstrained.\n");
}

void resolveAutoOptions(ODX_context *ctx) {
  ResolvedOptions &r = ctx->resolved;
  OptionFields &opt = ctx->options;
  const InternalProblem &ip = ctx->internal;
  if (r.algorithm != AUTO && solveValuesSet(r) && r.linesearch != AUTO && opt.xtol_iters != AUTO) return;

  // Stored in the option itself, so its AUTO mark is gone afterwards.
  if (opt.xtol_iters == AUTO) opt.xtol_iters = ctx->header.isMipProblem != 0 ? 1 : 3;
  resolveLimitAndSwitchRule(ctx);

  // For example, take an ordinary QP outside a node, with an exact Hessian, one inequality and
  // everything on AUTO. The step above gives maxit 10000 and bar_switchrule 2; the block below
  // gives Interior/Direct, bar_murule 4 and bar_initpt 1; the barrier defaults add bar_penaltyrule
  // 2 and bar_penaltycons 1; the solver choices add act_qpalg 1, linesearch 1 and, up to n' + m' =
  // 4999, the hybrid solver.
  bool barrierDefaults = false;
  if (ip.isLP || ip.isQP || ip.isMPEC) {
    if (r.algorithm == AUTO) r.algorithm = defaultAlgorithm(opt.hessopt);
    if (isBarrierAlgorithm(r.algorithm)) {
      if (r.bar_murule == AUTO) r.bar_murule = defaultMuRule(r.algorithm);
      const bool lpOrQp = ip.isLP || ip.isQP;
      if (r.bar_initpt == AUTO)
        r.bar_initpt = lpOrQp && r.algorithm == ALGORITHM_BAR_DIRECT && inequalitiesAndBounds(ip) > 0
                           ? INITPT_STRAT1
                           : INITPT_STRAT3;
    }
  } else if (r.algorithm == AUTO) {
    // Either result is a barrier algorithm, so the barrier defaults apply without a further test.
    r.algorithm = defaultAlgorithm(opt.hessopt);
    barrierDefaults = true;
  }
  if (!barrierDefaults) {
    // Can become true only now, if the steps above filled the last AUTO values.
    if (solveValuesSet(r)) {
      // No AUTO line search may reach the algorithms.
      if (r.linesearch == AUTO) r.linesearch = LINESEARCH_BACKTRACK;
      return;
    }
    // With another algorithm the barrier options can stay on AUTO; printResolutionMessages names
    // them for barrier algorithms only.
    barrierDefaults = isBarrierAlgorithm(r.algorithm);
  }
  if (barrierDefaults) resolveBarrierDefaults(ctx);
  resolveSolverChoices(ctx);
}

void printResolutionMessages(ODX_context *ctx) {
  if (ctx->header.quietSetup == 1) return;
  const OptionFields &opt = ctx->options;
  const ResolvedOptions &r = ctx->resolved;
  // The option tells whether a choice was left open, the resolved value what was chosen.
  if (algorithmInForce(ctx) == AUTO) printMessage(ctx, "Ondrix changing algorithm from AUTO to %d.\n", r.algorithm);
  if (isActiveSetAlgorithm(r.algorithm) && opt.act_qpalg == AUTO)
    printMessage(ctx, "Ondrix changing act_qpalg from AUTO to %d.\n", r.act_qpalg);
  if (isBarrierAlgorithm(r.algorithm)) {
    struct BarrierOption {
      int option;
      int resolved;
      const char *name;
    };
    const BarrierOption barrierOptions[] = {
        {opt.bar_initpt, r.bar_initpt, "bar_initpt"},
        {opt.bar_murule, r.bar_murule, "bar_murule"},
        {opt.bar_penaltycons, r.bar_penaltycons, "bar_penaltycons"},
        {opt.bar_penaltyrule, r.bar_penaltyrule, "bar_penaltyrule"},
        {opt.bar_switchrule, r.bar_switchrule, "bar_switchrule"},
    };
    for (const BarrierOption &b : barrierOptions)
      if (b.option == AUTO) printMessage(ctx, "Ondrix changing %s from AUTO to %d.\n", b.name, b.resolved);
  }
  if (opt.linesearch == AUTO) printMessage(ctx, "Ondrix changing linesearch from AUTO to %d.\n", r.linesearch);
  if (opt.linsolver == LINSOLVER_AUTO)
    printMessage(ctx, "Ondrix changing linsolver from AUTO to %d.\n", r.linsolver);
  else if (opt.linsolver == LINSOLVER_INTERNAL)
    printMessage(ctx, "Ondrix changing linsolver from INTERNAL to %d.\n", r.linsolver);
}

void applyResolutionPostRules(ODX_context *ctx) {
  ResolvedOptions &r = ctx->resolved;
  const InternalProblem &ip = ctx->internal;
  const ContextHeader &h = ctx->header;
  const bool verbose = h.quietSetup == 0;
  // Silent, and ahead of the Interior/CG test: a CG solve with bar_murule 4 but no inequalities or
  // bounds becomes 1 here and gets no warning.
  if (r.bar_murule != MURULE_MONOTONE && inequalitiesAndBounds(ip) == 0) r.bar_murule = MURULE_MONOTONE;
  // Passes 1 and 2. The warning is printed before the assignment so that it shows the rejected
  // value, for example 4.
  if (r.algorithm == ALGORITHM_BAR_CG && r.bar_murule > MURULE_ADAPTIVE) {
    if (verbose) printMessage(ctx, "WARNING: Option bar_murule=%d not valid for Interior/CG algorithm.\n", r.bar_murule);
    r.bar_murule = MURULE_MONOTONE;
    if (verbose) printMessage(ctx, "         Switching to bar_murule=%d.\n", MURULE_MONOTONE);
  }
  if (isBarrierAlgorithm(r.algorithm) && r.bar_penaltycons == PENALTYCONS_MIP_VIOLATED && r.honorbnds != 0 &&
      h.isNodeSubsolver != 0 && h.nodeKindFlag == 0) {
    clearHonorBounds(ctx);
    if (verbose)
      printMessage(ctx, "Ondrix changing honorbnds to %d (because bar_penaltycons=%d in MIP subproblem).\n", 0,
                   PENALTYCONS_MIP_VIOLATED);
  }
  // Without bounds or fixed variables there is nothing to honour. No message is printed for this
  // change.
  if (r.honorbnds != 0 && ip.numBnds + ip.numFixedVars == 0 && r.bar_penaltycons == PENALTYCONS_NONE)
    clearHonorBounds(ctx);
}
