// Fuzzes ODX_lsq_init_problem: variable bounds, the residual count and the
// residual-Jacobian pattern (given, or dense when the count is 0 or an
// index array is NULL), and the Gauss-Newton Hessian pattern built from it.
#include "load_runner.h"

namespace {
constexpr int MAX_LSQ_DIM = 120;

bool baseLoadMustRefuse(const FuzzProblem &p) {
  const int64_t n = p.n;
  return n < 1 || ((p.hessopt == 2 || p.hessopt == 3) && n * (n + 1) / 2 > INT_MAX);
}

bool lsqLoadMustRefuse(const FuzzProblem &p) {
  const int64_t n = p.n, numRes = p.m;
  const bool dense = p.nnzJ == 0 || passedAsNull(p, NULL_JACVARS | NULL_JACCONS, p.nnzJ, MAX_FUZZ_NNZ);
  return baseLoadMustRefuse(p) || numRes < 0 || p.nnzJ < 0 || (dense && numRes * n > INT_MAX);
}

// The base problem is loaded (its n-sized arrays allocated) before the
// residual sizes are looked at: n stays raw only where the base load
// refuses it.
void foldAcceptedN(FuzzProblem *p) {
  if (!baseLoadMustRefuse(*p)) p->n = 1 + (int)((uint32_t)p->n % MAX_FUZZ_DIM);
}

// The residual group after a successful load.
void checkLeastSquares(ODX_context *ctx, const FuzzProblem &p) {
  const ProblemData &d = ctx->problem;
  const LeastSquaresData &l = d.lsq;
  FUZZ_CHECK(ctx->header.isLeastSquares == 1 && d.m == 0, "least-squares flags");
  FUZZ_CHECK(l.numRes == p.m && l.lsqNumVars == d.n, "numRes %d, lsqNumVars %d", l.numRes, l.lsqNumVars);
  const bool given = p.nnzJ > 0 && !passedAsNull(p, NULL_JACVARS | NULL_JACCONS, p.nnzJ, MAX_FUZZ_NNZ);
  FUZZ_CHECK(l.resNnzJ == (given ? p.nnzJ : l.numRes * d.n), "resNnzJ %d", l.resNnzJ);
  loaded_checks::checkPattern("residual Jacobian", l.resNnzJ, l.resJacIndexRes, l.numRes, l.resJacIndexVars, d.n,
                              false);
  if (ctx->options.hessopt == 7) {
    loaded_checks::checkPattern("J^T J", l.jtjNnz, l.jtjRows, d.n, l.jtjCols, d.n, false);
    FUZZ_CHECK(d.nnzH <= l.jtjNnz, "nnzH %d of %d J^T J entries", d.nnzH, l.jtjNnz);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteReader in(data, size);
  FuzzProblem p;
  decodeSettings(in, &p);
  // The residuals take the place of the constraint rows (p.m).
  bool mustFail = decodeSizes(in, &p, lsqLoadMustRefuse, foldAcceptedN);
  if (!mustFail) {
    // A dense J^T J costs numRes * n^2: smaller sizes keep runs fast.
    if (p.n > MAX_LSQ_DIM) p.n %= MAX_LSQ_DIM + 1;
    if (p.m > MAX_LSQ_DIM) p.m %= MAX_LSQ_DIM + 1;
  }
  const int numRes = p.m;
  decodeVariableBounds(in, &p);
  p.xInit = decodeValues(in, p.n);
  p.lambda = decodeValues(in, p.n);
  decodePattern(in, p.nnzJ, numRes, p.n, false, &p.jacCons, &p.jacVars);
  runLoad(
      p, mustFail,
      [&](ODX_context *ctx) {
        return ODX_lsq_init_problem(ctx, p.n, p.array(p.xLo, NULL_XLO), p.array(p.xUp, NULL_XUP), numRes, nullptr,
                                    p.nnzJ, p.array(p.jacVars, NULL_JACVARS), p.array(p.jacCons, NULL_JACCONS),
                                    p.array(p.xInit, NULL_XINIT), p.array(p.lambda, NULL_LAMBDA));
      },
      [&](ODX_context *ctx) {
        loaded_checks::checkProblem(ctx);
        checkLeastSquares(ctx, p);
      });
  return 0;
}
