// P3 (synthes1) and P4 (Yuan), the two small convex MINLPs with known
// optima that most mixed-integer tests solve, defined once here: their
// data, the formula of f and c as a template (on doubles for the
// callbacks with hand-derived derivatives, on hyper-dual numbers for
// mip_catalogue.h), and the hand-derived gradient, Jacobian and Hessian of
// the Lagrangian.  mip_models.h, synthes_problem.h and mip_catalogue.h load
// them each in their own way.
//   P3: minimize 5 y1 + 6 y2 + 8 y3 + 10 x1 - 7 x3 - 18 ln(x2 + 1)
//                - 19.2 ln(x1 - x2 + 1) + 10
//       subject to 0.8 ln(x2 + 1) + 0.96 ln(x1 - x2 + 1) - 0.8 x3 >= 0
//                  ln(x2 + 1) + 1.2 ln(x1 - x2 + 1) - x3 - 2 y3 >= -2
//                  x2 - x1 <= 0,  x2 - 2 y1 <= 0,  x1 - x2 - 2 y2 <= 0
//                  y1 + y2 <= 1
//       x in [0, 2] x [0, 2] x [0, 1], y binary; variables x1, x2, x3, y1,
//       y2, y3.  Integer optimum 6.009759 at y = (0, 1, 0); the continuous
//       relaxation's 0.759284.
//   P4: minimize (y1-1)^2 + (y2-2)^2 + (y3-1)^2 - ln(y4+1) + (x1-1)^2
//                + (x2-2)^2 + (x3-3)^2
//       subject to y1+y2+y3+x1+x2+x3 <= 5,  y3^2+x1^2+x2^2+x3^2 <= 5.5,
//                  y1+x1 <= 1.2,  y2+x2 <= 1.8,  y3+x3 <= 2.5,  y4+x1 <= 1.2,
//                  y2^2+x2^2 <= 1.64,  y3^2+x3^2 <= 4.25,  y2^2+x3^2 <= 4.64
//       x in [0, 10], y binary; variables y1..y4, x1, x2, x3.  Optimum
//       4.579582 at y = (1, 1, 0, 1).
#pragma once

#include <math.h>

#include <vector>

#include "core/context.h"

// A problem's data in the form of ODX_mip_init_problem.
struct SmallMipData {
  int goal = ODX_OBJGOAL_MINIMIZE;
  int objType = ODX_OBJTYPE_GENERAL;
  std::vector<int> xType;
  std::vector<double> xLo, xUp, start;
  std::vector<int> cType;
  std::vector<double> cLo, cUp;
  std::vector<int> jacVars, jacCons;
  std::vector<int> hessRows, hessCols;
};

inline SmallMipData p3Data() {
  SmallMipData d;
  const int C = ODX_VARTYPE_CONTINUOUS, B = ODX_VARTYPE_BINARY;
  d.xType = {C, C, C, B, B, B};
  d.xLo = {0, 0, 0, 0, 0, 0};
  d.xUp = {2, 2, 1, 1, 1, 1};
  d.start = {0, 0, 0, 0.5, 0.5, 0.5};
  const int G = ODX_CONTYPE_GENERAL, L = ODX_CONTYPE_LINEAR;
  d.cType = {G, G, L, L, L, L};
  const double inf = ODX_INFBOUND;
  d.cLo = {0, -2, -inf, -inf, -inf, -inf};
  d.cUp = {inf, inf, 0, 0, 0, 1};
  // c0: x1 x2 x3; c1: x1 x2 x3 y3; c2: x1 x2; c3: x2 y1; c4: x1 x2 y2; c5: y1 y2
  d.jacCons = {0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5};
  d.jacVars = {0, 1, 2, 0, 1, 2, 5, 0, 1, 1, 3, 0, 1, 4, 3, 4};
  // The Hessian of the Lagrangian touches x1 and x2 alone.
  d.hessRows = {0, 0, 1};
  d.hessCols = {0, 1, 1};
  return d;
}

// Both logarithms' arguments positive: f and c are defined at x.
inline bool p3Defined(const double *x) { return x[1] + 1.0 > 0.0 && x[0] - x[1] + 1.0 > 0.0; }

template <class T>
void p3Formula(const T *x, T *f, T *c) {
  const T l2 = log(x[1] + 1.0), l12 = log(x[0] - x[1] + 1.0);
  *f = 5.0 * x[3] + 6.0 * x[4] + 8.0 * x[5] + 10.0 * x[0] - 7.0 * x[2] - 18.0 * l2 - 19.2 * l12 + 10.0;
  c[0] = 0.8 * l2 + 0.96 * l12 - 0.8 * x[2];
  c[1] = l2 + 1.2 * l12 - x[2] - 2.0 * x[5];
  c[2] = x[1] - x[0];
  c[3] = x[1] - 2.0 * x[3];
  c[4] = x[0] - x[1] - 2.0 * x[4];
  c[5] = x[3] + x[4];
}

