// The discrepancy reports of the derivative checker: which entries differ
// from their finite-difference values, and by how much.
#include <math.h>

#include "core/log_writer.h"
#include "core/problem_data.h"
#include "problem/deriv_check/deriv_check.h"
#include "problem/evaluation/evaluation_support.h"

namespace {

// The value picks the sentence printExcess prints and the layout of printJacobianPlace, so a new
// value needs a case in both.
enum class Wording { Relative, Absolute, Both };

// One entry's comparison: the scale is max(1, |user value|).
struct EntryTest {
  double absDiff;
  double relDiff;
  bool reported;
  // Means something only when reported is true: an entry that passes both tests also carries
  // Relative.
  Wording wording;
};

EntryTest testEntry(double user, double fd, int absTest, double absTol, double relTol) {
  EntryTest t{};
  // The floor of 1 keeps the division defined for a zero derivative and stops tiny values from
  // failing on rounding noise. For user 0 and fd 0.001 relDiff is simply 0.001.
  const double scale = fmax(1.0, fabs(user));
  t.absDiff = fabs(fd - user);
  t.relDiff = t.absDiff / scale;
  const bool relFails = t.absDiff > relTol * scale;
  const bool absFails = absTest != 0 && t.absDiff > absTol;
  t.reported = relFails || absFails;
  // The absolute result is looked at first, so Both is reached only when the two tests fail
  // together.
  t.wording = !absFails ? Wording::Relative : relFails ? Wording::Both : Wording::Absolute;
  return t;
}

// Lines 3 to 6 of a reported entry: the tolerance exceeded and the values.
void printExcess(ODX_context *ctx, const EntryTest &t, double user, double fd, double absTol, double relTol) {
  // The Hessian reports pass absTest 0, which leaves Relative as their wording; the 0.0 they hand
  // in as absTol is therefore not printed.
  switch (t.wording) {
    case Wording::Relative:
      printMessage(ctx, "     exceeds the derivative check relative tolerance of %e.\n", relTol);
      break;
    case Wording::Absolute:
      printMessage(ctx, "     exceeds the derivative check absolute tolerance of %e.\n", absTol);
      break;
    case Wording::Both:
      printMessage(ctx, "     exceeds the derivative check relative and absolute tolerances of %e / %e.\n", relTol,
                   absTol);
      break;
  }
  printMessage(ctx, "     analytic (user-supplied) value = %20.12e,\n", user);
  printMessage(ctx, "     finite-difference value        = %20.12e,\n", fd);
  printMessage(ctx, "     |rel diff| = %11.4e, |abs diff| = %11.4e\n", t.relDiff, t.absDiff);
}

// Only ever raises the maximum, so the starting value is the caller's to set. The reports call it
// before they look at reported, which lets entries within tolerance count too. A null pointer
// turns the record off.
void recordMax(double *maxDiff, double relDiff) {
  if (maxDiff != nullptr && relDiff > *maxDiff) *maxDiff = relDiff;
}

void printJacobianPlace(ODX_context *ctx, Wording wording, int row, int j) {
  const ProblemData &p = ctx->problem;
  const char *conName = constraintName(p, row), *varName = variableName(p, j);
  // A purely relative failure gets the running-text layout, a failure of the absolute test the
  // column layout. Row and variable fall back from name to index independently of one another.
  if (wording == Wording::Relative) {
    printMessage(ctx, "     corresponding to");
    if (conName != nullptr)
      printMessage(ctx, " constraint %s,", conName);
    else
      printMessage(ctx, " constraint c[%d],", row);
    if (varName != nullptr)
      printMessage(ctx, " variable %s,\n", varName);
    else
      printMessage(ctx, " variable x[%d],\n", j);
    return;
  }
  printMessage(ctx, "     corresponding to:\n");
  if (conName != nullptr)
    printMessage(ctx, "     Constraint %15s,", conName);
  else
    printMessage(ctx, "     Constraint %8d,", row);
  if (varName != nullptr)
    printMessage(ctx, "  Variable   %15s,\n", varName);
  else
    printMessage(ctx, "  Variable   %8d,\n", j);
}

// " <label> %15s," with the variable's name, else " <label> %8d,".
void printVariableIndex(ODX_context *ctx, int i, bool rowLabel, const char *end) {
  const char *name = variableName(ctx->problem, i);
  if (rowLabel) {
    if (name != nullptr)
      printMessage(ctx, " Row Index    %15s%s", name, end);
    else
      printMessage(ctx, " Row Index    %8d%s", i, end);
  } else if (name != nullptr) {
    printMessage(ctx, " Column Index  %15s%s", name, end);
  } else {
    printMessage(ctx, " Column Index  %8d%s", i, end);
  }
}

}  // namespace

