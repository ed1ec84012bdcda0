/*
 * Carries a barrier solve between its optimality phase and its feasibility phase by ending one run
 * and starting the next from saved data. The switch test asks for the change when steps stop
 * reducing infeasibility. Entering and leaving then store the primal vector, its layout and mu in
 * BarrierRestart, where the start routines find them and rebuild a vector for the new layout.
 * Inside the feasibility phase, feasPhaseStepResidual has to store its norm before
 * feasPhaseExitTest compares it with the norm of feasTerms.
 */
#include "barrier/termination/feasibility_phase.h"
#include "barrier/basics/barrier_jacobian.h"

#include <math.h>

#include <algorithm>

#include "barrier/basics/barrier_state.h"
#include "barrier/basics/start_values.h"
#include "barrier/steps/mu_rules.h"
#include "core/bound_types.h"
#include "core/memory.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/vector_helpers.h"

namespace {

// Mode values the feasibility phase runs with.
constexpr int PENALTYCONS_ALL = 2;
constexpr int BAR_FEASIBLE_GET = 2;
constexpr int RELAXCONS_NONE = 0;
constexpr int SWITCHRULE_LEVEL1 = 2;
constexpr int STEP_DIRECT = 2;

constexpr int MAX_SWITCHES = 10;           // feasibility phases a solve may enter
constexpr int FIRST_SWITCH_ITERATION = 4;  // no switch before this iteration
constexpr int OPT_PHASE_STEPS = 2;         // accepted steps the optimality phase needs first
constexpr double SWITCH_FEAS_ERROR = 1e-4;
constexpr double SWITCH_FEAS_ERROR_INFEASIBLE = 1e-8;
constexpr double LINEAR_STALL = 0.9;  // ||c + J d|| >= 0.9 ||c||: the linearization does not help
// With ||c|| = 2, a trial residual norm above 1.98 counts as no progress.
constexpr double TRIAL_STALL = 0.99;
constexpr int NODE_SWITCH_ITERATIONS = 100;
constexpr double EXIT_RATIO = 0.1;
// Entering the feasibility phase: relaxation values and slacks.
constexpr double GAP_MARGIN = 1e-8;
// Keeps slacks and relaxation values strictly positive when cancellation would leave zero.
constexpr double START_FLOOR = 5e-16;
constexpr double MU_MAX = 1e16;

// The pairs are ordered as variable pairs, relaxation-variable pairs, two pairs per
// equality-relaxation variable, then range rows; the subtraction leaves the first group. With 20
// pairs, 3 range rows, 4 relaxation and 2 equality-relaxation variables that is 20 - 3 - 4 - 4 =
// 9.
int numVarPairs(const BarrierState &b) {
  return b.layout.numPairs - b.layout.numRangeRows - b.layout.numRelaxVars - 2 * b.layout.numEqRelaxVars;
}

SavedPrimalLayout layoutOf(const BarrierState &b, const InternalProblem &ip) {
  SavedPrimalLayout l{};
  // Doubles as the mark that something was saved: the start routines treat a count of 0 as no
  // vector.
  l.count = b.layout.numPrimal;
  l.numVars = ip.numVars;
  l.numRelaxVars = b.layout.numRelaxVars;
  l.numEqRelaxVars = b.layout.numEqRelaxVars;
  l.numIneqRows = b.layout.numIneqRows;
  l.numVarPairs = numVarPairs(b);
  l.numRangeRows = b.layout.numRangeRows;
  l.numPairs = b.layout.numPairs;
  return l;
}

// Compares each part and not just the total, because two vectors of equal length can still split
// differently into variables, relaxations and slacks.
bool sameLayout(const SavedPrimalLayout &a, const SavedPrimalLayout &b) {
  return a.count == b.count && a.numVars == b.numVars && a.numRelaxVars == b.numRelaxVars &&
         a.numEqRelaxVars == b.numEqRelaxVars && a.numIneqRows == b.numIneqRows && a.numVarPairs == b.numVarPairs &&
         a.numRangeRows == b.numRangeRows && a.numPairs == b.numPairs;
}

// The primal vector with the layout it was saved in.
void savePrimal(ODX_context *ctx, double **slot, SavedPrimalLayout *layout) {
  const BarrierState &b = ctx->barrier;
  BarrierRestart &r = ctx->barrierRestart;
  // The larger of the two lengths, and at least one entry, so the copy below fits whichever
  // phase's layout is active.
  const int length = std::max(r.savedPrimalLength, b.layout.numPrimal);
  resizeDoubles(ctx, slot, (uint64_t)std::max(length, 1));
  std::copy(b.iterate.primal, b.iterate.primal + b.layout.numPrimal, *slot);
  *layout = layoutOf(b, ctx->internal);
}

// Positions of the parts of a saved vector.
struct SavedView {
  // Borrowed from BarrierRestart, so the view must not outlive a resize of that vector.
  const double *v;
  SavedPrimalLayout l;
  int firstSlack() const { return l.numVars + l.numRelaxVars + l.numEqRelaxVars; }
  double ineqSlack(int k) const { return v[firstSlack() + k]; }
  double pairSlack(int a) const { return v[firstSlack() + l.numIneqRows + a]; }
  double rangeSlack(int q) const { return pairSlack(l.numPairs - l.numRangeRows + q); }
};

// The slacks a re-entered run takes over from the other phase's vector:
// the internal inequality rows' and range rows' slacks and the variable
// pairs' slacks by position (where the two layouts have them alike), the
// start rule elsewhere; relaxation pairs follow their variables and the
// equality-relaxation pairs sit at eqRelaxEps.
void slacksFromSaved(BarrierState &b, const InternalProblem &ip, const SavedView &saved) {
  // Slacks start after the numBarVars columns, inequality rows first and pairs behind them.
  double *slack = b.iterate.primal + b.layout.numBarVars;
  double *pairSlack = slack + b.layout.numIneqRows;
  auto gapSlack = [&](int a) {
    const double value = b.iterate.primal[b.layout.pairVar[a] - 1];
    const double gap = pairIsLower(b, a) ? value - b.layout.pairBound[a] : b.layout.pairBound[a] - value;
    // A variable on or beyond its bound still gets START_SLACK instead of a zero or negative
    // slack.
    return std::max(START_SLACK, gap);
  };
  const int internalIneq = std::min(ip.numIneqCons, saved.l.numIneqRows);
  for (int k = 0; k < b.layout.numIneqRows; k++) slack[k] = k < internalIneq ? saved.ineqSlack(k) : START_SLACK;
  const int varPairs = numVarPairs(b);
  // Only the counts are compared. If they differ, the slacks come from the current variable
  // values, so the variables must already be in place.
  const bool samePairs = varPairs == saved.l.numVarPairs;
  for (int a = 0; a < varPairs; a++) pairSlack[a] = samePairs ? saved.pairSlack(a) : gapSlack(a);
  // Copies the relaxation values as they stand now, which is why callers set those columns before
  // calling.
  for (int a = varPairs; a < varPairs + b.layout.numRelaxVars; a++)
    pairSlack[a] = b.iterate.primal[b.layout.pairVar[a] - 1];
  for (int a = varPairs + b.layout.numRelaxVars; a < b.layout.numPairs - b.layout.numRangeRows; a++)
    pairSlack[a] = b.feasibility.eqRelaxEps;
  const bool sameRanges = b.layout.numRangeRows == saved.l.numRangeRows;
  for (int q = 0; q < b.layout.numRangeRows; q++) {
    const int a = b.layout.numPairs - b.layout.numRangeRows + q;
    pairSlack[a] = sameRanges ? saved.rangeSlack(q) : gapSlack(a);
  }
}

// Relaxation values and slacks of the relaxed constraints that let each
// relaxed row start satisfied, next to the slack of the other phase.
void relaxedConstraintStart(BarrierState &b, const InternalProblem &ip, double x0) {
  // Walks the relaxation columns in the order of relaxedConList: an equality uses two columns, an
  // inequality one. The columns must be laid out in the same order.
  int col = ip.numVars;
  for (int k = 0; k < b.layout.numRelaxedCons; k++) {
    const int i = b.layout.relaxedConList[k];
    const int row = conBarrierRow(b, i);
    const double c = ip.c[i];
    if (ip.cBndClass[i] == BOUND_EQUAL) {
      // Splits the violation d into two positive values whose difference is d. With d = 3 and x0 =
      // 4, root is 2.5 and the values are 6 and 3. The x0 term keeps both away from zero when d is
      // 0.
      const double d = c - b.layout.rowLower[row];
      const double root = sqrt(d * d + x0 * x0) / 2;
      b.iterate.primal[col++] = std::max(START_FLOOR, (x0 + d) / 2 + root);
      b.iterate.primal[col++] = std::max(START_FLOOR, (x0 - d) / 2 + root);
      continue;
    }
    // Room left inside the bound, negative when the row is violated. The three cases below pick s
    // and r so that s - r = gap with r positive.
    const double gap = ip.cBndClass[i] == BOUND_UPPER ? b.layout.rowUpper[row] - c : c - b.layout.rowLower[row];
    // Inequality rows are numbered after the equality rows, so the subtraction gives the slack's
    // position.
    double &s = b.iterate.primal[b.layout.numBarVars + row - b.layout.numEqRows];
    double r;
    // The saved slack can stay: gap = -2 and s = 0.5 give r = 2.5.
    if (s >= gap + GAP_MARGIN) {
      r = s - gap;
    } else if (s >= gap) {
      // Here s - gap may be as small as 0, so both sides are raised by the margin, which leaves
      // their difference unchanged.
      r = s - gap + GAP_MARGIN;
      s += GAP_MARGIN;
    } else {
      // Keeping s would need a negative r. With gap = 3 and s = 1, s moves up to 3 + 1e-8 and r is
      // 1e-8.
      s = gap + GAP_MARGIN;
      r = GAP_MARGIN;
    }
    s = std::max(START_FLOOR, s);
    b.iterate.primal[col++] = std::max(START_FLOOR, r);
  }
  for (; col < b.layout.numVarsWithRelax; col++) b.iterate.primal[col] = START_RELAX;  // relaxed variable bounds
}

// The per-term rows: every general and fixed row, the variable pairs and
// the range pairs; f(term, row).
template <class F>
void forEachTermRow(const BarrierState &b, F f) {
  // Up to this count term and row numbers agree. The relaxation pairs behind it get no term, and
  // the range pairs close the gap.
  const int direct = b.layout.numGenRows + b.layout.numFixedRows + numVarPairs(b);
  int term = 0;
  for (int row = 0; row < direct && term < b.layout.numFeasTerms; row++) f(term++, row);
  const int firstRange = b.layout.numGenRows + b.layout.numFixedRows + b.layout.numPairs - b.layout.numRangeRows;
  for (int q = 0; q < b.layout.numRangeRows && term < b.layout.numFeasTerms; q++) f(term++, firstRange + q);
}

// Columns are 0-based: those below n are the problem's own variables, those from numBarVars on are
// slacks.
bool relaxationColumn(const BarrierState &b, int n, int col) { return col >= n && col < b.layout.numBarVars; }

// Joins the two as one Euclidean norm: 3 and 4 give 5. Without complementarity pairs the norm
// passes through unchanged.
double withComplementarity(const ODX_context *ctx, double norm) {
  if (ctx->internal.numCompPairs < 1) return norm;
  const double comp = ctx->barrier.comp.compResidual;
  return sqrt(norm * norm + comp * comp);
}

}  // namespace

