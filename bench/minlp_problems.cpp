/*
 * Generates the benchmark instances and evaluates their objective, rows and derivatives. Each
 * builder draws its data, appends variables, rows and Jacobian entries to parallel arrays, and
 * calls finishHessian last, once the quadratic costs are final. The evaluation methods walk the
 * same arrays in the same order, so the values match the patterns a solver was given. Results
 * depend on the order of the random draws: moving or adding one changes the instance behind a
 * seed.
 */
#include "minlp_problems.h"

#include <math.h>

#include <algorithm>

namespace {
// Stands for a missing bound on a variable or row.
constexpr double INF = 1e20;
constexpr int FACTORS = 3;
constexpr int CUSTOMERS = 20;

// A small deterministic generator, so that both solvers and every run see
// the same instance for a seed.
struct Random {
  unsigned long long state;
  // Adding 1 keeps seed 0 from starting at state 0. The unsigned product wraps modulo 2^64, which
  // is well defined.
  explicit Random(int seed) : state(0x9E3779B97F4A7C15ULL * (unsigned long long)(seed + 1)) {}
  double uniform(double lo, double hi) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift keeps the top 53 bits, as many as a double holds exactly, and the divisor is 2^53.
    // The fraction is therefore at least 0 and below 1.
    return lo + (hi - lo) * (double)(state >> 11) / 9007199254740992.0;
  }
};

// Grows all per-variable arrays together so that they stay n long. Costs start at zero, and the
// builder sets them through the returned index.
int addVar(MinlpProblem &p, int type, double lo, double up, double start) {
  p.xType.push_back(type);
  p.xLo.push_back(lo);
  p.xUp.push_back(up);
  p.x0.push_back(start);
  p.linearCost.push_back(0.0);
  p.quadCost.push_back(0.0);
  return p.n++;
}

int addRow(MinlpProblem &p, double lo, double up) {
  p.cLinear.push_back(1);
  p.cLo.push_back(lo);
  p.cUp.push_back(up);
  return p.m++;
}

// Entries may come in any order, and constraints() adds up repeated positions.
void addEntry(MinlpProblem &p, int row, int var, double value) {
  p.jacCon.push_back(row);
  p.jacVar.push_back(var);
  p.jacValues.push_back(value);
}

void finishHessian(MinlpProblem &p) {
  for (int i = 0; i < p.n; i++) {
    // Variables without a quadratic cost get no entry. A portfolio of 6 assets has 15 variables
    // but only 9 entries: 6 holdings and 3 factors.
    if (p.quadCost[i] == 0.0) continue;
    p.hessRow.push_back(i);
    p.hessCol.push_back(i);
  }
}
}  // namespace

double MinlpProblem::objective(const double *x) const {
  double f = 0.0;
  for (int i = 0; i < n; i++) f += linearCost[i] * x[i] + quadCost[i] * x[i] * x[i];
  return f;
}

void MinlpProblem::gradient(const double *x, double *g) const {
  for (int i = 0; i < n; i++) g[i] = linearCost[i] + 2.0 * quadCost[i] * x[i];
}

void MinlpProblem::constraints(const double *x, double *c) const {
  // The loop below accumulates, so values left from an earlier call must be cleared first.
  std::fill(c, c + m, 0.0);
  for (size_t e = 0; e < jacValues.size(); e++) c[jacCon[e]] += jacValues[e] * x[jacVar[e]];
}

void MinlpProblem::jacobian(double *values) const { std::copy(jacValues.begin(), jacValues.end(), values); }

void MinlpProblem::hessian(double sigma, double *values) const {
  // The second derivative of q x^2 is 2q. Entries lie on the diagonal, so the row index alone
  // finds the cost.
  for (size_t e = 0; e < hessRow.size(); e++) values[e] = 2.0 * sigma * quadCost[hessRow[e]];
}

