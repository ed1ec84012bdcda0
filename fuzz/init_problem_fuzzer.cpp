// Fuzzes ODX_init_problem: sizes, bounds, constraint types and the Jacobian
// and Hessian patterns decoded from the input (problem_input.h).
#include "load_runner.h"

// Hands fuzzGeneralLoad two lambdas, one that loads the decoded continuous problem and one that
// checks the stored result. The check runs only when the load returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzGeneralLoad(
      data, size, false,
      [](ODX_context *ctx, const FuzzProblem &p) {
        // Runs twice on the same context for each input; the second call must return
        // ODX_RC_ILLEGAL_CALL.
        return ODX_init_problem(ctx, p.n, p.objGoal, p.objType, p.array(p.xLo, NULL_XLO), p.array(p.xUp, NULL_XUP),
                                p.m, p.array(p.cType, NULL_CTYPE), p.array(p.cLo, NULL_CLO),
                                p.array(p.cUp, NULL_CUP), p.nnzJ, p.array(p.jacVars, NULL_JACVARS),
                                p.array(p.jacCons, NULL_JACCONS), p.nnzH, p.array(p.hessRows, NULL_HESSROWS),
                                p.array(p.hessCols, NULL_HESSCOLS), p.array(p.xInit, NULL_XINIT),
                                p.array(p.lambda, NULL_LAMBDA));
      },
      [](ODX_context *ctx) { loaded_checks::checkProblem(ctx); });
  // A broken expectation aborts inside FUZZ_CHECK, so it never reaches this return.
  return 0;
}