// Objective gradient and the Jacobian in the order of p3Data's pattern.
inline void p3Derivatives(const double *x, double *g, double *jac) {
  const double a = x[1] + 1, b = x[0] - x[1] + 1;
  g[0] = 10 - 19.2 / b;
  g[1] = -18 / a + 19.2 / b;
  g[2] = -7;
  g[3] = 5;
  g[4] = 6;
  g[5] = 8;
  const double v[16] = {0.96 / b, 0.8 / a - 0.96 / b, -0.8, 1.2 / b, 1 / a - 1.2 / b, -1, -2, -1, 1, 1, -2,
                        1,        -1,                -2,   1,       1};
  for (int e = 0; e < 16; e++) jac[e] = v[e];
}

// sigma times the objective's Hessian plus the lambda-weighted Hessians
// of the rows, in the order of p3Data's pattern.
inline void p3Hessian(const double *x, const double *lambda, double sigma, double *h) {
  const double a = x[1] + 1, b = x[0] - x[1] + 1;
  const double wb = (19.2 * sigma - 0.96 * lambda[0] - 1.2 * lambda[1]) / (b * b);
  const double wa = (18 * sigma - 0.8 * lambda[0] - lambda[1]) / (a * a);
  h[0] = wb;
  h[1] = -wb;
  h[2] = wb + wa;
}

inline SmallMipData p4Data() {
  SmallMipData d;
  const int C = ODX_VARTYPE_CONTINUOUS, B = ODX_VARTYPE_BINARY;
  d.xType = {B, B, B, B, C, C, C};
  d.xLo = std::vector<double>(7, 0.0);
  d.xUp = {1, 1, 1, 1, 10, 10, 10};
  // Fractional: an integral feasible start would be the first incumbent.
  d.start = {0.5, 0.5, 0.5, 0.5, 0, 0, 0};
  const int Q = ODX_CONTYPE_QUADRATIC, L = ODX_CONTYPE_LINEAR;
  d.cType = {L, Q, L, L, L, L, Q, Q, Q};
  d.cLo = std::vector<double>(9, -ODX_INFBOUND);
  d.cUp = {5, 5.5, 1.2, 1.8, 2.5, 1.2, 1.64, 4.25, 4.64};
  d.jacCons = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8};
  d.jacVars = {0, 1, 2, 4, 5, 6, 2, 4, 5, 6, 0, 4, 1, 5, 2, 6, 3, 4, 1, 5, 2, 6, 1, 6};
  for (int i = 0; i < 7; i++) {
    d.hessRows.push_back(i);
    d.hessCols.push_back(i);
  }
  return d;
}

// log(y4 + 1) defined at x.
inline bool p4Defined(const double *x) { return x[3] + 1.0 > 0.0; }

template <class T>
void p4Formula(const T *v, T *f, T *c) {
  const T *y = v, *x = v + 4;
  *f = (y[0] - 1.0) * (y[0] - 1.0) + (y[1] - 2.0) * (y[1] - 2.0) + (y[2] - 1.0) * (y[2] - 1.0) - log(y[3] + 1.0) +
       (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0) + (x[2] - 3.0) * (x[2] - 3.0);
  c[0] = y[0] + y[1] + y[2] + x[0] + x[1] + x[2];
  c[1] = y[2] * y[2] + x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
  c[2] = y[0] + x[0];
  c[3] = y[1] + x[1];
  c[4] = y[2] + x[2];
  c[5] = y[3] + x[0];
  c[6] = y[1] * y[1] + x[1] * x[1];
  c[7] = y[2] * y[2] + x[2] * x[2];
  c[8] = y[1] * y[1] + x[2] * x[2];
}

inline void p4Derivatives(const double *v, double *g, double *jac) {
  const double y1 = v[0], y2 = v[1], y3 = v[2], y4 = v[3], x1 = v[4], x2 = v[5], x3 = v[6];
  g[0] = 2 * (y1 - 1);
  g[1] = 2 * (y2 - 2);
  g[2] = 2 * (y3 - 1);
  g[3] = -1 / (y4 + 1);
  g[4] = 2 * (x1 - 1);
  g[5] = 2 * (x2 - 2);
  g[6] = 2 * (x3 - 3);
  const double e[24] = {1, 1, 1, 1, 1, 1, 2 * y3, 2 * x1, 2 * x2, 2 * x3, 1, 1, 1, 1, 1, 1, 1, 1,
                        2 * y2, 2 * x2, 2 * y3, 2 * x3, 2 * y2, 2 * x3};
  for (int k = 0; k < 24; k++) jac[k] = e[k];
}

inline void p4Hessian(const double *v, const double *l, double s, double *h) {
  h[0] = 2 * s;
  h[1] = 2 * s + 2 * l[6] + 2 * l[8];
  h[2] = 2 * s + 2 * l[1] + 2 * l[7];
  h[3] = s / ((v[3] + 1) * (v[3] + 1));
  h[4] = 2 * s + 2 * l[1];
  h[5] = 2 * s + 2 * l[1] + 2 * l[6];
  h[6] = 2 * s + 2 * l[1] + 2 * l[7] + 2 * l[8];
}
