#include "nlp_problem_parts.h"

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
