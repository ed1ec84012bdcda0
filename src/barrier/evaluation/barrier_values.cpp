#include "barrier/evaluation/barrier_values.h"

#include <math.h>

#include "barrier/basics/slack_products.h"
#include "barrier/evaluation/trial_bounds.h"
#include "core/bound_types.h"
#include "core/log_writer.h"
#include "barrier/evaluation/barrier_complementarity.h"

namespace {

// A one-sided slack may be reset onto a larger gap only while the gap keeps
// this much room above zero.
constexpr double MIN_RESET_GAP = 5e-16;
// A slack whose last step was cut below this ratio is tried at larger values.
constexpr double SMALL_STEP_RATIO = 0.01;
// The largest factor by which such a slack may grow at once.
constexpr double MAX_SLACK_GROWTH = 1e6;


// Gap and residual of a row value - slack form: the lower form reads
// value - bound - s = 0, the upper form bound - value - s = 0.  A value on
// or beyond its bound counts as a violation.
double oneSidedResidual(double value, double bound, bool lower, double slack, int *violations, double *gap) {
  *gap = value - bound;
  if (lower ? value <= bound : value >= bound) (*violations)++;
  return lower ? *gap - slack : -*gap - slack;
}

// The slack value that makes the residual of a one-sided row zero.
double exactSlack(double gap, bool lower) { return lower ? gap : -gap; }

// The log term of one slack; a non-positive slack has none.
double logTerm(double slack) { return slack > 0.0 ? log(slack) : 0.0; }

// The slack and row of every slack-carrying row, by slack number
// (inequality rows first, then pairs).
struct SlackSlot {
  int index;  // in primal
  int row;
  int slack;  // 0-based slack number (slackStepRatio)
};

SlackSlot inequalitySlot(const BarrierState &b, int k) { return {b.layout.numBarVars + k, b.layout.numEqRows + k, k}; }
SlackSlot pairSlot(const BarrierState &b, int p) {
  return {b.layout.numBarVars + b.layout.numIneqRows + p, b.layout.numGenRows + b.layout.numFixedRows + p,
          b.layout.numIneqRows + p};
}

class SlackReset {
 public:
  SlackReset(ODX_context *ctx, BarrierPoint *pt, int meritTest)
      : ctx_(ctx), b_(ctx->barrier), pt_(pt), meritTest_(meritTest != 0) {}
  void run();

 private:
  bool stayMode() const { return b_.feasibility.stayFeasible != 0 && b_.feasibility.feasibleModeOn != 0; }
  bool debug() const { return ctx_->lateOptions.debug == 1; }

  void changeSlack(int index, double slack) {
    pt_->barrierObj += pt_->mu * (logTerm(pt_->primal[index]) - logTerm(slack));
    pt_->primal[index] = slack;
  }
  void setResidual(int row, double value) {
    const double old = pt_->residual[row];
    pt_->residualSqSum += value * value - old * old;
    pt_->residual[row] = value;
  }
  // Gap of pair p from the current primal values (a range pair follows its
  // row's slack).
  double pairGap(int p) const { return pt_->primal[b_.layout.pairVar[p] - 1] - b_.layout.pairBound[p]; }
  void refreshPair(int p) {
    const SlackSlot s = pairSlot(b_, p);
    const double gap = pairGap(p);
    pt_->rowGap[s.row] = gap;
    const bool lower = pairIsLower(b_, p);
    setResidual(s.row, exactSlack(gap, lower) - pt_->primal[s.index]);
  }
  int rangePairOf(int row) const {
    return b_.layout.genRowRangePair[row] - 1 - b_.layout.numGenRows - b_.layout.numFixedRows;
  }

  void resetInequalityRow(int k);
  void rangeRule(const SlackSlot &s, double gap);
  void oneSidedRule(const SlackSlot &s, double target);
  void resetPair(int p, bool rangePair);

