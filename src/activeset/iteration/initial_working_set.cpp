#include <math.h>

#include <algorithm>

#include "activeset/iteration/active_set_init.h"
#include "core/bound_types.h"
#include "linalg/kernels/vector_helpers.h"

namespace {

// A row or bound farther than this from being active stays out of the
// guessed working set ...
constexpr double NEAR_ACTIVE_DISTANCE = 1e-4;
// ... unless its multiplier is larger than this.
constexpr double SIGNIFICANT_MULTIPLIER = 1e-3;
// The first LP radius keeps this fraction of the distance to the nearest
// row or bound outside the working set.
constexpr double LP_RADIUS_FRACTION = 0.9;
// Distances from here on count as unlimited; radii stay above the floor.
constexpr double LP_RADIUS_UNLIMITED = 1e12;
constexpr double LP_RADIUS_FLOOR = 1e-10;
// The radius never cuts the barrier's last step.
constexpr double LAST_STEP_MARGIN = 1.2;
constexpr double NO_DISTANCE = 1e20;

bool leftOut(double distance, double multiplier) {
  return distance > NEAR_ACTIVE_DISTANCE && fabs(multiplier) <= SIGNIFICANT_MULTIPLIER;
}

struct Guess {
  ActiveSetState &a;
  int limit;
  bool full() const { return a.workingSet.workingSetSize >= limit; }
  void addRow(int row, int *counter) {
    a.workingSet.workingSetSize++;
    (*counter)++;
    a.workingSet.rowWorkingPos[row - 1] = a.workingSet.wsEqCount + a.workingSet.wsIneqCount;
  }
  void addBound(int j, int side) {
    a.workingSet.workingSetSize++;
    a.workingSet.wsBoundCount++;
    a.workingSet.varBoundState[j] = side;
  }
};

// The bound side of variable j in the guess (-1 lower, +1 upper), or 0.
int boundSide(int cls, double x, double lo, double up, double multiplier) {
  switch (cls) {
    case BOUND_LOWER: return leftOut(x - lo, multiplier) ? 0 : -1;
    case BOUND_UPPER: return leftOut(up - x, multiplier) ? 0 : 1;
    case BOUND_BOTH: {
      const double dl = x - lo, du = up - x;
      if (leftOut(std::min(dl, du), multiplier)) return 0;
      return dl <= du ? -1 : 1;
    }
    case BOUND_EQUAL: return -1;
    default: return 0;
  }
}

}  // namespace

void initialWorkingSet(const KernelRoute &route, ActiveSetState &a, const InternalProblem &ip) {
  const int n = ip.numVars, m = ip.numCons;
  sparseAbsSums(route, a.dims.numRows, a.dims.numRowEntries, a.rows.rowMatVal, a.rows.rowMatRow, a.rows.rowAbsNorm);
  a.workingSet.workingSetSize = a.workingSet.wsEqCount = a.workingSet.wsIneqCount = a.workingSet.wsBoundCount = 0;
  std::fill(a.workingSet.rowWorkingPos, a.workingSet.rowWorkingPos + a.dims.numRows, 0);
  std::fill(a.workingSet.varBoundState, a.workingSet.varBoundState + n, 0);
  Guess g{a, n};

  for (int row = 1; row <= a.dims.numEqRows && !g.full(); row++) g.addRow(row, &a.workingSet.wsEqCount);
  for (int i = 0; i < m && !g.full(); i++) {
    const int cls = ip.cBndClass[i];
    if (cls == BOUND_EQUAL || cls == BOUND_FREE) continue;
    int row = a.rows.conRowIndex[i];
    if (cls == BOUND_BOTH && a.rows.rowResidual[row] < a.rows.rowResidual[row - 1]) row++;
    if (a.rows.rowAbsNorm[row - 1] > 0.0 && leftOut(a.rows.rowResidual[row - 1], ip.lambda[i])) continue;
    g.addRow(row, &a.workingSet.wsIneqCount);
  }
  for (int j = 0; j < n && !g.full(); j++) {
    const int side = boundSide(ip.xBndClass[j], a.iterate.xCur[j], ip.xLo[j], ip.xUp[j], ip.lambda[m + j]);
    if (side != 0) g.addBound(j, side);
  }
}

double initialLpRadius(const ActiveSetState &a, const InternalProblem &ip) {
  double r = NO_DISTANCE;
  for (int i = 0; i < a.dims.numRows; i++) {
    // A row without entries does not move with the step.
    if (a.workingSet.rowWorkingPos[i] != 0 || !(a.rows.rowAbsNorm[i] > 0.0)) continue;
    r = std::min(r, LP_RADIUS_FRACTION * a.rows.rowResidual[i] / a.rows.rowAbsNorm[i]);
  }
  for (int j = 0; j < ip.numVars; j++) {
    if (a.workingSet.varBoundState[j] != 0) continue;
    const double x = a.iterate.xCur[j], dl = x - ip.xLo[j], du = ip.xUp[j] - x;
    switch (ip.xBndClass[j]) {
      case BOUND_LOWER: r = std::min(r, LP_RADIUS_FRACTION * dl); break;
      case BOUND_UPPER: r = std::min(r, LP_RADIUS_FRACTION * du); break;
      case BOUND_BOTH: r = std::min(r, LP_RADIUS_FRACTION * std::min(dl, du)); break;
      default: break;
    }
  }
  const double e = r >= LP_RADIUS_UNLIMITED ? LP_RADIUS_UNLIMITED : std::max(r, LP_RADIUS_FLOOR);
  return std::max(LAST_STEP_MARGIN * a.step.stepNorm, e);
}
