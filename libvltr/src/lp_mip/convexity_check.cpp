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

Convexity quadraticConvexity(const QuadMap &q, int sense) {
  std::map<int, int> position;
  double largest = 0.0;
  for (const auto &entry : q) {
    position.emplace(entry.first.first, 0);
    position.emplace(entry.first.second, 0);
    largest = std::max(largest, fabs(entry.second));
  }
  const int k = static_cast<int>(position.size());
  if (k == 0) return Convexity::kConvex;
  if (k > kDenseConvexityCheckLimit) return Convexity::kUnchecked;
  int next = 0;
  for (auto &p : position) p.second = next++;
  std::vector<double> a(static_cast<size_t>(k) * k, 0.0);
  for (const auto &entry : q) {
    const int i = position[entry.first.first], j = position[entry.first.second];
    a[static_cast<size_t>(i) * k + j] = a[static_cast<size_t>(j) * k + i] = sense * entry.second;
  }
  const double shift = kDiagonalShift * std::max(1.0, largest);
  for (int i = 0; i < k; ++i) a[static_cast<size_t>(i) * k + i] += shift;
  // Cholesky in place (lower triangle); a non-positive pivot means indefinite.
  for (int j = 0; j < k; ++j) {
    double *rowJ = &a[static_cast<size_t>(j) * k];
    double d = rowJ[j];
    for (int m = 0; m < j; ++m) d -= rowJ[m] * rowJ[m];
    if (!(d > 0.0)) return Convexity::kNotConvex;
    const double root = sqrt(d);
    rowJ[j] = root;
    for (int i = j + 1; i < k; ++i) {
      double *rowI = &a[static_cast<size_t>(i) * k];
      double s = rowI[j];
      for (int m = 0; m < j; ++m) s -= rowI[m] * rowJ[m];
      rowI[j] = s / root;
    }
  }
  return Convexity::kConvex;
}

// A maximized objective needs -Q positive semidefinite.
bool quadraticIsConvex(const ProblemData &data) {
  return quadraticConvexity(data.quad, data.objSense) != Convexity::kNotConvex;
}

bool quadraticRowsConvex(const ProblemData &data) {
  for (const auto &rq : data.rowQuad) {
    const int row = rq.first;
    if (rq.second.empty() || row < 0 || row >= data.nrows) continue;
    const char type = data.rowType[row];
    if (type == 'N') continue;
    if (type != 'L' && type != 'G') return false;
    // The row's Q as an objective minimized in an 'L' row, maximized in a 'G' row.
    if (quadraticConvexity(rq.second, type == 'L' ? 1 : -1) != Convexity::kConvex) return false;
  }
  return true;
}

}  // namespace vltr