MinlpProblem portfolioProblem(int k, int seed) {
  MinlpProblem p;
  p.family = "portfolio";
  p.size = k;
  p.seed = seed;
  Random rnd(seed);
  std::vector<double> mu(k), u(k), d(k), f((size_t)k * FACTORS);
  for (int i = 0; i < k; i++) {
    mu[i] = rnd.uniform(0.02, 0.15);
    u[i] = rnd.uniform(0.2, 0.4);
    d[i] = rnd.uniform(0.01, 0.05);
    for (int j = 0; j < FACTORS; j++) f[(size_t)i * FACTORS + j] = rnd.uniform(-0.3, 0.3);
  }
  // Holdings are capped below 0.4, so two cannot reach the budget of 1 and at least three are
  // needed; the floor of 4 stays above that. Integer division gives 4 for k = 15 and 6 for k = 60.
  const int cardinality = std::max(4, k / 10);
  double mean = 0.0, best = 0.0;
  for (double v : mu) {
    mean += v / k;
    best = std::max(best, v);
  }
  // Halfway between the average and the best return: a mean of 0.08 and a best of 0.14 give 0.11.
  const double target = mean + 0.5 * (best - mean);
  std::vector<int> x(k), y(k), z(FACTORS);
  for (int i = 0; i < k; i++) {
    x[i] = addVar(p, 0, 0.0, u[i], 1.0 / k);
    p.quadCost[x[i]] = d[i];
  }
  for (int i = 0; i < k; i++) y[i] = addVar(p, 2, 0.0, 1.0, 0.5);
  for (int j = 0; j < FACTORS; j++) {
    z[j] = addVar(p, 0, -INF, INF, 0.0);
    p.quadCost[z[j]] = 1.0;
  }
  const int ret = addRow(p, target, INF);
  for (int i = 0; i < k; i++) addEntry(p, ret, x[i], mu[i]);
  const int budget = addRow(p, 1.0, 1.0);
  for (int i = 0; i < k; i++) addEntry(p, budget, x[i], 1.0);
  for (int i = 0; i < k; i++) {
    // Links holding and binary: y = 0 forces x to 0, while y = 1 leaves the cap u.
    const int row = addRow(p, -INF, 0.0);
    addEntry(p, row, x[i], 1.0);
    addEntry(p, row, y[i], -u[i]);
  }
  const int card = addRow(p, -INF, cardinality);
  for (int i = 0; i < k; i++) addEntry(p, card, y[i], 1.0);
  for (int j = 0; j < FACTORS; j++) {
    // Defines factor j as an equality, z_j minus the weighted holdings = 0, hence the negated
    // loadings.
    const int row = addRow(p, 0.0, 0.0);
    addEntry(p, row, z[j], 1.0);
    for (int i = 0; i < k; i++) addEntry(p, row, x[i], -f[(size_t)i * FACTORS + j]);
  }
  finishHessian(p);
  return p;
}

MinlpProblem facilityProblem(int facilities, int seed) {
  MinlpProblem p;
  p.family = "facility";
  p.size = facilities;
  p.seed = seed;
  Random rnd(seed);
  std::vector<double> fx(facilities), fy(facilities), cap(facilities), fixed(facilities);
  for (int j = 0; j < facilities; j++) {
    fx[j] = rnd.uniform(0, 1);
    fy[j] = rnd.uniform(0, 1);
    cap[j] = rnd.uniform(5, 15);
    fixed[j] = rnd.uniform(20, 40);
  }
  std::vector<double> cx(CUSTOMERS), cy(CUSTOMERS), demand(CUSTOMERS);
  for (int i = 0; i < CUSTOMERS; i++) {
    cx[i] = rnd.uniform(0, 1);
    cy[i] = rnd.uniform(0, 1);
    demand[i] = rnd.uniform(5, 15);
  }
  std::vector<int> y(facilities);
  for (int j = 0; j < facilities; j++) {
    y[j] = addVar(p, 2, 0.0, 1.0, 0.5);
    p.linearCost[y[j]] = fixed[j];
  }
  std::vector<int> x((size_t)CUSTOMERS * facilities);
  for (int i = 0; i < CUSTOMERS; i++) {
    for (int j = 0; j < facilities; j++) {
      // No flow needs to exceed its customer's demand, so that is the upper bound.
      const int v = addVar(p, 0, 0.0, demand[i], 0.0);
      x[(size_t)i * facilities + j] = v;
      p.linearCost[v] = 10.0 * hypot(cx[i] - fx[j], cy[i] - fy[j]);
      p.quadCost[v] = rnd.uniform(0.05, 0.15);
    }
  }
  for (int i = 0; i < CUSTOMERS; i++) {
    const int row = addRow(p, demand[i], demand[i]);
    for (int j = 0; j < facilities; j++) addEntry(p, row, x[(size_t)i * facilities + j], 1.0);
  }
  for (int i = 0; i < CUSTOMERS; i++) {
    for (int j = 0; j < facilities; j++) {
      // The capacity limits each single flow, not a facility's total. With three or more
      // facilities open, demands can be met: each may send at least 5, and demands stay below 15.
      const int row = addRow(p, -INF, 0.0);
      addEntry(p, row, x[(size_t)i * facilities + j], 1.0);
      addEntry(p, row, y[j], -cap[j]);
    }
  }
  finishHessian(p);
  return p;
}

