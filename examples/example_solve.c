/* The classic 4-variable test problem through the public C header:
 *
 *   minimize    x0 x3 (x0 + x1 + x2) + x2
 *   subject to  x0 x1 x2 x3 >= 25
 *               x0^2 + x1^2 + x2^2 + x3^2 = 40
 *               1 <= x <= 5,  start (1, 5, 5, 1).
 */
#include <stdio.h>

#include "ondrix.h"

/* Walks through one solve from start to finish. main loads the bounds and sparsity patterns,
   registers three callbacks, sets an option, solves and frees the context. The library then calls
   evalFC for values, evalGA for first derivatives and evalH for second derivatives. The callbacks
   fill plain arrays by position, so their entry order has to match the index arrays main passes to
   ODX_init_problem. */
enum { N = 4, M = 2, NNZJ = 8, NNZH = 10 };

/* At the start point (1, 5, 5, 1) this gives objective 1 * 1 * 11 + 5 = 16, c[0] = 25 and c[1] =
   52, so the start violates the equality row. */
static int evalFC(const int req, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                  const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                  double *hessVector, void *userParams) {
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)lambda, (void)objGrad, (void)jac, (void)hess, (void)hessVector,
      (void)userParams;
  if (req != ODX_EVALFC) return ODX_RC_CALLBACK_ERR;
  *obj = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
  c[0] = x[0] * x[1] * x[2] * x[3];
  c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
  return 0;
}

static int evalGA(const int req, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                  const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                  double *hessVector, void *userParams) {
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)lambda, (void)obj, (void)c, (void)hess, (void)hessVector,
      (void)userParams;
  /* Any other request code is refused before an output array is written. */
  if (req != ODX_EVALGA) return ODX_RC_CALLBACK_ERR;
  objGrad[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
  objGrad[1] = x[0] * x[3];
  objGrad[2] = x[0] * x[3] + 1.0;
  objGrad[3] = x[0] * (x[0] + x[1] + x[2]);
  /* Row 0 (the product), then row 1 (the sum of squares). */
  jac[0] = x[1] * x[2] * x[3];
  jac[1] = x[0] * x[2] * x[3];
  jac[2] = x[0] * x[1] * x[3];
  jac[3] = x[0] * x[1] * x[2];
  /* Row 1 follows the four entries of row 0, so variable i sits at 4 + i, as in jacVars and
     jacCons. */
  for (int i = 0; i < 4; i++) jac[4 + i] = 2.0 * x[i];
  return 0;
}

/* The upper triangle of the Hessian of the Lagrangian, row by row:
 * (0,0) (0,1) (0,2) (0,3) (1,1) (1,2) (1,3) (2,2) (2,3) (3,3). */
static void lagrangianHessian(const double *x, const double *lambda, double sigma, double *h) {
  /* l0 weights the product row and l1 the sum of squares. The product is linear in each single
     variable, so l0 is absent from the diagonal entries 0, 4, 7 and 9. */
  const double l0 = lambda[0], l1 = lambda[1];
  h[0] = sigma * 2.0 * x[3] + 2.0 * l1;
  h[1] = sigma * x[3] + l0 * x[2] * x[3];
  h[2] = sigma * x[3] + l0 * x[1] * x[3];
  h[3] = sigma * (2.0 * x[0] + x[1] + x[2]) + l0 * x[1] * x[2];
  h[4] = 2.0 * l1;
  h[5] = l0 * x[0] * x[3];
  h[6] = sigma * x[0] + l0 * x[0] * x[2];
  h[7] = 2.0 * l1;
  h[8] = sigma * x[0] + l0 * x[0] * x[1];
  h[9] = 2.0 * l1;
}

