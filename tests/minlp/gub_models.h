// A model of GUB rows for the GUB tests.
#pragma once

#include <vector>

#include "minlp/mip_models.h"

// Binaries in consecutive groups of the given sizes, one linear row per
// group summing its members: = 1 when equality[g], else <= 1.  Minimizes
// sum_i (x_i - 0.4)^2.
inline MipModel modelGubRows(const std::vector<int> &sizes, const std::vector<bool> &equality) {
  MipModel k;
  for (int size : sizes) k.n += size;
  k.m = (int)sizes.size();
  k.objType = ODX_OBJTYPE_QUADRATIC;
  k.xType.assign(k.n, ODX_VARTYPE_BINARY);
  k.xLo.assign(k.n, 0.0);
  k.xUp.assign(k.n, 1.0);
  int first = 0;
  std::vector<int> rowOf(k.n);
  for (int g = 0; g < k.m; g++) {
    k.cType.push_back(ODX_CONTYPE_LINEAR);
    k.cLo.push_back(equality[g] ? 1.0 : -ODX_INFBOUND);
    k.cUp.push_back(1.0);
    for (int i = first; i < first + sizes[g]; i++) {
      k.jacCons.push_back(g);
      k.jacVars.push_back(i);
      rowOf[i] = g;
    }
    first += sizes[g];
  }
  for (int i = 0; i < k.n; i++) {
    k.hessRows.push_back(i);
    k.hessCols.push_back(i);
  }
  k.start.assign(k.n, 0.5);
  const int n = k.n, m = k.m;
  k.fc = [n, m, rowOf](const double *x, double *obj, double *c) {
    *obj = 0;
    for (int g = 0; g < m; g++) c[g] = 0;
    for (int i = 0; i < n; i++) {
      *obj += (x[i] - 0.4) * (x[i] - 0.4);
      c[rowOf[i]] += x[i];
    }
    return 0;
  };
  k.ga = [n](const double *x, double *g, double *j) {
    for (int i = 0; i < n; i++) {
      g[i] = 2 * (x[i] - 0.4);
      j[i] = 1;
    }
  };
  k.h = [n](const double *, const double *, double s, double *h) {
    for (int i = 0; i < n; i++) h[i] = 2 * s;
  };
  return k;
}
