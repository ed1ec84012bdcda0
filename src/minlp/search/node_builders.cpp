/*
 * Turns a tree node into a subproblem loaded in the node's own solver instance. Six NLP kinds
 * share buildNodeNLP, which sizes the problem, sets bounds and a start point, then loads the
 * instance or restarts a loaded one; the hybrid method's LP master has its own builder. Rows and
 * entries are laid out in blocks: the problem's own, those the kind adds, GUB branching rows, then
 * cuts, with added variables behind the original ones. The counts taken first and the helpers that
 * fill the arrays must agree on this order. Success is 1, and NODEinitProblem carries the user's
 * optional settings over.
 */
#include "minlp/search/node_builders.h"

#include <float.h>
#include <string.h>

#include "core/bound_types.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "core/status_access.h"
#include "minlp/node_solve/node_solver.h"
#include "minlp/search/minlp_driver.h"
#include "problem/problem_data/problem_loading.h"
#include "problem/problem_data/problem_setters.h"

namespace {
// Selects flags, bounds, start point and added terms in buildNodeNLP. BUILD_HQG_MASTER does not
// pass through that function; it serves to name the builder in mapFailure's message.
enum BuilderKind {
  BUILD_RELAXATION,
  BUILD_FIXED_INT,
  BUILD_FEAS_PUMP,
  BUILD_MPEC,
  BUILD_STRONG_BRANCH,
  BUILD_FEAS_FIXED_INT,
  BUILD_HQG_MASTER,
};

// The names appear in the debug message of a failed load. The default branch covers BUILD_MPEC, so
// a new kind without a case would be reported under that name.
const char *builderName(BuilderKind kind) {
  switch (kind) {
    case BUILD_RELAXATION: return "NODEinitAppRelaxation";
    case BUILD_FIXED_INT: return "NODEinitAppFixedInt";
    case BUILD_FEAS_PUMP: return "NODEinitFeasPump";
    case BUILD_STRONG_BRANCH: return "NODEinitSBranch";
    case BUILD_FEAS_FIXED_INT: return "NODEinitFeasFixedInt";
    case BUILD_HQG_MASTER: return "NODEinitHQGRelaxation";
    default: return "NODEinitMPEC";
  }
}

// The variables a kind pairs with added variables and rows: every integer
// and binary variable for the pump, every binary for MPEC.
bool hasAddedTerms(BuilderKind kind, int type) {
  if (kind == BUILD_FEAS_PUMP) return MINLPisIntegerType(type);
  if (kind == BUILD_MPEC) return type == ODX_VARTYPE_BINARY;
  return false;
}

// A copy of `count` source values padded with `fill` up to `length`.
void padded(const double *source, int count, double fill, int length, double *out) {
  // Gives the user's per-variable or per-row arrays the subproblem's length. Three values with
  // fill -1 and length 5 become a, b, c, -1, -1; a source longer than the target is cut off.
  for (int i = 0; i < length; i++) out[i] = i < count ? source[i] : fill;
}

// The problem's multipliers as start multipliers of a subproblem: the
// constraint ones first, the bound ones behind all mSub rows.
void problemMultipliers(const ProblemData &p, int mSub, double *lambda0) {
  // With m = 4 and mSub = 6, the constraint multipliers fill entries 0 to 3 and the bound
  // multipliers start at 6. Entries 4 and 5, of the added rows, and those of added variables are
  // not written.
  memcpy(lambda0, p.lambda, sizeof(double) * p.m);
  memcpy(lambda0 + mSub, p.lambda + p.m, sizeof(double) * p.n);
}

// Copies as many statuses as the source node has stored, so a node without stored ones changes
// nothing. The indices are used unchanged, which fits because original variables and rows keep
// their positions in the subproblem.
void copyStatuses(ODX_context *instance, const MINLPnode *from) {
  for (int i = 0; i < from->numStoredVars; i++) ODX_setVarStatus(instance, i, from->varStatus[i]);
  for (int i = 0; i < from->numStoredCons; i++) ODX_setConStatus(instance, i, from->conStatus[i]);
}

// Reduces load errors to what a caller can act on. Running out of memory passes through, and so do
// contradictory bounds of a relaxation, which say something about the node itself. The rest
// becomes an internal error, with the raw status visible just in the debug message.
int mapFailure(ODX_context *ctx, BuilderKind kind, const MINLPnode *node, int status) {
  if (node->mipDebug == 1)
    printMessage(ctx, "ERROR: %s: ODX_init_problem failed with status=%d.\n", builderName(kind), status);
  if (status == ODX_RC_OUT_OF_MEMORY) return status;
  if (kind == BUILD_RELAXATION && (status == ODX_RC_INFEAS_CON_BOUNDS || status == ODX_RC_INFEAS_VAR_BOUNDS))
    return status;
  return ODX_RC_INTERNAL_ERROR;
}

// A node can be built several times as different kinds, so the flags are set anew at each build.
// This has to happen before NODEaddGubRows, which reads isNLP.
void setKindFlags(BuilderKind kind, MINLPnode *node) {
  node->isNLP = 1;
  node->isFeasibility = kind == BUILD_FEAS_FIXED_INT ? 1 : 0;
  node->isStrongBranch = kind == BUILD_STRONG_BRANCH ? 1 : 0;
  node->isFeasPump = kind == BUILD_FEAS_PUMP ? 1 : 0;
  // The pump leaves the MPEC flag as it was.
  if (kind != BUILD_FEAS_PUMP) node->isMPEC = kind == BUILD_MPEC ? 1 : 0;
}

// Bounds of the pump's variables: the distances are free above, except
// that a binary at one of its bounds moves only towards the other one.
void pumpBounds(const ProblemData &p, const double *lower, const double *upper, const double *target, double *lo,
                double *up) {
  // Entries s and s + 1 are the two distances of one integer variable, and the row of addedRows
  // makes x = target + d(s) - d(s+1). For a binary with bounds 0 and 1 and target 0, d(s) may go
  // up to 1 and d(s+1) is held at 0; for target 1 it is the other way round.
  for (int k = 0, s = p.n; k < p.n; k++) {
    if (!MINLPisIntegerType(p.xType[k])) continue;
    lo[s] = lo[s + 1] = 0.0;
    up[s] = up[s + 1] = 1e20;
    if (p.xType[k] == ODX_VARTYPE_BINARY) {
      const bool atLower = nearlyEqual(target[k], lower[k], DBL_EPSILON) != 0;
      if (atLower || nearlyEqual(target[k], upper[k], DBL_EPSILON) != 0) {
        // The variable's own bounds can go, because the row and the bounds on its two distances
        // already keep it in range.
        lo[k] = -1e20;
        up[k] = 1e20;
        up[s] = atLower ? 1.0 : 0.0;
        up[s + 1] = atLower ? 0.0 : 1.0;
      }
    }
    // Advances for general integers as well, so that the pairs stay in the order in which
    // addedRows hands out columns.
    s += 2;
  }
}

// The rows the pump or MPEC adds at row m and entry nnzJ: x_k - d-_k + d+_k
// = target_k, or x_k + y_k = 1.
void addedRows(BuilderKind kind, const ProblemData &p, const double *target, int *cType, double *cLo, double *cUp,
               int *jacCons, int *jacVars) {
  // The cursors start right behind the problem's rows, entries and variables. With n = 5, m = 3
  // and variable 2 the first integer one with target 4, the pump's row 3 has columns 2, 5 and 6
  // and both bounds 4. Just the pattern is written here, no coefficients. For kinds without added
  // terms the loop does nothing.
  int r = p.m, e = p.nnzJ, s = p.n;
  for (int k = 0; k < p.n; k++) {
    if (!hasAddedTerms(kind, p.xType[k])) continue;
    cType[r] = ODX_CONTYPE_LINEAR;
    cLo[r] = cUp[r] = kind == BUILD_FEAS_PUMP ? target[k] : 1.0;
    const int width = kind == BUILD_FEAS_PUMP ? 2 : 1;
    jacCons[e] = r;
    jacVars[e++] = k;
    for (int t = 0; t < width; t++) {
      jacCons[e] = r;
      jacVars[e++] = s + t;
    }
    s += width;
    r++;
  }
}

// One slack per row, two for a row bounded on both sides (s-, s+).
int slacksOf(int boundType) { return boundType == BOUND_BOTH || boundType == BOUND_EQUAL ? 2 : 1; }

// The result serves as the number of both added variables and added entries, since a slack occurs
// in one row. Rows bounded below, on both sides and as an equality need 1 + 2 + 2 = 5 slacks.
int countSlacks(const ProblemData &p) {
  int count = 0;
  for (int i = 0; i < p.m; i++) count += slacksOf(p.cBndType[i]);
  return count;
}

// The slacks' entries at entry nnzJ, in row order.
void slackEntries(const ProblemData &p, int *jacCons, int *jacVars) {
  // The slacks of a row get consecutive columns, and the total must equal countSlacks, which sized
  // the arrays. Rows and their bounds are left alone.
  for (int i = 0, e = p.nnzJ, s = p.n; i < p.m; i++) {
    for (int t = 0; t < slacksOf(p.cBndType[i]); t++, e++, s++) {
      jacCons[e] = i;
      jacVars[e] = s;
    }
  }
}

// After a successful load: the instance never sets up threads of its
// own (the MIP solve did), and finite-difference steps respect the
// problem's own bounds rather than the node's.
void finishLoad(ODX_context *ctx, ODX_context *instance, double *lo, double *up) {
  const ProblemData &p = ctx->problem;
  instance->threads.threadSetupDone = 1;
  if (ctx->options.gradopt == 2) {
    // Overwrites the first n entries of the caller's bound arrays, so it must come after the load
    // that reads the node's bounds. Added variables keep the bounds they were given.
    memcpy(lo, p.xLoBnds, sizeof(double) * p.n);
    memcpy(up, p.xUpBnds, sizeof(double) * p.n);
    setInitialVarBounds(instance, lo, up);
  }
}

// The common frame of the builders of NLP subproblems.  intValues (fixed
// integers) and target (the pump's rounded point) only where the kind
// needs them.
int buildNodeNLP(ODX_context *ctx, BuilderKind kind, MINLPlinearCons *cuts, const double *lower, const double *upper,
                 const double *intValues, const double *target, MINLPnode *node) {
  // Runs in fixed stages: flags, sizes, instance, bounds, start point, load or restart, and last
  // the node's subproblem record. It returns 1 on success and an error code otherwise; the
  // caller's bound arrays are not changed.
  const ProblemData &p = ctx->problem;
  if (kind == BUILD_FIXED_INT || kind == BUILD_FEAS_FIXED_INT) {
    // A fractional integer cannot be fixed: the problem would not be one
    // of the search's.
    for (int k = 0; k < p.n; k++)
      if (MINLPisIntegerType(p.xType[k]) && MINLPisFractional(intValues[k])) return ODX_RC_INTERNAL_ERROR;
  }
  setKindFlags(kind, node);

  int paired = 0;
  for (int k = 0; k < p.n; k++)
    if (hasAddedTerms(kind, p.xType[k])) paired++;
  // For 3 paired variables the pump adds 6 distances, 3 rows and 9 entries (x and two distances
  // per row), while MPEC adds 3 complements, 3 rows and 6 entries.
  int addedVars = kind == BUILD_FEAS_PUMP ? 2 * paired : paired;
  int addedEntries = kind == BUILD_FEAS_PUMP ? 3 * paired : 2 * paired;
  // The feasibility NLP adds slacks into the problem's rows, no rows.
  if (kind == BUILD_FEAS_FIXED_INT) addedVars = addedEntries = countSlacks(p);
  // These counts size the arrays, so they must match what NODEaddGubRows later writes for the same
  // path to the root.
  int gubRows, gubEntries;
  NODEcountGubRows(node, &gubRows, &gubEntries);
  const int cutRows = CUTSgetNumRows(cuts);
  const int cutEntries = CUTSgetNumNonzeros(cuts);
  const int nSub = p.n + addedVars;
  // With 4 problem rows, 3 paired, 2 GUB rows and 5 cuts this is 14: rows 0-3, 4-6, 7-8 and 9-13
  // in that order. The entries are blocked the same way.
  const int mSub = p.m + paired + gubRows + cutRows;
  const int nnzJSub = p.nnzJ + addedEntries + gubEntries + cutEntries;
  // Added variables occur linearly and bring no curvature, so the problem's Hessian pattern is
  // used as it is.
  const int nnzHSub = p.nnzH;
  const int rootSolve = kind == BUILD_RELAXATION && node->parent == nullptr ? 1 : 0;
  if (NODEcreateSolver(ctx, nSub, mSub, nnzJSub, nnzHSub, rootSolve, node) == 0) return ODX_RC_INTERNAL_ERROR;
  // Fetched after NODEcreateSolver, which is what provides the node's instance.
  ODX_context *instance = node->solver;

  ScratchBlock<double> lo(ctx, (uint64_t)nSub), up(ctx, (uint64_t)nSub);
  memcpy(lo.get(), lower, sizeof(double) * p.n);
  memcpy(up.get(), upper, sizeof(double) * p.n);
  if (kind == BUILD_RELAXATION) {
    // Works on the local copy. The strong-branching kind is not tightened here, because
    // NODEinitSBranch has already done it on the bounds it passes in.
    NODEtightenBounds(node, p.n, lo.get(), up.get());
  } else if (kind == BUILD_FIXED_INT || kind == BUILD_FEAS_FIXED_INT) {
    // Equal bounds fix an integer variable at its given value, while continuous variables keep the
    // node's range. The slack loop below runs for the feasibility NLP alone, as the plain
    // fixed-integer problem has nSub equal to n.
    for (int k = 0; k < p.n; k++)
      if (MINLPisIntegerType(p.xType[k])) lo.get()[k] = up.get()[k] = intValues[k];
    for (int s = p.n; s < nSub; s++) {
      lo.get()[s] = 0.0;
      up.get()[s] = 1e20;
    }
  } else if (kind == BUILD_FEAS_PUMP) {
    pumpBounds(p, lower, upper, target, lo.get(), up.get());
  } else {
    // Gives the MPEC complements y = 1 - x their range of 0 to 1. Strong branching adds no
    // variables, so the loop is empty for it.
    for (int s = p.n; s < nSub; s++) {
      lo.get()[s] = 0.0;
      up.get()[s] = 1.0;
    }
  }

  ScratchBlock<double> x0(ctx, (uint64_t)nSub), lambda0(ctx, (uint64_t)mSub + (uint64_t)nSub);
  const bool problemStart = ctx->header.noUserStartPoint == 0;
  const MINLPnode *statusSource = nullptr;
  // A child relaxation prefers its parent's relaxed point, which differs from the new problem by
  // little more than a bound, and takes the parent's statuses along. The root, or a child whose
  // parent has no stored point, falls back to the problem's x.
  if (kind == BUILD_RELAXATION) {
    if (node->parent != nullptr && NODEgetRelaxedX(node->parent, x0.get())) {
      statusSource = node->parent;
    } else {
      memcpy(x0.get(), p.x, sizeof(double) * p.n);
      if (problemStart) problemMultipliers(p, mSub, lambda0.get());
    }
  } else if (kind == BUILD_FIXED_INT || kind == BUILD_STRONG_BRANCH) {
    // A trial child starts where its node ended, without the node's
    // statuses: its bounds cut that point off.
    if (NODEgetRelaxedX(node, x0.get())) {
      if (kind == BUILD_FIXED_INT) statusSource = node;
    } else if (node->parent == nullptr || !NODEgetRelaxedX(node->parent, x0.get())) {
      // Last choice, after the node's own relaxed point and its parent's.
      if (problemStart) {
        memcpy(x0.get(), p.x, sizeof(double) * p.n);
        problemMultipliers(p, mSub, lambda0.get());
      }
    }
  } else if (kind == BUILD_FEAS_FIXED_INT) {
    // Takes over the constraint multipliers but not the bound multipliers, unlike
    // problemMultipliers.
    if (problemStart) {
      memcpy(x0.get(), p.x, sizeof(double) * p.n);
      memcpy(lambda0.get(), p.lambda, sizeof(double) * p.m);
    }
  } else if (!NODEgetRelaxedX(node, x0.get())) {
    memcpy(x0.get(), p.x, sizeof(double) * p.n);
    if (problemStart) problemMultipliers(p, mSub, lambda0.get());
  }

  int status;
  // The kinds listed have no variables of their own, so an instance that is already loaded can go
  // on with new bounds and a new start. The others change the variables or the objective and are
  // loaded afresh.
  const bool reusable = kind == BUILD_RELAXATION || kind == BUILD_FIXED_INT || kind == BUILD_STRONG_BRANCH;
  if (reusable && node->reuseSolver == 1) {
    instance->driverEntries->restart(instance, x0.get(), lambda0.get());
    status = ODX_chgvarbnds(instance, lo.get(), up.get());
    setRestartFlag(instance, 2);
    // Statuses are handed over on this restart path and not after a fresh load. A strong-branching
    // child has no source and skips it.
    if (statusSource != nullptr) copyStatuses(instance, statusSource);
  } else {
    ScratchBlock<int> cType(ctx, (uint64_t)mSub), jacVars(ctx, (uint64_t)nnzJSub), jacCons(ctx, (uint64_t)nnzJSub);
    ScratchBlock<double> cLo(ctx, (uint64_t)mSub), cUp(ctx, (uint64_t)mSub);
    memcpy(cType.get(), p.cType, sizeof(int) * p.m);
    memcpy(cLo.get(), p.cLoBnds, sizeof(double) * p.m);
    memcpy(cUp.get(), p.cUpBnds, sizeof(double) * p.m);
    memcpy(jacVars.get(), p.jacIndexVars, sizeof(int) * p.nnzJ);
    memcpy(jacCons.get(), p.jacIndexCons, sizeof(int) * p.nnzJ);
    // Slacks join existing rows, whereas the other kinds may add rows; both write their entries
    // from position nnzJ on. addedRows leaves the arrays alone for relaxations, fixed-integer
    // problems and trial children.
    if (kind == BUILD_FEAS_FIXED_INT)
      slackEntries(p, jacCons.get(), jacVars.get());
    else
      addedRows(kind, p, target, cType.get(), cLo.get(), cUp.get(), jacCons.get(), jacVars.get());
    // Must follow the copying of the problem's row bounds, because it also changes the bounds of
    // the branched GUB constraints in place.
    NODEaddGubRows(node, p.m + paired, p.nnzJ + addedEntries, cType.get(), cLo.get(), cUp.get(), jacCons.get(),
                   jacVars.get());
    // Cuts occupy the tail of both blocks, so their start is found by counting back from the
    // totals.
    CUTScopyStructure(cuts, mSub - cutRows, nnzJSub - cutEntries, cType.get(), cLo.get(), cUp.get(), jacCons.get(),
                      jacVars.get());
    // The pump's objective is its linear distance sum; the MPEC subproblem
    // keeps the problem's own goal and objective, curvature included.
    const bool pump = kind == BUILD_FEAS_PUMP;
    const SubproblemData data{nSub,
                              pump ? ODX_OBJGOAL_MINIMIZE : p.objGoal,
                              pump ? ODX_OBJTYPE_LINEAR : p.objType,
                              lo.get(),
                              up.get(),
                              mSub,
                              cType.get(),
                              cLo.get(),
                              cUp.get(),
                              nnzJSub,
                              jacVars.get(),
                              jacCons.get(),
                              nnzHSub,
                              p.hessIndexRows,
                              p.hessIndexCols,
                              x0.get(),
                              lambda0.get()};
    // The feasibility NLP is loaded bare: its objective is the slack sum,
    // and it starts from the problem's x only when the problem has one.
    if (kind == BUILD_FEAS_FIXED_INT)
      status = ODX_init_problem(instance, nSub, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_LINEAR, lo.get(), up.get(), mSub,
                                cType.get(), cLo.get(), cUp.get(), nnzJSub, jacVars.get(), jacCons.get(), nnzHSub,
                                p.hessIndexRows, p.hessIndexCols, problemStart ? x0.get() : nullptr,
                                problemStart ? lambda0.get() : nullptr);
    else
      status = NODEinitProblem(ctx, instance, data);
    if (status == 0 && pump) instance->options.ms_enable = 0;
    // Pairs binary k with its complement: for n = 10 and binaries 2 and 7 the pairs are (2, 10)
    // and (7, 11), numbered in addedRows' order. With x + y = 1 and one of the two forced to zero,
    // x can be just 0 or 1.
    if (status == 0 && kind == BUILD_MPEC && paired > 0) {
      ScratchBlock<int> first(ctx, (uint64_t)paired), second(ctx, (uint64_t)paired);
      for (int k = 0, t = 0; k < p.n; k++) {
        if (!hasAddedTerms(kind, p.xType[k])) continue;
        first.get()[t] = k;
        second.get()[t] = p.n + t;
        t++;
      }
      status = ODX_addcompcons(instance, paired, first.get(), second.get());
    }
    if (status == 0) finishLoad(ctx, instance, lo.get(), up.get());
  }
  // Covers the restart path as well as a fresh load. The node's subproblem record is not filled in
  // on failure.
  if (status != 0) return mapFailure(ctx, kind, node, status);

  // The record keeps the pointer to the cut set and not a copy of its rows, so the set has to
  // outlive the node's solve.
  NODEsubproblem *d = node->subproblem;
  d->parent = ctx;
  d->xOrig = node->xOrig;
  d->lambdaOrig = node->lambdaOrig;
  d->numGubRows = gubRows;
  d->numGubNonzeros = gubEntries;
  *d->cutsCell = cuts;
  // No evaluation is outstanding for the new problem; a request left over from an earlier solve on
  // this node must not be answered into it.
  node->pendingRequest = 0;
  return 1;
}
}  // namespace

