// The classic 4-variable problem of the barrier tests: minimize
// x1 x4 (x1 + x2 + x3) + x3 subject to x1 x2 x3 x4 >= 25 and
// x1^2 + x2^2 + x3^2 + x4^2 = 40 (both rows only when m > 0), 1 <= x <= 5.
#pragma once

inline void fourVariableValues(int m, const double *x, double *obj, double *c) {
  *obj = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  if (m <= 0) return;
  c[0] = x[0] * x[1] * x[2] * x[3];
  c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
}

inline void fourVariableDerivatives(int m, const double *x, double *g, double *jac) {
  g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
  g[1] = x[0] * x[3];
  g[2] = x[0] * x[3] + 1;
  g[3] = x[0] * (x[0] + x[1] + x[2]);
  if (m <= 0) return;
  jac[0] = x[1] * x[2] * x[3];
  jac[1] = x[0] * x[2] * x[3];
  jac[2] = x[0] * x[1] * x[3];
  jac[3] = x[0] * x[1] * x[2];
  for (int i = 0; i < 4; i++) jac[4 + i] = 2 * x[i];
}
