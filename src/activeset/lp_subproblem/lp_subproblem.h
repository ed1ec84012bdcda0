// The LP of an active-set iteration, built in ActiveSetState's arrays:
//
//   minimize  g'd + nu * (sum of the slacks)
//   subject to r_i + A_i d - s1_i + s2_i  = 0   (equality rows)
//              r_k + A_k d + s_k         >= 0   (inequality rows)
//              the box of d, slacks >= 0.
//
// Columns: the n' variables, then the first slack of every equality row,
// the second slack of every equality row, and the slack of every
// inequality row.  An LP problem has no slacks (the linearization is
// exact, so its rows are kept hard).
#pragma once

#include "core/context.h"
#include "linalg/blas/kernel_route.h"
#include "lpengine/lp_problem.h"

// Clp loses accuracy on huge finite bounds: its box and row lower bounds
// stay within this.
constexpr double CLP_BOUND_LIMIT = 9.99e14;

// The row matrix A of the active-set rows as the LP builders read it
// (1-based rows and variables, entries grouped by variable).
struct LpRowMatrix {
  int numVars;
  int numRows;
  int numEqRows;
  int numEntries;
  const int *rows;
  const int *cols;
  const double *vals;
  const int *varEntryCount;
};

// The column-wise LP matrix (0-based rows and columns).
struct LpColumns {
  int *colCount;
  int *colStart;  // numCols + 1
  int *colFill;   // fill counters while scattering
  int *entryRow;
  int *entryCol;
  double *values;
};

// Column lengths, starts and the row and column of every entry: the
// variables' columns keep the order of A; with elastic, one entry per slack.
void buildLPPattern(const LpRowMatrix &A, bool elastic, LpColumns &lp);

// The values in the pattern of buildLPPattern: A, then -1 for the first
// and +1 for the second slack of an equality row, +1 for an inequality
// row's slack.
void fillLPMatrix(const LpRowMatrix &A, bool elastic, LpColumns &lp);

// What the box of the LP columns depends on.
struct LpBoxInputs {
  int numVars;
  int numCols;  // the slacks follow the variables
  const double *x;
  const double *lo;
  const double *hi;
  const int *bndClass;  // 0 free, 1 lower, 2 upper, 3 both, 4 fixed
  const int *xType;     // 1 integer, 2 binary: the integer radius in a mixed-integer QP
  bool boundsOnly;      // an LP problem, or a QP outside MISQP: no trust region
  bool integerQp;       // a MISQP QP: intRadius for integer variables, radius for the others
  double radius;
  double intRadius;
  int engine;
};

// Column bounds: the variables' box (bounds alone, or the bounds cut to the
// radius, with Clp within CLP_BOUND_LIMIT), [0, inf] for the slacks; an
// upper limit below its lower one is raised to it.
void setLPBox(const LpBoxInputs &in, double *colLower, double *colUpper);

// Row bounds from the residuals r: lower -r (with Clp at least
// -CLP_BOUND_LIMIT), upper = lower for the equality rows, inf otherwise.
void setLPRowBounds(int numRows, int numEqRows, const double *r, int engine, double *rowLower, double *rowUpper);

// A fresh LP state at the start of a run: every basis status 0 and the row
// duals 0.
void resetLPState(AsLpSubproblem &lp, const AsDimensions &dims);

// The column structure of the LP from the row matrix; once per run.
void buildLPPatternOfState(ActiveSetState &a, int numVars);

// The box with the given radius for the current point.
// lpEngine: the act_lpsolver option.
void setLPBoxOfState(ActiveSetState &a, const InternalProblem &ip, int lpEngine, double radius);

// The LP of the iteration at xCur: resets the steering state, then (unless
// the LP step is skipped) the box, row bounds, objective and values; before
// a crossover's first LP also the basis hints of the working set.
void setupLPSubproblem(ODX_context *ctx);

// The step of the last LP kept: dLP's n' entries and lpBasisStatus are
// copied into lpSavedStep and lpBasisSaved, and back.
void saveLpStep(AsLpSubproblem &lp, const AsDimensions &dims, int numVars);
void restoreLpStep(AsLpSubproblem &lp, const AsDimensions &dims, int numVars);

// lpStepNorm2 and lpStepNormInf of dLP's n' entries.
void setLpStepNorms(const KernelRoute &route, AsLpSubproblem &lp, int numVars);

// The main LP over the state's arrays, in the sizes the builders set.
LpData mainLpData(ActiveSetState &a);
