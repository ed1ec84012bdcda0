// The formulas, bounds, start points and optima follow W. Hock and
// K. Schittkowski, "Test Examples for Nonlinear Programming Codes" (1981),
// problem by problem, and for the unconstrained ones J. J. More, B. S. Garbow
// and K. E. Hillstrom, "Testing Unconstrained Optimization Software" (1981).
// Inequalities are written as lower bounds (g(x) >= 0 becomes 0 <= g(x)),
// equalities as equal bounds.
#include "problem_catalogue.h"

#include <cmath>

namespace odx_problems {

namespace {

const double kPi = std::acos(-1.0);
const double kSqrt2 = std::sqrt(2.0);
const double kSqrt3 = std::sqrt(3.0);

template <class T>
T sq(const T &v) {
  return v * v;
}

template <class T>
T rosenbrock(const T *x) {
  return 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]);
}

// Wood's function (Colville 4).
template <class T>
T wood(const T *x) {
  return 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]) + 90.0 * sq(x[3] - x[2] * x[2]) + sq(1.0 - x[2]) +
         10.1 * (sq(x[1] - 1.0) + sq(x[3] - 1.0)) + 19.8 * (x[1] - 1.0) * (x[3] - 1.0);
}

std::vector<double> all(int n, double value) { return std::vector<double>(n, value); }

}  // namespace

