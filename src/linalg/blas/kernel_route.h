// What the timed kernels (BLAS wrappers, vector helpers, sparse products)
// need from a context, taken once: the BLAS route, the timer block, the
// counters they bump and the debug level.  A numeric step that takes a
// KernelRoute routes and counts its kernels exactly as through the context
// without reaching into the rest of it.  Built per iteration or per call
// site; the BLAS fields are held by pointer, so a library loaded later is
// seen, while the route choice and debug are the settings the solve's
// set-up stored there, fixed for a solve.
#pragma once

#include "core/context.h"
#include "core/kernel_accounting.h"

struct KernelRoute {
  const BlasFields *blas;    // loaded flag and run-time library table
  int blasOption;            // 0 own kernels, 1 CBLAS, 2 run-time library
  int debug;                 // accounting runs when 1
  TimerBlock *timers;        // null: counted, not timed
  int *blasCalls;            // TIMER_BLAS
  int *jacVecProducts;       // TIMER_AV_PRODUCT
  int *jacTransVecProducts;  // TIMER_ATV_PRODUCT
  int *hessVecProducts;      // TIMER_HV_PRODUCT
};

KernelRoute kernelRoute(ODX_context *ctx);

// The accounting of the BLAS wrappers and the BLAS-counted vector helpers
// on a route: TIMER_BLAS and the BLAS call counter, as BlasAccounting.
struct RouteBlasAccounting : KernelAccounting {
  explicit RouteBlasAccounting(const KernelRoute &route)
      : KernelAccounting(route.debug, route.timers, TIMER_BLAS, route.blasCalls) {}
};