// The quotient is a derivative only if divisor is the signed change of x[j] from first to second
// and no other variable moved. With objectives 4.0 and 4.0004 and divisor 1e-4, gradFd is 4.
int reportFirstDerDiscrepancy(ODX_context *ctx, int j, int absTest, const double *userGrad, PointValues first,
                              PointValues second, double absTol, double relTol, double divisor,
                              const double *userJac, double *maxGradDiff, double *maxJacDiff) {
  const DerivCheckSizes sizes = derivCheckSizes(ctx);
  int printed = 0;
  const double gradFd = (second.obj - first.obj) / divisor;
  const EntryTest g = testEntry(userGrad[j], gradFd, absTest, absTol, relTol);
  recordMax(maxGradDiff, g.relDiff);
  if (g.reported) {
    printed = 1;
    printMessage(ctx, "\nWARNING: The discrepancy for objective gradient element objGrad[%d]\n", j);
    const char *name = variableName(ctx->problem, j);
    if (name != nullptr) printMessage(ctx, "     corresponding to variable %s,\n", name);
    printExcess(ctx, g, userGrad[j], gradFd, absTol, relTol);
  }
  // The whole pattern is scanned for column j, so the entries may be stored in any order. For
  // least squares comparedNnz is 0, and the pattern and userJac are not read.
  for (int k = 0; k < sizes.comparedNnz; k++) {
    if (sizes.jacVars[k] != j) continue;
    const int row = sizes.jacRows[k];
    // The function values are indexed by constraint row, the user's Jacobian by its position k in
    // the pattern.
    const double fd = (second.values[row] - first.values[row]) / divisor;
    const EntryTest t = testEntry(userJac[k], fd, absTest, absTol, relTol);
    recordMax(maxJacDiff, t.relDiff);
    if (!t.reported) continue;
    printed = 1;
    printMessage(ctx, "\nWARNING: The discrepancy for Jacobian element jac[%d]\n", k);
    printJacobianPlace(ctx, t.wording, row, j);
    printExcess(ctx, t, userJac[k], fd, absTol, relTol);
  }
  return printed;
}

int reportHessianDiscrepancy(ODX_context *ctx, int i, int request, const double *g1, const double *g2,
                             const double *userValues, double relTol, double divisor, double *maxDiff) {
  const ProblemData &p = ctx->problem;
  int printed = 0;
  if (request == ODX_EVALH) {
    // Column i is the variable that was moved, so the change of gradient component row
    // approximates the entry (row, i). A stored entry is tested in the pass of its own column; its
    // mirror image is not looked up.
    for (int k = 0; k < p.nnzH; k++) {
      if (p.hessIndexCols[k] != i) continue;
      const int row = p.hessIndexRows[k];
      const double fd = (g2[row] - g1[row]) / divisor;
      // An absTest of 0 switches the absolute test off, so second derivatives are judged by relTol
      // alone.
      const EntryTest t = testEntry(userValues[k], fd, 0, 0.0, relTol);
      recordMax(maxDiff, t.relDiff);
      if (!t.reported) continue;
      printed = 1;
      printMessage(ctx, "\nWARNING: The discrepancy for Hessian element hess[%d]\n", k);
      printMessage(ctx, "     corresponding to");
      printVariableIndex(ctx, row, true, ",");
      printVariableIndex(ctx, i, false, ",\n");
      printExcess(ctx, t, userValues[k], fd, 0.0, relTol);
    }
  } else if (request == ODX_EVALHV) {
    // Here the two gradients belong to points moved along the product's vector, so one call covers
    // the n components and i plays no part.
    for (int j = 0; j < p.n; j++) {
      const double fd = (g2[j] - g1[j]) / divisor;
      const EntryTest t = testEntry(userValues[j], fd, 0, 0.0, relTol);
      recordMax(maxDiff, t.relDiff);
      if (!t.reported) continue;
      printed = 1;
      printMessage(ctx, "\nWARNING: The discrepancy for Hessian-vector product element hessvec[%d]\n", j);
      const char *name = variableName(p, j);
      if (name != nullptr)
        printMessage(ctx, "     corresponding to Variable Index  %15s,\n", name);
      else
        printMessage(ctx, "     corresponding to Variable Index  %8d,\n", j);
      printExcess(ctx, t, userValues[j], fd, 0.0, relTol);
    }
  }
  return printed;
}
