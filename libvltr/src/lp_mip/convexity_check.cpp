#include "convexity_check.h"

#include <math.h>

#include <algorithm>
#include <map>

namespace vltr {

namespace {
// Relative shift of the diagonal: rounding in a semidefinite Q must not make
// it look indefinite.
constexpr double kDiagonalShift = 1e-8;
}  // namespace

bool quadraticIsConvex(const ProblemData &data) {
  std::map<int, int> position;
  double largest = 0.0;
  for (const auto &entry : data.quad) {
    position.emplace(entry.first.first, 0);
    position.emplace(entry.first.second, 0);
    largest = std::max(largest, fabs(entry.second));
  }
  const int k = static_cast<int>(position.size());
  if (k == 0) return true;
  if (k > kDenseConvexityCheckLimit) return true;
  int next = 0;
  for (auto &p : position) p.second = next++;
  std::vector<double> a(static_cast<size_t>(k) * k, 0.0);
  for (const auto &entry : data.quad) {
    const int i = position[entry.first.first], j = position[entry.first.second];
    // A maximized objective needs -Q positive semidefinite.
    a[static_cast<size_t>(i) * k + j] = a[static_cast<size_t>(j) * k + i] = data.objSense * entry.second;
  }
  const double shift = kDiagonalShift * std::max(1.0, largest);
  for (int i = 0; i < k; ++i) a[static_cast<size_t>(i) * k + i] += shift;
  // Cholesky in place (lower triangle); a non-positive pivot means indefinite.
  for (int j = 0; j < k; ++j) {
    double *rowJ = &a[static_cast<size_t>(j) * k];
    double d = rowJ[j];
    for (int m = 0; m < j; ++m) d -= rowJ[m] * rowJ[m];
    if (!(d > 0.0)) return false;
    const double root = sqrt(d);
    rowJ[j] = root;
    for (int i = j + 1; i < k; ++i) {
      double *rowI = &a[static_cast<size_t>(i) * k];
      double s = rowI[j];
      for (int m = 0; m < j; ++m) s -= rowI[m] * rowJ[m];
      rowI[j] = s / root;
    }
  }
  return true;
}

bool quadraticRowsConvex(const ProblemData &data) {
  for (const auto &rq : data.rowQuad) {
    const int row = rq.first;
    bool nonzero = false;
    for (const auto &e : rq.second) nonzero |= e.second != 0.0;
    if (!nonzero || row < 0 || row >= data.nrows) continue;
    const char type = data.rowType[row];
    if (type == 'N') continue;
    if (type != 'L' && type != 'G') return false;
    // The check of an objective's Q, with the row's Q as the objective (to
    // be minimized in an 'L' row, maximized in a 'G' row).
    ProblemData part;
    part.quad = rq.second;
    part.objSense = type == 'L' ? 1 : -1;
    if (!quadraticIsConvex(part)) return false;
  }
  return true;
}

}  // namespace vltr
