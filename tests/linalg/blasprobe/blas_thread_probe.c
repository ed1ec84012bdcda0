/* Loads the library, solves a small problem and reports the threads the
 * process holds right after load and at most during the solve, and what it
 * finds of OPENBLAS_NUM_THREADS in its environment.  Run in a process of
 * its own by CTest, with and without a BLAS count given by the user. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

#include "ondrix.h"

/* Counts the process's threads at two moments and prints both: before the first solver call, and
   at the highest point seen while the solver evaluates the objective. The function callback takes
   the samples and leaves the maximum in a static variable, which main prints after the solve. The
   exit code reports only whether the solve succeeded; the thread counts have to be read from the
   output. */
static int threadsInSolve = 0;

/* Linux lists each thread of a process as a directory under /proc/self/task; names starting with a
   dot are the directory's own entries and are skipped. If the listing cannot be opened the result
   is -1, which never raises the maximum kept by evalFC. */
static int countThreads(void) {
  DIR *tasks = opendir("/proc/self/task");
  if (tasks == NULL) return -1;
  int count = 0;
  for (struct dirent *entry = readdir(tasks); entry != NULL; entry = readdir(tasks))
    if (entry->d_name[0] != '.') count++;
  closedir(tasks);
  return count;
}

/* minimize (x0 - 1)^2 + (x1 - 2)^2 over -10 <= x <= 10 */
static int evalFC(const int req, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                  const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                  double *hessVector, void *userParams) {
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)lambda, (void)c, (void)objGrad, (void)jac, (void)hess,
      (void)hessVector, (void)userParams;
  if (req != ODX_EVALFC) return ODX_RC_CALLBACK_ERR;
  int now = countThreads();
  if (now > threadsInSolve) threadsInSolve = now;
  *obj = (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0);
  return 0;
}

static int evalGA(const int req, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                  const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                  double *hessVector, void *userParams) {
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)lambda, (void)obj, (void)c, (void)jac, (void)hess,
      (void)hessVector, (void)userParams;
  /* A request of another kind is answered with an error code before any output is written. */
  if (req != ODX_EVALGA) return ODX_RC_CALLBACK_ERR;
  objGrad[0] = 2.0 * (x[0] - 1.0);
  objGrad[1] = 2.0 * (x[1] - 2.0);
  return 0;
}

static int evalH(const int req, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                 const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                 double *hessVector, void *userParams) {
  (void)n, (void)m, (void)nnzJ, (void)nnzH, (void)x, (void)lambda, (void)obj, (void)c, (void)objGrad, (void)jac,
      (void)hessVector, (void)userParams;
  if (req != ODX_EVALH && req != ODX_EVALH_NO_F) return ODX_RC_CALLBACK_ERR;
  /* The problem has no constraints, so when the objective is left out of the Hessian nothing
     remains and both diagonal entries become 0; otherwise they are 2. */
  const double sigma = req == ODX_EVALH_NO_F ? 0.0 : 1.0;
  hess[0] = 2.0 * sigma;
  hess[1] = 2.0 * sigma;
  return 0;
}

int main(void) {
  /* This has to come before any solver call, or threads started by the solver would be counted as
     present at load. */
  printf("threads at load %d\n", countThreads());
  const char *blasThreads = getenv("OPENBLAS_NUM_THREADS");
  /* A null pointer must not reach %s, so a missing variable is printed as a word. */
  printf("OPENBLAS_NUM_THREADS %s\n", blasThreads != NULL ? blasThreads : "unset");

  ODX_context *ctx = ODX_new();
  if (ctx == NULL) return 1;
  /* Enum constants are true constant expressions in C, which the initialized arrays below need for
     their sizes. */
  enum { N = 2, NNZH = 2 };
  /* The minimum (1, 2) lies strictly inside the bounds and away from the start (5, -5), so the
     solver has to iterate to reach it. */
  const double xLo[N] = {-10, -10}, xUp[N] = {10, 10}, x0[N] = {5, -5};
  const int hessRows[NNZH] = {0, 1}, hessCols[NNZH] = {0, 1};
  int status = ODX_init_problem(ctx, N, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, xLo, xUp, 0, NULL, NULL, NULL, 0,
                                NULL, NULL, NNZH, hessRows, hessCols, x0, NULL);
  ODX_set_func_callback(ctx, evalFC);
  ODX_set_grad_callback(ctx, evalGA);
  ODX_set_hess_callback(ctx, evalH);
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
  double x[N] = {0, 0}, lambda[N], obj = 0.0;
  /* If the set-up failed the solve is skipped and its status takes the place of the return code,
     so the exit code covers both steps. */
  int rc = status == 0 ? ODX_solve(ctx, x, lambda, 0, &obj, NULL, NULL, NULL, NULL, NULL, NULL) : status;
  printf("ODX_solve returned %d, x = (%.6f, %.6f)\n", rc, x[0], x[1]);
  printf("threads in the solve %d\n", threadsInSolve);
  ODX_free(&ctx);
  return rc == 0 ? 0 : 1;
}
