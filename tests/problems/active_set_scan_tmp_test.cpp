/*
 * Solves each problem of the set, or just the one named by SCAN_ONLY, with options read from the
 * environment, and prints one summary line per solve; the body checks nothing, so results are
 * judged by comparing f with fOpt.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "problem_set.h"
using namespace odx_problems;
TEST(TmpScan, Alg3) {
  const char *alg = getenv("SCAN_ALG");
  const char *cross = getenv("SCAN_CROSS");
  const char *only = getenv("SCAN_ONLY");
  for (const TestProblem &p : problemSet()) {
    if (only && p.name != only) continue;
    const LoggedSolve s = solveLogged(p, [&](ODX_context *ctx) {
      ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, alg ? atoi(alg) : 3);
      ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, getenv("SCAN_OUT") ? atoi(getenv("SCAN_OUT")) : 2);
      if (cross) ODX_set_int_param(ctx, ODX_PARAM_BAR_MAXCROSSIT, atoi(cross));
    });
    const char *msg = strstr(s.log.c_str(), "Crossover mode unable");
    // The excerpt stops at 70 characters, and its newlines become '|' to keep the summary on one
    // line.
    std::string m = msg ? std::string(msg).substr(0, 70) : "";
    for (char &ch : m) if (ch == '\n') ch = '|';
    if (getenv("SCAN_OUT")) printf("%s\n", s.log.c_str());
    printf("%-8s code %5d f %.8g fOpt %.8g iters %d %s\n", p.name.c_str(), s.out.code, s.out.f, p.fOpt, s.iters, m.c_str());
  }
}
