// Column and row information of the last solution and the checks of a point
// against the rows, the bounds and the optimality conditions.
#include <math.h>

#include <algorithm>
#include <cmath>

#include "records/api_guard.h"
#include "slp_model.h"

using namespace vltr;

namespace {

// Number of the control that VSLPvalidaterow and VSLPvalidate read as their tolerance.
constexpr int kCtlFeasTol = 12147;

// The values are the infotype numbers callers pass, 1 to 8, so the order is part of the interface
// and new kinds belong at the end.
enum ColInfo { kColValue = 1, kColRdj, kColDeltaIndex, kColDelta, kColDeltaDj, kColUpdateRow, kColSb, kColSbDual };
// Numbered 1 to 13 in the same way.
enum RowInfo {
  kRowSlack = 1,
  kRowDual,
  kRowNumPenaltyErrors,
  kRowMaxPenaltyError,
  kRowTotalPenaltyError,
  kRowCurrentPenaltyError,
  kRowCurrentPenaltyFactor,
  kRowPenaltyPlus,
  kRowPenaltyPlusValue,
  kRowPenaltyPlusDj,
  kRowPenaltyMinus,
  kRowPenaltyMinusValue,
  kRowPenaltyMinusDj
};

// Sets the value and its type together, so that the reader of a VSLPinfo knows which member to
// look at.
void setInt(VSLPinfo *info, int v) {
  info->value.ivalue = v;
  info->type = VSLP_INFO_INT;
}
void setDouble(VSLPinfo *info, double v) {
  info->value.dvalue = v;
  info->type = VSLP_INFO_DOUBLE;
}

// Violation of row i by the activity a.
double rowViolation(const ProblemData &d, int i, double a) {
  const double rhs = d.rhs[i];
  // A row of type R allows activities from rhs - range to rhs: with rhs 10 and range 4 that is 6
  // to 10, and an activity of 5 is violated by 1. Row types not listed restrict nothing and give
  // 0.
  switch (d.rowType[i]) {
    case 'L': return std::max(0.0, a - rhs);
    case 'G': return std::max(0.0, rhs - a);
    case 'E': return std::fabs(a - rhs);
    case 'R': return std::max({0.0, a - rhs, rhs - d.range[i] - a});
  }
  return 0.0;
}

// Sum of row and bound violations at x, plain and scaled by max(1, |rhs|)
// and the row weights, and the objective.
int measure(vslp_problem_s *slp, const char *fn, const double *x, double *suminf, double *scaled, double *objective,
            std::vector<double> *rowViolations) {
  // The model is built afresh on each call, so the measurement follows the problem as it is now.
  SlpModel m;
  if (int rc = buildModelFor(slp, fn, &m)) return rc;
  const ProblemData &d = slp->prob->data;
  SlpEvaluator eval{slp, &m, "", -1, -1};
  std::vector<double> activity(d.nrows, 0.0);
  double f = 0.0;
  // Fills the objective and the activity of every row in one evaluation. If it fails, for instance
  // in a user function, the reason is in eval.failure and none of the results is written.
  if (!eval.values(x, &f, activity.data(), true)) return slpFail(slp, VLTR_ERR_INTERNAL, "%s: %s", fn, eval.failure.c_str());
  double sum = 0.0, sumScaled = 0.0;
  // Unlike the three optional results, this vector is required. It receives the plain violations,
  // without weight or scaling.
  rowViolations->assign(d.nrows, 0.0);
  for (int i = 0; i < d.nrows; ++i) {
    const double v = rowViolation(d, i, activity[i]);
    (*rowViolations)[i] = v;
    auto w = slp->rowWeights.find(i);
    sum += v;
    // The weight counts only in the scaled sum. A violation of 2 in a row with weight 3 and rhs 4
    // adds 2 to the plain sum and 2 * 3 / 4 = 1.5 to the scaled one. The 1 as smallest divisor
    // avoids dividing by a zero rhs.
    sumScaled += v * (w == slp->rowWeights.end() ? 1.0 : w->second) / std::max(1.0, std::fabs(d.rhs[i]));
  }
  for (int j = 0; j < d.ncols; ++j) {
    const double v = std::max({0.0, d.colLower[j] - x[j], x[j] - d.colUpper[j]});
    sum += v;
    // An infinite bound counts as 0 in the scale, as its huge value would otherwise make a
    // violation of the other bound vanish. With bounds -5 and 20 the divisor is 20, so x = 24 adds
    // 4 / 20 = 0.2.
    sumScaled += v / std::max(1.0, std::max(std::fabs(d.colLower[j]) < VLTR_INFINITY ? std::fabs(d.colLower[j]) : 0.0,
                                            std::fabs(d.colUpper[j]) < VLTR_INFINITY ? std::fabs(d.colUpper[j]) : 0.0));
  }
  if (suminf) *suminf = sum;
  if (scaled) *scaled = sumScaled;
  if (objective) *objective = f;
  return 0;
}

// The current point must have one value per column of the problem as it is now. Once the number of
// columns has changed, the old point no longer fits, and reading it by column would run past its
// end or miss columns.
int requirePoint(vslp_problem_s *slp, const char *fn) {
  if (static_cast<int>(slp->x.size()) != slp->prob->data.ncols)
    return slpFail(slp, kErrState, "%s: no current point (solve first)", fn);
  return 0;
}

}  // namespace

