// The callbacks a parallel driver installs on its workers' sub-solvers.
// They evaluate through the driver's context (its user callbacks, counts
// and timers) and take a SubsolverLink as their user data.  The plain
// forms may run on several workers at once; the Serial forms hold the
// critical section `evals` around the user's call, for par_concurrent_evals
// 0.  Every forwarder returns -500 for a null link (the output forwarders
// 0).
//
//   function:   -504 once the run is stopping, the time test's code when
//               the family's time is up, else the evaluation's result
//               (-504, -502, -401 and -411 kept, other failures -500)
//   residuals:  -504 once the run is stopping, else the result (-502 kept,
//               other failures -500); no time test
//   gradient, Hessian, residual Jacobian: -504 once the run is stopping,
//               else 0 or the wrapper's failure code
//   newpoint:   -504 once the run is stopping or when the user asks for
//               it, -500 for another failure, else 0; never serialised
//   output:     writes the text unchanged into the open per-trial log while
//               the family's outsub option and outlev are on; always 0
#pragma once

#include "driver/driver_families.h"

// One family's forwarders, as the worker installs them.
struct ForwarderSet {
  ODX_callback *func;
  ODX_callback *funcSerial;
  ODX_callback *grad;
  ODX_callback *gradSerial;
  ODX_callback *hess;
  ODX_callback *hessSerial;
  ODX_lsq_callback *lsqRes;
  ODX_lsq_callback *lsqResSerial;
  ODX_lsq_callback *lsqJac;
  ODX_lsq_callback *lsqJacSerial;
  ODX_newpt_callback *newpoint;
  ODX_puts *puts;
};

const ForwarderSet &forwarderSet(DriverFamilyId id);

#define ODX_DECLARE_FORWARDERS(prefix)                                                                              \
  int prefix##ForwardFunc(int request, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda,   \
                          double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,  \
                          void *userParams);                                                                        \
  int prefix##ForwardFuncSerial(int request, int n, int m, int nnzJ, int nnzH, const double *x,                   \
                                const double *lambda, double *obj, double *c, double *objGrad, double *jac,        \
                                double *hess, double *hessVector, void *userParams);                               \
  int prefix##ForwardGrad(int request, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda,   \
                          double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,  \
                          void *userParams);                                                                        \
  int prefix##ForwardGradSerial(int request, int n, int m, int nnzJ, int nnzH, const double *x,                   \
                                const double *lambda, double *obj, double *c, double *objGrad, double *jac,        \
                                double *hess, double *hessVector, void *userParams);                               \
  int prefix##ForwardHess(int request, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda,   \
                          double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,  \
                          void *userParams);                                                                        \
  int prefix##ForwardHessSerial(int request, int n, int m, int nnzJ, int nnzH, const double *x,                   \
                                const double *lambda, double *obj, double *c, double *objGrad, double *jac,        \
                                double *hess, double *hessVector, void *userParams);                               \
  int prefix##ForwardLsqRes(int n, int numRes, int nnzJ, const double *x, double *res, double *resJac,            \
                            void *userParams);                                                                      \
  int prefix##ForwardLsqResSerial(int n, int numRes, int nnzJ, const double *x, double *res, double *resJac,      \
                                  void *userParams);                                                                \
  int prefix##ForwardLsqJac(int n, int numRes, int nnzJ, const double *x, double *res, double *resJac,            \
                            void *userParams);                                                                      \
  int prefix##ForwardLsqJacSerial(int n, int numRes, int nnzJ, const double *x, double *res, double *resJac,      \
                                  void *userParams);                                                                \
  int prefix##ForwardNewpoint(ODX_context *ctx, int n, int m, int nnzJ, const double *x, const double *lambda,    \
                              double obj, const double *c, const double *objGrad, const double *jac,              \
                              void *userParams);                                                                    \
  int prefix##ForwardPuts(const char *str, void *userParams);

ODX_DECLARE_FORWARDERS(tuner)
ODX_DECLARE_FORWARDERS(ma)
ODX_DECLARE_FORWARDERS(ms)
