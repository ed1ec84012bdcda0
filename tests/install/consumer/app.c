/* An application of the installed library: the LP
 *
 *   maximize  x + y  subject to  x + 2y <= 4,  3x + y <= 6,  x, y >= 0
 *
 * (optimum 2.8 at (1.6, 1.2)) by the active-set method on the optimizer
 * library, which the installed libondrix loads by file name from its own
 * folder.  Exits 0 only when that optimum is found. */
#include <math.h>
#include <stdio.h>

#include <ondrix.h>

enum { N = 2, M = 2, NNZJ = 4 };

static int evalFC(const int req, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                  const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                  double *hessVector, void *userParams) {
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)lambda, (void)objGrad, (void)jac, (void)hess, (void)hessVector,
      (void)userParams;
  if (req != ODX_EVALFC) return ODX_RC_CALLBACK_ERR;
  *obj = x[0] + x[1];
  c[0] = x[0] + 2.0 * x[1];
  c[1] = 3.0 * x[0] + x[1];
  return 0;
}

static int evalGA(const int req, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                  const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                  double *hessVector, void *userParams) {
  static const double rows[NNZJ] = {1.0, 2.0, 3.0, 1.0};
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)x, (void)lambda, (void)obj, (void)c, (void)hess, (void)hessVector,
      (void)userParams;
  if (req != ODX_EVALGA) return ODX_RC_CALLBACK_ERR;
  objGrad[0] = objGrad[1] = 1.0;
  for (int k = 0; k < NNZJ; k++) jac[k] = rows[k];
  return 0;
}

/* A linear problem's Hessian has no entries. */
static int evalH(const int req, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                 const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                 double *hessVector, void *userParams) {
  (void)req, (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)x, (void)lambda, (void)obj, (void)c, (void)objGrad,
      (void)jac, (void)hess, (void)hessVector, (void)userParams;
  return 0;
}

int main(void) {
  const double xLo[N] = {0.0, 0.0}, xUp[N] = {ODX_INFBOUND, ODX_INFBOUND};
  const int cType[M] = {ODX_CONTYPE_LINEAR, ODX_CONTYPE_LINEAR};
  const double cLo[M] = {-ODX_INFBOUND, -ODX_INFBOUND}, cUp[M] = {4.0, 6.0};
  const int jacVars[NNZJ] = {0, 1, 0, 1}, jacCons[NNZJ] = {0, 0, 1, 1};
  char release[64];
  ODX_get_release(sizeof release, release);
  printf("%s\n", release);

  ODX_context *ctx = ODX_new();
  if (ctx == NULL) return 1;
  int rc = ODX_init_problem(ctx, N, ODX_OBJGOAL_MAXIMIZE, ODX_OBJTYPE_LINEAR, xLo, xUp, M, cType, cLo, cUp, NNZJ,
                            jacVars, jacCons, 0, NULL, NULL, NULL, NULL);
  if (rc == 0) rc = ODX_set_func_callback(ctx, evalFC);
  if (rc == 0) rc = ODX_set_grad_callback(ctx, evalGA);
  if (rc == 0) rc = ODX_set_hess_callback(ctx, evalH);
  if (rc == 0) rc = ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 3);
  /* 3: the optimizer library libvltr as the LP engine. */
  if (rc == 0) rc = ODX_set_int_param(ctx, ODX_PARAM_ACT_LPSOLVER, 3);
  if (rc == 0) rc = ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
  double x[N] = {0.0, 0.0}, lambda[M + N], obj = 0.0;
  if (rc == 0) rc = ODX_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL);
  ODX_free(&ctx);
  printf("ODX_solve returned %d, objective %.9f at (%.9f, %.9f)\n", rc, obj, x[0], x[1]);
  const double tol = 1e-8;
  return rc == 0 && fabs(obj - 2.8) < tol && fabs(x[0] - 1.6) < tol && fabs(x[1] - 1.2) < tol ? 0 : 1;
}
