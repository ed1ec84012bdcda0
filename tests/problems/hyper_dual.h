// A hyper-dual number a + b e1 + c e2 + d e1e2 with e1^2 = e2^2 = 0: a
// formula evaluated on it carries, exactly up to rounding, the first
// derivatives along the two seeds in b and c and the mixed second
// derivative in d.  The test problems write each formula once, as a
// template, and take their gradients, Jacobians and Hessians from it, so
// no derivative is transcribed by hand.
#pragma once

#include <cmath>

namespace odx_problems {

// Formulas call these unqualified for both number types.
using std::cos;
using std::exp;
using std::log;
using std::sin;
using std::sqrt;

struct HyperDual {
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
  HyperDual() = default;
  HyperDual(double value) : a(value) {}  // NOLINT: constants mix freely into formulas
  HyperDual(double a_, double b_, double c_, double d_) : a(a_), b(b_), c(c_), d(d_) {}
};

// A smooth function g applied to h, given g, g' and g'' at h.a.
inline HyperDual chain(const HyperDual &h, double g, double g1, double g2) {
  return {g, g1 * h.b, g1 * h.c, g1 * h.d + g2 * h.b * h.c};
}

inline HyperDual operator+(const HyperDual &x, const HyperDual &y) { return {x.a + y.a, x.b + y.b, x.c + y.c, x.d + y.d}; }
inline HyperDual operator-(const HyperDual &x, const HyperDual &y) { return {x.a - y.a, x.b - y.b, x.c - y.c, x.d - y.d}; }
inline HyperDual operator-(const HyperDual &x) { return {-x.a, -x.b, -x.c, -x.d}; }
inline HyperDual operator*(const HyperDual &x, const HyperDual &y) {
  return {x.a * y.a, x.a * y.b + x.b * y.a, x.a * y.c + x.c * y.a, x.a * y.d + x.b * y.c + x.c * y.b + x.d * y.a};
}
inline HyperDual operator/(const HyperDual &x, const HyperDual &y) {
  return x * chain(y, 1.0 / y.a, -1.0 / (y.a * y.a), 2.0 / (y.a * y.a * y.a));
}
inline HyperDual &operator+=(HyperDual &x, const HyperDual &y) { return x = x + y; }
inline HyperDual &operator-=(HyperDual &x, const HyperDual &y) { return x = x - y; }
inline HyperDual &operator*=(HyperDual &x, const HyperDual &y) { return x = x * y; }

inline HyperDual sin(const HyperDual &x) { return chain(x, std::sin(x.a), std::cos(x.a), -std::sin(x.a)); }
inline HyperDual cos(const HyperDual &x) { return chain(x, std::cos(x.a), -std::sin(x.a), -std::cos(x.a)); }
inline HyperDual exp(const HyperDual &x) {
  const double e = std::exp(x.a);
  return chain(x, e, e, e);
}
inline HyperDual log(const HyperDual &x) { return chain(x, std::log(x.a), 1.0 / x.a, -1.0 / (x.a * x.a)); }
inline HyperDual sqrt(const HyperDual &x) {
  const double s = std::sqrt(x.a);
  return chain(x, s, 0.5 / s, -0.25 / (s * x.a));
}

// Integer powers, exact at a zero base for every exponent >= 0 (a general
// pow would divide by the base there).
inline double ipow(double x, int k) {
  double r = 1.0;
  for (int i = 0; i < k; i++) r *= x;
  return r;
}
inline HyperDual ipow(const HyperDual &x, int k) {
  if (k == 0) return HyperDual(1.0);
  const double g2 = k >= 2 ? k * (k - 1) * ipow(x.a, k - 2) : 0.0;
  return chain(x, ipow(x.a, k), k * ipow(x.a, k - 1), g2);
}

}  // namespace odx_problems
