// Scalable sparse test problems for the solve benchmark, each written once
// with exact first and second derivatives and handed to both solvers.
//
// Conventions: indices are 0-based; the Jacobian pattern lists (constraint,
// variable) pairs; the Hessian pattern is the upper triangle (row <= column)
// of the Hessian of the Lagrangian sigma f(x) + sum_k lambda_k c_k(x), each
// entry once.  A peer that wants the lower triangle swaps rows and columns.
// Infinite bounds are +-NLP_INF.
#pragma once

#include <functional>
#include <string>
#include <vector>

constexpr double NLP_INF = 1.0e20;

enum class NlpObjType { General, Linear, Quadratic };

struct NlpProblem {
  std::string name;
  int n = 0;
  int m = 0;
  NlpObjType objType = NlpObjType::General;
  std::vector<double> xLo, xUp, x0;
  std::vector<double> cLo, cUp;
  std::vector<bool> cLinear;  // a row known to be linear in x
  std::vector<int> jacCon, jacVar;
  std::vector<int> hessRow, hessCol;

  std::function<double(const double *x)> objective;
  std::function<void(const double *x, double *c)> constraints;
  std::function<void(const double *x, double *grad)> gradient;
  // jac: one value per Jacobian pattern entry, in pattern order.
  std::function<void(const double *x, double *jac)> jacobian;
  // hess: one value per Hessian pattern entry of sigma f + lambda^T c.
  std::function<void(const double *x, double sigma, const double *lambda, double *hess)> hessian;
  // v := (sigma Hess f + lambda^T Hess c) v in place, for a kind whose
  // Hessian is dense and has no pattern (empty hessRow/hessCol, Hessian
  // products only); unset for the others, whose products come from the
  // pattern.
  std::function<void(const double *x, double sigma, const double *lambda, double *v)> hessianVector;
};

// Where a kind is at home: the interior point's scalable nonlinear
// problems, the active set's LPs, QPs and small classic problems, or the
// classic collection of the solve tests (Hock-Schittkowski and a few
// unconstrained ones, each of its own small size), or the separable problem
// without and with one dense row; Shape kinds (one input shape each, as the
// dense column) belong to no group and run when asked for by name.
enum class NlpProblemSet { Interior, ActiveSet, Classic, DenseRow, Shape };

struct NlpProblemKind {
  std::string name;
  NlpProblemSet set;
  bool fixedSize;  // built at its own size whatever n is asked for
};

// The problem kinds, in the order the benchmark runs them.
const std::vector<NlpProblemKind> &nlpProblemKinds();
// The kind of that name, or nullptr.
const NlpProblemKind *findNlpProblemKind(const std::string &name);

// Builds kind `name` with about n variables (the kind may round n to fit its
// structure; NlpProblem::n is the size built).  Throws std::invalid_argument
// for an unknown name or n below the kind's minimum.
NlpProblem buildNlpProblem(const std::string &name, int n);

// v := (sigma Hess f + sum lambda_k Hess c_k)(x) v, from the Hessian pattern
// (each off-diagonal entry counted for both of its positions).
void nlpHessianTimesVector(const NlpProblem &p, const double *x, double sigma, const double *lambda, double *v);

// Compares the derivatives with central finite differences at a point near
// the start point, with random multipliers, and checks the patterns (indices
// in range, Hessian upper triangle, no duplicates, nothing missing).  Writes
// one line per failed item to `report`; true when everything agrees.
bool checkNlpDerivatives(const NlpProblem &p, std::string *report);