// Covers just these five modes; leaveFeasibilityPhase resets feasOnlyMode and the two weights
// itself.
void restoreFeasibilityPhaseModes(BarrierModes &m, const BarrierRestart &r) {
  m.feasible = r.savedBarFeasible;
  m.relaxCons = r.savedBarRelaxcons;
  m.penaltyCons = r.savedBarPenaltycons;
  m.honorBnds = r.savedHonorbnds;
  m.muRule = r.savedBarMurule;
}

int switchToFeasibilityTest(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const BarrierRestart &rs = ctx->barrierRestart;
  const SolveProgress &s = ctx->progress;
  if (rs.restartMode == RESTART_IN_FEAS_PHASE || rs.feasPhaseCount >= MAX_SWITCHES) return 0;
  const bool accepted = b.loop.stepOutcome == OUTCOME_ACCEPTED;
  if (accepted) {
    // Recorded ahead of the iteration check, so the history also holds the first accepted steps.
    const double trialError = maxAbsValue(ctx, b.layout.numRows, b.merit.residualTrial, 1);
    b.feasibility.switchFeasHistory[2] = b.feasibility.switchFeasHistory[1];
    b.feasibility.switchFeasHistory[1] = b.feasibility.switchFeasHistory[0];
    b.feasibility.switchFeasHistory[0] = trialError;
    b.feasibility.switchHistoryCount = std::min(b.feasibility.switchHistoryCount + 1, 3);
  }
  const int iters = ctx->stats.iters;
  if (iters < FIRST_SWITCH_ITERATION) return 0;
  const bool feasible = s.currentPointFeasible != 0;
  // Skips the stall counter: a node subsolver still infeasible after 100 iterations switches at
  // once, but only for its first feasibility phase.
  if (ctx->header.isNodeSubsolver != 0 && !feasible && rs.feasPhaseCount == 0 && iters > NODE_SWITCH_ITERATIONS)
    return 1;
  if (b.step.stepMode == STEP_DIRECT && ctx->resolved.bar_switchrule == SWITCHRULE_LEVEL1) {
    // A step that was not accepted leaves the count as it is.
    if (accepted) b.feasibility.switchCounter = 0;
    return 0;
  }
  // ||c + J d|| along the step of this iteration.
  double *lin = b.work.rowWork3;
  barrierJacVec(ctx, b.step.stepD, lin);
  // Uses d without stepLength, unlike feasPhaseStepResidual.
  for (int i = 0; i < b.layout.numRows; i++) lin[i] += b.iterate.residual[i];
  const double linear = withComplementarity(ctx, blasDnrm2(ctx, b.layout.numRows, lin, 1));
  const double cNorm = blasDnrm2(ctx, b.layout.numRows, b.iterate.residual, 1);
  const double trialNorm = blasDnrm2(ctx, b.layout.numRows, b.merit.residualTrial, 1);
  const double err = s.absFeasError;
  // With ||c|| = 1 and an error of 1e-3, a linearized norm of 0.95 and a trial norm of 0.995 pass
  // the stall limits; a trial norm of 0.98 does so only if the step was rejected.
  const bool stalls = ctx->internal.numCons > 0 && b.layout.relaxActive == 0 && err > SWITCH_FEAS_ERROR &&
                      (feasible || err > SWITCH_FEAS_ERROR_INFEASIBLE) && linear >= LINEAR_STALL * cNorm &&
                      (trialNorm > TRIAL_STALL * cNorm || b.loop.stepOutcome == OUTCOME_REJECTED) &&
                      ctx->stats.barPhase2Iters > OPT_PHASE_STEPS && rs.restartMode == RESTART_ORDINARY;
  if (!stalls) {
    b.feasibility.switchCounter = 0;
    return 0;
  }
  // Stalls must come in a row, since one test without a stall resets the count: a limit of 3
  // switches on the third.
  return ++b.feasibility.switchCounter >= b.feasibility.switchLimit ? 1 : 0;
}

