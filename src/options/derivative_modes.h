// Values of the options gradopt and hessopt, and the tests on the
// evaluation request that solveStatus holds while one is being served.
#pragma once

#include "core/context.h"

enum GradientMode {
  GRADOPT_EXACT = 1,
  GRADOPT_FORWARD = 2,
  GRADOPT_CENTRAL = 3,
  GRADOPT_USER_FORWARD = 4,
  GRADOPT_USER_CENTRAL = 5,
};

enum HessianMode {
  HESSOPT_EXACT = 1,
  HESSOPT_BFGS = 2,
  HESSOPT_SR1 = 3,
  HESSOPT_FINITE_DIFF = 4,
  HESSOPT_PRODUCT = 5,
  HESSOPT_LBFGS = 6,
  HESSOPT_GAUSS_NEWTON = 7,
};

// Hessian values are evaluated for the request: hessopt 1 or 7 with EVALH
// or EVALH_NO_F.
inline bool hessianRequested(int hessopt, int request) {
  return (hessopt == HESSOPT_EXACT || hessopt == HESSOPT_GAUSS_NEWTON) &&
         (request == ODX_EVALH || request == ODX_EVALH_NO_F);
}

// A Hessian-vector product is evaluated for the request: hessopt 5 with
// EVALHV or EVALHV_NO_F.
inline bool productRequested(int hessopt, int request) {
  return hessopt == HESSOPT_PRODUCT && (request == ODX_EVALHV || request == ODX_EVALHV_NO_F);
}

inline bool hessianPending(const ODX_context *ctx) {
  return hessianRequested(ctx->options.hessopt, ctx->solveStatus);
}
inline bool productPending(const ODX_context *ctx) {
  return productRequested(ctx->options.hessopt, ctx->solveStatus);
}

// The pending request leaves the objective part out.
inline bool objectivePartOmitted(const ODX_context *ctx) {
  return (hessianPending(ctx) && ctx->solveStatus == ODX_EVALH_NO_F) ||
         (productPending(ctx) && ctx->solveStatus == ODX_EVALHV_NO_F);
}

// Finite-difference gradients computed by the library itself.
inline bool libraryFiniteDifferences(const ODX_context *ctx) {
  return ctx->options.gradopt == GRADOPT_FORWARD || ctx->options.gradopt == GRADOPT_CENTRAL;
}