  ODX_context *ctx_;
  const BarrierState &b_;
  BarrierPoint *pt_;
  bool meritTest_;
};

void SlackReset::run() {
  const int varPairs =
      b_.layout.numPairs - b_.layout.numRangeRows - 2 * b_.layout.numEqRelaxVars - b_.layout.numRelaxVars;
  for (int k = 0; k < b_.layout.numIneqRows; k++) resetInequalityRow(k);

  const InternalProblem &ip = ctx_->internal;
  for (int p = 0; p < varPairs; p++) {
    const int var = b_.layout.pairVar[p] - 1;
    const bool paired = ip.isMPEC != 0 && ip.compPartner != nullptr && ip.compPartner[var] >= 0;
    const bool honoured = ip.xHonorBnds != nullptr && ip.xHonorBnds[var] == 1;
    if (stayMode() || paired || honoured) {
      resetPair(p, false);
    } else {
      oneSidedRule(pairSlot(b_, p), exactSlack(pairGap(p), pairIsLower(b_, p)));
    }
  }
  // A relaxation variable's bound is 0: its slack is the variable itself.
  for (int p = varPairs; p < varPairs + b_.layout.numRelaxVars; p++) resetPair(p, false);
  // The equality-relaxation pairs keep their slacks.
  if (stayMode())
    for (int p = b_.layout.numPairs - b_.layout.numRangeRows; p < b_.layout.numPairs; p++) resetPair(p, true);
}

void SlackReset::resetInequalityRow(int k) {
  const SlackSlot s = inequalitySlot(b_, k);
  const bool lower = finiteLower(b_.layout.rowLower[s.row]);
  if (!lower && !finiteUpper(b_.layout.rowUpper[s.row])) return;  // a free row has no gap to follow
  const double gap = pt_->rowGap[s.row];
  const bool range = rangePairRow(b_, s.row) >= 0;
  if (stayMode()) {
    changeSlack(s.index, exactSlack(gap, lower));
    setResidual(s.row, 0.0);
    if (range) refreshPair(rangePairOf(s.row));
  } else if (range) {
    rangeRule(s, gap);
  } else {
    oneSidedRule(s, exactSlack(gap, lower));
  }
}

// Row slack s1 and pair slack s2 of a range row of width w: both onto the
// gaps when both lag behind, else the one move of s1 or s2 that brings the
// two residuals closest to zero.
void SlackReset::rangeRule(const SlackSlot &s, double g) {
  const int p = rangePairOf(s.row);
  const SlackSlot ps = pairSlot(b_, p);
  const double w = b_.layout.pairBound[p];
  const double s1 = pt_->primal[s.index], s2 = pt_->primal[ps.index];
  if (s1 <= g && s2 <= w - g) {
    changeSlack(s.index, g);
    changeSlack(ps.index, w - g);
    setResidual(s.row, 0.0);
    refreshPair(p);
    return;
  }
  const double h = (g + w - s2) / 2.0;
  const double a = (g - s1) * (g - s1), bb = (g - w + s2) * (g - w + s2);
  bool toMiddle = false;
  if (s2 <= w - s1) {
    if (s1 > h || a <= bb) {
      changeSlack(ps.index, w - s1);
      refreshPair(p);
    } else {
      toMiddle = true;
    }
  } else {
    toMiddle = s1 <= h && a + (w - s1 - s2) * (w - s1 - s2) >= bb;
  }
  if (toMiddle) {
    changeSlack(s.index, h);
    setResidual(s.row, g - h);
    refreshPair(p);
  }
}

// A one-sided slack o with its exact value m: onto m when it lags behind;
// down onto m (merit test on) when the merit allows; up by factors of ten
// when its last step was cut hard and the merit allows.
void SlackReset::oneSidedRule(const SlackSlot &s, double m) {
  const double o = pt_->primal[s.index];
  const double rowSq = pt_->residual[s.row] * pt_->residual[s.row];
  const double ratio = b_.step.slackStepRatio[s.slack];
  const double penalty = b_.merit.meritPenalty, mu = pt_->mu;
  bool reset = o < m;
  if (!reset && meritTest_ && o > m && ratio >= 1.0) {
    const double current = b_.iterate.primal != nullptr ? b_.iterate.primal[s.index] : o;
    if (m >= fmax(MIN_RESET_GAP, (1.0 - b_.step.fracToBoundary) * current)) {
      const double r = sqrt(fmax(0.0, pt_->residualSqSum));
      const double rWithout = sqrt(fmax(0.0, pt_->residualSqSum - rowSq));
      reset = penalty * r - mu * log(o) >= penalty * rWithout - mu * log(m);
    }
  }
  if (reset) {
    changeSlack(s.index, m);
    setResidual(s.row, 0.0);
    return;
  }
  const bool hadFeasibilityPhase = b_.feasibility.feasOnlyMode != 0 || ctx_->barrierRestart.feasPhaseCount > 0;
  if (o <= m || o <= 0.0 || hadFeasibilityPhase || ctx_->progress.currentPointFeasible != 0 ||
      ratio >= SMALL_STEP_RATIO)
    return;
  const double r = sqrt(fmax(0.0, pt_->residualSqSum));
  const double rest = fmax(0.0, pt_->residualSqSum - rowSq);
  for (double t = ratio > 0.0 ? fmin(1.0 / ratio, MAX_SLACK_GROWTH) : MAX_SLACK_GROWTH; t > 1.0; t /= 10.0) {
    const double grown = o * t;
    const double rNew = sqrt(rest + (m - grown) * (m - grown));
    if (penalty * r - mu * log(o) >= penalty * rNew - mu * log(grown)) {
      changeSlack(s.index, grown);
      setResidual(s.row, m - grown);
      return;
    }
  }
}

void SlackReset::resetPair(int p, bool rangePair) {
  const SlackSlot s = pairSlot(b_, p);
  const double gap = pairGap(p);
  const double slack = exactSlack(gap, pairIsLower(b_, p));
  if (slack <= 0.0 && debug()) {
    if (rangePair)
      printMessage(ctx_, "ERROR: non-positive slack! %e <resetSlacks>\n", slack);
    else
      printMessage(ctx_, "ERROR: non-positive slack! x[%d]=%e <resetSlacks>\n", s.index, slack);
  }
  changeSlack(s.index, slack);
  pt_->rowGap[s.row] = gap;
  setResidual(s.row, 0.0);
}

}  // namespace