std::vector<ProblemSource> problemSources() {
  std::vector<ProblemSource> s;

  // ---- Unconstrained -----------------------------------------------------

  // More-Garbow-Hillstrom 1 (Rosenbrock).
  s.push_back({"Rosenbrock", 2, 0, {}, {}, {}, {}, {-1.2, 1.0}, 0.0, {1.0, 1.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 (void)c;
                 f[0] = rosenbrock(x);
               })});

  // More-Garbow-Hillstrom 5 (Beale).
  s.push_back({"Beale", 2, 0, {}, {}, {}, {}, {1.0, 1.0}, 0.0, {3.0, 0.5},
               formulas([](const auto *x, auto *f, auto *c) {
                 (void)c;
                 f[0] = sq(1.5 - x[0] * (1.0 - x[1])) + sq(2.25 - x[0] * (1.0 - x[1] * x[1])) +
                        sq(2.625 - x[0] * (1.0 - x[1] * x[1] * x[1]));
               })});

  // More-Garbow-Hillstrom 13 (Powell singular): the Hessian is singular at
  // the solution.
  s.push_back({"PowellSingular", 4, 0, {}, {}, {}, {}, {3.0, -1.0, 0.0, 1.0}, 0.0, {0.0, 0.0, 0.0, 0.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 (void)c;
                 f[0] = sq(x[0] + 10.0 * x[1]) + 5.0 * sq(x[2] - x[3]) + ipow(x[1] - 2.0 * x[2], 4) +
                        10.0 * ipow(x[0] - x[3], 4);
               })});

  // More-Garbow-Hillstrom 14 (Wood), the same function as Hock-Schittkowski
  // 38 without its bounds.
  s.push_back({"Wood", 4, 0, {}, {}, {}, {}, {-3.0, -1.0, -3.0, -1.0}, 0.0, {1.0, 1.0, 1.0, 1.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 (void)c;
                 f[0] = wood(x);
               })});

  // ---- Bounds only -------------------------------------------------------

  // Hock-Schittkowski 1.
  s.push_back({"HS1", 2, 0, {-INF, -1.5}, {}, {}, {}, {-2.0, 1.0}, 0.0, {1.0, 1.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 (void)c;
                 f[0] = rosenbrock(x);
               })});

  // Hock-Schittkowski 2: the bound x2 >= 1.5 is active.
  s.push_back({"HS2", 2, 0, {-INF, 1.5}, {}, {}, {}, {-2.0, 1.0}, 0.0504261879, {1.224370749, 1.5},
               formulas([](const auto *x, auto *f, auto *c) {
                 (void)c;
                 f[0] = rosenbrock(x);
               })});

  // Hock-Schittkowski 3.
  s.push_back({"HS3", 2, 0, {-INF, 0.0}, {}, {}, {}, {10.0, 1.0}, 0.0, {0.0, 0.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 (void)c;
                 f[0] = x[1] + 1.0e-5 * sq(x[1] - x[0]);
               })});

  // Hock-Schittkowski 4.
  s.push_back({"HS4", 2, 0, {1.0, 0.0}, {}, {}, {}, {1.125, 0.125}, 8.0 / 3.0, {1.0, 0.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 (void)c;
                 f[0] = ipow(x[0] + 1.0, 3) / 3.0 + x[1];
               })});

  // Hock-Schittkowski 5: nonconvex (a sine term).
  s.push_back({"HS5", 2, 0, {-1.5, -3.0}, {4.0, 3.0}, {}, {}, {0.0, 0.0}, -0.5 * kSqrt3 - kPi / 3.0,
               {0.5 - kPi / 3.0, -0.5 - kPi / 3.0}, formulas([](const auto *x, auto *f, auto *c) {
                 (void)c;
                 f[0] = sin(x[0] + x[1]) + sq(x[0] - x[1]) - 1.5 * x[0] + 2.5 * x[1] + 1.0;
               })});

  // Hock-Schittkowski 38 (Colville 4).
  s.push_back({"HS38", 4, 0, all(4, -10.0), all(4, 10.0), {}, {}, {-3.0, -1.0, -3.0, -1.0}, 0.0, all(4, 1.0),
               formulas([](const auto *x, auto *f, auto *c) {
                 (void)c;
                 f[0] = wood(x);
               })});

  // Hock-Schittkowski 45: nonconvex, every upper bound active.
  s.push_back({"HS45", 5, 0, all(5, 0.0), {1.0, 2.0, 3.0, 4.0, 5.0}, {}, {}, all(5, 2.0), 1.0,
               {1.0, 2.0, 3.0, 4.0, 5.0}, formulas([](const auto *x, auto *f, auto *c) {
                 (void)c;
                 f[0] = 2.0 - x[0] * x[1] * x[2] * x[3] * x[4] / 120.0;
               })});

  // ---- Equalities only ---------------------------------------------------

  // Hock-Schittkowski 6.
  s.push_back({"HS6", 2, 1, {}, {}, {0.0}, {0.0}, {-1.2, 1.0}, 0.0, {1.0, 1.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(1.0 - x[0]);
                 c[0] = 10.0 * (x[1] - x[0] * x[0]);
               })});

  // Hock-Schittkowski 7.
  s.push_back({"HS7", 2, 1, {}, {}, {0.0}, {0.0}, {2.0, 2.0}, -kSqrt3, {0.0, kSqrt3},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = log(1.0 + x[0] * x[0]) - x[1];
                 c[0] = sq(1.0 + x[0] * x[0]) + x[1] * x[1] - 4.0;
               })});

  // Hock-Schittkowski 8: a constant objective, so only feasibility counts.
  {
    const double x1 = std::sqrt(0.5 * (25.0 + std::sqrt(301.0)));
    s.push_back({"HS8", 2, 2, {}, {}, {0.0, 0.0}, {0.0, 0.0}, {2.0, 1.0}, -1.0, {x1, 9.0 / x1},
                 formulas([](const auto *x, auto *f, auto *c) {
                   f[0] = -1.0 + 0.0 * x[0];
                   c[0] = x[0] * x[0] + x[1] * x[1] - 25.0;
                   c[1] = x[0] * x[1] - 9.0;
                 })});
  }

  // Hock-Schittkowski 9: nonconvex, periodic; the published point is the one
  // nearest the start.
  s.push_back({"HS9", 2, 1, {}, {}, {0.0}, {0.0}, {0.0, 0.0}, -0.5, {-3.0, -4.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sin(kPi * x[0] / 12.0) * cos(kPi * x[1] / 16.0);
                 c[0] = 4.0 * x[0] - 3.0 * x[1];
               })});

  // Hock-Schittkowski 26.
  s.push_back({"HS26", 3, 1, {}, {}, {0.0}, {0.0}, {-2.6, 2.0, 2.0}, 0.0, all(3, 1.0),
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - x[1]) + ipow(x[1] - x[2], 4);
                 c[0] = (1.0 + x[1] * x[1]) * x[0] + ipow(x[2], 4) - 3.0;
               })});

  // Hock-Schittkowski 27.
  s.push_back({"HS27", 3, 1, {}, {}, {0.0}, {0.0}, all(3, 2.0), 0.04, {-1.0, 1.0, 0.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 0.01 * sq(x[0] - 1.0) + sq(x[1] - x[0] * x[0]);
                 c[0] = x[0] + x[2] * x[2] + 1.0;
               })});

  // Hock-Schittkowski 28.
  s.push_back({"HS28", 3, 1, {}, {}, {1.0}, {1.0}, {-4.0, 1.0, 1.0}, 0.0, {0.5, -0.5, 0.5},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] + x[1]) + sq(x[1] + x[2]);
                 c[0] = x[0] + 2.0 * x[1] + 3.0 * x[2];
               })});

  // Hock-Schittkowski 39.
  s.push_back({"HS39", 4, 2, {}, {}, {0.0, 0.0}, {0.0, 0.0}, all(4, 2.0), -1.0, {1.0, 1.0, 0.0, 0.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = -x[0];
                 c[0] = x[1] - ipow(x[0], 3) - x[2] * x[2];
                 c[1] = x[0] * x[0] - x[1] - x[3] * x[3];
               })});

  // Hock-Schittkowski 40: nonconvex.
  s.push_back({"HS40", 4, 3, {}, {}, all(3, 0.0), all(3, 0.0), all(4, 0.8), -0.25,
               {std::pow(2.0, -1.0 / 3.0), std::pow(2.0, -0.5), std::pow(2.0, -11.0 / 12.0), std::pow(2.0, -0.25)},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = -x[0] * x[1] * x[2] * x[3];
                 c[0] = ipow(x[0], 3) + x[1] * x[1] - 1.0;
                 c[1] = x[0] * x[0] * x[3] - x[2];
                 c[2] = x[3] * x[3] - x[1];
               })});

  // Hock-Schittkowski 42.
  s.push_back({"HS42", 4, 2, {}, {}, {2.0, 2.0}, {2.0, 2.0}, all(4, 1.0), 28.0 - 10.0 * kSqrt2,
               {2.0, 2.0, 0.6 * kSqrt2, 0.8 * kSqrt2}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - 1.0) + sq(x[1] - 2.0) + sq(x[2] - 3.0) + sq(x[3] - 4.0);
                 c[0] = x[0];
                 c[1] = x[2] * x[2] + x[3] * x[3];
               })});

  // Hock-Schittkowski 46.
  s.push_back({"HS46", 5, 2, {}, {}, {1.0, 2.0}, {1.0, 2.0}, {0.5 * kSqrt2, 1.75, 0.5, 2.0, 2.0}, 0.0, all(5, 1.0),
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - x[1]) + sq(x[2] - 1.0) + ipow(x[3] - 1.0, 4) + ipow(x[4] - 1.0, 6);
                 c[0] = x[0] * x[0] * x[3] + sin(x[3] - x[4]);
                 c[1] = x[1] + ipow(x[2], 4) * x[3] * x[3];
               })});

  // Hock-Schittkowski 47: nonconvex (a cubic term).
  s.push_back({"HS47", 5, 3, {}, {}, {3.0, 1.0, 1.0}, {3.0, 1.0, 1.0}, {2.0, kSqrt2, -1.0, 2.0 - kSqrt2, 0.5}, 0.0,
               all(5, 1.0), formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - x[1]) + ipow(x[1] - x[2], 3) + ipow(x[2] - x[3], 4) + ipow(x[3] - x[4], 4);
                 c[0] = x[0] + x[1] * x[1] + ipow(x[2], 3);
                 c[1] = x[1] - x[2] * x[2] + x[3];
                 c[2] = x[0] * x[4];
               })});

  // Hock-Schittkowski 48.
  s.push_back({"HS48", 5, 2, {}, {}, {5.0, -3.0}, {5.0, -3.0}, {3.0, 5.0, -3.0, 2.0, -2.0}, 0.0, all(5, 1.0),
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - 1.0) + sq(x[1] - x[2]) + sq(x[3] - x[4]);
                 c[0] = x[0] + x[1] + x[2] + x[3] + x[4];
                 c[1] = x[2] - 2.0 * (x[3] + x[4]);
               })});

  // Hock-Schittkowski 49.
  s.push_back({"HS49", 5, 2, {}, {}, {7.0, 6.0}, {7.0, 6.0}, {10.0, 7.0, 2.0, -3.0, 0.8}, 0.0, all(5, 1.0),
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - x[1]) + sq(x[2] - 1.0) + ipow(x[3] - 1.0, 4) + ipow(x[4] - 1.0, 6);
                 c[0] = x[0] + x[1] + x[2] + 4.0 * x[3];
                 c[1] = x[2] + 5.0 * x[4];
               })});

  // Hock-Schittkowski 50.
  s.push_back({"HS50", 5, 3, {}, {}, all(3, 6.0), all(3, 6.0), {35.0, -31.0, 11.0, 5.0, -5.0}, 0.0, all(5, 1.0),
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - x[1]) + sq(x[1] - x[2]) + ipow(x[2] - x[3], 4) + sq(x[3] - x[4]);
                 c[0] = x[0] + 2.0 * x[1] + 3.0 * x[2];
                 c[1] = x[1] + 2.0 * x[2] + 3.0 * x[3];
                 c[2] = x[2] + 2.0 * x[3] + 3.0 * x[4];
               })});

  // Hock-Schittkowski 51.
  s.push_back({"HS51", 5, 3, {}, {}, {4.0, 0.0, 0.0}, {4.0, 0.0, 0.0}, {2.5, 0.5, 2.0, -1.0, 0.5}, 0.0, all(5, 1.0),
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - x[1]) + sq(x[1] + x[2] - 2.0) + sq(x[3] - 1.0) + sq(x[4] - 1.0);
                 c[0] = x[0] + 3.0 * x[1];
                 c[1] = x[2] + x[3] - 2.0 * x[4];
                 c[2] = x[1] - x[4];
               })});

  // Hock-Schittkowski 52.
  s.push_back({"HS52", 5, 3, {}, {}, all(3, 0.0), all(3, 0.0), all(5, 2.0), 1859.0 / 349.0,
               {-33.0 / 349.0, 11.0 / 349.0, 180.0 / 349.0, -158.0 / 349.0, 11.0 / 349.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(4.0 * x[0] - x[1]) + sq(x[1] + x[2] - 2.0) + sq(x[3] - 1.0) + sq(x[4] - 1.0);
                 c[0] = x[0] + 3.0 * x[1];
                 c[1] = x[2] + x[3] - 2.0 * x[4];
                 c[2] = x[1] - x[4];
               })});

  // Hock-Schittkowski 56: nonconvex, trigonometric constraints.
  {
    const double a = std::asin(std::sqrt(1.0 / 4.2)), b = std::asin(std::sqrt(5.0 / 7.2));
    const double a4 = std::asin(std::sqrt(4.0 / 7.0)), a2 = std::asin(std::sqrt(2.0 / 7.0));
    s.push_back({"HS56", 7, 4, {}, {}, all(4, 0.0), all(4, 0.0), {1.0, 1.0, 1.0, a, a, a, b}, -3.456,
                 {2.4, 1.2, 1.2, a4, a2, a2, 0.5 * kPi}, formulas([](const auto *x, auto *f, auto *c) {
                   f[0] = -x[0] * x[1] * x[2];
                   c[0] = x[0] - 4.2 * sq(sin(x[3]));
                   c[1] = x[1] - 4.2 * sq(sin(x[4]));
                   c[2] = x[2] - 4.2 * sq(sin(x[5]));
                   c[3] = x[0] + 2.0 * x[1] + 2.0 * x[2] - 7.2 * sq(sin(x[6]));
                 })});
  }

  // Hock-Schittkowski 61.
  s.push_back({"HS61", 3, 2, {}, {}, {7.0, 11.0}, {7.0, 11.0}, all(3, 0.0), -143.6461422,
               {5.326770157, -2.118998639, 3.210464239}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 4.0 * x[0] * x[0] + 2.0 * x[1] * x[1] + 2.0 * x[2] * x[2] - 33.0 * x[0] + 16.0 * x[1] -
                        24.0 * x[2];
                 c[0] = 3.0 * x[0] - 2.0 * x[1] * x[1];
                 c[1] = 4.0 * x[0] - x[2] * x[2];
               })});

  // Hock-Schittkowski 77.
  s.push_back({"HS77", 5, 2, {}, {}, {2.0 * kSqrt2, 8.0 + kSqrt2}, {2.0 * kSqrt2, 8.0 + kSqrt2}, all(5, 2.0),
               0.24150513, {1.166172, 1.182111, 1.380257, 1.506036, 0.6109203},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - 1.0) + sq(x[0] - x[1]) + sq(x[2] - 1.0) + ipow(x[3] - 1.0, 4) +
                        ipow(x[4] - 1.0, 6);
                 c[0] = x[0] * x[0] * x[3] + sin(x[3] - x[4]);
                 c[1] = x[1] + ipow(x[2], 4) * x[3] * x[3];
               })});

  // Hock-Schittkowski 78: nonconvex.
  s.push_back({"HS78", 5, 3, {}, {}, {10.0, 0.0, -1.0}, {10.0, 0.0, -1.0}, {-2.0, 1.5, 2.0, -1.0, -1.0},
               -2.91970041, {-1.717143, 1.595709, 1.827247, -0.7636413, -0.7636450},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = x[0] * x[1] * x[2] * x[3] * x[4];
                 c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[4] * x[4];
                 c[1] = x[1] * x[2] - 5.0 * x[3] * x[4];
                 c[2] = ipow(x[0], 3) + ipow(x[1], 3);
               })});

  // Hock-Schittkowski 79.
  s.push_back({"HS79", 5, 3, {}, {}, {2.0 + 3.0 * kSqrt2, 2.0 * kSqrt2 - 2.0, 2.0},
               {2.0 + 3.0 * kSqrt2, 2.0 * kSqrt2 - 2.0, 2.0}, all(5, 2.0), 0.0787768209,
               {1.191127, 1.362603, 1.472818, 1.635017, 1.679081}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - 1.0) + sq(x[0] - x[1]) + sq(x[1] - x[2]) + ipow(x[2] - x[3], 4) +
                        ipow(x[3] - x[4], 4);
                 c[0] = x[0] + x[1] * x[1] + ipow(x[2], 3);
                 c[1] = x[1] - x[2] * x[2] + x[3];
                 c[2] = x[0] * x[4];
               })});

  // ---- Inequalities (with or without bounds) -----------------------------

  // Hock-Schittkowski 10.
  s.push_back({"HS10", 2, 1, {}, {}, {0.0}, {INF}, {-10.0, 10.0}, -1.0, {0.0, 1.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = x[0] - x[1];
                 c[0] = -3.0 * x[0] * x[0] + 2.0 * x[0] * x[1] - x[1] * x[1] + 1.0;
               })});

  // Hock-Schittkowski 11.  On the active constraint x2 = x1^2 the
  // optimality condition is 2 x1^3 + x1 - 5 = 0, solved here in closed form
  // (Cardano) rather than taken from the published rounded point.
  {
    const double root = std::sqrt(25.0 / 16.0 + 1.0 / 216.0);
    const double x1 = std::cbrt(1.25 + root) + std::cbrt(1.25 - root);
    s.push_back({"HS11", 2, 1, {}, {}, {0.0}, {INF}, {4.9, 0.1}, -8.498464223, {x1, x1 * x1},
                 formulas([](const auto *x, auto *f, auto *c) {
                   f[0] = sq(x[0] - 5.0) + x[1] * x[1] - 25.0;
                   c[0] = -x[0] * x[0] + x[1];
                 })});
  }

  // Hock-Schittkowski 12.
  s.push_back({"HS12", 2, 1, {}, {}, {0.0}, {INF}, {0.0, 0.0}, -30.0, {2.0, 3.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 0.5 * x[0] * x[0] + x[1] * x[1] - x[0] * x[1] - 7.0 * x[0] - 7.0 * x[1];
                 c[0] = 25.0 - 4.0 * x[0] * x[0] - x[1] * x[1];
               })});

  // Hock-Schittkowski 15.
  s.push_back({"HS15", 2, 2, {-INF, -INF}, {0.5, INF}, {0.0, 0.0}, {INF, INF}, {-2.0, 1.0}, 306.5, {0.5, 2.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = rosenbrock(x);
                 c[0] = x[0] * x[1] - 1.0;
                 c[1] = x[0] + x[1] * x[1];
               })});

  // Hock-Schittkowski 16.
  s.push_back({"HS16", 2, 2, {-0.5, -INF}, {0.5, 1.0}, {0.0, 0.0}, {INF, INF}, {-2.0, 1.0}, 0.25, {0.5, 0.25},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = rosenbrock(x);
                 c[0] = x[0] + x[1] * x[1];
                 c[1] = x[0] * x[0] + x[1];
               })});

  // Hock-Schittkowski 17.
  s.push_back({"HS17", 2, 2, {-0.5, -INF}, {0.5, 1.0}, {0.0, 0.0}, {INF, INF}, {-2.0, 1.0}, 1.0, {0.0, 0.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = rosenbrock(x);
                 c[0] = x[1] * x[1] - x[0];
                 c[1] = x[0] * x[0] - x[1];
               })});

  // Hock-Schittkowski 18.
  s.push_back({"HS18", 2, 2, {2.0, 0.0}, {50.0, 50.0}, {0.0, 0.0}, {INF, INF}, {2.0, 2.0}, 5.0,
               {std::sqrt(250.0), std::sqrt(2.5)}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 0.01 * x[0] * x[0] + x[1] * x[1];
                 c[0] = x[0] * x[1] - 25.0;
                 c[1] = x[0] * x[0] + x[1] * x[1] - 25.0;
               })});

  // Hock-Schittkowski 19: nonconvex (cubic); both constraints active.
  s.push_back({"HS19", 2, 2, {13.0, 0.0}, {100.0, 100.0}, {0.0, 0.0}, {INF, INF}, {20.1, 5.84}, -6961.81381,
               {14.095, 5.0 - std::sqrt(100.0 - 9.095 * 9.095)}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = ipow(x[0] - 10.0, 3) + ipow(x[1] - 20.0, 3);
                 c[0] = sq(x[0] - 5.0) + sq(x[1] - 5.0) - 100.0;
                 c[1] = -sq(x[1] - 5.0) - sq(x[0] - 6.0) + 82.81;
               })});

  // Hock-Schittkowski 20.
  s.push_back({"HS20", 2, 3, {-0.5, -INF}, {0.5, INF}, all(3, 0.0), all(3, INF), {-2.0, 1.0}, 81.5 - 25.0 * kSqrt3,
               {0.5, 0.5 * kSqrt3}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = rosenbrock(x);
                 c[0] = x[0] + x[1] * x[1];
                 c[1] = x[0] * x[0] + x[1];
                 c[2] = x[0] * x[0] + x[1] * x[1] - 1.0;
               })});

  // Hock-Schittkowski 21.
  s.push_back({"HS21", 2, 1, {2.0, -50.0}, {50.0, 50.0}, {0.0}, {INF}, {-1.0, -1.0}, -99.96, {2.0, 0.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 0.01 * x[0] * x[0] + x[1] * x[1] - 100.0;
                 c[0] = 10.0 * x[0] - x[1] - 10.0;
               })});

  // Hock-Schittkowski 22.
  s.push_back({"HS22", 2, 2, {}, {}, {0.0, 0.0}, {INF, INF}, {2.0, 2.0}, 1.0, {1.0, 1.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - 2.0) + sq(x[1] - 1.0);
                 c[0] = -x[0] - x[1] + 2.0;
                 c[1] = -x[0] * x[0] + x[1];
               })});

  // Hock-Schittkowski 23.
  s.push_back({"HS23", 2, 5, all(2, -50.0), all(2, 50.0), all(5, 0.0), all(5, INF), {3.0, 1.0}, 2.0, {1.0, 1.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = x[0] * x[0] + x[1] * x[1];
                 c[0] = x[0] + x[1] - 1.0;
                 c[1] = x[0] * x[0] + x[1] * x[1] - 1.0;
                 c[2] = 9.0 * x[0] * x[0] + x[1] * x[1] - 9.0;
                 c[3] = x[0] * x[0] - x[1];
                 c[4] = x[1] * x[1] - x[0];
               })});

  // Hock-Schittkowski 24: nonconvex objective, linear constraints.
  s.push_back({"HS24", 2, 3, all(2, 0.0), {}, all(3, 0.0), all(3, INF), {1.0, 0.5}, -1.0, {3.0, kSqrt3},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = (sq(x[0] - 3.0) - 9.0) * ipow(x[1], 3) / (27.0 * kSqrt3);
                 c[0] = x[0] / kSqrt3 - x[1];
                 c[1] = x[0] + kSqrt3 * x[1];
                 c[2] = -x[0] - kSqrt3 * x[1] + 6.0;
               })});

  // Hock-Schittkowski 29: nonconvex.
  s.push_back({"HS29", 3, 1, {}, {}, {0.0}, {INF}, all(3, 1.0), -16.0 * kSqrt2, {4.0, 2.0 * kSqrt2, 2.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = -x[0] * x[1] * x[2];
                 c[0] = -x[0] * x[0] - 2.0 * x[1] * x[1] - 4.0 * x[2] * x[2] + 48.0;
               })});

  // Hock-Schittkowski 30.
  s.push_back({"HS30", 3, 1, {1.0, -10.0, -10.0}, all(3, 10.0), {0.0}, {INF}, all(3, 1.0), 1.0, {1.0, 0.0, 0.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
                 c[0] = x[0] * x[0] + x[1] * x[1] - 1.0;
               })});

  // Hock-Schittkowski 31.
  s.push_back({"HS31", 3, 1, {-10.0, 1.0, -10.0}, {10.0, 10.0, 1.0}, {0.0}, {INF}, all(3, 1.0), 6.0,
               {1.0 / kSqrt3, kSqrt3, 0.0}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 9.0 * x[0] * x[0] + x[1] * x[1] + 9.0 * x[2] * x[2];
                 c[0] = x[0] * x[1] - 1.0;
               })});

  // Hock-Schittkowski 33: nonconvex (cubic).
  s.push_back({"HS33", 3, 2, all(3, 0.0), {INF, INF, 5.0}, {0.0, 0.0}, {INF, INF}, {0.0, 0.0, 3.0}, kSqrt2 - 6.0,
               {0.0, kSqrt2, kSqrt2}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = (x[0] - 1.0) * (x[0] - 2.0) * (x[0] - 3.0) + x[2];
                 c[0] = x[2] * x[2] - x[1] * x[1] - x[0] * x[0];
                 c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - 4.0;
               })});

  // Hock-Schittkowski 34.
  s.push_back({"HS34", 3, 2, all(3, 0.0), {100.0, 100.0, 10.0}, {0.0, 0.0}, {INF, INF}, {0.0, 1.05, 2.9},
               -std::log(std::log(10.0)), {std::log(std::log(10.0)), std::log(10.0), 10.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = -x[0];
                 c[0] = x[1] - exp(x[0]);
                 c[1] = x[2] - exp(x[1]);
               })});

  // Hock-Schittkowski 35.
  s.push_back({"HS35", 3, 1, all(3, 0.0), {}, {0.0}, {INF}, all(3, 0.5), 1.0 / 9.0, {4.0 / 3.0, 7.0 / 9.0, 4.0 / 9.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 9.0 - 8.0 * x[0] - 6.0 * x[1] - 4.0 * x[2] + 2.0 * x[0] * x[0] + 2.0 * x[1] * x[1] +
                        x[2] * x[2] + 2.0 * x[0] * x[1] + 2.0 * x[0] * x[2];
                 c[0] = 3.0 - x[0] - x[1] - 2.0 * x[2];
               })});

  // Hock-Schittkowski 36: nonconvex.
  s.push_back({"HS36", 3, 1, all(3, 0.0), {20.0, 11.0, 42.0}, {0.0}, {INF}, all(3, 10.0), -3300.0,
               {20.0, 11.0, 15.0}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = -x[0] * x[1] * x[2];
                 c[0] = 72.0 - x[0] - 2.0 * x[1] - 2.0 * x[2];
               })});

  // Hock-Schittkowski 43 (Rosen-Suzuki).
  s.push_back({"HS43", 4, 3, {}, {}, all(3, 0.0), all(3, INF), all(4, 0.0), -44.0, {0.0, 1.0, 2.0, -1.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = x[0] * x[0] + x[1] * x[1] + 2.0 * x[2] * x[2] + x[3] * x[3] - 5.0 * x[0] - 5.0 * x[1] -
                        21.0 * x[2] + 7.0 * x[3];
                 c[0] = 8.0 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - x[3] * x[3] - x[0] + x[1] - x[2] + x[3];
                 c[1] = 10.0 - x[0] * x[0] - 2.0 * x[1] * x[1] - x[2] * x[2] - 2.0 * x[3] * x[3] + x[0] + x[3];
                 c[2] = 5.0 - 2.0 * x[0] * x[0] - x[1] * x[1] - x[2] * x[2] - 2.0 * x[0] + x[1] + x[3];
               })});

  // Hock-Schittkowski 44: an indefinite quadratic over linear constraints.
  s.push_back({"HS44", 4, 6, all(4, 0.0), {}, all(6, 0.0), all(6, INF), all(4, 0.0), -15.0, {0.0, 3.0, 0.0, 4.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = x[0] - x[1] - x[2] - x[0] * x[2] + x[0] * x[3] + x[1] * x[2] - x[1] * x[3];
                 c[0] = 8.0 - x[0] - 2.0 * x[1];
                 c[1] = 12.0 - 4.0 * x[0] - x[1];
                 c[2] = 12.0 - 3.0 * x[0] - 4.0 * x[1];
                 c[3] = 8.0 - 2.0 * x[2] - x[3];
                 c[4] = 8.0 - x[2] - 2.0 * x[3];
                 c[5] = 5.0 - x[2] - x[3];
               })});

  // Hock-Schittkowski 64.
  s.push_back({"HS64", 3, 1, all(3, 1.0e-5), {}, {0.0}, {INF}, all(3, 1.0), 6299.842428,
               {108.7347175, 85.12613942, 204.3247078}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 5.0 * x[0] + 50000.0 / x[0] + 20.0 * x[1] + 72000.0 / x[1] + 10.0 * x[2] + 144000.0 / x[2];
                 c[0] = 1.0 - 4.0 / x[0] - 32.0 / x[1] - 120.0 / x[2];
               })});

  // Hock-Schittkowski 65.
  s.push_back({"HS65", 3, 1, {-4.5, -4.5, -5.0}, {4.5, 4.5, 5.0}, {0.0}, {INF}, {-5.0, 5.0, 0.0}, 0.9535288567,
               {3.650461821, 3.650461821, 4.6204170507}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - x[1]) + sq(x[0] + x[1] - 10.0) / 9.0 + sq(x[2] - 5.0);
                 c[0] = 48.0 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2];
               })});

  // Hock-Schittkowski 66.
  s.push_back({"HS66", 3, 2, all(3, 0.0), {100.0, 100.0, 10.0}, {0.0, 0.0}, {INF, INF}, {0.0, 1.05, 2.9},
               0.5181632741, {0.1841264879, 1.202167873, 3.327322322},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 0.2 * x[2] - 0.8 * x[0];
                 c[0] = x[1] - exp(x[0]);
                 c[1] = x[2] - exp(x[1]);
               })});

  // Hock-Schittkowski 76.
  s.push_back({"HS76", 4, 3, all(4, 0.0), {}, all(3, 0.0), all(3, INF), all(4, 0.5), -103.0 / 22.0,
               {3.0 / 11.0, 23.0 / 11.0, 0.0, 6.0 / 11.0}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2] + 0.5 * x[3] * x[3] - x[0] * x[2] +
                        x[2] * x[3] - x[0] - 3.0 * x[1] + x[2] - x[3];
                 c[0] = 5.0 - x[0] - 2.0 * x[1] - x[2] - x[3];
                 c[1] = 4.0 - 3.0 * x[0] - x[1] - 2.0 * x[2] + x[3];
                 c[2] = x[1] + 4.0 * x[2] - 1.5;
               })});

  // Hock-Schittkowski 100.
  s.push_back({"HS100", 7, 4, {}, {}, all(4, 0.0), all(4, INF), {1.0, 2.0, 0.0, 4.0, 0.0, 1.0, 1.0}, 680.6300573,
               {2.330499, 1.951372, -0.4775414, 4.365726, -0.6244870, 1.038131, 1.594227},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - 10.0) + 5.0 * sq(x[1] - 12.0) + ipow(x[2], 4) + 3.0 * sq(x[3] - 11.0) +
                        10.0 * ipow(x[4], 6) + 7.0 * x[5] * x[5] + ipow(x[6], 4) - 4.0 * x[5] * x[6] - 10.0 * x[5] -
                        8.0 * x[6];
                 c[0] = 127.0 - 2.0 * x[0] * x[0] - 3.0 * ipow(x[1], 4) - x[2] - 4.0 * x[3] * x[3] - 5.0 * x[4];
                 c[1] = 282.0 - 7.0 * x[0] - 3.0 * x[1] - 10.0 * x[2] * x[2] - x[3] + x[4];
                 c[2] = 196.0 - 23.0 * x[0] - x[1] * x[1] - 6.0 * x[5] * x[5] + 8.0 * x[6];
                 c[3] = -4.0 * x[0] * x[0] - x[1] * x[1] + 3.0 * x[0] * x[1] - 2.0 * x[2] * x[2] - 5.0 * x[5] +
                        11.0 * x[6];
               })});

  // Hock-Schittkowski 113 (Wong 2).
  s.push_back({"HS113", 10, 8, {}, {}, all(8, 0.0), all(8, INF), {2.0, 3.0, 5.0, 5.0, 1.0, 2.0, 7.0, 3.0, 6.0, 10.0},
               24.3062091,
               // The published point to seven digits leaves the active constraints
               // 1e-5 apart; these digits come from Newton's method on its
               // optimality conditions, started there (they round to it).
               {2.1719963713, 2.3636829736, 8.7739257384, 5.0959844877, 0.9906547652, 1.4305739796, 1.3216442082,
                9.8287258079, 8.2800916700, 8.3759266635},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = x[0] * x[0] + x[1] * x[1] + x[0] * x[1] - 14.0 * x[0] - 16.0 * x[1] + sq(x[2] - 10.0) +
                        4.0 * sq(x[3] - 5.0) + sq(x[4] - 3.0) + 2.0 * sq(x[5] - 1.0) + 5.0 * x[6] * x[6] +
                        7.0 * sq(x[7] - 11.0) + 2.0 * sq(x[8] - 10.0) + sq(x[9] - 7.0) + 45.0;
                 c[0] = 105.0 - 4.0 * x[0] - 5.0 * x[1] + 3.0 * x[6] - 9.0 * x[7];
                 c[1] = -10.0 * x[0] + 8.0 * x[1] + 17.0 * x[6] - 2.0 * x[7];
                 c[2] = 8.0 * x[0] - 2.0 * x[1] - 5.0 * x[8] + 2.0 * x[9] + 12.0;
                 c[3] = -3.0 * sq(x[0] - 2.0) - 4.0 * sq(x[1] - 3.0) - 2.0 * x[2] * x[2] + 7.0 * x[3] + 120.0;
                 c[4] = -5.0 * x[0] * x[0] - 8.0 * x[1] - sq(x[2] - 6.0) + 2.0 * x[3] + 40.0;
                 c[5] = -0.5 * sq(x[0] - 8.0) - 2.0 * sq(x[1] - 4.0) - 3.0 * x[4] * x[4] + x[5] + 30.0;
                 c[6] = -x[0] * x[0] - 2.0 * sq(x[1] - 2.0) + 2.0 * x[0] * x[1] - 14.0 * x[4] + 6.0 * x[5];
                 c[7] = 3.0 * x[0] - 6.0 * x[1] - 12.0 * sq(x[8] - 8.0) + 7.0 * x[9];
               })});

  // ---- Ranges ------------------------------------------------------------

  // Hock-Schittkowski 37: its two constraints bound one expression from
  // both sides, so they are one range here.
  s.push_back({"HS37", 3, 1, all(3, 0.0), all(3, 42.0), {0.0}, {72.0}, all(3, 10.0), -3456.0, {24.0, 12.0, 12.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = -x[0] * x[1] * x[2];
                 c[0] = x[0] + 2.0 * x[1] + 2.0 * x[2];
               })});

  // Hock-Schittkowski 83 (Colville 3): each constraint expression is
  // bounded on both sides, written as three ranges.
  s.push_back({"HS83", 5, 3, {78.0, 33.0, 27.0, 27.0, 27.0}, {102.0, 45.0, 45.0, 45.0, 45.0}, {0.0, 90.0, 20.0},
               {92.0, 110.0, 25.0}, {78.0, 33.0, 27.0, 27.0, 27.0}, -30665.53867,
               {78.0, 33.0, 29.99526, 45.0, 36.77581}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 5.3578547 * x[2] * x[2] + 0.8356891 * x[0] * x[4] + 37.293239 * x[0] - 40792.141;
                 c[0] = 85.334407 + 0.0056858 * x[1] * x[4] + 0.0006262 * x[0] * x[3] - 0.0022053 * x[2] * x[4];
                 c[1] = 80.51249 + 0.0071317 * x[1] * x[4] + 0.0029955 * x[0] * x[1] + 0.0021813 * x[2] * x[2];
                 c[2] = 9.300961 + 0.0047026 * x[2] * x[4] + 0.0012547 * x[0] * x[2] + 0.0019085 * x[2] * x[3];
               })});

  // ---- Mixed: equalities with inequalities or bounds ---------------------

  // Hock-Schittkowski 14.
  s.push_back({"HS14", 2, 2, {}, {}, {0.0, 0.0}, {0.0, INF}, {2.0, 2.0}, 9.0 - 23.0 * std::sqrt(7.0) / 8.0,
               {0.5 * (std::sqrt(7.0) - 1.0), 0.25 * (std::sqrt(7.0) + 1.0)},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - 2.0) + sq(x[1] - 1.0);
                 c[0] = x[0] - 2.0 * x[1] + 1.0;
                 c[1] = -0.25 * x[0] * x[0] - x[1] * x[1] + 1.0;
               })});

  // Hock-Schittkowski 32.
  s.push_back({"HS32", 3, 2, all(3, 0.0), {}, {0.0, 1.0}, {INF, 1.0}, {0.1, 0.7, 0.2}, 1.0, {0.0, 0.0, 1.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] + 3.0 * x[1] + x[2]) + 4.0 * sq(x[0] - x[1]);
                 c[0] = 6.0 * x[1] + 4.0 * x[2] - ipow(x[0], 3) - 3.0;
                 c[1] = x[0] + x[1] + x[2];
               })});

  // Hock-Schittkowski 41: nonconvex, one equality over a box.
  s.push_back({"HS41", 4, 1, all(4, 0.0), {1.0, 1.0, 1.0, 2.0}, {0.0}, {0.0}, all(4, 2.0), 52.0 / 27.0,
               {2.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 2.0}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 2.0 - x[0] * x[1] * x[2];
                 c[0] = x[0] + 2.0 * x[1] + 2.0 * x[2] - x[3];
               })});

  // Hock-Schittkowski 53: the objective of 51 with the constraints of 52
  // over a box.
  s.push_back({"HS53", 5, 3, all(5, -10.0), all(5, 10.0), all(3, 0.0), all(3, 0.0), all(5, 2.0), 176.0 / 43.0,
               {-33.0 / 43.0, 11.0 / 43.0, 27.0 / 43.0, -5.0 / 43.0, 11.0 / 43.0},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - x[1]) + sq(x[1] + x[2] - 2.0) + sq(x[3] - 1.0) + sq(x[4] - 1.0);
                 c[0] = x[0] + 3.0 * x[1];
                 c[1] = x[2] + x[3] - 2.0 * x[4];
                 c[2] = x[1] - x[4];
               })});

  // Hock-Schittkowski 60.
  s.push_back({"HS60", 3, 1, all(3, -10.0), all(3, 10.0), {4.0 + 3.0 * kSqrt2}, {4.0 + 3.0 * kSqrt2}, all(3, 2.0),
               0.03256820025, {1.104859024, 1.196674194, 1.535262257},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = sq(x[0] - 1.0) + sq(x[0] - x[1]) + ipow(x[1] - x[2], 4);
                 c[0] = x[0] * (1.0 + x[1] * x[1]) + ipow(x[2], 4);
               })});

  // Hock-Schittkowski 63.
  s.push_back({"HS63", 3, 2, all(3, 0.0), {}, {56.0, 25.0}, {56.0, 25.0}, all(3, 2.0), 961.7151721,
               {3.512118414, 0.2169881741, 3.552174034}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = 1000.0 - x[0] * x[0] - 2.0 * x[1] * x[1] - x[2] * x[2] - x[0] * x[1] - x[0] * x[2];
                 c[0] = 8.0 * x[0] + 14.0 * x[1] + 7.0 * x[2];
                 c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
               })});

  // Hock-Schittkowski 71: nonconvex.
  s.push_back({"HS71", 4, 2, all(4, 1.0), all(4, 5.0), {25.0, 40.0}, {INF, 40.0}, {1.0, 5.0, 5.0, 1.0}, 17.0140173,
               {1.0, 4.742999637, 3.821149984, 1.379408291}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
                 c[0] = x[0] * x[1] * x[2] * x[3];
                 c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
               })});

  // Hock-Schittkowski 80.
  s.push_back({"HS80", 5, 3, {-2.3, -2.3, -3.2, -3.2, -3.2}, {2.3, 2.3, 3.2, 3.2, 3.2}, {10.0, 0.0, -1.0},
               {10.0, 0.0, -1.0}, {-2.0, 2.0, 2.0, -1.0, -1.0}, 0.0539498478,
               {-1.717143, 1.595709, 1.827247, -0.7636413, -0.7636450}, formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = exp(x[0] * x[1] * x[2] * x[3] * x[4]);
                 c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[4] * x[4];
                 c[1] = x[1] * x[2] - 5.0 * x[3] * x[4];
                 c[2] = ipow(x[0], 3) + ipow(x[1], 3);
               })});

  return s;
}

