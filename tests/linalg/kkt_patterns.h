// KKT patterns of the shapes the barrier produces, large enough for the
// sparse engine's choice of ordering to matter.
#pragma once

#include "solver_test_support.h"

// Grid-like: the 5-point Laplacian of a g x g grid, and one constraint row
// summing each grid row (g entries each), with the diagonal d on those rows.
inline SymMatrix gridKkt(int g, double d) {
  SymMatrix k;
  const int nv = g * g;
  k.n = nv + g;
  k.numVars = nv;
  for (int i = 0; i < g; i++)
    for (int j = 0; j < g; j++) {
      const int v = i * g + j + 1;
      k.add(v, v, 4.0);
      if (j > 0) k.add(v, v - 1, -1.0);
      if (i > 0) k.add(v, v - g, -1.0);
      k.add(nv + i + 1, v, 1.0);
    }
  for (int i = 0; i < g; i++) k.add(nv + i + 1, nv + i + 1, d);
  return k;
}

// Chain-like: nv variables with a tridiagonal Hessian and the nv - 2 rows
// x_i + x_{i+1} - x_{i+2}, with a tiny negative diagonal.
inline SymMatrix chainKkt(int nv) {
  SymMatrix k;
  const int m = nv - 2;
  k.n = nv + m;
  k.numVars = nv;
  for (int i = 1; i <= nv; i++) {
    k.add(i, i, 3.0);
    if (i < nv) k.add(i + 1, i, 1.0);
  }
  for (int r = 1; r <= m; r++) {
    k.add(nv + r, r, 1.0);
    k.add(nv + r, r + 1, 1.0);
    k.add(nv + r, r + 2, -1.0);
    k.add(nv + r, nv + r, -1e-9);
  }
  return k;
}

// Dense rows: nv variables with a diagonal (or tridiagonal) Hessian and
// `rows` constraint rows over every variable (row r weighs variable i by
// 1 + (i + r) mod 3), with the diagonal d on those rows.
inline SymMatrix denseRowKkt(int nv, int rows, bool tridiagonal, double d) {
  SymMatrix k;
  k.n = nv + rows;
  k.numVars = nv;
  for (int i = 1; i <= nv; i++) {
    k.add(i, i, 2.0 + i % 5);
    if (tridiagonal && i < nv) k.add(i + 1, i, -1.0);
  }
  for (int r = 1; r <= rows; r++) {
    for (int i = 1; i <= nv; i++) k.add(nv + r, i, 1.0 + (i + r) % 3);
    k.add(nv + r, nv + r, d);
  }
  return k;
}

// Dense columns: nv variables x_i, each with its own row r_i (entry 1 and
// the row's diagonal), and `columns` more variables y_c in every row, the
// KKT system of min sum x_i^2 + sum y_c^2 with rows x_i + sum w_ic y_c >= 1
// (columns 1: the separable dense column).  cross adds Hessian entries
// x_i y_c (rows x_i + x_i y + y >= 1); every third variable has a zero
// diagonal (a linear variable) with weakEvery3, whose pivot then comes
// after its row's.  columns 0 leaves the pairs alone; twice gives every
// pair's entry in two halves.
inline SymMatrix denseColumnKkt(int nv, int columns, bool cross, bool weakEvery3, bool twice = false) {
  SymMatrix k;
  k.n = 2 * nv + columns;
  k.numVars = nv;
  for (int i = 1; i <= nv; i++) {
    const bool weak = weakEvery3 && i % 3 == 0;
    k.add(i, i, weak ? 0.0 : 2.0 + i % 5);
    k.add(nv + i, nv + i, weak ? -1.0 : -1e-8);
    if (twice) {
      k.add(nv + i, i, 0.5);
      k.add(nv + i, i, 0.5);
    } else {
      k.add(nv + i, i, 1.0);
    }
    for (int c = 1; c <= columns; c++) {
      const int y = 2 * nv + c;
      k.add(y, nv + i, 1.0 + 0.25 * ((i + c) % 4));
      if (cross) k.add(y, i, 0.3 * (c % 2 ? 1.0 : -1.0));
    }
  }
  for (int c = 1; c <= columns; c++) k.add(2 * nv + c, 2 * nv + c, 2.0 + c);
  return k;
}
