// QuasiNewtonState: quasi-Newton Hessian data.
// Owning floor: problem.
#pragma once

// The fixed tables bound the number of limited-memory pairs (lmsize).
constexpr int LBFGS_MAX_PAIRS = 100;

struct QuasiNewtonState {
  int reSolveRequested;  // the barrier asks for the iteration arrays to be freed and a new run
  int reSolveCompanion;  // 1 at the start of a solve
  int lbfgsUpdateCount;  // accepted limited-memory updates since the last restart
  int lbfgsPairCount;    // stored pairs k, 0 to lmsize
  int lbfgsOldest;       // 1-based ring column of the oldest pair
  int lbfgsNewest;       // 1-based ring column of the newest pair
  double lbfgsTheta;     // B = theta I - W M^-1 W^T
  double *qnSavedObjGrad;    // n'
  double *qnSavedJacValues;  // nnzJ'
  double *qnLagGradNew;      // n'
  double *qnLagGradOld;      // n'
  double *qnDenseHessian;    // the dense order squared, by rows
  // Pair column c (1-based) holds element i at i * lmsize + c - 1.
  double *lbfgsS;             // n' x lmsize
  double *lbfgsY;             // n' x lmsize
  double *lbfgsMiddleFactor;  // (2 lmsize)^2, by columns: R with R^T diag(-I, I) R = M
  // Tables over the stored pairs in age order (oldest first).
  double lbfgsSY[LBFGS_MAX_PAIRS];                       // D_i = s_i^T y_i
  double lbfgsSS[LBFGS_MAX_PAIRS][LBFGS_MAX_PAIRS];      // s_i^T s_j, i <= j used
  double lbfgsSYLower[LBFGS_MAX_PAIRS][LBFGS_MAX_PAIRS];  // L_ij = s_i^T y_j, i > j
  double lbfgsWork[2 * LBFGS_MAX_PAIRS];                 // work of the limited-memory product
  int lbfgsKktPivots[2 * LBFGS_MAX_PAIRS];               // pivots of the KKT correction
};