void enterFeasibilityPhase(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  BarrierRestart &r = ctx->barrierRestart;
  savePrimal(ctx, &r.primalAtEnter, &r.layoutAtEnter);
  r.muAtEnter = b.muRule.mu;
  r.meritPenaltyAtEnter = b.modes.nu;
  r.flexPenaltyMinAtEnter = b.merit.flexPenaltyMin;
  r.restartFlag = 1;
  r.restartMode = RESTART_ENTER_FEAS_PHASE;
  BarrierModes &m = b.modes;
  // These copies must precede the assignments below, or leaving would restore the feasibility
  // phase's own modes.
  r.savedBarFeasible = m.feasible;
  r.savedBarPenaltycons = m.penaltyCons;
  r.savedHonorbnds = m.honorBnds;
  r.savedBarMurule = m.muRule;
  r.savedBarRelaxcons = m.relaxCons;
  m.relaxCons = RELAXCONS_NONE;
  m.penaltyCons = PENALTYCONS_ALL;
  m.feasible = BAR_FEASIBLE_GET;
  b.feasibility.feasOnlyMode = 1;
  b.loop.stepOutcome = OUTCOME_REJECTED;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  // The error at entry is the yardstick for feasPhaseExitTest.
  b.termination.feasRef = ctx->progress.absFeasError;
}

