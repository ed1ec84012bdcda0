/*
 * Resolves a context's options into linear-algebra settings: one function writes them into the
 * context's BLAS fields, the other returns a PARDISO struct by value.
 */
#include "problem/problem_data/linalg_options.h"

void storeLinalgSettings(ODX_context *ctx) {
  ctx->blas.settings = LinalgSettings{ctx->options.blasoption, ctx->lateOptions.debug};
}

PardisoSettings pardisoSettings(const ODX_context *ctx) {
  const OptionFields &o = ctx->options;
  const bool threaded = o.par_lsnumthreads > 1 || (o.par_lsnumthreads == 0 && ctx->threads.teamSize > 1);
  return PardisoSettings{o.linsolver_inexact, o.linsolver_inexacttol, o.linsolver_ooc, threaded ? 1 : 0};
}
