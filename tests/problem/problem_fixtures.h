// Small problems for the problem-layer tests, loaded through the public
// loaders, and the internal problem built from them without a presolve.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "problem/problem_data/internal_problem.h"
#include "test_support.h"

// Everything ODX_init_problem takes; empty vectors are passed as NULL.
struct ProblemDef {
  int n = 0;
  int goal = 0;
  int objType = 0;
  std::vector<double> xLo, xUp;
  std::vector<int> cType;
  std::vector<double> cLo, cUp;
  std::vector<int> jacVars, jacCons;
  std::vector<int> hessRows, hessCols;
  std::vector<double> x0, lambda0;
  int m() const { return (int)cType.size(); }
};

template <class T>
const T *orNull(const std::vector<T> &v) {
  return v.empty() ? nullptr : v.data();
}

inline int loadProblem(ODX_context *ctx, const ProblemDef &s) {
  return ODX_init_problem(ctx, s.n, s.goal, s.objType, orNull(s.xLo), orNull(s.xUp), s.m(), orNull(s.cType),
                          orNull(s.cLo), orNull(s.cUp), (int)s.jacVars.size(), orNull(s.jacVars), orNull(s.jacCons),
                          (int)s.hessRows.size(), orNull(s.hessRows), orNull(s.hessCols), orNull(s.x0),
                          orNull(s.lambda0));
}

// The internal problem as the solve builds it when nothing is removed.
inline void buildInternalProblem(ODX_context *ctx) {
  initInternalProblem(ctx);
  splitRangeRows(ctx);
  finishInternalProblem(ctx);
}

// Sets every user value array of the loaded problem at once.
inline void setUserValues(ODX_context *ctx, double obj, const std::vector<double> &objGrad,
                          const std::vector<double> &c, const std::vector<double> &jac) {
  ProblemData &p = ctx->problem;
  p.obj = obj;
  for (size_t i = 0; i < objGrad.size(); i++) p.objGrad[i] = objGrad[i];
  for (size_t i = 0; i < c.size(); i++) p.c[i] = c[i];
  for (size_t i = 0; i < jac.size(); i++) p.jac[i] = jac[i];
}

// A context whose user-data slot (shared by the output callback and the
// evaluation callbacks) is owner, which collects the log in its member log.
template <class Owner>
struct OwnedContext {
  ODX_context *ctx;
  explicit OwnedContext(Owner *owner) : ctx(ODX_new_puts(&collect, owner)) {}
  ~OwnedContext() { ODX_free(&ctx); }
  OwnedContext(const OwnedContext &) = delete;
  OwnedContext &operator=(const OwnedContext &) = delete;
  static int collect(const char *str, void *userParams) {
    return CapturedLog::collect(str, &static_cast<Owner *>(userParams)->log);
  }
};

inline std::vector<double> asVector(const double *v, int count) { return std::vector<double>(v, v + count); }
inline std::vector<int> asVector(const int *v, int count) { return std::vector<int>(v, v + count); }

constexpr double INF = ODX_INFBOUND;

namespace {
// Table rows print as their name in test listings and failure reports.
template <class Case, class = decltype(std::declval<const Case &>().name)>
std::ostream &operator<<(std::ostream &os, const Case &row) {
  return os << row.name;
}
}  // namespace