// Branching decisions on the path are applied to a copy of the bounds, so the caller can pass the
// same arrays for other nodes.
int NODEinitAppRelaxation(ODX_context *ctx, MINLPlinearCons *cuts, const double *lower, const double *upper,
                          MINLPnode *node) {
  return buildNodeNLP(ctx, BUILD_RELAXATION, cuts, lower, upper, nullptr, nullptr, node);
}

// intValues needs an integral value for each integer or binary variable; a MINLP_FRACTIONAL mark
// among them ends the build with an internal error before the node is touched.
int NODEinitAppFixedInt(ODX_context *ctx, MINLPlinearCons *cuts, const double *lower, const double *upper,
                        const double *intValues, MINLPnode *node) {
  return buildNodeNLP(ctx, BUILD_FIXED_INT, cuts, lower, upper, intValues, nullptr, node);
}

// Unlike the other builders, this one tightens the caller's arrays in place, so they must be
// working copies and not the global bounds.
int NODEinitSBranch(ODX_context *ctx, MINLPlinearCons *cuts, double *lower, double *upper, MINLPnode *node) {
  NODEtightenBounds(node, ctx->problem.n, lower, upper);
  return buildNodeNLP(ctx, BUILD_STRONG_BRANCH, cuts, lower, upper, nullptr, nullptr, node);
}

