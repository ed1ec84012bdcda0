// The results of the last mixed-integer solve.  No lock is taken.
#include <string.h>

#include "core/context.h"

namespace {
// The double getters have no separate status, so a rejected context comes back in place of the
// result and a caller must compare with this number.
constexpr double BAD_CONTEXT_DOUBLE = -516.0;

// The member pointer picks the field, so the context check stands in one place ahead of every read
// of driverResults.
double doubleResult(ODX_context *ctx, const char *name, double DriverResults::*field) {
  if (checkContext(ctx, 0, name)) return BAD_CONTEXT_DOUBLE;
  return ctx->driverResults.*field;
}

// Reads ctx->stats, which firstCall in mip_solve.cpp zeroes; the counts of an earlier solve are
// gone once a new one is set up.
int countResult(ODX_context *ctx, const char *name, int SolveStatistics::*field) {
  if (checkContext(ctx, 0, name)) return ODX_RC_BAD_CONTEXT;
  return ctx->stats.*field;
}
}  // namespace

extern "C" {

int ODX_get_mip_num_nodes(ODX_context *ctx) {
  return countResult(ctx, "ODX_get_mip_num_nodes", &SolveStatistics::mipNodes);
}
int ODX_get_mip_num_solves(ODX_context *ctx) {
  return countResult(ctx, "ODX_get_mip_num_solves", &SolveStatistics::mipSolves);
}
// firstCall presets both gaps and the incumbent objective to 1e20, so that value can mean that
// nothing was found yet.
double ODX_get_mip_abs_gap(ODX_context *ctx) {
  return doubleResult(ctx, "ODX_get_mip_abs_gap", &DriverResults::mipAbsGap);
}
double ODX_get_mip_rel_gap(ODX_context *ctx) {
  return doubleResult(ctx, "ODX_get_mip_rel_gap", &DriverResults::mipRelGap);
}
double ODX_get_mip_incumbent_obj(ODX_context *ctx) {
  return doubleResult(ctx, "ODX_get_mip_incumbent_obj", &DriverResults::mipIncumbentObj);
}
double ODX_get_mip_relaxation_bnd(ODX_context *ctx) {
  return doubleResult(ctx, "ODX_get_mip_relaxation_bnd", &DriverResults::mipRelaxBound);
}
double ODX_get_mip_lastnode_obj(ODX_context *ctx) {
  return doubleResult(ctx, "ODX_get_mip_lastnode_obj", &DriverResults::mipLastNodeObj);
}

// Returns 1 after copying, 0 with x left untouched when there is no incumbent.
int ODX_get_mip_incumbent_x(ODX_context *ctx, double *const x) {
  if (checkContext(ctx, 0, "ODX_get_mip_incumbent_x")) return ODX_RC_BAD_CONTEXT;
  if (x == nullptr) return ODX_RC_NULL_POINTER;
  const DriverResults &res = ctx->driverResults;
  if (res.mipIncumbentFound == 0 || res.mipIncumbentX == nullptr) return 0;
  // The caller's array must hold n doubles, n being that of the loaded problem.
  memcpy(x, res.mipIncumbentX, sizeof(double) * ctx->problem.n);
  return 1;
}

}  // extern "C"