extern "C" {

int VSLPgetcolinfo(VSLPprob slp, int infotype, int col, VSLPinfo *info) {
  const char *fn = "VSLPgetcolinfo";
  return slpCall(slp, fn, [&] {
    const int n = slp->prob->data.ncols;
    if (col < 0 || col >= n) return slpFail(slp, kErrArgument, "%s: column %d is not one of the %d columns", fn, col, n);
    if (!info) return slpFail(slp, kErrArgument, "%s: null result pointer", fn);
    const bool solved = slp->hasSolution;
    // Looked up without inserting, so a query does not turn the column into an SLP variable;
    // kColSb reports 0 for a column that is none.
    auto var = slp->vars.find(col);
    switch (infotype) {
      case kColValue:
      case kColRdj:
        // Only the value and the reduced cost need a solution, so the other kinds can be asked for
        // before a solve.
        if (!solved) return slpFail(slp, kErrState, "%s: no solution (solve first)", fn);
        setDouble(info, infotype == kColValue ? slp->x[col] : slp->dj[col]);
        return 0;
      // libondrix works on the problem itself: there are no delta columns or update rows.
      case kColDeltaIndex:
      case kColUpdateRow: setInt(info, -1); return 0;
      case kColDelta:
      case kColDeltaDj:
      case kColSbDual: setDouble(info, 0.0); return 0;
      case kColSb: setDouble(info, var == slp->vars.end() ? 0.0 : var->second.stepbound); return 0;
    }
    return slpFail(slp, kErrArgument, "%s: unknown information type %d (1 to 8)", fn, infotype);
  });
}

int VSLPgetrowinfo(VSLPprob slp, int infotype, int row, VSLPinfo *info) {
  const char *fn = "VSLPgetrowinfo";
  return slpCall(slp, fn, [&] {
    const int n = slp->prob->data.nrows;
    if (row < 0 || row >= n) return slpFail(slp, kErrArgument, "%s: row %d is not one of the %d rows", fn, row, n);
    if (!info) return slpFail(slp, kErrArgument, "%s: null result pointer", fn);
    switch (infotype) {
      case kRowSlack:
      case kRowDual:
        if (!slp->hasSolution) return slpFail(slp, kErrState, "%s: no solution (solve first)", fn);
        setDouble(info, infotype == kRowSlack ? slp->slack[row] : slp->dual[row]);
        return 0;
      // No penalty columns: the rows are handed to libondrix as they are.
      case kRowNumPenaltyErrors: setInt(info, 0); return 0;
      case kRowPenaltyPlus:
      case kRowPenaltyMinus: setInt(info, -1); return 0;
      // The row weight takes the place of a penalty factor, with the same default of 1.0 as
      // VSLPgetrowwt.
      case kRowCurrentPenaltyFactor: {
        auto w = slp->rowWeights.find(row);
        setDouble(info, w == slp->rowWeights.end() ? 1.0 : w->second);
        return 0;
      }
      case kRowMaxPenaltyError:
      case kRowTotalPenaltyError:
      case kRowCurrentPenaltyError:
      case kRowPenaltyPlusValue:
      case kRowPenaltyPlusDj:
      case kRowPenaltyMinusValue:
      case kRowPenaltyMinusDj: setDouble(info, 0.0); return 0;
    }
    return slpFail(slp, kErrArgument, "%s: unknown information type %d (1 to 13)", fn, infotype);
  });
}

// Measures any point the caller supplies, so no solve is needed first. vector must hold one value
// per column, and each of the three results may be null.
int VSLPvalidatevector(VSLPprob slp, const double vector[], double *suminf, double *sumscaledinf, double *objective) {
  const char *fn = "VSLPvalidatevector";
  return slpCall(slp, fn, [&] {
    if (!vector) return slpFail(slp, kErrArgument, "%s: null vector", fn);
    std::vector<double> violations;
    return measure(slp, fn, vector, suminf, sumscaledinf, objective, &violations);
  });
}

int VSLPvalidaterow(VSLPprob slp, int row) {
  const char *fn = "VSLPvalidaterow";
  return slpCall(slp, fn, [&] {
    const int n = slp->prob->data.nrows;
    if (row < 0 || row >= n) return slpFail(slp, kErrArgument, "%s: row %d is not one of the %d rows", fn, row, n);
    // Must come before measure, which reads x for every column without testing its length.
    if (int rc = requirePoint(slp, fn)) return rc;
    std::vector<double> violations;
    if (int rc = measure(slp, fn, slp->x.data(), nullptr, nullptr, nullptr, &violations)) return rc;
    const double tol = slpDblControl(*slp, kCtlFeasTol);
    // The tolerance grows with the size of the right-hand side: with a tolerance of 1e-6 and rhs
    // 1000, a violation up to 1e-3 passes. Row weights play no part.
    if (violations[row] > tol * std::max(1.0, std::fabs(slp->prob->data.rhs[row])))
      return slpFail(slp, kErrState, "%s: row %d is violated by %g at the current point", fn, row, violations[row]);
    return 0;
  });
}

// Checks all rows first and then the column bounds, and stops at the first violation, so the
// message names one row or column even if several are off.
int VSLPvalidate(VSLPprob slp) {
  const char *fn = "VSLPvalidate";
  return slpCall(slp, fn, [&] {
    if (int rc = requirePoint(slp, fn)) return rc;
    std::vector<double> violations;
    double suminf = 0.0;
    if (int rc = measure(slp, fn, slp->x.data(), &suminf, nullptr, nullptr, &violations)) return rc;
    const double tol = slpDblControl(*slp, kCtlFeasTol);
    const ProblemData &d = slp->prob->data;
    for (int i = 0; i < d.nrows; ++i)
      if (violations[i] > tol * std::max(1.0, std::fabs(d.rhs[i])))
        return slpFail(slp, kErrState, "%s: row %d is violated by %g at the current point", fn, i, violations[i]);
    // Bounds are tested with the plain tolerance, not scaled by their size as the rows are.
    for (int j = 0; j < d.ncols; ++j)
      if (slp->x[j] < d.colLower[j] - tol || slp->x[j] > d.colUpper[j] + tol)
        return slpFail(slp, kErrState, "%s: column %d = %g lies outside its bounds", fn, j, slp->x[j]);
    return 0;
  });
}

// Recomputes the reduced costs from the gradients and duals at the solution and compares them with
// the stored ones. The largest absolute difference over the columns must not exceed
// kktviolationtarget.
int VSLPvalidatekkt(VSLPprob slp, int calculationmode, int respectbasisstatus, int updatemultipliers,
                    double kktviolationtarget) {
  const char *fn = "VSLPvalidatekkt";
  return slpCall(slp, fn, [&] {
    (void)calculationmode;
    (void)respectbasisstatus;
    if (!slp->hasSolution) return slpFail(slp, kErrState, "%s: no solution (solve first)", fn);
    // Written as a negated comparison so that NaN is refused along with negative targets. A target
    // of 0 asks for exact agreement.
    if (!(kktviolationtarget >= 0)) return slpFail(slp, kErrArgument, "%s: target %g", fn, kktviolationtarget);
    SlpModel m;
    if (int rc = buildModelFor(slp, fn, &m)) return rc;
    SlpEvaluator eval{slp, &m, "", -1, -1};
    // At least one element is allocated, so that jac.data() points to real storage even when no
    // constraint has a Jacobian entry.
    std::vector<double> grad(m.n), jac(std::max<size_t>(1, m.jacVars.size()));
    if (!eval.gradients(slp->x.data(), grad.data(), jac.data()))
      return slpFail(slp, VLTR_ERR_INTERNAL, "%s: %s", fn, eval.failure.c_str());
    // The reduced costs the duals give: grad f - J'y (the solution's convention).
    std::vector<double> dj = grad;
    // The Jacobian is sparse: entry k belongs to variable jacVars[k] and constraint jacCons[k],
    // and conRow turns the constraint into the row whose dual applies. With gradient 5, a Jacobian
    // entry 2 and dual 1.5, the reduced cost is 5 - 2 * 1.5 = 2. Several entries of one column add
    // up.
    for (size_t k = 0; k < m.jacVars.size(); ++k) dj[m.jacVars[k]] -= jac[k] * slp->dual[m.conRow[m.jacCons[k]]];
    double worst = 0.0;
    for (int j = 0; j < m.n; ++j) worst = std::max(worst, std::fabs(dj[j] - slp->dj[j]));
    // Comes after worst is computed, so the test uses the old reduced costs, and before the test
    // itself, so the new ones are kept even when the call reports a violation.
    if (updatemultipliers) slp->dj = dj;
    if (worst > kktviolationtarget)
      return slpFail(slp, kErrState, "%s: the optimality conditions are violated by %g (target %g)", fn, worst,
                     kktviolationtarget);
    return 0;
  });
}

}  // extern "C"
