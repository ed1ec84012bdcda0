// Checks of whole solves of the problem set against the published optima,
// shared by the tests of each algorithm.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "problem_set.h"

namespace odx_problems {

// From their standard starts these end at another published local
// minimum, a KKT point: HS2 on the bound x2 = 1.5 (x1 = -sqrt(1.5)), HS15
// at (-0.79212, -1.26243), HS20 at (-0.5, sqrt(3)/2).
inline const std::map<std::string, double> &otherLocalMinima() {
  static const std::map<std::string, double> minima = {
      {"HS2", 4.94122931}, {"HS15", 360.379767}, {"HS20", 40.1987298}};
  return minima;
}

// Constraint and bound violations allowed at the returned point: the
// default absolute feasibility tolerance bounds what the solver accepts.
constexpr double FEASIBILITY_SLACK = 1e-4;

inline double relativeError(double f, double fOpt) { return std::fabs(f - fOpt) / std::max(1.0, std::fabs(fOpt)); }

inline bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The 4-variable problem (HS71) solved to its optimum f = 17.0140173 at
// (1, 4.742999, 3.821150, 1.379408).
inline void expectFourVariableOptimum(const SolveOutcome &r) {
  EXPECT_EQ(r.code, 0);
  EXPECT_LE(relativeError(r.f, 17.0140173), 1e-6) << r.f;
  ASSERT_EQ(r.x.size(), 4u);
  const double xOpt[4] = {1.0, 4.742999, 3.821150, 1.379408};
  for (int j = 0; j < 4; j++) EXPECT_NEAR(r.x[j], xOpt[j], 1e-5) << "x" << j;
}

// A solve of the named problem of the set with the options `setup` gives.
inline LoggedSolve solveNamed(const char *name, const std::function<void(ODX_context *)> &setup) {
  const TestProblem *p = findProblem(name);
  EXPECT_NE(p, nullptr) << name;
  return p != nullptr ? solveLogged(*p, setup) : LoggedSolve();
}

// Solves every problem of the set with the options `setup` gives and
// checks the code, the objective (relative tolerance 1e-6, or the larger
// one of `looser` for the problems it names; `otherPoints` adds first-order
// points an algorithm is known to end at) and the feasibility of the
// returned point.
inline void expectPublishedOptima(const std::function<void(ODX_context *)> &setup,
                                  const std::map<std::string, double> &looser = {},
                                  const std::map<std::string, double> &otherPoints = {}) {
  constexpr double relTol = 1e-6;
  int solved = 0;
  for (const TestProblem &p : problemSet()) {
    SCOPED_TRACE(p.name);
    const SolveOutcome r = solveLogged(p, setup).out;
    EXPECT_EQ(r.code, 0);
    if (r.x.size() != (size_t)p.n) continue;
    // Either the published optimum or the other point the problem is known
    // to end at.
    double error = relativeError(r.f, p.fOpt), fOpt = p.fOpt;
    for (const auto *others : {&otherLocalMinima(), &otherPoints}) {
      const auto other = others->find(p.name);
      if (other != others->end() && relativeError(r.f, other->second) < error) {
        error = relativeError(r.f, other->second);
        fOpt = other->second;
      }
    }
    const auto loose = looser.find(p.name);
    EXPECT_LE(error, loose != looser.end() ? loose->second : relTol) << r.f << " against " << fOpt;
    // The point returned is feasible to the default tolerances.
    std::vector<double> c(p.m);
    if (p.m > 0) constraintValues(p, r.x.data(), c.data());
    for (int i = 0; i < p.m; i++) {
      EXPECT_GE(c[i], p.cLo[i] - FEASIBILITY_SLACK * std::max(1.0, std::fabs(p.cLo[i]))) << "c" << i;
      EXPECT_LE(c[i], p.cUp[i] + FEASIBILITY_SLACK * std::max(1.0, std::fabs(p.cUp[i]))) << "c" << i;
    }
    for (int j = 0; j < p.n; j++) {
      EXPECT_GE(r.x[j], p.xLo[j] - FEASIBILITY_SLACK * std::max(1.0, std::fabs(p.xLo[j]))) << "x" << j;
      EXPECT_LE(r.x[j], p.xUp[j] + FEASIBILITY_SLACK * std::max(1.0, std::fabs(p.xUp[j]))) << "x" << j;
    }
    if (r.code == 0) solved++;
  }
  EXPECT_EQ(solved, (int)problemSet().size());
}

}  // namespace odx_problems
