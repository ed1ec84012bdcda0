// The integer-variable strategies: a problem whose integer variables are
// to be relaxed (made continuous) or, for binaries, replaced by
// complementarity pairs (x_k, y_k) with x_k + y_k = 1, is solved as a
// transformed model in a nested context.  The nested context evaluates
// nothing itself: its callbacks forward every request to the user's
// callbacks, translating between the two problems' dimensions.
//
// Layout of the transformed model, with p binaries transformed: n + p
// variables, the k-th added one y_k at n + k; m + p rows, row m + k being
// x_k + y_k = 1 with its Jacobian entries at nnzJ + 2k (column x_k) and
// nnzJ + 2k + 1 (column y_k); multipliers constraint part first.
#pragma once

#include "core/context.h"
#include "minlp/basics/mip_services.h"

// Strategy applied to one variable.
enum IntvarStrategy {
  INTVAR_UNCHANGED = 0,
  INTVAR_RELAXED = 1,
  INTVAR_MPEC = 2,
};

// The user data of the nested context's callbacks and output callback.
struct IntvarLink {
  int n, m, nnzJ, nnzH;
  ODX_context *nested;
  int nT, mT, nnzJT, nnzHT;  // the transformed model's sizes
  ODX_context *user;
  double *xbuf;       // n: x in the user's dimension
  double *lambdabuf;  // m + n: multipliers in the user's layout
  const int *strategy;  // n, IntvarStrategy per variable
  const int *mpecVars;  // p: the binary behind each added variable
  void *userParams;     // of the running solve
};

struct IntvarModel {
  ODX_context *user;
  IntvarLink *link;
  ODX_context *nested;
  double *x;          // n + p: the point the nested solve works in
  double *lambda;     // m + p + n + p
  double *xbuf;       // n
  double *lambdabuf;  // m + n
  int *strategy;      // n
  int *mpecVars;      // p
  int numRelaxed;
  int numMpec;
};

// The strategy of one variable of type xType, given its own strategy s
// (-1: not set) and the option mip_intvar_strategy.
int intvarResolveStrategy(int xType, int s, int option);

// A zeroed model on the user's context (its memory helpers unwind there).
IntvarModel *intvarCreate(ODX_context *user);
// Builds the transformed problem in a new nested context: 0, -503 when
// memory ran out (also in the nested loader), else -600.
int intvarBuildModel(ODX_context *user, const MipServices *services, IntvarModel *model);
// Solves the built model and copies the results to the user's context and
// the caller's arrays; the nested solve's result.
int intvarSolve(IntvarModel *model, double *x, double *lambda, double *obj, void *userParams);
// The nested context's results in the user's context.
void intvarCopyResults(ODX_context *user, ODX_context *nested, const IntvarLink &link);
// Frees the contents (the nested context included), then the record;
// null is ignored.
void intvarFreeData(IntvarModel *model);
void intvarFree(IntvarModel **model);

// Callbacks of the nested context; user data the IntvarLink.
int intvarForwardPuts(const char *text, void *link);
int intvarForwardFunc(int request, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda,
                      double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                      void *link);
int intvarForwardGrad(int request, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda,
                      double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                      void *link);
int intvarForwardHess(int request, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda,
                      double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                      void *link);
int intvarForwardNewpoint(ODX_context *nested, int n, int m, int nnzJ, const double *x, const double *lambda,
                          double obj, const double *c, const double *objGrad, const double *jac, void *link);
int intvarForwardNode(int request, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda,
                      double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                      void *link);