PenaltyTerms penaltyObjective(const BarrierState &b, const InternalProblem &ip, const double *primal, double f) {
  PenaltyTerms terms{f, 0.0, 0.0};
  if (b.layout.relaxActive != 0) terms.value = b.feasibility.feasOnlyMode != 0 ? 0.0 : f * b.feasibility.objWeight;
  double relaxSum = 0.0;
  for (int i = ip.numVars; i < ip.numVars + b.layout.numRelaxVars; i++) relaxSum += primal[i];
  terms.value += b.feasibility.relaxPenalty * relaxSum;
  if (ip.isMPEC != 0) {
    terms.compResidual = compResidual(ip, primal);
    terms.compObjTerm = compPenaltyWeight(b) * terms.compResidual;
    terms.value += terms.compObjTerm;
  }
  return terms;
}

double subtractSlackLogs(ODX_context *ctx, SlackLogCaller caller, const double *primal, double mu, double obj) {
  const BarrierState &b = ctx->barrier;
  const bool debug = ctx->lateOptions.debug == 1;
  for (int index = b.layout.numBarVars; index < b.layout.numPrimal; index++) {
    const double s = primal[index];
    if (s > 0.0) {
      obj -= mu * log(s);
    } else if (debug) {
      if (caller == SLACK_LOG_FORMFC)
        printMessage(ctx, "ERROR: non-positive slack: %d, %g <formfc>\n", index, s);
      else
        printMessage(ctx, "ERROR: non-positive slack: %d, %g <updatefg>\n", index, s);
    }
  }
  return obj;
}