// target is read at the integer and binary variables, where it sets the right-hand sides of the
// pump's rows and the allowed directions of binaries.
int NODEinitFeasPump(ODX_context *ctx, MINLPlinearCons *cuts, const double *lower, const double *upper,
                     const double *target, MINLPnode *node) {
  return buildNodeNLP(ctx, BUILD_FEAS_PUMP, cuts, lower, upper, nullptr, target, node);
}

// Relaxes integrality into complementarity for binaries; general integer variables get no pair and
// are treated as continuous within their bounds.
int NODEinitMPEC(ODX_context *ctx, MINLPlinearCons *cuts, const double *lower, const double *upper,
                 MINLPnode *node) {
  return buildNodeNLP(ctx, BUILD_MPEC, cuts, lower, upper, nullptr, nullptr, node);
}

// Holds the integers at intValues, under the same rule as NODEinitAppFixedInt, and minimizes the
// slack sum to find the point closest to satisfying the constraints.
int NODEinitFeasFixedInt(ODX_context *ctx, MINLPlinearCons *cuts, const double *lower, const double *upper,
                         const double *intValues, MINLPnode *node) {
  return buildNodeNLP(ctx, BUILD_FEAS_FIXED_INT, cuts, lower, upper, intValues, nullptr, node);
}

// Builds the LP master from linear rows alone: the problem's own rows are not loaded, and its
// constraints enter through masterCuts. With 6 master rows, 2 GUB rows and 3 cuts the LP has 11
// rows, starting at 0, 6 and 8, and n + 1 columns.
int NODEinitHQGRelaxation(ODX_context *ctx, MINLPlinearCons *masterCuts, MINLPlinearCons *cuts, const double *lower,
                          const double *upper, MINLPnode *node) {
  const ProblemData &p = ctx->problem;
  int gubRows, gubEntries;
  NODEcountGubRows(node, &gubRows, &gubEntries);
  const int masterRows = CUTSgetNumRows(masterCuts), masterEntries = CUTSgetNumNonzeros(masterCuts);
  const int cutRows = CUTSgetNumRows(cuts), cutEntries = CUTSgetNumNonzeros(cuts);
  const int nSub = p.n + 1;
  const int mSub = masterRows + gubRows + cutRows;
  const int nnzJSub = masterEntries + gubEntries + cutEntries;
  // An LP without rows or entries is no master: refused before an
  // instance exists.
  if (mSub <= 0 || nnzJSub <= 0) return ODX_RC_INTERNAL_ERROR;
  // Has to be 0 before NODEaddGubRows runs: that function would otherwise overwrite bounds at the
  // GUB constraint's index, which in this LP belongs to some master row.
  node->isNLP = 0;
  node->isFeasPump = node->isMPEC = node->isStrongBranch = 0;
  if (NODEcreateSolver(ctx, nSub, mSub, nnzJSub, 0, 0, node) == 0) return ODX_RC_INTERNAL_ERROR;
  ODX_context *instance = node->solver;

  // Column n is the objective variable eta, free; the path tightens an
  // (n + 1)-long copy, never the caller's bounds.
  ScratchBlock<double> lo(ctx, (uint64_t)nSub), up(ctx, (uint64_t)nSub);
  memcpy(lo.get(), lower, sizeof(double) * p.n);
  memcpy(up.get(), upper, sizeof(double) * p.n);
  lo.get()[p.n] = -1e20;
  up.get()[p.n] = 1e20;
  NODEtightenBounds(node, nSub, lo.get(), up.get());
  ScratchBlock<double> x0(ctx, (uint64_t)nSub);
  const bool problemStart = ctx->header.noUserStartPoint == 0;
  if (problemStart) memcpy(x0.get(), p.x, sizeof(double) * p.n);

  ScratchBlock<int> cType(ctx, (uint64_t)mSub), jacVars(ctx, (uint64_t)nnzJSub), jacCons(ctx, (uint64_t)nnzJSub);
  ScratchBlock<double> cLo(ctx, (uint64_t)mSub), cUp(ctx, (uint64_t)mSub);
  // The three calls fill adjacent blocks, and the last one counts back from the totals. A wrong
  // count in any block would leave a hole or an overlap.
  CUTScopyStructure(masterCuts, 0, 0, cType.get(), cLo.get(), cUp.get(), jacCons.get(), jacVars.get());
  NODEaddGubRows(node, masterRows, masterEntries, cType.get(), cLo.get(), cUp.get(), jacCons.get(), jacVars.get());
  CUTScopyStructure(cuts, mSub - cutRows, nnzJSub - cutEntries, cType.get(), cLo.get(), cUp.get(), jacCons.get(),
                    jacVars.get());
  // Keeps the problem's own goal with a linear objective and passes no Hessian and no start
  // multipliers. Without a user start point x0 is null, so the solver picks its own start.
  const int status = ODX_init_problem(instance, nSub, p.objGoal, ODX_OBJTYPE_LINEAR, lo.get(), up.get(), mSub,
                                      cType.get(), cLo.get(), cUp.get(), nnzJSub, jacVars.get(), jacCons.get(), 0,
                                      nullptr, nullptr, problemStart ? x0.get() : nullptr, nullptr);
  if (status != 0) return mapFailure(ctx, BUILD_HQG_MASTER, node, status);
  finishLoad(ctx, instance, lo.get(), up.get());

  NODEsubproblem *d = node->subproblem;
  // Both cut sets are recorded by pointer, kept apart from each other, and must live as long as
  // the node's solve.
  d->numGubRows = gubRows;
  d->numGubNonzeros = gubEntries;
  *d->cutsCell = cuts;
  *d->masterCutsCell = masterCuts;
  node->pendingRequest = 0;
  return 1;
}

