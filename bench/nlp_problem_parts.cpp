/*
 * Fills the bounds and sparsity patterns of a problem. Also multiplies its Hessian by a vector.
 * The order in which addJac and addHess append entries fixes the order of the values the callbacks
 * must write.
 */
#include "nlp_problem_parts.h"

#include <algorithm>
#include <vector>

void addJac(NlpProblem &p, int con, int var) {
  p.jacCon.push_back(con);
  p.jacVar.push_back(var);
}

void addHess(NlpProblem &p, int row, int col) {
  p.hessRow.push_back(row);
  p.hessCol.push_back(col);
}

NlpProblem freshProblem(const char *name, int n, double start) {
  NlpProblem p;
  p.name = name;
  p.n = n;
  p.xLo.assign(n, -NLP_INF);
  p.xUp.assign(n, NLP_INF);
  p.x0.assign(n, start);
  return p;
}

void neighbourPairJacobianPattern(NlpProblem &p) {
  // setRows must run first, since p.m drives this loop.
  for (int k = 0; k < p.m; k++) {
    addJac(p, k, k);
    addJac(p, k, k + 1);
  }
}

void setRows(NlpProblem &p, int m, double lo, double up, bool linear) {
  p.m = m;
  p.cLo.assign(m, lo);
  p.cUp.assign(m, up);
  p.cLinear.assign(m, linear);
}

void tridiagonalHessianPattern(NlpProblem &p) {
  for (int i = 0; i < p.n; i++) addHess(p, i, i);
  for (int i = 0; i + 1 < p.n; i++) addHess(p, i, i + 1);
}

void diagonalHessianPattern(NlpProblem &p) {
  for (int i = 0; i < p.n; i++) addHess(p, i, i);
}

void nlpHessianTimesVector(const NlpProblem &p, const double *x, double sigma, const double *lambda, double *v) {
  if (p.hessianVector) {
    p.hessianVector(x, sigma, lambda, v);
    return;
  }
  const int nnzH = static_cast<int>(p.hessRow.size());
  // v is both input and output, so the sum builds up apart from it.
  std::vector<double> h(nnzH), product(p.n, 0.0);
  p.hessian(x, sigma, lambda, h.data());
  for (int e = 0; e < nnzH; e++) {
    const int r = p.hessRow[e], col = p.hessCol[e];
    product[r] += h[e] * v[col];
    // An entry above the diagonal stands for its mirror too; a diagonal entry counts once.
    if (r != col) product[col] += h[e] * v[r];
  }
  std::copy(product.begin(), product.end(), v);
}