int feasPhaseExitTest(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  if (ctx->barrierRestart.restartMode != RESTART_IN_FEAS_PHASE) return 0;
  const double before = withComplementarity(ctx, blasDnrm2(ctx, b.layout.numFeasTerms, b.feasibility.feasTerms, 1));
  const double after = b.feasibility.feasStepResidualNorm;
  // A good linearized step alone is not enough: with feasRef = 2 the actual error must also be
  // down to 0.2.
  const bool done = ctx->progress.currentPointFeasible != 0 ||
                    (after <= EXIT_RATIO * before && ctx->progress.absFeasError <= EXIT_RATIO * b.termination.feasRef);
  if (done) b.feasibility.feasPhaseExit = 1;
  return done ? 1 : 0;
}

void leaveFeasibilityPhase(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  BarrierRestart &r = ctx->barrierRestart;
  savePrimal(ctx, &r.primalAtLeave, &r.layoutAtLeave);
  r.muAtLeave = b.muRule.mu;
  r.restartFlag = 1;
  r.restartMode = RESTART_LEAVE_FEAS_PHASE;
  restoreFeasibilityPhaseModes(b.modes, ctx->barrierRestart);
  b.feasibility.objWeight = b.feasibility.relaxPenalty = 1.0;
  b.feasibility.feasOnlyMode = 0;
  // Undoes the reference set on entering.
  b.termination.feasRef = b.termination.feasRefStart;
}