// Loads the subproblem, then copies the optional settings the user made on the MIP problem.
// Original variables and rows come first in the subproblem, so their settings keep their indices
// and just need padding. Each later step runs only while status is 0, so the first failure is what
// the caller gets.
int NODEinitProblem(ODX_context *ctx, ODX_context *instance, const SubproblemData &s) {
  int status = ODX_init_problem(instance, s.nSub, s.objGoal, s.objType, s.lower, s.upper, s.mSub, s.cType, s.cLo,
                                s.cUp, s.nnzJSub, s.jacIndexVars, s.jacIndexCons, s.nnzHSub, s.hessIndexRows,
                                s.hessIndexCols, s.x0, s.lambda0);
  if (status != 0) return status;
  const ProblemData &p = ctx->problem;
  const uint64_t nSub = (uint64_t)s.nSub, mSub = (uint64_t)s.mSub;
  const uint64_t pairs = (uint64_t)p.numCompCons;
  if (p.numCompCons > 0) status = ODX_addcompcons(instance, p.numCompCons, p.compIndexList1, p.compIndexList2);
  if (status == 0 && p.findiffRelStepSizes != nullptr) {
    ScratchBlock<double> steps(ctx, nSub);
    padded(p.findiffRelStepSizes, p.n, 0.0, s.nSub, steps.get());
    status = ODX_set_findiff_relstepsizes(instance, steps.get());
  }
  // A list the user did not give is passed as null and not as a padded block. With m = 3 and mSub
  // = 5, given row tolerances become t0, t1, t2, -1, -1.
  if (status == 0 && p.feastolsSet) {
    ScratchBlock<double> cTol(ctx, mSub), xTol(ctx, nSub), ccTol(ctx, pairs);
    if (p.cFeasTols != nullptr) padded(p.cFeasTols, p.m, -1.0, s.mSub, cTol.get());
    if (p.xFeasTols != nullptr) padded(p.xFeasTols, p.n, -1.0, s.nSub, xTol.get());
    // Padded from its own stored length, which may differ from the present number of
    // complementarity pairs.
    if (p.ccFeasTols != nullptr) padded(p.ccFeasTols, p.ccFeasTolsLength, -1.0, p.numCompCons, ccTol.get());
    status = ODX_set_feastols(instance, p.cFeasTols != nullptr ? cTol.get() : nullptr,
                              p.xFeasTols != nullptr ? xTol.get() : nullptr,
                              p.ccFeasTols != nullptr ? ccTol.get() : nullptr);
  }
  // Same scheme as the tolerances, except that the centres of added variables are filled with 0.0.
  if (status == 0 && p.varScalingsSet) {
    ScratchBlock<double> factors(ctx, nSub), centres(ctx, nSub);
    if (p.varScaleFactors != nullptr) padded(p.varScaleFactors, p.n, -1.0, s.nSub, factors.get());
    if (p.varScaleCenters != nullptr) padded(p.varScaleCenters, p.n, 0.0, s.nSub, centres.get());
    status = ODX_set_var_scalings(instance, p.varScaleFactors != nullptr ? factors.get() : nullptr,
                                  p.varScaleCenters != nullptr ? centres.get() : nullptr);
  }
  if (status == 0 && p.conScalingsSet) {
    ScratchBlock<double> factors(ctx, mSub), ccFactors(ctx, pairs);
    if (p.conScaleFactors != nullptr) padded(p.conScaleFactors, p.m, -1.0, s.mSub, factors.get());
    if (p.ccScaleFactors != nullptr)
      padded(p.ccScaleFactors, p.ccScaleFactorsLength, -1.0, p.numCompCons, ccFactors.get());
    status = ODX_set_con_scalings(instance, p.conScaleFactors != nullptr ? factors.get() : nullptr,
                                  p.ccScaleFactors != nullptr ? ccFactors.get() : nullptr);
  }
  if (status == 0 && p.objScalingSet) status = ODX_set_obj_scaling(instance, p.objScaling);
  if (status == 0 && p.linearVarsSet) {
    // Added variables get the flag 0, so the user's marks cover the original variables and nothing
    // is claimed about the new ones.
    ScratchBlock<int> flags(ctx, nSub);
    if (p.linearVars != nullptr)
      for (int i = 0; i < s.nSub; i++) flags.get()[i] = i < p.n ? p.linearVars[i] : 0;
    status = ODX_set_linearvars(instance, p.linearVars != nullptr ? flags.get() : nullptr);
  }
  return status;
}

