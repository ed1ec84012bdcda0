// Release functions of the field groups this floor fills: the user's
// problem, the finite-difference state and the derivative checker's
// scratch.
#include "problem/problem_data/field_group_release.h"

#include <initializer_list>

#include "core/memory.h"
#include "problem/problem_data/deriv_check_state.h"
#include "problem/problem_data/findiff_state.h"

namespace {
// Frees the arrays of three field groups by running over lists of pointer slots, doubles apart
// from ints, and handing each slot's address to the helpers of core/memory. releaseProblemData
// also covers the two name tables and the least-squares group, which have their own helpers above
// it. A name table is a block of pointers to strings, so its strings have to be freed before the
// block is. The three release functions share no state and can run in any order.
void releaseNameTable(char ***table, int count) {
  if (*table == nullptr) return;
  for (int i = 0; i < count; i++) freeChars(&(*table)[i]);
  freeBlock(reinterpret_cast<void **>(table));
}

void releaseLeastSquares(LeastSquaresData &l) {
  for (double **slot : {&l.res, &l.resJac, &l.jtjCsrValues, &l.jtjValues, &l.resJacCsrValues}) freeDoubles(slot);
  for (int **slot : {&l.resJacIndexRes, &l.resJacIndexVars, &l.jtjRows, &l.jtjCols, &l.resJacCsrRowStarts,
                     &l.resJacCsrCols, &l.jtjCsrRowStarts, &l.jtjCsrCols})
    freeInts(slot);
}
}  // namespace

void releaseProblemData(ProblemData &p) {
  // The problem as loaded.
  for (double **slot : {&p.x, &p.lambda, &p.xLoBnds, &p.xUpBnds, &p.cLoBnds, &p.cUpBnds, &p.objGrad, &p.c, &p.jac,
                        &p.hess, &p.hessVector, &p.xLoBndsAtLoad, &p.xUpBndsAtLoad})
    freeDoubles(slot);
  for (int **slot : {&p.xType, &p.cType, &p.cFnType, &p.xBndType, &p.cBndType, &p.jacIndexVars, &p.jacIndexCons,
                     &p.hessIndexRows, &p.hessIndexCols, &p.addedVarFlags})
    freeInts(slot);
  // The per-problem settings.
  for (double **slot : {&p.cFeasTols, &p.xFeasTols, &p.ccFeasTols, &p.varScaleFactors, &p.varScaleCenters,
                        &p.conScaleFactors, &p.ccScaleFactors, &p.findiffRelStepSizes})
    freeDoubles(slot);
  for (int **slot : {&p.compIndexList1, &p.compIndexList2, &p.compPartner, &p.linearVars, &p.honorBnds, &p.xStatus,
                     &p.cStatus, &p.branchPriorities, &p.intvarStrategy})
    freeInts(slot);
  freeChars(&p.objName);
  // The table lengths are read from p.n and p.m, so both must still hold the sizes the tables were
  // filled with: with a smaller p.n the strings past it would stay allocated.
  releaseNameTable(&p.varNames, p.n);
  releaseNameTable(&p.conNames, p.m);
  releaseLeastSquares(p.lsq);
}

void releaseFindiffState(FindiffRCState &state) {
  freeDoubles(&state.savedC);
  freeInts(&state.rowWork);
}

void releaseDerivCheckState(DerivCheckState &state) {
  for (double **slot : {&state.scratchRows, &state.scratchVars, &state.scratchNnz}) freeDoubles(slot);
}
