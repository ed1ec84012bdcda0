// Finite-difference gradient by reverse communication: the caller
// evaluates f and c at each point this leaves in x.
#include "options/derivative_modes.h"
#include "problem/evaluation/finite_differences.h"

namespace {

// objGrad_k and the Jacobian entries of variable k from two points.
void storeColumn(const ProblemData &p, int k, double f1, const double *c1, double f2, const double *c2,
                 double divisor, double *objGrad, double *jac) {
  // The divisor is signed, second coordinate minus first, and must match the order of the two
  // value sets.
  objGrad[k] = (f2 - f1) / divisor;
  // Without a column index the whole pattern is scanned for each variable, so a pass costs n *
  // nnzJ steps.
  for (int e = 0; e < p.nnzJ; e++)
    if (p.jacIndexVars[e] == k) jac[e] = (c2[p.jacIndexCons[e]] - c1[p.jacIndexCons[e]]) / divisor;
}

void saveValues(FindiffRCState &st, int m, double obj, const double *c) {
  // Copied because the values of the next point arrive through the same arguments.
  st.savedObj = obj;
  for (int r = 0; r < m; r++) st.savedC[r] = c[r];
}

// Perturbs variable j forward; 0 with the pass finished when none is left.
int perturbNext(const ODX_context *ctx, FindiffRCState &st, double *x, bool forward) {
  const int j = st.varIndex;
  if (j >= ctx->problem.n) {
    st.phase = -1;
    return 0;
  }
  // A forward pass moves varIndex on at once, so the perturbed variable is varIndex - 1. A central
  // pass still needs it for the second point and keeps the original coordinate in centralCoord.
  if (forward) {
    st.savedCoord = x[j];
    st.varIndex++;
  } else {
    st.centralCoord = x[j];
  }
  x[j] += findiffStep(ctx, j, x, 1);
  return 1;
}

}  // namespace

int findiffGradientRC(ODX_context *ctx, const double *c, double *x, double *objGrad, double *jac, double obj) {
  FindiffRCState &st = ctx->findiff;
  const ProblemData &p = ctx->problem;
  const bool forward = ctx->options.gradopt == GRADOPT_FORWARD;
  if (st.phase == 0) {
    if (forward) saveValues(st, p.m, obj, c);
    st.varIndex = 0;
    st.phase = 1;
    return perturbNext(ctx, st, x, forward);
  }
  if (forward) {
    const int k = st.varIndex - 1;
    // The distance x really moved after rounding, not the requested step.
    const double divisor = x[k] - st.savedCoord;
    x[k] = st.savedCoord;
    storeColumn(p, k, st.savedObj, st.savedC, obj, c, divisor, objGrad, jac);
    return perturbNext(ctx, st, x, true);
  }
  if (st.phase == 1) {
    const int j = st.varIndex;
    saveValues(st, p.m, obj, c);
    // In a central pass savedCoord holds the first perturbed coordinate. For f = x^2 at 2 with
    // relative step 0.01, the points are 2.02 and 1.98, giving (3.9204 - 4.0804) / (1.98 - 2.02) =
    // 4.
    st.savedCoord = x[j];
    // Back to the centre first, since the second step is both scaled from and added to x[j].
    x[j] = st.centralCoord;
    st.phase = 2;
    x[j] += findiffStep(ctx, j, x, 2);
    st.varIndex++;
    return 1;
  }
  const int k = st.varIndex - 1;
  const double divisor = x[k] - st.savedCoord;
  x[k] = st.centralCoord;
  storeColumn(p, k, st.savedObj, st.savedC, obj, c, divisor, objGrad, jac);
  st.phase = 1;
  return perturbNext(ctx, st, x, false);
}

void findiffRestorePointRC(ODX_context *ctx, double *x) {
  FindiffRCState &st = ctx->findiff;
  // Outside a pass no coordinate is perturbed and varIndex may not name a valid one.
  if (st.phase <= 0) return;
  if (ctx->options.gradopt == GRADOPT_FORWARD)
    x[st.varIndex - 1] = st.savedCoord;
  else if (st.phase == 1)
    x[st.varIndex] = st.centralCoord;
  else
    x[st.varIndex - 1] = st.centralCoord;
  st.phase = -1;
}