// Climbs from the node to the root and writes two rows per GUB branching on the way: one sum equal
// to 0 and one equal to 1. With firstRow 7, zero variables 1 and 4 and one variables 2 and 6, row
// 7 says x1 + x4 = 0 and row 8 says x2 + x6 = 1. Other branchings are skipped, as they add no
// rows.
void NODEaddGubRows(MINLPnode *node, int firstRow, int firstNonzero, int *cType, double *cLo, double *cUp,
                    int *jacIndexCons, int *jacIndexVars) {
  int r = firstRow, e = firstNonzero;
  for (const MINLPnode *q = node; q != nullptr; q = q->parent) {
    if (q->nBranchDecType != BRANCH_GUB) continue;
    // The two rows replace the branched GUB constraint.
    if (node->isNLP == 1) cLo[q->gubConstraint] = cUp[q->gubConstraint] = 0.0;
    cType[r] = ODX_CONTYPE_LINEAR;
    cLo[r] = cUp[r] = 0.0;
    for (int k = 0; k < q->numGubZero; k++, e++) {
      jacIndexCons[e] = r;
      jacIndexVars[e] = q->gubZeroVars[k];
    }
    cType[r + 1] = ODX_CONTYPE_LINEAR;
    cLo[r + 1] = cUp[r + 1] = 1.0;
    // Entries run on from the zero set without a gap, and e carries over to the next ancestor, so
    // the total must equal the entry count taken beforehand.
    for (int k = 0; k < q->numGubOne; k++, e++) {
      jacIndexCons[e] = r + 1;
      jacIndexVars[e] = q->gubOneVars[k];
    }
    r += 2;
  }
}
