// The nonlinear problem as libondrix takes it: variables, the constraints
// (every row but 'N' rows), the Jacobian and Hessian patterns, and the
// evaluation of objective, rows, gradients and Hessians over the linear,
// quadratic and formula parts.
#pragma once

#include <string>
#include <vector>

#include "slp_record.h"

namespace vltr {

struct SlpLinear {
  int col;
  double value;
  int jac;
};

// A quadratic entry (i <= j) of the objective (term 0.5 v x_i^2 or v x_i x_j)
// or of a row (term v x_i^2 or 2 v x_i x_j).
struct SlpQuad {
  int i, j;
  double value;
  int jacI, jacJ;  // rows only
  int hess;
};

struct SlpCoefUse {
  const SlpCoef *coef;
  int con;                // constraint index, -1 for an 'N' row
  std::vector<int> jac;   // per local column
  std::vector<int> hess;  // per local pair, packed as the evaluator's Hessian
};

struct SlpModel {
  int n = 0, m = 0;
  std::vector<int> conRow, rowCon;  // constraint -> row, row -> constraint (-1 'N')
  std::vector<double> cLo, cUp;
  std::vector<int> cType;
  std::vector<double> xLo, xUp;
  std::vector<int> xType;  // ODX_VARTYPE_*
  bool integer = false;
  bool userFunctions = false;
  int sense = 1;
  double objConstant = 0.0;
  std::vector<double> obj;
  std::vector<SlpQuad> objQuad;
  std::vector<std::vector<SlpLinear>> lin;   // per row
  std::vector<std::vector<SlpQuad>> quad;    // per row
  std::vector<SlpCoefUse> coefs;
  std::vector<int> jacVars, jacCons;
  std::vector<int> hessRows, hessCols;
  bool objLinear = true;
};

// Builds the model of slp; "" or the reason it cannot be solved.
std::string buildModel(const vslp_problem_s &slp, SlpModel *model);
// The same for a call fn: 0, or the failure recorded on slp with its code.
int buildModelFor(vslp_problem_s *slp, const char *fn, SlpModel *model);

// Evaluation of one model at x, reporting user-function failures through
// failure (with the row and column of the coefficient).
struct SlpEvaluator {
  vslp_problem_s *slp;
  const SlpModel *model;
  std::string failure;
  int failRow = -1, failCol = -1;

  // Objective and the activity of every row (N rows too when rows has nrows entries).
  bool values(const double *x, double *obj, double *rowActivity, bool allRows);
  bool gradients(const double *x, double *objGrad, double *jac);
  // Hessian of objWeight * f + sum lambda_i c_i in pattern order.
  bool hessian(const double *x, const double *lambda, double objWeight, double *hess);
  const UserCaller &callerFor(const SlpCoefUse &u);
};

}  // namespace vltr
