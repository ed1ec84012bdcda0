// The nonlinear problem as libondrix takes it: variables, the constraints
// (every row but 'N' rows), the Jacobian and Hessian patterns, and the
// evaluation of objective, rows, gradients and Hessians over the linear,
// quadratic and formula parts.
#pragma once

#include <string>
#include <vector>

#include "nonlinear_record/slp_record.h"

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

// A coefficient as the evaluation reads it; its columns, Jacobian places
// (per local column) and Hessian places (per local pair, packed as the
// evaluator's Hessian) lie in the model's flat arrays, in the order of the
// coefficients.
struct SlpCoefUse {
  int row, col;
  const FormulaProgram *program;  // held by the model's programs
  double factor;
  int con;       // constraint index, -1 for an 'N' row
  int ncols;     // local columns
  int colSlot;   // local index of the coefficient's column, -1 none
  int cols;      // start in coefCols and coefJac
  int hess;      // start in coefHess
  bool user;     // calls user functions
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
  std::vector<int> coefCols, coefJac, coefHess;
  // The programs of the coefficients: the model reads nothing of the
  // coefficient store, so that it can outlive changes of it.
  std::vector<std::shared_ptr<const FormulaProgram>> programs;
  std::vector<int> jacVars, jacCons;
  std::vector<int> hessRows, hessCols;
  bool objLinear = true;
};

// Builds the model of slp; "" or the reason it cannot be solved.
std::string buildModel(const vslp_problem_s &slp, SlpModel *model);
// The same for a call fn: 0, or the failure recorded on slp with its code.
int buildModelFor(vslp_problem_s *slp, const char *fn, SlpModel *model);

unsigned long long nextEvaluatorTag();

// Evaluation of one model at x, reporting user-function failures through
// failure (with the row and column of the coefficient).
struct SlpEvaluator {
  vslp_problem_s *slp;
  const SlpModel *model;
  std::string failure;
  int failRow = -1, failCol = -1;
  // The Hessian will be asked at the points of the gradients (libondrix asks
  // for both at each iterate): the gradient pass forms the formulas' second
  // derivatives too, and the Hessian at the same point reuses them.
  bool hessianFollows = false;
  unsigned long long tag = nextEvaluatorTag();

  // Objective and the activity of every row (N rows too when rows has nrows entries).
  bool values(const double *x, double *obj, double *rowActivity, bool allRows);
  bool gradients(const double *x, double *objGrad, double *jac);
  // Hessian of objWeight * f + sum lambda_i c_i in pattern order.
  bool hessian(const double *x, const double *lambda, double objWeight, double *hess);
  const UserCaller &callerFor(const SlpCoefUse &u);
  // One coefficient at x; a failure records its row and column.
  bool evaluate(const SlpCoefUse &u, const double *x, int order, double *value, double *grad, double *hess,
                std::vector<double> &scratch);
};

}  // namespace vltr