void feasPhaseResidual(const BarrierState &b, const InternalProblem &ip, const double *residual, const double *primal,
                       double *terms) {
  const int n = ip.numVars;
  forEachTermRow(b, [&](int term, int row) { terms[term] = residual[row]; });
  // Take out what the relaxation variables add to their rows: the rows are
  // linear in them, so each Jacobian entry times the value is that part.
  const int generalRows = b.layout.numGenRows;
  for (int k = 0; k < b.layout.numJacNz; k++) {
    const int row = barrierJacRow(b.layout, k) - 1, col = barrierJacCol(b.layout, k) - 1;
    // For general rows the term number equals the row number, so the row indexes terms directly.
    if (row < generalRows && relaxationColumn(b, n, col)) terms[row] -= barrierJacValue(b, k) * primal[col];
  }
}

void feasPhaseStepResidual(ODX_context *ctx, const double *d, double *norm) {
  BarrierState &b = ctx->barrier;
  const int n = ctx->internal.numVars;
  double *lin = b.feasibility.feasTermsRef;
  feasPhaseResidual(b, ctx->internal, b.iterate.residual, b.iterate.primal, lin);
  // Rows of the per-term vector: general and fixed rows and the variable
  // pairs keep their index; the range pairs follow them.
  const int direct = b.layout.numGenRows + b.layout.numFixedRows + numVarPairs(b);
  const int firstRange = b.layout.numGenRows + b.layout.numFixedRows + b.layout.numPairs - b.layout.numRangeRows;
  for (int k = 0; k < b.layout.numJacNz; k++) {
    const int row = barrierJacRow(b.layout, k) - 1, col = barrierJacCol(b.layout, k) - 1;
    // The starting residual already lacks the relaxation part, so its change along the step is
    // left out too.
    if (relaxationColumn(b, n, col)) continue;
    // Rows of relaxation pairs stay at -1 and are dropped. With direct = 10 and firstRange = 13,
    // row 14 becomes term 11.
    int term = -1;
    if (row < direct)
      term = row;
    else if (row >= firstRange)
      term = direct + row - firstRange;
    if (term >= 0 && term < b.layout.numFeasTerms) lin[term] += barrierJacValue(b, k) * b.step.stepLength * d[col];
  }
  *norm = withComplementarity(ctx, blasDnrm2(ctx, b.layout.numFeasTerms, lin, 1));
  b.feasibility.feasStepResidualNorm = *norm;
}

