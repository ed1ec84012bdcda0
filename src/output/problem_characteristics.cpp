/*
 * Summarizes a problem's size and structure in the log. printProblemCharacteristics runs the
 * counting routine on the user's problem and, when a presolved column is wanted, again on the
 * internal one, then prints the pairs line by line through printCount. The counting routine adds
 * to its counters without resetting them, so each set must start at zero.
 */
#include "output/problem_characteristics.h"

#include "core/bound_types.h"
#include "core/log_writer.h"
#include "core/solve_switches.h"

// Sorts each variable into one of five classes and each constraint into one of four, by a single
// pass over each. Starting from zero, the variable classes therefore add up to n and the
// constraint classes to m; range is an extra tally and must stay out of that sum.
void countProblemCharacteristics(ODX_context * /*ctx*/, int n, const double *xLo, const double *xUp, int m,
                                 const int *cType, const double *cLo, const double *cUp,
                                 ProblemCharacteristicCounts &counts) {
  for (int i = 0; i < n; i++) {
    switch (classifyBounds(xLo[i], xUp[i])) {
      case BOUND_EQUAL:
        counts.fixed++;
        break;
      case BOUND_BOTH:
        counts.boundedBoth++;
        break;
      case BOUND_LOWER:
        counts.boundedBelow++;
        break;
      case BOUND_UPPER:
        counts.boundedAbove++;
        break;
      default:
        counts.free++;
        break;
    }
  }
  // For example, a linear row with 1 <= c <= 3 raises both range and linearInequalities, while one
  // with 2 <= c <= 2 raises only linearEqualities. Any type other than ODX_CONTYPE_LINEAR counts
  // as nonlinear, and a row that is not an equality counts as an inequality even if only one side
  // is bounded.
  for (int j = 0; j < m; j++) {
    const bool linear = cType[j] == ODX_CONTYPE_LINEAR;
    const int kind = classifyBounds(cLo[j], cUp[j]);
    if (kind == BOUND_EQUAL) {
      (linear ? counts.linearEqualities : counts.nonlinearEqualities)++;
    } else {
      if (kind == BOUND_BOTH) counts.range++;
      (linear ? counts.linearInequalities : counts.nonlinearInequalities)++;
    }
  }
}

namespace {
// One count line: the label carries its own padding; the presolved form
// adds the internal number in parentheses.
void printCount(ODX_context *ctx, bool presolved, const char *label, int user, int internal) {
  // The parenthesized number is as wide as the "( Presolved)" heading, so the two line up. Without
  // presolve the internal value is ignored.
  if (presolved)
    printMessage(ctx, "%s%10d (%10d)\n", label, user, internal);
  else
    printMessage(ctx, "%s%10d\n", label, user);
}

// Sets both results to zero before looking at the types, so a null xType, meaning no types were
// given, yields 0 and 0. Binary variables are not included in the integer count.
void countIntegerVars(const ProblemData &p, int *binary, int *integer) {
  *binary = *integer = 0;
  if (p.xType == nullptr) return;
  for (int i = 0; i < p.n; i++) {
    if (p.xType[i] == ODX_VARTYPE_BINARY) (*binary)++;
    if (p.xType[i] == ODX_VARTYPE_INTEGER) (*integer)++;
  }
}
}  // namespace

void printProblemCharacteristics(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  const InternalProblem &ip = ctx->internal;
  // One flag governs the heading, the second count and the layout of the count lines, so they
  // cannot disagree. Mixed-integer problems show the user's numbers only.
  const bool presolved = presolveInForce(ctx) != 0 && ctx->header.isMipProblem == 0;

  ProblemCharacteristicCounts u{};
  countProblemCharacteristics(ctx, p.n, p.xLoBnds, p.xUpBnds, p.m, p.cType, p.cLoBnds, p.cUpBnds, u);
  // Stays all zero when presolve is not shown; printCount then never prints these values.
  ProblemCharacteristicCounts in{};
  if (presolved) countProblemCharacteristics(ctx, ip.numVars, ip.xLo, ip.xUp, ip.numCons, ip.cType, ip.cLo, ip.cUp, in);

  printMessage(ctx, "\n");
  if (presolved)
    printMessage(ctx, "Problem Characteristics                    ( Presolved)\n");
  else
    printMessage(ctx, "Problem Characteristics\n");
  printMessage(ctx, "-----------------------\n");
  if (p.objGoal == ODX_OBJGOAL_MAXIMIZE)
    printMessage(ctx, "Objective goal:  Maximize\n");
  else
    printMessage(ctx, "Objective goal:  Minimize\n");

  printCount(ctx, presolved, "Number of variables:            ", p.n, ip.numVars);
  printCount(ctx, presolved, "    bounded below:              ", u.boundedBelow, in.boundedBelow);
  printCount(ctx, presolved, "    bounded above:              ", u.boundedAbove, in.boundedAbove);
  printCount(ctx, presolved, "    bounded below and above:    ", u.boundedBoth, in.boundedBoth);
  printCount(ctx, presolved, "    fixed:                      ", u.fixed, in.fixed);
  printCount(ctx, presolved, "    free:                       ", u.free, in.free);

  if (ctx->header.isMipProblem == 1) {
    int binary, integer;
    countIntegerVars(p, &binary, &integer);
    printMessage(ctx, "Number of binary variables:     %10d\n", binary);
    printMessage(ctx, "Number of integer variables:    %10d\n", integer);
  }

  if (ctx->header.isLeastSquares == 1) {
    const LeastSquaresData &l = p.lsq;
    // The same number is passed for both columns, so the two always agree for residuals and their
    // Jacobian.
    printCount(ctx, presolved, "Number of residuals:            ", l.numRes, l.numRes);
    printCount(ctx, presolved, "Number of nonzeros in Jacobian: ", l.resNnzJ, l.resNnzJ);
  } else {
    printCount(ctx, presolved, "Number of constraints:          ", p.m, ip.numCons);
    printCount(ctx, presolved, "    linear equalities:          ", u.linearEqualities, in.linearEqualities);
    printCount(ctx, presolved, "    nonlinear equalities:       ", u.nonlinearEqualities, in.nonlinearEqualities);
    printCount(ctx, presolved, "    linear inequalities:        ", u.linearInequalities, in.linearInequalities);
    printCount(ctx, presolved, "    nonlinear inequalities:     ", u.nonlinearInequalities, in.nonlinearInequalities);
    printCount(ctx, presolved, "    range:                      ", u.range, in.range);
    if (p.numCompCons > 0)
      printCount(ctx, presolved, "Number of complementarities:    ", p.numCompCons, ip.numCompPairs);
    printCount(ctx, presolved, "Number of nonzeros in Jacobian: ", p.nnzJ, ip.nnzJ);
  }

  // An LP whose internal problem has no Hessian entries shows none, whatever
  // pattern the user gave.
  const bool noHessian = ip.isLP == 1 && ip.nnzH == 0;
  // The zero is applied to both columns, so a linear program does not show user entries beside an
  // empty internal Hessian.
  printCount(ctx, presolved, "Number of nonzeros in Hessian:  ", noHessian ? 0 : p.nnzH, noHessian ? 0 : ip.nnzH);

  // Tests the user's problem, not the presolved one, and counts a fixed variable as an equality.
  // With 3 variables, 1 fixed, 2 linear and 1 nonlinear equality, 4 > 3 triggers the warning;
  // exactly 3 would not.
  if (u.fixed + u.linearEqualities + u.nonlinearEqualities > p.n)
    printMessage(ctx, "\nWARNING: Problem has more equality constraints than variables.\n");
}
