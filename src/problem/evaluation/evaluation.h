// The evaluation layer: the only calls of the user's evaluation callbacks.
//
// Every wrapper takes the context first.  The array arguments carry the
// names and meanings of the ODX_callback arguments; for a least-squares
// problem the residual array stands in for c and the residual-Jacobian
// values for jac.  Two reporting styles:
//   callbackForEVALFC, callbackForNLSR: 0, or the negative code;
//   the derivative and newpoint wrappers: 1 for success, 0 for failure with
//   the code left in returnCode.
#pragma once

#include "core/context.h"
#include "problem/evaluation/eval_failure.h"

// Objective and constraint values (lambda, hess and hessVector unused).
int callbackForEVALFC(ODX_context *ctx, const double *x, const double *lambda, double *obj, double *c,
                      double *objGrad, double *jac, double *hess, double *hessVector, void *userParams,
                      EvalFailure *failure = nullptr);
// Objective gradient and constraint Jacobian.
int callbackForEVALGA(ODX_context *ctx, const double *x, const double *lambda, double *obj, double *c,
                      double *objGrad, double *jac, double *hess, double *hessVector, void *userParams,
                      EvalFailure *failure = nullptr);
// callbackForEVALFC, then callbackForEVALGA unless the first failed: 1 or 0.
int callbackForEVALFCGA(ODX_context *ctx, const double *x, const double *lambda, double *obj, double *c,
                        double *objGrad, double *jac, double *hess, double *hessVector, void *userParams);
// Hessian or Hessian-vector product for the request code (EVALH, EVALHV,
// EVALH_NO_F, EVALHV_NO_F).
int callbackForEVALH(ODX_context *ctx, int request, const double *x, const double *lambda, double *obj, double *c,
                     double *objGrad, double *jac, double *hess, double *hessVector, void *userParams,
                     EvalFailure *failure = nullptr);
// Notification of a new iterate; newptCtx is handed to the newpt form.
// 1 to go on, 0 to stop.
int callbackForNEWPOINT(ODX_context *ctx, ODX_context *newptCtx, const double *x, const double *lambda, double obj,
                        const double *c, const double *objGrad, const double *jac, void *userParams,
                        EvalFailure *failure = nullptr);
// The all-at-once least-squares forms alone (forwarding callbacks of the
// parallel drivers): residuals without an objective, and the residual
// Jacobian without a gradient.
int callbackForNLSR(ODX_context *ctx, const double *x, double *res, double *resJac, void *userParams,
                    EvalFailure *failure = nullptr);
int callbackForNLSJ(ODX_context *ctx, const double *x, double *res, double *resJac, void *userParams,
                    EvalFailure *failure = nullptr);


// The result, or -402 / -412 once maxfevals evaluations were made in a
// context where the limit applies.
int checkEvalLimit(ODX_context *ctx, int result);
// -502 when the result is 0 or more but the objective or any of the values
// (the residuals of a least-squares problem, else the m constraints) is
// NaN or infinite; otherwise the result unchanged.
int checkEvalResult(ODX_context *ctx, const double *obj, const double *values, int result);
