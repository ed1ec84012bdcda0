/*
 * Releases the arrays held by the internal problem and maps an internal objective value back to
 * the user's sign and scale.
 */
#include "problem/internal_problem.h"

#include <initializer_list>

#include "context/context.h"
#include "context/memory.h"

void freeInternalProblem(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  // Each slot is the address of a pointer field, so a new array field must join one of these lists
  // to be released with the rest.
  for (double **slot : {&ip.x, &ip.xLo, &ip.xUp, &ip.objGrad, &ip.c, &ip.cLo, &ip.cUp, &ip.jac, &ip.lambda, &ip.hess,
                        &ip.hessVector, &ip.cSaved, &ip.lambdaSaved, &ip.scaleFactors, &ip.xScaleFactors,
                        &ip.xScaleCenters, &ip.cScaleFactors, &ip.compScaleFactors})
    freeDoubles(slot);
  for (int **slot : {&ip.xType, &ip.cType, &ip.jacIndexVars, &ip.jacIndexCons, &ip.hessIndexRows, &ip.hessIndexCols,
                     &ip.splitPartner, &ip.xHonorBnds, &ip.compList1, &ip.compList2, &ip.compPartner, &ip.xBndClass,
                     &ip.cBndClass})
    freeInts(slot);

  PresolveInfo &pi = ip.presolve;
  for (double **slot : {&pi.rowJacVal, &pi.rowConst, &pi.xLoPresolved, &pi.xDefCoef}) freeDoubles(slot);
  for (int **slot : {&pi.xRemoved, &pi.xKind, &pi.cRemoved, &pi.cReason, &pi.cSplit, &pi.rowStart, &pi.rowJacVar,
                     &pi.xDefRow})
    freeInts(slot);
}

double objInternalToUser(const ODX_context *ctx, double internalObj) {
  const InternalProblem &ip = ctx->internal;
  // Undoes the factor, then the sign: a maximized user objective of 20 with factor 0.5 is held as
  // -10, and -10 / 0.5 = -20 becomes 20.
  double obj = internalObj;
  // The objective factor follows the constraint factors; it exists once the
  // presolve analysis has allocated the factors.
  if (ctx->options.scale != 0 && ip.scaleFactors != nullptr) obj /= ip.scaleFactors[ip.numCons];
  if (ctx->problem.objGoal == ODX_OBJGOAL_MAXIMIZE) obj = -obj;
  return obj;
}