int feasibilityPhaseStartValues(BarrierState &b, const BarrierRestart &r, const InternalProblem &ip) {
  const SavedPrimalLayout here = layoutOf(b, ip);
  // Back into a feasibility phase left before: its last point, whole.
  if (r.feasPhaseCount > 0 && r.primalAtLeave != nullptr && sameLayout(r.layoutAtLeave, here)) {
    std::copy(r.primalAtLeave, r.primalAtLeave + b.layout.numPrimal, b.iterate.primal);
    return 1;
  }
  if (r.primalAtEnter == nullptr || r.layoutAtEnter.count == 0) return 0;
  for (int j = b.layout.numVarsWithRelax; j < b.layout.numBarVars; j++) b.iterate.primal[j] = 0.0;
  const SavedView saved{r.primalAtEnter, r.layoutAtEnter};
  // The relaxation pairs' slacks follow the relaxation values set first.
  for (int j = ip.numVars; j < b.layout.numVarsWithRelax; j++) b.iterate.primal[j] = START_RELAX;
  slacksFromSaved(b, ip, saved);
  // Reads the slacks just set and changes relaxation values, so the loop below must copy these
  // into their pair slacks again.
  relaxedConstraintStart(b, ip, r.muAtEnter);
  const int varPairs = numVarPairs(b);
  for (int a = varPairs; a < varPairs + b.layout.numRelaxVars; a++)
    b.iterate.primal[b.layout.numBarVars + b.layout.numIneqRows + a] = b.iterate.primal[b.layout.pairVar[a] - 1];
  return 1;
}

int optimalityPhaseStartValues(BarrierState &b, const BarrierRestart &r, const InternalProblem &ip) {
  if (r.primalAtLeave == nullptr || r.layoutAtLeave.count == 0) return 0;
  for (int j = ip.numVars; j < b.layout.numVarsWithRelax; j++) b.iterate.primal[j] = START_RELAX;
  for (int j = b.layout.numVarsWithRelax; j < b.layout.numBarVars; j++) b.iterate.primal[j] = 0.0;
  slacksFromSaved(b, ip, SavedView{r.primalAtLeave, r.layoutAtLeave});
  return 1;
}

void feasibilityPhaseMu(BarrierState &b, const BarrierRestart &r, const InternalProblem &ip, const MuFloorTerms &t) {
  // Back at the point a feasibility phase ended on, the mu of that end fits.
  const SavedPrimalLayout here = layoutOf(b, ip);
  // Must stay the same condition as in feasibilityPhaseStartValues, so that mu and point come from
  // the same switch.
  const bool resumed = r.feasPhaseCount > 0 && r.primalAtLeave != nullptr && sameLayout(r.layoutAtLeave, here);
  double mu = muFloor(b, t, resumed ? r.muAtLeave : r.muAtEnter);
  // A NaN fails the comparison and also ends at MU_LOWEST.
  mu = mu > MU_LOWEST ? std::min(mu, MU_MAX) : MU_LOWEST;
  b.muRule.mu = b.muRule.muTarget = b.muRule.muPrev = mu;
  b.muRule.muPow04 = pow(mu, 0.4);
}
