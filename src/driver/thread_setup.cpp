/*
 * Fixes the thread counts for OpenMP and the BLAS once per setupDone flag, which is set before any
 * work, so later changes to the options have no effect here.
 */
#include "driver/thread_setup.h"

#include <omp.h>

#include "linalg/blas/blas_threads.h"
#include "core/solve_switches.h"

void probeNumThreads(int *shared) {
  if (omp_get_thread_num() == 0) *shared = omp_get_num_threads();
}

void setupThreads(ODX_context *ctx, int *setupDone) {
  if (*setupDone == 1) return;
  *setupDone = 1;

  const OptionFields &opt = ctx->options;
  omp_set_dynamic(0);
  int team;
  if (opt.par_numthreads < 0) {
    omp_set_num_threads(1);
    team = 1;
  } else if (opt.par_numthreads > 0) {
    omp_set_num_threads(opt.par_numthreads);
    team = opt.par_numthreads;
  } else {
    // The runtime's own count (OMP_NUM_THREADS) decides.
    int probed = 1;
#pragma omp parallel shared(probed)
    // Outside a parallel region omp_get_num_threads returns 1, so the count is taken inside one.
    probeNumThreads(&probed);
    team = probed > 0 ? probed : 1;
  }

  blasSetDynamic(0);
  blasCbwrSet(blasCbwrGetAutoBranch());
  if (opt.par_blasnumthreads > 0) blasSetDomainNumThreads(opt.par_blasnumthreads, BLAS_DOMAIN_BLAS);
  if (opt.par_lsnumthreads > 0) blasSetDomainNumThreads(opt.par_lsnumthreads, BLAS_DOMAIN_SPARSE_SOLVER);

  // Meta-solvers run their workers on the team: the BLAS then stays serial.
  const bool metaSolver = opt.tuner == 1 || algorithmInForce(ctx) == 5 || opt.ms_enable == 1;
  // With a team of 8, a multistart run gives BLAS 1 thread and an ordinary solve 8; teamSize stays
  // 8 either way.
  blasSetNumThreads(team > 1 && metaSolver ? 1 : team);
  ctx->threads.teamSize = team;
}