void formfc(ODX_context *ctx, BarrierPoint *pt) {
  const BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  const double *x = pt->primal;
  double *res = pt->residual;

  const PenaltyTerms terms = penaltyObjective(b, ip, x, pt->f);
  if (ip.isMPEC != 0) {
    pt->compResidual = terms.compResidual;
    pt->compObjTerm = terms.compObjTerm;
  }
  pt->penaltyObj = terms.value;

  // General rows: constraint values with their relaxation columns.
  for (int i = 0; i < ip.numCons; i++) res[conBarrierRow(b, i)] = pt->c[i];
  int col = n;
  for (int k = 0; k < b.layout.numRelaxedCons; k++) {
    const int i = b.layout.relaxedConList[k];
    const int row = conBarrierRow(b, i);
    const int cls = ip.cBndClass[i];
    if (cls == BOUND_EQUAL) {
      res[row] += -x[col] + x[col + 1];
      col += 2;
    } else {
      res[row] += cls == BOUND_UPPER ? -x[col] : x[col];
      col++;
    }
  }
  for (int k = 0; k < b.layout.numRelaxedVarBounds; k++) {
    const int j = b.layout.relaxedVarList[k];
    const int row = b.layout.varBoundRow[j];
    if (row < b.layout.numEqRows) {  // a relaxed fixed variable
      res[row] = x[j] - x[col] + x[col + 1];
      col += 2;
    } else {
      res[row] = b.layout.relaxedVarSide[k] == 1 ? x[j] + x[col] : x[j] - x[col];
      col++;
    }
  }
  if (b.layout.eqRelaxActive != 0)
    for (int k = 0; k < b.layout.numEqRelaxVars; k++) res[k] -= x[b.layout.numVarsWithRelax + k];
  for (int row = 0; row < b.layout.numEqRows; row++) res[row] -= b.layout.rowLower[row];

  int violations = 0;
  for (int k = 0; k < b.layout.numIneqRows; k++) {
    const SlackSlot s = inequalitySlot(b, k);
    const double value = res[s.row], slack = x[s.index];
    if (finiteLower(b.layout.rowLower[s.row])) {
      res[s.row] = oneSidedResidual(value, b.layout.rowLower[s.row], true, slack, &violations, &pt->rowGap[s.row]);
    } else if (finiteUpper(b.layout.rowUpper[s.row])) {
      res[s.row] = oneSidedResidual(value, b.layout.rowUpper[s.row], false, slack, &violations, &pt->rowGap[s.row]);
    } else {
      // A free row bounds nothing: its slack is left without a residual.
      pt->rowGap[s.row] = slack;
      res[s.row] = 0.0;
    }
  }
  for (int k = 0; k < b.layout.numFixedRows; k++)
    res[b.layout.numGenRows + k] = x[b.layout.fixedVarIndex[k] - 1] - b.layout.fixedVarValue[k];
  for (int p = 0; p < b.layout.numPairs; p++) {
    const SlackSlot s = pairSlot(b, p);
    res[s.row] = oneSidedResidual(x[b.layout.pairVar[p] - 1], b.layout.pairBound[p], pairIsLower(b, p),
                                  x[s.index], &violations, &pt->rowGap[s.row]);
  }

  double sq = 0.0;
  for (int row = 0; row < b.layout.numRows; row++) sq += res[row] * res[row];
  pt->residualSqSum = sq;
  pt->barrierObj = subtractSlackLogs(ctx, SLACK_LOG_FORMFC, x, pt->mu, terms.value);
  pt->violationCount = violations;
}

void resetSlacks(ODX_context *ctx, BarrierPoint *pt, int meritTest) {
  if (ctx->barrier.layout.numSlacks <= 0) return;
  SlackReset(ctx, pt, meritTest).run();
}

StrictFeasibilityResult strictFeasibilityTest(const BarrierState &b, const InternalProblem &ip,
                                              const StrictFeasibilityInput &in) {
  StrictFeasibilityResult result{1, 1};
  if (b.feasibility.feasibleModeOn == 0) {
    TrialBoundFlags flags{1, 1, 1};
    checkTrialBounds(b, ip, b.layout.numVarsWithRelax, in.primal, in.xLower, in.xUpper, 0.0, &flags);
    result.strictlyFeasible = flags.feasible;
    result.evalAllowed = flags.evalAllowed;
  }
  for (int i = 0; i < ip.numCons; i++) {
    const int cls = ip.cBndClass[i];
    if ((typeHasLower(cls) && in.tol >= in.c[i] - in.cLower[i]) ||
        (typeHasUpper(cls) && in.tol >= in.cUpper[i] - in.c[i])) {
      result.strictlyFeasible = 0;
      break;
    }
  }
  return result;
}