std::vector<ProblemSource> separateProblemSources() {
  std::vector<ProblemSource> s;

  // Hock-Schittkowski 106 (heat exchanger design): a linear objective over
  // bilinear constraints whose terms differ by six orders of magnitude.
  // The optimum of these formulas is 7049.248019 (as later listings of the
  // collection give it); the first edition prints 7049.330923 and a point
  // off in the fourth digit.  The point's digits come from a solve to 1e-8.
  s.push_back({"HS106", 8, 6, {100.0, 1000.0, 1000.0, 10.0, 10.0, 10.0, 10.0, 10.0},
               {10000.0, 10000.0, 10000.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0}, all(6, 0.0), all(6, INF),
               {5000.0, 5000.0, 5000.0, 200.0, 350.0, 150.0, 225.0, 425.0}, 7049.248019,
               {579.306684504, 1359.97066803, 5109.97066676, 182.017699604, 295.601173309, 217.982300436,
                286.416526335, 395.601173319},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = x[0] + x[1] + x[2];
                 c[0] = 1.0 - 0.0025 * (x[3] + x[5]);
                 c[1] = 1.0 - 0.0025 * (x[4] + x[6] - x[3]);
                 c[2] = 1.0 - 0.01 * (x[7] - x[4]);
                 c[3] = x[0] * x[5] - 833.33252 * x[3] - 100.0 * x[0] + 83333.333;
                 c[4] = x[1] * x[6] - 1250.0 * x[4] - x[1] * x[3] + 1250.0 * x[3];
                 c[5] = x[2] * x[7] - 1250000.0 - x[2] * x[4] + 2500.0 * x[4];
               })});

  // Hock-Schittkowski 116 (three-stage membrane separation): a linear
  // objective over thirteen bilinear and quadratic inequalities, bounds
  // four orders of magnitude apart.
  s.push_back({"HS116", 13, 14,
               {0.1, 0.1, 0.1, 0.0001, 0.1, 0.1, 0.1, 0.1, 500.0, 0.1, 1.0, 0.0001, 0.0001},
               {1.0, 1.0, 1.0, 0.1, 0.9, 0.9, 1000.0, 1000.0, 1000.0, 500.0, 150.0, 150.0, 150.0},
               {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 50.0},
               {INF, INF, INF, INF, INF, INF, INF, INF, INF, INF, INF, INF, INF, 250.0},
               {0.5, 0.8, 0.9, 0.1, 0.14, 0.5, 489.0, 80.0, 650.0, 450.0, 150.0, 150.0, 150.0}, 97.5875096,
               // The published point gives 97.5884, not the published optimum:
               // these digits come from a solve to 1e-8, at 97.5875092.
               {0.803773158224, 0.89998580058, 0.970982429667, 0.0999999999956, 0.190813175245, 0.460654784185,
                574.07757241, 74.077572418, 500.016160171, 0.100000002571, 20.2330903022, 77.3476899846,
                0.00672893403777},
               formulas([](const auto *x, auto *f, auto *c) {
                 f[0] = x[10] + x[11] + x[12];
                 c[0] = x[2] - x[1];
                 c[1] = x[1] - x[0];
                 c[2] = 1.0 - 0.002 * x[6] + 0.002 * x[7];
                 c[3] = x[12] - 1.262626 * x[9] + 1.231059 * x[2] * x[9];
                 c[4] = x[4] - 0.03475 * x[1] - 0.975 * x[1] * x[4] + 0.00975 * x[1] * x[1];
                 c[5] = x[5] - 0.03475 * x[2] - 0.975 * x[2] * x[5] + 0.00975 * x[2] * x[2];
                 c[6] = x[4] * x[6] - x[0] * x[7] - x[3] * x[6] + x[3] * x[7];
                 c[7] = 1.0 - 0.002 * (x[1] * x[8] + x[4] * x[7] - x[0] * x[7] - x[5] * x[8]) - x[4] - x[5];
                 c[8] = x[1] * x[8] - x[2] * x[9] - x[5] * x[8] - 500.0 * x[1] + 500.0 * x[5] + x[1] * x[9];
                 c[9] = x[1] - 0.9 - 0.002 * (x[1] * x[9] - x[2] * x[9]);
                 c[10] = x[3] - 0.03475 * x[0] - 0.975 * x[0] * x[3] + 0.00975 * x[0] * x[0];
                 c[11] = x[10] - 1.262626 * x[7] + 1.231059 * x[0] * x[7];
                 c[12] = x[11] - 1.262626 * x[8] + 1.231059 * x[1] * x[8];
                 c[13] = x[10] + x[11] + x[12];
               })});
  return s;
}

}  // namespace odx_problems