MinlpProblem gubKnapsackProblem(int binaries, int seed) {
  constexpr int GROUP = 3;
  constexpr double CAPACITY_SHARE = 0.6;
  MinlpProblem p;
  p.family = "gubknap";
  p.size = binaries;
  p.seed = seed;
  Random rnd(seed);
  std::vector<double> w(binaries);
  double total = 0.0;
  for (int i = 0; i < binaries; i++) {
    const int v = addVar(p, 2, 0.0, 1.0, 0.5);
    const double q = rnd.uniform(1.0, 3.0);
    p.quadCost[v] = q;
    // Choosing an item changes the objective by q - (q + gain) = -gain, so each one pays off
    // alone. With q = 2 and gain 1, x = 1 gives -1 but x = 0.75 gives -1.125, so the relaxation
    // favours fractions.
    p.linearCost[v] = -(q + rnd.uniform(0.5, 4.0));
    w[i] = rnd.uniform(2.0, 10.0);
    total += w[i];
  }
  for (int first = 0; first < binaries; first += GROUP) {
    const int row = addRow(p, -INF, 1.0);
    // The min shortens the last group: 8 binaries form groups of 3, 3 and 2. Using i as the
    // variable index works because only the items are variables.
    for (int i = first; i < std::min(binaries, first + GROUP); i++) addEntry(p, row, i, 1.0);
  }
  // At most one item per group can be chosen, so the share applies to a third of the total: a
  // total of 90 gives 0.6 * 90 / 3 = 18.
  const int weight = addRow(p, -INF, CAPACITY_SHARE * total / GROUP);
  for (int i = 0; i < binaries; i++) addEntry(p, weight, i, w[i]);
  finishHessian(p);
  return p;
}

MinlpProblem gubOneProblem(int binaries) {
  constexpr double TARGET = 0.4;
  MinlpProblem p;
  p.family = "gubone";
  p.size = binaries;
  // The row comes before its variables so that the loop can add each entry as it goes. At x_i = 1
  // the cost is 0.2 (i + 1), so the best choice is the first binary, with objective 0.2.
  const int row = addRow(p, 1.0, 1.0);
  for (int i = 0; i < binaries; i++) {
    const int v = addVar(p, 2, 0.0, 1.0, 0.5);
    p.quadCost[v] = i + 1.0;
    p.linearCost[v] = -2.0 * TARGET * (i + 1.0);
    addEntry(p, row, v, 1.0);
  }
  finishHessian(p);
  return p;
}

MinlpProblem familyProblem(const std::string &family, int size, int seed) {
  if (family == "portfolio") return portfolioProblem(size, seed);
  if (family == "facility") return facilityProblem(size, seed);
  if (family == "gubone") return gubOneProblem(size);
  // Reached by gubknap and by any name the tests above do not match.
  return gubKnapsackProblem(size, seed);
}

// The family names are string literals, so the entries' pointers stay valid after the vector is
// gone.
std::vector<MinlpSetEntry> smallSet() {
  std::vector<MinlpSetEntry> set;
  for (int size : {6, 9, 12, 15, 18})
    for (int seed : {0, 1}) set.push_back({"gubknap", size, seed});
  for (int size : {6, 8, 10, 12, 15})
    for (int seed : {0, 1}) set.push_back({"portfolio", size, seed});
  for (int size : {3, 4, 5, 6, 8}) set.push_back({"facility", size, 0});
  set.push_back({"gubone", 6, 0});
  return set;
}
