// Convexification of an SQP step's QP while the nested solve runs: after
// each nested iteration the new-point callback raises the shift on the QP
// Hessian's diagonal when the nested solver met negative curvature, and
// lets it decay on quiet iterations.
#pragma once

#include "lpengine/qp_subproblem_data.h"

// First shift after negative curvature, its growth per raise, and its
// decay per quiet iteration.
constexpr double QP_SHIFT_START = 1e-4;
constexpr double QP_SHIFT_GROWTH = 6.0;
constexpr double QP_SHIFT_DECAY = 0.4;
// Below this a shift counts as none when it is raised.
constexpr double QP_SHIFT_TINY = 1e-15;
// After this many raises that followed decays the shift no longer decays.
constexpr int QP_SHIFT_MAX_REBOUNDS = 5;

// What the nested solver reported for its last iteration.
struct QPShiftEvidence {
  int algorithm;            // the nested context's resolved algorithm
  double pertH;             // Interior/Direct: its Hessian perturbation
  bool negativeCurvature;   // Active Set: its last projected CG met negative curvature
};

// One new point's rule on the state's qpHessShift, qpShiftRaiseCount and
// qpShiftDecayed.  Returns true when the shift changed and the Hessian's
// diagonal is to take it, false when it is left alone.
bool updateQPHessShift(ActiveSetState &a, const QPShiftEvidence &e);

// The new-point callback of the nested QP context (the newpt form, user
// data QPSubproblemData): -500 without user data, -504 when the SQP solve
// is asked to stop; with hessopt 2 or 6 nothing to do; otherwise the shift
// rule, then (unless the QP is a feasibility QP) the diagonal of the QP
// Hessian = KKT diagonal + shift, and the nested context's objective and
// gradient at x refreshed.  The SQP context's returnCode and solveStatus
// are kept; -504 when its returnCode was -504, else 0.
int qpModelNewpoint(ODX_context *nested, const int n, const int m, const int nnzJ, const double *x,
                    const double *lambda, const double obj, const double *c, const double *objGrad,
                    const double *jac, void *userParams);