static int evalH(const int req, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                 const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                 double *hessVector, void *userParams) {
  static const int rows[NNZH] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
  static const int cols[NNZH] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)obj, (void)c, (void)objGrad, (void)jac, (void)userParams;
  /* The NO_F requests want the constraint terms alone; a zero sigma drops the objective's share. */
  const double sigma = (req == ODX_EVALH_NO_F || req == ODX_EVALHV_NO_F) ? 0.0 : 1.0;
  double h[NNZH];
  lagrangianHessian(x, lambda, sigma, h);
  if (req == ODX_EVALH || req == ODX_EVALH_NO_F) {
    for (int k = 0; k < NNZH; k++) hess[k] = h[k];
    return 0;
  }
  if (req == ODX_EVALHV || req == ODX_EVALHV_NO_F) {
    /* hessVector is both input and output, so the sums gather in product and are copied back only
       at the end. */
    double v[N], product[N] = {0, 0, 0, 0};
    for (int i = 0; i < N; i++) v[i] = hessVector[i];
    for (int k = 0; k < NNZH; k++) {
      product[rows[k]] += h[k] * v[cols[k]];
      /* Only the upper triangle is stored, so an off-diagonal entry also acts as its mirror: entry
         1, at (0,1), adds h[1] * v[1] to product[0] and h[1] * v[0] to product[1]. Diagonal
         entries must count once. */
      if (rows[k] != cols[k]) product[cols[k]] += h[k] * v[rows[k]];
    }
    for (int i = 0; i < N; i++) hessVector[i] = product[i];
    return 0;
  }
  return ODX_RC_CALLBACK_ERR;
}

/* The text goes through "%s" so that a percent sign in it is not taken as a format. */
static int printLine(const char *str, void *userParams) {
  (void)userParams;
  return printf("%s", str);
}

int main(void) {
  char release[15];
  ODX_get_release(14, release);
  printf("%s\n", release);

  ODX_context *ctx = ODX_new_puts(printLine, NULL);
  if (ctx == NULL) return 1;

  const double xLo[N] = {1, 1, 1, 1}, xUp[N] = {5, 5, 5, 5}, x0[N] = {1, 5, 5, 1};
  const int cType[M] = {ODX_CONTYPE_GENERAL, ODX_CONTYPE_GENERAL};
  /* An infinite upper bound makes row 0 one-sided; equal bounds of 40 make row 1 an equality. */
  const double cLo[M] = {25, 40}, cUp[M] = {ODX_INFBOUND, 40};
  const int jacVars[NNZJ] = {0, 1, 2, 3, 0, 1, 2, 3}, jacCons[NNZJ] = {0, 0, 0, 0, 1, 1, 1, 1};
  /* Must stay the same as rows and cols in evalH and the order of h in lagrangianHessian. */
  const int hessRows[NNZH] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3}, hessCols[NNZH] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};

  int status = ODX_init_problem(ctx, N, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, xLo, xUp, M, cType, cLo, cUp,
                                NNZJ, jacVars, jacCons, NNZH, hessRows, hessCols, x0, NULL);
  printf("problem loaded: %d\n", status);
  /* After a failed load the callbacks and the solve are skipped, but the context is still freed. */
  if (status == 0) {
    ODX_set_func_callback(ctx, evalFC);
    ODX_set_grad_callback(ctx, evalGA);
    ODX_set_hess_callback(ctx, evalH);
  }

  /* Options are set by id or by name; outlev is kept within 0 (none) to 6. */
  int rc = ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 9);
  int outlev = -1;
  ODX_get_int_param(ctx, ODX_PARAM_OUTLEV, &outlev);
  printf("ODX_set_int_param(outlev, 9) returned %d; outlev is now %d\n", rc, outlev);

  if (status == 0) {
    /* lambda holds 2 + 4 = 6 values, for the rows and the variables. */
    double x[N], lambda[M + N], obj = 0.0;
    int rc = ODX_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL);
    printf("ODX_solve returned %d\n", rc);
    if (rc == 0)
      printf("objective %.7f at x = (%.6f, %.6f, %.6f, %.6f)\n", obj, x[0], x[1], x[2], x[3]);
  }

  int freed = ODX_free(&ctx);
  printf("context freed: %s\n", freed == 0 && ctx == NULL ? "yes" : "no");
  /* The exit status reflects the load and the release; a failed solve is only printed. */
  return status == 0 && freed == 0 ? 0 : 1;
}
