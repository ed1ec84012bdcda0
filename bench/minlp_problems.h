// The mixed-integer benchmark problems: convex MINLPs with binaries, exact
// first and second derivatives, built from a seed.
#pragma once

#include <string>
#include <vector>

struct MinlpProblem {
  std::string family;
  int size = 0;  // binaries
  int seed = 0;
  int n = 0;
  int m = 0;
  std::vector<int> xType;  // 0 continuous, 2 binary
  std::vector<double> xLo, xUp, x0;
  std::vector<int> cLinear;  // 1 for a linear row
  std::vector<double> cLo, cUp;
  std::vector<int> jacCon, jacVar;
  std::vector<int> hessRow, hessCol;  // upper triangle
  // Linear rows' Jacobian values (all rows are linear here); the
  // objective's quadratic part is diagonal.
  std::vector<double> jacValues;
  std::vector<double> linearCost;  // n
  std::vector<double> quadCost;    // n: f = sum linearCost x + quadCost x^2

  double objective(const double *x) const;
  void gradient(const double *x, double *g) const;
  void constraints(const double *x, double *c) const;
  void jacobian(double *values) const;
  // sigma times the objective's Hessian (rows are linear).
  void hessian(double sigma, double *values) const;
};

// Portfolio with cardinality over k assets: min x'(FF' + D)x written with
// three factor variables z = F'x (min z'z + x'Dx, the same objective),
// mu'x >= r, sum x = 1, x_i <= u_i y_i, sum y <= K.
MinlpProblem portfolioProblem(int k, int seed);
// Convex facility location over F facilities and 20 customers: fixed costs
// f_j y_j, flow costs c_ij x_ij + q_ij x_ij^2, demand rows sum_j x_ij =
// d_i, capacitated flows x_ij <= cap_j y_j.
MinlpProblem facilityProblem(int facilities, int seed);
// A knapsack with GUBs over b binaries: groups of three (the last may be
// smaller) with sum <= 1 each, one weight row sum w_i x_i <= W at 60% of
// the total weight, min sum_i q_i x_i^2 - v_i x_i with q_i < v_i.
MinlpProblem gubKnapsackProblem(int binaries, int seed);
// One GUB row sum x = 1 over b binaries, min sum_i (i + 1) (x_i^2 - 0.8 x_i)
// (sum_i (i + 1) (x_i - 0.4)^2 without its constant); no seed.
MinlpProblem gubOneProblem(int binaries);
// The instance of a family by name: portfolio, facility, gubknap or gubone.
MinlpProblem familyProblem(const std::string &family, int size, int seed);

// The small set compared one by one (--set small): 26 instances of the
// four families.
struct MinlpSetEntry {
  const char *family;
  int size;
  int seed;
};
std::vector<MinlpSetEntry> smallSet();
