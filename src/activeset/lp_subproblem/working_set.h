// The working set: the rows and variable bounds that the EQP step treats
// as equalities, read from the LP (or QP) solution, and its coordinate
// matrix.  Also the small pattern routines that compare linearized rows
// with the working set.
#pragma once

#include "core/context.h"

// Updates rowWorkingPos, varBoundState, lpBoxState, the member and
// degeneracy counts and the working-set matrix from dLP and the LP basis
// (outside qpMode) or from the linearized rows (in qpMode).  The working
// set never holds more than n' members.
void workingSetFromLP(ODX_context *ctx);

// The working-set matrix: the entries of A whose rows are in the working
// set (row = working-set position), then one row per bound in the working
// set (+1 for a lower bound, -1 for an upper), all 1-based.
void buildWorkingSetMatrix(AsWorkingSet &ws, const AsRowMatrix &rows, const AsDimensions &dims, int numVars);

// pattern_i for the rows outside the working set: sign(lin_i) for an
// equality row with |lin_i| > tol, 1 for an inequality row with
// lin_i < -tol, else 0 (also 0 for every working-set row).
void linearizedViolationPattern(int nEq, int nIneq, const int *rowWorkingPos, int *pattern, const double *lin,
                                double tol);

// Rows outside the working set whose state at lin disagrees with pattern
// (tolerance boundHitTol).
int countPatternChanges(const ActiveSetState &a, const int *pattern, const double *lin);

// LP basis statuses (columns, then rows at offset numLpCols) from the
// working set, before an LP is loaded: working-set bounds, the equality
// rows, the working-set inequality rows and the elastic columns nonbasic,
// the rest basic.  When fewer than numLpCols are nonbasic (not for an LP
// problem), variables outside the working set whose LP box binds before
// their bound are put at the box end the Lagrangian gradient pushes them
// to, in order of the ratio of that box end to the gradient.  The box ends
// are the LP column limits in lpColLower and lpColUpper, which the LP
// set-up has just written.
struct LpHintWork {
  double *lagGrad;  // n'
  double *ratio;    // n'
  int *order;       // n'
};
void lpBasisHints(ActiveSetState &a, const InternalProblem &ip, const LpHintWork &work);
