// The evaluation callbacks of the nested context that solves an SQP step's
// QP.  They compute the QP's values from the arrays of the SQP iteration
// (user data: QPSubproblemData); none calls the application.
//
// Each returns -500 without user data and -504 once the SQP solve is asked
// to stop, else 0 (or -500 for a Hessian option the QP cannot serve).
#pragma once

#include "lpengine/qp_subproblem_data.h"

// EVALFC: the objective cost'x + x'Hx/2 and the rows A x.
int qpModelFunc(const int evalRequestCode, const int n, const int m, const int nnzJ, const int nnzH,
                const double *x, const double *lambda, double *obj, double *c, double *objGrad, double *jac,
                double *hess, double *hessVector, void *userParams);
// EVALGA: the gradient H x + cost and the matrix values.
int qpModelGrad(const int evalRequestCode, const int n, const int m, const int nnzJ, const int nnzH,
                const double *x, const double *lambda, double *obj, double *c, double *objGrad, double *jac,
                double *hess, double *hessVector, void *userParams);
// EVALH: the Hessian values; EVALH_NO_F: zeros (the rows are linear);
// EVALHV: H times hessVector; EVALHV_NO_F and a feasibility QP: zeros.
int qpModelHess(const int evalRequestCode, const int n, const int m, const int nnzJ, const int nnzH,
                const double *x, const double *lambda, double *obj, double *c, double *objGrad, double *jac,
                double *hess, double *hessVector, void *userParams);
// The nested context's output: discarded.
int qpSilentPuts(const char *str, void *userParams);

// The prologue the QP callbacks share: -500 without user data, -504 when
// the SQP solve is asked to stop, else 0.
int qpCallbackPrologue(const void *userParams);

// out := H v over the QP's n columns with nnzH entries of the QP Hessian:
// the stored triangle for hessopt 1, 2, 3 and 7; for hessopt 6 the L-BFGS
// product on the n' variables (0 on the slacks; 0 throughout for the
// feasibility QP).  Returns 0, or -500 for another hessopt.
int qpHessianProduct(const QPSubproblemData &d, int nnzH, const double *v, double *out);
