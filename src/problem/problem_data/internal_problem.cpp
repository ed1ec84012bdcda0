/*
 * Builds the reduced problem the algorithms work on from the user's: removed variables and rows
 * are left out, the rest is renumbered without gaps, and two-sided rows are split in two.
 * initInternalProblem sizes the arrays and copies everything; renumberInternalProblem compacts
 * again by the presolve marks; splitRangeRows appends the added rows and finishInternalProblem
 * classifies the bounds, each building on the counts left by the step before. To save memory,
 * internal arrays equal to the user's are borrowed, with a shared flag for each array or pair.
 * Code that writes such an array must first call the matching own function, and dropSharedPatterns
 * must run before borrowed slots are resized or freed.
 */
#include "problem/problem_data/internal_problem.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "core/bound_types.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "problem/measures/error_measures.h"
#include "problem/problem_data/derived_counts.h"
#include "linalg/kernels/vector_helpers.h"
#include "linalg/blas/blas.h"
#include "options/derivative_modes.h"

namespace {

// Both maps are a snapshot of the presolve marks at construction, so they must be built after the
// last mark is set. Kept indices are numbered in user order: with four variables and variable 1
// removed, vars holds 0, -1, 1, 2.
struct IndexMaps {
  ScratchBlock<int> vars;  // user variable -> internal variable, -1 when removed
  ScratchBlock<int> rows;  // user row -> internal row (before the split), -1 when removed
  explicit IndexMaps(ODX_context *ctx) : vars(ctx, (uint64_t)ctx->problem.n), rows(ctx, (uint64_t)ctx->problem.m) {
    const PresolveInfo &pi = ctx->internal.presolve;
    int next = 0;
    for (int v = 0; v < ctx->problem.n; v++) vars.get()[v] = isVarKept(pi, v) ? next++ : -1;
    next = 0;
    for (int k = 0; k < ctx->problem.m; k++) rows.get()[k] = isRowKept(pi, k) ? next++ : -1;
  }
};

// Reads the internal types, so xType and numVars must already be compacted. A type other than 1 or
// 2 counts as continuous.
void countVariableTypes(InternalProblem &ip) {
  ip.numContVars = ip.numBinVars = ip.numIntVars = 0;
  for (int j = 0; j < ip.numVars; j++) {
    if (ip.xType[j] == 1)
      ip.numIntVars++;
    else if (ip.xType[j] == 2)
      ip.numBinVars++;
    else
      ip.numContVars++;
  }
}

// The bound multipliers of the kept variables after the numCons rows.
void placeBoundMultipliers(ODX_context *ctx, const int *varMap) {
  // The user's multipliers hold m rows and then n variables; the internal ones put the variables
  // after numCons rows. Whenever numCons changes this has to run again: if it grows from 3 to 5,
  // the multiplier of internal variable 0 belongs at entry 5 instead of 3.
  const ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  for (int v = 0; v < p.n; v++)
    if (varMap[v] >= 0) ip.lambda[ip.numCons + varMap[v]] = p.lambda[p.m + v];
}

// Makes the pattern in two passes, counting first so that the arrays are sized once. Exact and
// Gauss-Newton modes filter the user's entries, dropping one when either of its variables is
// removed; BFGS and SR1 ignore the user's pattern and take a dense upper triangle. Any other mode
// ends with nnzH at 0. The Hessian values are not filled in here.
void buildHessianPattern(ODX_context *ctx, const int *varMap) {
  const ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  const int hessopt = ctx->options.hessopt;
  int count = 0;
  if (hessopt == HESSOPT_EXACT || hessopt == HESSOPT_GAUSS_NEWTON) {
    for (int k = 0; k < p.nnzH; k++)
      if (varMap[p.hessIndexRows[k]] >= 0 && varMap[p.hessIndexCols[k]] >= 0) count++;
  } else if (hessopt == HESSOPT_BFGS || hessopt == HESSOPT_SR1) {
    // Three variables give 3 * 4 / 2 = 6 entries, row by row: (0,0), (0,1), (0,2), (1,1), (1,2),
    // (2,2). The cast needs a count that fits an int; 65535 variables, with 2147450880 entries,
    // are the most that do.
    count = (int)denseTriangleCount(ip.numVars);
  }
  ip.nnzH = count;
  if (count == 0) return;
  resizeInts(ctx, &ip.hessIndexRows, (uint64_t)count);
  resizeInts(ctx, &ip.hessIndexCols, (uint64_t)count);
  resizeDoubles(ctx, &ip.hess, (uint64_t)count);
  int next = 0;
  if (hessopt == HESSOPT_BFGS || hessopt == HESSOPT_SR1) {
    for (int i = 0; i < ip.numVars; i++)
      for (int j = i; j < ip.numVars; j++, next++) {
        ip.hessIndexRows[next] = i;
        ip.hessIndexCols[next] = j;
      }
    return;
  }
  // The test must match the one in the counting pass, or next would run past the arrays or stop
  // short of nnzH.
  for (int k = 0; k < p.nnzH; k++) {
    int r = varMap[p.hessIndexRows[k]], c = varMap[p.hessIndexCols[k]];
    if (r < 0 || c < 0) continue;
    ip.hessIndexRows[next] = r;
    ip.hessIndexCols[next] = c;
    next++;
  }
}

// The pairs whose two variables are kept, renumbered, with their partner
// map and user scaling factors.
void buildComplementarityPairs(ODX_context *ctx, const int *varMap) {
  const ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  const bool scaled = ctx->options.scale != 0 && p.ccScaleFactors != nullptr;
  // Sized for every user pair, since the number that survives is known only after the loop; the
  // entries past numCompPairs carry no meaning.
  resizeInts(ctx, &ip.compList1, (uint64_t)p.numCompCons);
  resizeInts(ctx, &ip.compList2, (uint64_t)p.numCompCons);
  if (scaled) resizeDoubles(ctx, &ip.compScaleFactors, (uint64_t)p.numCompCons);
  int count = 0;
  for (int q = 0; q < p.numCompCons; q++) {
    int a = varMap[p.compIndexList1[q]], b = varMap[p.compIndexList2[q]];
    if (a < 0 || b < 0) continue;
    ip.compList1[count] = a;
    ip.compList2[count] = b;
    // Pairs declared after the factors were set have none.
    if (scaled) ip.compScaleFactors[count] = q < p.ccScaleFactorsLength ? p.ccScaleFactors[q] : 1.0;
    count++;
  }
  ip.numCompPairs = count;
  if (count == 0) {
    freeInts(&ip.compPartner);
    return;
  }
  // The partner map is indexed by internal variable and holds -1 where there is no partner. It is
  // filled both ways: the pair (2, 5) sets entry 2 to 5 and entry 5 to 2. For a variable in two
  // pairs the later pair wins.
  resizeInts(ctx, &ip.compPartner, (uint64_t)ip.numVars);
  fillInts(ctx, ip.numVars, ip.compPartner, 1, -1);
  for (int q = 0; q < count; q++) {
    ip.compPartner[ip.compList1[q]] = ip.compList2[q];
    ip.compPartner[ip.compList2[q]] = ip.compList1[q];
  }
}

// Whether every Jacobian entry keeps its variable and row, with no room
// needed for entries that splitting adds: the internal Jacobian is then
// the user's.
bool jacobianKeptInPlace(const ODX_context *ctx, const int *varMap, const int *rowMap) {
  // Only entries are tested, so a removed variable or row blocks sharing just when it, or one
  // numbered after it, has an entry. An empty Jacobian answers false and takes the copying path.
  const ProblemData &p = ctx->problem;
  if (p.nnzJTwoSided != 0 || p.nnzJ <= 0) return false;
  for (int k = 0; k < p.nnzJ; k++) {
    const int v = p.jacIndexVars[k], r = p.jacIndexCons[k];
    if (varMap[v] != v || rowMap[r] != r) return false;
  }
  return true;
}

// The internal Jacobian read in the user's arrays: its pattern, and its
// values too where they are constant (until a writer takes a copy).  No
// copy of the largest arrays of a problem with dense rows is made while
// the presolve holds its own row-wise one.
void readUsersJacobian(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  // The flag keeps a second pass, as when renumbering follows the initial copy, from freeing the
  // user's arrays through the borrowed pointers.
  if (ip.jacPatternShared == 0) {
    freeInts(&ip.jacIndexVars);
    freeInts(&ip.jacIndexCons);
    ip.jacIndexVars = p.jacIndexVars;
    ip.jacIndexCons = p.jacIndexCons;
    ip.jacPatternShared = 1;
  }
  if (ip.jacValuesShared == 0) {
    if (jacobianIsConstant(ctx) && p.jac != nullptr) {
      readInternalJacobianInUsersArray(ctx);
    } else {
      // Values that may change are copied into the internal array, which must already have room
      // for p.nnzJ entries; initInternalProblem provides it.
      memcpy(ip.jac, p.jac, (size_t)p.nnzJ * sizeof(double));
    }
  }
  ip.nnzJ = ip.nnzJBeforeSplit = p.nnzJ;
}

// Arrays of its own for the internal Jacobian's pattern (room for every
// user entry: a compaction writes no more) before it is written.
void ownJacobianPattern(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  if (ip.jacPatternShared == 0) return;
  const uint64_t room = (uint64_t)ctx->problem.nnzJ + (uint64_t)ctx->problem.nnzJTwoSided;
  // The pointers are cleared without a free because the arrays belong to the user's problem, and
  // before the resize so that it does not act on them. The indices are not carried over: the
  // caller has to write the pattern itself.
  ip.jacIndexVars = ip.jacIndexCons = nullptr;
  ip.jacPatternShared = 0;
  resizeInts(ctx, &ip.jacIndexVars, room > 0 ? room : 1);
  resizeInts(ctx, &ip.jacIndexCons, room > 0 ? room : 1);
}

// Kept rows, variables and Jacobian entries in internal order, the rows
// with bounds rowLo/rowUp and the variables with bounds xLo/xUp (user
// numbering); nothing split.
void compactUserProblem(ODX_context *ctx, const IndexMaps &maps, const double *rowLo, const double *rowUp,
                        const double *xLo, const double *xUp) {
  // Each value is read from the user's arrays or the bounds passed in, not from the earlier
  // internal copy. A second call therefore starts again from the loaded problem and does not
  // compact what is already compacted.
  const ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  const int *varMap = maps.vars.get(), *rowMap = maps.rows.get();
  const bool rowScales = ip.cScaleFactors != nullptr && p.conScaleFactors != nullptr;

  int rows = 0;
  for (int k = 0; k < p.m; k++) {
    int i = rowMap[k];
    if (i < 0) continue;
    ip.cType[i] = p.cType[k];
    ip.cLo[i] = rowLo[k];
    ip.cUp[i] = rowUp[k];
    ip.c[i] = p.c[k];
    ip.lambda[i] = p.lambda[k];
    if (rowScales) ip.cScaleFactors[i] = p.conScaleFactors[k];
    rows++;
  }
  // Has to be set before the bound multipliers are placed, as their offset in lambda is numCons.
  ip.numCons = ip.numConsBeforeSplit = rows;

  int vars = 0;
  for (int v = 0; v < p.n; v++) {
    int j = varMap[v];
    if (j < 0) continue;
    ip.x[j] = p.x[v];
    ip.xType[j] = p.xType[v];
    ip.xLo[j] = xLo[v];
    ip.xUp[j] = xUp[v];
    ip.xHonorBnds[j] = p.honorBnds != nullptr ? p.honorBnds[v] : 0;
    // allocateUserScalings makes the internal scaling arrays only where the user's exist, so
    // testing the internal pointer is enough.
    if (ip.xScaleFactors != nullptr) ip.xScaleFactors[j] = p.varScaleFactors[v];
    if (ip.xScaleCenters != nullptr) ip.xScaleCenters[j] = p.varScaleCenters[v];
    vars++;
  }
  ip.numVars = vars;
  countVariableTypes(ip);
  placeBoundMultipliers(ctx, varMap);

  if (jacobianKeptInPlace(ctx, varMap, rowMap)) {
    readUsersJacobian(ctx);
  } else {
    // An earlier pass may have left the Jacobian borrowed, and the loop below would then write
    // into the user's arrays. The values come first while ip.nnzJ still holds the borrowed length,
    // which sizes the copy.
    ownInternalJacobian(ctx);
    ownJacobianPattern(ctx);
    int entries = 0;
    for (int k = 0; k < p.nnzJ; k++) {
      int j = varMap[p.jacIndexVars[k]], i = rowMap[p.jacIndexCons[k]];
      if (j < 0 || i < 0) continue;
      ip.jacIndexVars[entries] = j;
      ip.jacIndexCons[entries] = i;
      ip.jac[entries] = p.jac[k];
      entries++;
    }
    ip.nnzJ = ip.nnzJBeforeSplit = entries;
  }

  // Both builders need the new numVars: it sets the order of the dense triangle and the length of
  // the partner map.
  buildHessianPattern(ctx, varMap);
  buildComplementarityPairs(ctx, varMap);
}

// Copies of the user's scalings, present only under scale other than 0.
void allocateUserScalings(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  // Freed before the early return, so that factors from an earlier solve do not survive a change
  // to scale 0 or the loss of the user's factors. The pair factors are allocated later, in
  // buildComplementarityPairs.
  for (double **slot : {&ip.cScaleFactors, &ip.compScaleFactors, &ip.xScaleFactors, &ip.xScaleCenters})
    freeDoubles(slot);
  if (ctx->options.scale == 0) return;
  // Leaves room for the rows added by splitting: 10 rows, 3 of them two-sided, take 13 factors.
  if (p.conScaleFactors != nullptr)
    resizeDoubles(ctx, &ip.cScaleFactors, (uint64_t)p.m + (uint64_t)p.numTwoSidedCons);
  if (p.varScaleFactors != nullptr) resizeDoubles(ctx, &ip.xScaleFactors, (uint64_t)p.n);
  if (p.varScaleCenters != nullptr) resizeDoubles(ctx, &ip.xScaleCenters, (uint64_t)p.n);
}

// Forgets the tightened variables' bounds.
void freeTightenedVarBounds(PresolveInfo &pi) {
  pi.numTightenedVars = 0;
  freeInts(&pi.tightenedVar);
  freeDoubles(&pi.tightenedLo);
  freeDoubles(&pi.tightenedUp);
}

// Returns the record to the state where nothing is removed. resizeCodes zeroes the marks, which
// makes the index maps built next the identity.
void resetPresolveInfo(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  resizeCodes(ctx, &pi.xKind, p.n);
  resizeCodes(ctx, &pi.cReason, p.m);
  resizeInts(ctx, &pi.cSplit, (uint64_t)p.m);
  // Each two-sided row starts out as one to be split; splitRangeRows sets 0 for a row that has
  // lost a finite side by then.
  for (int k = 0; k < p.m; k++) pi.cSplit[k] = p.cBndType[k] == BOUND_BOTH ? 1 : 0;
  pi.numDoubletons = 0;
  pi.numSingletonRows = 0;
  pi.numColSingletons = 0;
  pi.presolveBuilt = 0;
  pi.varBoundsPresolved = 0;
  freeDoubles(&pi.xLoPresolved);
  freeDoubles(&pi.xUpPresolved);
  freeTightenedVarBounds(pi);
}

// Forgets arrays borrowed from the user's problem (not freed).
void dropSharedPatterns(InternalProblem &ip) {
  // A slot is cleared only when its flag is set, as otherwise the array is the internal problem's
  // own and would leak. A new kind of borrowing needs its flag tested and reset here too, or the
  // release functions would free the user's memory.
  if (ip.jacPatternShared != 0) ip.jacIndexVars = ip.jacIndexCons = nullptr;
  if (ip.hessPatternShared != 0) ip.hessIndexRows = ip.hessIndexCols = nullptr;
  if (ip.rowTypesShared != 0) ip.cType = nullptr;
  if (ip.hessValuesShared != 0) ip.hess = nullptr;
  if (ip.jacValuesShared != 0) ip.jac = nullptr;
  if (ip.varBoundsShared != 0) ip.xLo = ip.xUp = nullptr;
  if (ip.rowBoundsShared != 0) ip.cLo = ip.cUp = nullptr;
  if (ip.varClassesShared != 0) ip.xBndClass = nullptr;
  if (ip.rowClassesShared != 0) ip.cBndClass = nullptr;
  ip.jacPatternShared = ip.hessPatternShared = ip.rowTypesShared = ip.hessValuesShared = ip.jacValuesShared = 0;
  ip.varBoundsShared = ip.rowBoundsShared = ip.varClassesShared = ip.rowClassesShared = 0;
}

// Compares bytes, so 0.0 and -0.0 count as different and a borrowed array matches the dropped one
// bit for bit.
template <class T>
bool sameValues(int count, const T *a, const T *b) {
  return memcmp(a, b, (size_t)count * sizeof(T)) == 0;
}

// The slot must hold an array of its own on entry. If it already pointed to the user's array, the
// free would release that array and the slot would be left dangling.
template <class T>
void borrow(T **slot, T *user) {
  freeBlock(reinterpret_cast<void **>(slot));
  *slot = user;
}

// An internal array equal to the user's is dropped and the user's used
// instead; a pair only when both are equal.
template <class T>
int borrowEqual(int count, T **slot, T *user) {
  if (count <= 0 || !sameValues(count, *slot, user)) return 0;
  borrow(slot, user);
  return 1;
}

// One flag stands for both arrays, so both are compared before either is freed. The result, 0 or
// 1, is meant to be stored as that flag.
template <class T>
int borrowEqualPair(int count, T **first, T **second, T *userFirst, T *userSecond) {
  if (count <= 0 || !sameValues(count, *first, userFirst) || !sameValues(count, *second, userSecond)) return 0;
  borrow(first, userFirst);
  borrow(second, userSecond);
  return 1;
}

// Of count entries, the first kept one when the kept ones are `kept`
// consecutive entries, else -1.
template <class Kept>
int consecutiveRunStart(int count, int kept, Kept isKept) {
  // With six entries of which 2, 3 and 4 are kept, first is 2 and the answer is 2; with 2, 3 and 5
  // kept the scan fails at 4 and gives -1. kept must be the full number of kept entries, since
  // nothing after the run is looked at.
  int first = 0;
  while (first < count && !isKept(first)) first++;
  if (kept <= 0 || first + kept > count) return -1;
  for (int k = first; k < first + kept; k++)
    if (!isKept(k)) return -1;
  return first;
}

// A copy of a count-entry array, made through the memory helpers.
template <class T>
T *copyOf(ODX_context *ctx, const T *from, int count) {
  // Starting from null makes the resize hand out a new block, so the source is left alone. The
  // caller owns the result.
  T *own = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&own), (uint64_t)count * sizeof(T));
  memcpy(own, from, sizeof(T) * (size_t)count);
  return own;
}

// Copies of their own of two arrays borrowed from the user's; when the
// second copy fails, both stay borrowed.
void ownPair(ODX_context *ctx, double **first, double **second, int count) {
  // The borrowed arrays are left to the user's problem. Callers clear the shared flag after this
  // returns, so on a throw the flag and the pointers still agree.
  double *a = copyOf(ctx, *first, count);
  try {
    *second = copyOf(ctx, *second, count);
  } catch (...) {
    freeDoubles(&a);
    throw;
  }
  *first = a;
}

// Where the kept variables (rows, none split) start in the user's
// numbering when they are consecutive user ones, else -1.
int keptVarRunStart(const ODX_context *ctx) {
  const PresolveInfo &pi = ctx->internal.presolve;
  return consecutiveRunStart(ctx->problem.n, ctx->internal.numVars, [&](int v) { return isVarKept(pi, v); });
}
int keptRowRunStart(const ODX_context *ctx) {
  const InternalProblem &ip = ctx->internal;
  // After a split the row count no longer matches the kept user rows, and an added row has no user
  // row of its own to borrow from.
  if (ip.numCons != ip.numConsBeforeSplit) return -1;
  return consecutiveRunStart(ctx->problem.m, ip.numCons, [&](int k) { return isRowKept(ip.presolve, k); });
}

// With every variable and row kept and none split, the internal Jacobian
// and Hessian patterns are the user's: one copy serves both.  Where the
// kept variables (rows) are a run of consecutive user ones, the bounds
// (and the row types) equal to the user's are the user's too.
void shareUnchangedPatterns(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  // With user variables 2 to 6 kept, varFrom is 2 and ip.xLo comes to point at the user's entry 2.
  // Such a pointer lies inside a block, so it must be dropped and not freed.
  const int varFrom = keptVarRunStart(ctx);
  if (varFrom >= 0)
    ip.varBoundsShared = borrowEqualPair(ip.numVars, &ip.xLo, &ip.xUp, p.xLoBnds + varFrom, p.xUpBnds + varFrom);
  const int rowFrom = keptRowRunStart(ctx);
  if (rowFrom >= 0) {
    ip.rowBoundsShared = borrowEqualPair(ip.numCons, &ip.cLo, &ip.cUp, p.cLoBnds + rowFrom, p.cUpBnds + rowFrom);
    ip.rowTypesShared = borrowEqual(ip.numCons, &ip.cType, p.cType + rowFrom);
  }

  // Equal counts are just a quick screen, as one row removed and another split also leave numCons
  // at m. It is the comparison of the indices that decides.
  if (ip.numVars != p.n || ip.numCons != p.m) return;
  // readUsersJacobian may have borrowed the pattern already; borrowing it again would free the
  // user's index arrays.
  if (ip.nnzJ == p.nnzJ && ip.jacPatternShared == 0)
    ip.jacPatternShared = borrowEqualPair(ip.nnzJ, &ip.jacIndexVars, &ip.jacIndexCons, p.jacIndexVars, p.jacIndexCons);
  if (ip.nnzH == p.nnzH)
    ip.hessPatternShared =
        borrowEqualPair(ip.nnzH, &ip.hessIndexRows, &ip.hessIndexCols, p.hessIndexRows, p.hessIndexCols);
  // The internal Hessian values are the user's as well until a sign flip,
  // a scaling or a weight changes them.
  if (ip.hessPatternShared != 0 && ctx->options.hessopt == HESSOPT_EXACT && p.hess != nullptr) {
    // No comparison is made here, as the internal values are simply replaced. Once they are
    // borrowed, hessPendingFactor stands for a factor not yet applied; ownInternalHessian
    // multiplies it into the copy it makes.
    freeDoubles(&ip.hess);
    ip.hess = p.hess;
    ip.hessValuesShared = 1;
    ip.hessPendingFactor = 1.0;
  }
}

// Borrowed class arrays are replaced by arrays of their own, to be
// written in full.
void ownClassArray(ODX_context *ctx, int **classes, int *shared, int count) {
  if (*shared == 0) return;
  // Allocated before the slot and flag change, so a failed allocation leaves the borrowed array in
  // place.
  int *own = nullptr;
  resizeInts(ctx, &own, (uint64_t)count);
  *classes = own;
  *shared = 0;
}
void ownBoundClasses(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  ownClassArray(ctx, &ip.xBndClass, &ip.varClassesShared, ip.numVars);
  ownClassArray(ctx, &ip.cBndClass, &ip.rowClassesShared, ip.numCons);
}

// The bound classes equal to the user's, from the same runs.
void shareUnchangedClasses(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  const int varFrom = keptVarRunStart(ctx), rowFrom = keptRowRunStart(ctx);
  if (varFrom >= 0) ip.varClassesShared = borrowEqual(ip.numVars, &ip.xBndClass, p.xBndType + varFrom);
  if (rowFrom >= 0) ip.rowClassesShared = borrowEqual(ip.numCons, &ip.cBndClass, p.cBndType + rowFrom);
}

template <class T>
bool allZero(int count, const T *a) {
  for (int k = 0; k < count; k++)
    if (a[k] != 0) return false;
  return true;
}

// The per-variable and per-row arrays of the presolve record that say
// nothing (nothing removed or marked, every two-sided row split) are
// dropped: their readers take a missing array for that, and at n = 1e5
// they would stay resident through the solve.
void dropEmptyRecordArrays(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  if (pi.xKind != nullptr && allZero(p.n, pi.xKind)) freeCodes(&pi.xKind);
  if (pi.cReason != nullptr && allZero(p.m, pi.cReason)) freeCodes(&pi.cReason);
  if (pi.cSplit == nullptr) return;
  bool allSplit = true;
  // Removed and one-sided rows do not count against dropping the array. One kept two-sided row
  // left unsplit is enough to keep it, since a missing cSplit reads as every such row being split.
  for (int k = 0; k < p.m && allSplit; k++)
    allSplit = !isRowKept(pi, k) || p.cBndType[k] != BOUND_BOTH || pi.cSplit[k] == 1;
  if (allSplit) freeInts(&pi.cSplit);
}
}  // namespace

// Takes a user row number. Between the reset and splitRangeRows the answer is still the starting
// assumption; it is settled only once the split has run.
bool isRowSplit(const ODX_context *ctx, int k) {
  const PresolveInfo &pi = ctx->internal.presolve;
  return isRowKept(pi, k) && ctx->problem.cBndType[k] == BOUND_BOTH && (pi.cSplit == nullptr || pi.cSplit[k] == 1);
}

void initInternalProblem(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  const int n = p.n, m = p.m;
  // Must come before the resizes below, which would otherwise act on arrays borrowed from the
  // user's problem in an earlier solve.
  dropSharedPatterns(ip);
  saveBestPoint(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, ctx->progress.absFeasError, ctx->progress.absOptError,
                p.obj);

  // Room for the rows and Jacobian entries that splitting adds.
  const uint64_t rowRoom = (uint64_t)m + (uint64_t)p.numTwoSidedCons;
  // Each entry in a two-sided row is stored twice after the split: 10 entries, 4 of them in such
  // rows, need room for 14. The sums are formed in 64 bits, but the counts set at the end need
  // them to fit an int.
  const uint64_t entryRoom = (uint64_t)p.nnzJ + (uint64_t)p.nnzJTwoSided;
  for (double **slot : {&ip.x, &ip.xLo, &ip.xUp, &ip.objGrad, &ip.hessVector}) resizeDoubles(ctx, slot, (uint64_t)n);
  for (int **slot : {&ip.xType, &ip.xHonorBnds}) resizeInts(ctx, slot, (uint64_t)n);
  for (double **slot : {&ip.c, &ip.cLo, &ip.cUp}) resizeDoubles(ctx, slot, rowRoom);
  resizeInts(ctx, &ip.cType, rowRoom);
  resizeDoubles(ctx, &ip.jac, entryRoom);
  ip.jacobianMapped = 0;
  resizeInts(ctx, &ip.jacIndexVars, entryRoom);
  resizeInts(ctx, &ip.jacIndexCons, entryRoom);
  resizeDoubles(ctx, &ip.lambda, rowRoom + (uint64_t)n);

  resetPresolveInfo(ctx);
  allocateUserScalings(ctx);
  ip.objGoal = 0;
  ip.objType = p.objType;
  // Built after the reset, when no variable or row is marked, so this first copy keeps the user's
  // numbering.
  IndexMaps maps(ctx);
  compactUserProblem(ctx, maps, p.cLoBnds, p.cUpBnds, p.xLoBnds, p.xUpBnds);

  // The counts are raised to the full room, as if each two-sided row were split already, though
  // the added rows have no bounds or entries yet. With 4 rows, 2 of them two-sided, numCons
  // becomes 6, multipliers 4 and 5 are zeroed, and those of the variables move from entry 4 to
  // entry 6.
  ip.numCons = (int)rowRoom;
  ip.nnzJ = (int)entryRoom;
  fillDoubles(ctx, ip.numCons - m, ip.lambda + m, 1, 0.0);
  placeBoundMultipliers(ctx, maps.vars.get());
}

// rowLo and rowUp are in user numbering. When the presolve removed every variable, variable 0 is
// put back first.
void renumberInternalProblem(ODX_context *ctx, const double *rowLo, const double *rowUp) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  bool anyKept = false;
  for (int v = 0; v < p.n && !anyKept; v++) anyKept = isVarKept(pi, v);
  // The algorithms need at least one variable.
  if (!anyKept && p.n > 0) {
    // A column singleton put back needs its row back: without it nothing
    // would hold the variable.
    if (pi.xKind[0] == XKIND_COLUMN_SINGLETON) {
      pi.cReason[pi.xDefRow[0]] = 0;
      pi.numColSingletons--;
    }
    pi.xKind[0] = 0;
  }
  // The maps read the marks once, so they have to follow the put-back above.
  IndexMaps maps(ctx);
  compactUserProblem(ctx, maps, rowLo, rowUp, presolvedVarLower(ctx), presolvedVarUpper(ctx));
}

namespace {
// The position of v among the tightened variables, -1 when not there.
int tightenedPosition(const PresolveInfo &pi, int v) {
  // The binary search needs tightenedVar in ascending order, which keepTightenedVarBoundsOnly
  // ensures by scanning the variables upward. An empty list gives -1.
  const int *first = pi.tightenedVar, *end = first + pi.numTightenedVars;
  const int *at = std::lower_bound(first, end, v);
  return at != end && *at == v ? (int)(at - first) : -1;
}

bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

// Looks in the full array if there is one, then in the short list, then in the user's bounds. v is
// a user index, and without the full array each call costs a binary search.
double presolvedLower(const ODX_context *ctx, int v) {
  const PresolveInfo &pi = ctx->internal.presolve;
  if (pi.xLoPresolved != nullptr) return pi.xLoPresolved[v];
  const int k = tightenedPosition(pi, v);
  return k >= 0 ? pi.tightenedLo[k] : ctx->problem.xLoBnds[v];
}
double presolvedUpper(const ODX_context *ctx, int v) {
  const PresolveInfo &pi = ctx->internal.presolve;
  if (pi.xUpPresolved != nullptr) return pi.xUpPresolved[v];
  const int k = tightenedPosition(pi, v);
  return k >= 0 ? pi.tightenedUp[k] : ctx->problem.xUpBnds[v];
}

// Sees the full array or the user's bounds, but not the short list of tightened ones. While the
// bounds are held in that list, call keepPresolvedVarBounds first or read single bounds with
// presolvedLower.
const double *presolvedVarLower(const ODX_context *ctx) {
  const double *own = ctx->internal.presolve.xLoPresolved;
  return own != nullptr ? own : ctx->problem.xLoBnds;
}
const double *presolvedVarUpper(const ODX_context *ctx) {
  const double *own = ctx->internal.presolve.xUpPresolved;
  return own != nullptr ? own : ctx->problem.xUpBnds;
}

// Lays the tightened bounds over a copy of the user's. lo and up need room for p.n values, in user
// numbering.
void writePresolvedVarBounds(ODX_context *ctx, double *lo, double *up) {
  const ProblemData &p = ctx->problem;
  const PresolveInfo &pi = ctx->internal.presolve;
  blasDcopy(ctx, p.n, p.xLoBnds, 1, lo, 1);
  blasDcopy(ctx, p.n, p.xUpBnds, 1, up, 1);
  for (int k = 0; k < pi.numTightenedVars; k++) {
    lo[pi.tightenedVar[k]] = pi.tightenedLo[k];
    up[pi.tightenedVar[k]] = pi.tightenedUp[k];
  }
}

void keepPresolvedVarBounds(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  // Nothing to do when the presolve changed no bounds. Full arrays already there must be left
  // alone, since rebuilding them from an empty list would put the user's bounds back.
  if (pi.varBoundsPresolved == 0 || pi.xLoPresolved != nullptr) return;
  resizeDoubles(ctx, &pi.xLoPresolved, (uint64_t)p.n);
  resizeDoubles(ctx, &pi.xUpPresolved, (uint64_t)p.n);
  writePresolvedVarBounds(ctx, pi.xLoPresolved, pi.xUpPresolved);
  // Freed only after its bounds have been written into the full arrays.
  freeTightenedVarBounds(pi);
}

// The reverse of keepPresolvedVarBounds: counts the variables whose bounds differ from the user's,
// then stores just those. With variables 3 and 7 tightened, the list is 3, 7 with two lower and
// two upper bounds. Both bounds are stored even if only one changed.
void keepTightenedVarBoundsOnly(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  if (pi.xLoPresolved == nullptr) return;
  const double *lo = pi.xLoPresolved, *up = pi.xUpPresolved;
  // Bit for bit: a bound the presolve set to -0.0 is kept as such.
  auto tightened = [&](int v) { return !sameBits(lo[v], p.xLoBnds[v]) || !sameBits(up[v], p.xUpBnds[v]); };
  int count = 0;
  for (int v = 0; v < p.n; v++) count += tightened(v) ? 1 : 0;
  pi.numTightenedVars = count;
  if (count > 0) {
    resizeInts(ctx, &pi.tightenedVar, (uint64_t)count);
    resizeDoubles(ctx, &pi.tightenedLo, (uint64_t)count);
    resizeDoubles(ctx, &pi.tightenedUp, (uint64_t)count);
  }
  for (int v = 0, k = 0; v < p.n && k < count; v++) {
    if (!tightened(v)) continue;
    pi.tightenedVar[k] = v;
    pi.tightenedLo[k] = lo[v];
    pi.tightenedUp[k++] = up[v];
  }
  // lo and up point into these arrays, so they can go only after the list is filled.
  freeDoubles(&pi.xLoPresolved);
  freeDoubles(&pi.xUpPresolved);
}

void splitRangeRows(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  // Without entries in a split row the Jacobian stays as it is (and may
  // be the user's).
  if (p.nnzJTwoSided > 0) {
    ownInternalJacobian(ctx);
    ownJacobianPattern(ctx);
  }
  InternalProblem &ip = ctx->internal;
  PresolveInfo &pi = ip.presolve;
  IndexMaps maps(ctx);
  const int *varMap = maps.vars.get(), *rowMap = maps.rows.get();
  // For each user row, the internal row that takes its upper side, or -1 when the row is not
  // split; the Jacobian loop below goes by it.
  ScratchBlock<int> addedRow(ctx, (uint64_t)p.m);

  int next = ip.numConsBeforeSplit;
  for (int k = 0; k < p.m; k++) {
    addedRow.get()[k] = -1;
    if (rowMap[k] < 0 || p.cBndType[k] != BOUND_BOTH) continue;
    int i = rowMap[k];
    // The internal bounds decide, not the user's: a two-sided row may have lost a finite side by
    // now, and then one row is enough.
    if (!(ip.cLo[i] > -ODX_INFBOUND && ip.cUp[i] < ODX_INFBOUND)) {
      pi.cSplit[k] = 0;
      continue;
    }
    int a = next++;
    addedRow.get()[k] = a;
    ip.cLo[a] = -ODX_INFBOUND;
    // The upper bound is copied before the original row gives it up. A row with 2 <= c <= 5 keeps
    // [2, infinity), and the added row gets (-infinity, 5].
    ip.cUp[a] = ip.cUp[i];
    ip.cUp[i] = ODX_INFBOUND;
    ip.cType[a] = ip.cType[i];
    ip.c[a] = ip.c[i];
    if (ip.cScaleFactors != nullptr) ip.cScaleFactors[a] = ip.cScaleFactors[i];
    pi.cSplit[k] = 1;
  }
  ip.numCons = next;
  // The added rows start with zero multipliers while the original rows keep theirs. The variables'
  // multipliers are then written again, because numCons has moved their place.
  fillDoubles(ctx, next - ip.numConsBeforeSplit, ip.lambda + ip.numConsBeforeSplit, 1, 0.0);
  placeBoundMultipliers(ctx, varMap);

  // Copies for the added rows go after the existing entries, which stay as they are and serve the
  // lower sides. Their values come from the user's array.
  int entries = ip.nnzJBeforeSplit;
  for (int k = 0; k < p.nnzJ; k++) {
    int j = varMap[p.jacIndexVars[k]], a = addedRow.get()[p.jacIndexCons[k]];
    if (j < 0 || a < 0) continue;
    ip.jacIndexVars[entries] = j;
    ip.jacIndexCons[entries] = a;
    ip.jac[entries] = p.jac[k];
    entries++;
  }
  ip.nnzJ = entries;
}

void ownInternalHessian(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  if (ip.hessValuesShared == 0) return;
  // The slot is replaced once the copy is complete, so a failed allocation leaves the values
  // borrowed with the factor still pending.
  ip.hess = copyOf(ctx, ip.hess, ip.nnzH);
  ip.hessValuesShared = 0;
  // The pending factor goes into the private copy, so the user's values keep theirs: with a factor
  // of -1, a value of 4 becomes -4 here alone. It is then set back to 1 so that it is not applied
  // twice.
  const double s = ip.hessPendingFactor;
  if (s != 1.0)
    for (int k = 0; k < ip.nnzH; k++) ip.hess[k] *= s;
  ip.hessPendingFactor = 1.0;
}

void ownInternalJacobian(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  if (ip.jacValuesShared == 0) return;
  // The copy holds exactly nnzJ values, with no room for entries to be appended.
  ip.jac = copyOf(ctx, ip.jac, ip.nnzJ);
  ip.jacValuesShared = 0;
}

// Drops the internal values for the user's, so the entries must be the same ones in the same
// order, and any change made to the internal values is lost.
void readInternalJacobianInUsersArray(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  if (ip.jacValuesShared != 0) return;
  freeDoubles(&ip.jac);
  ip.jac = ctx->problem.jac;
  ip.jacValuesShared = 1;
}

// To be called before a variable bound is written. numVars must still be the count at the time of
// borrowing, since it sets how much is copied.
void ownInternalVarBounds(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  if (ip.varBoundsShared == 0) return;
  ownPair(ctx, &ip.xLo, &ip.xUp, ip.numVars);
  ip.varBoundsShared = 0;
}

void ownInternalRowBounds(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  if (ip.rowBoundsShared == 0) return;
  ownPair(ctx, &ip.cLo, &ip.cUp, ip.numCons);
  ip.rowBoundsShared = 0;
}

void finishInternalProblem(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  shareUnchangedPatterns(ctx);
  dropEmptyRecordArrays(ctx);
  // The class arrays may still be borrowed from an earlier round, and the resizes below must not
  // act on the user's arrays.
  ownBoundClasses(ctx);
  resizeInts(ctx, &ip.xBndClass, (uint64_t)ip.numVars);
  resizeInts(ctx, &ip.cBndClass, (uint64_t)ip.numCons);
  classifyInternalBounds(ctx);
  // Comes after the classification, because it compares the finished classes with the user's.
  shareUnchangedClasses(ctx);
  if (ctx->options.scale != 0) resizeDoubles(ctx, &ip.scaleFactors, (uint64_t)ip.numCons + 1);
  resizeDoubles(ctx, &ip.cSaved, (uint64_t)ip.numCons);
  resizeDoubles(ctx, &ip.lambdaSaved, (uint64_t)ip.numCons + (uint64_t)ip.numVars);
  ctx->header.compConsAdded = 0;
  // Set last, so that an allocation failing above does not leave the problem marked as ready.
  ctx->header.internalProblemReady = 1;
}

void classifyInternalBounds(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  const PresolveInfo &pi = ip.presolve;
  ip.numFixedVars = ip.numBnds = ip.numFreeVars = ip.numRangeCons = ip.nnzJEq = ip.nnzJIneq = 0;
  // The loops below write every class again, which must not happen in the user's arrays if
  // finishInternalProblem borrowed them.
  ownBoundClasses(ctx);

  for (int j = 0; j < ip.numVars; j++) {
    int cls = classifyBounds(ip.xLo[j], ip.xUp[j]);
    ip.xBndClass[j] = cls;
    switch (cls) {
      case BOUND_EQUAL:
        ip.numFixedVars++;
        // A fixed variable is moved onto its bound, so the starting value given for it is
        // overridden.
        ip.x[j] = ip.xUp[j];
        break;
      case BOUND_BOTH:
        // numBnds counts single bounds, not variables: one variable with both bounds and one with
        // a lower bound make 3.
        ip.numBnds += 2;
        break;
      case BOUND_LOWER:
      case BOUND_UPPER:
        ip.numBnds += 1;
        break;
      default:
        ip.numFreeVars++;
        break;
    }
  }

  int linEq = 0, nonlinEq = 0, linIneq = 0, nonlinIneq = 0;
  bool quadraticAtMost = true;  // no row of general type
  for (int i = 0; i < ip.numCons; i++) {
    int cls = classifyBounds(ip.cLo[i], ip.cUp[i]);
    ip.cBndClass[i] = cls;
    const bool linear = ip.cType[i] == 1;
    if (cls == BOUND_EQUAL) {
      (linear ? linEq : nonlinEq)++;
    } else {
      if (cls == BOUND_BOTH) ip.numRangeCons++;
      (linear ? linIneq : nonlinIneq)++;
    }
    if (ip.cType[i] != 1 && ip.cType[i] != 2) quadraticAtMost = false;
  }
  ip.numEqCons = linEq + nonlinEq;
  ip.numIneqCons = linIneq + nonlinIneq;
  ip.allConsLinear = nonlinEq == 0 && nonlinIneq == 0 ? 1 : 0;

  // Needs cBndClass of every row, so it follows the row loop. Entries of range rows count as
  // inequality entries.
  for (int k = 0; k < ip.nnzJ; k++) {
    if (ip.cBndClass[ip.jacIndexCons[k]] == BOUND_EQUAL)
      ip.nnzJEq++;
    else
      ip.nnzJIneq++;
  }

  // A linear or quadratic objective takes on the type of the rows that
  // eliminated column singletons were substituted from.
  if (ip.objType != -1 && ip.objType != 0 && pi.cReason != nullptr) {
    // The type can only move from 1 to 2 or to 0. With objective type 1 and eliminated rows of
    // types 1 and 2 it ends as 2; a row of type 0 settles it, so the scan stops there.
    for (int k = 0; k < p.m; k++) {
      if (pi.cReason[k] != CREASON_COLUMN_SINGLETON) continue;
      if (p.cType[k] == 2 && ip.objType == 1) ip.objType = 2;
      if (p.cType[k] == 0) {
        ip.objType = 0;
        break;
      }
    }
  }

  // The classes are narrowed step by step, so the order counts: the types choose LP, QP or QCQP,
  // complementarity pairs then clear all three, and a problem without rows, pairs or bounds loses
  // LP and QP. One with bounds alone keeps them.
  ip.isLP = ip.isQP = ip.isQCQP = 0;
  if (ip.allConsLinear == 1) {
    if (ip.objType == 1 || ip.objType == -1) ip.isLP = 1;
    if (ip.objType == 2) ip.isQP = 1;
  } else if (ip.numCons > 0 && quadraticAtMost && (ip.objType == 1 || ip.objType == 2 || ip.objType == -1)) {
    ip.isQCQP = 1;
  }
  ip.isMPEC = ip.numCompPairs > 0 ? 1 : 0;
  if (ip.isMPEC == 1) ip.isLP = ip.isQP = ip.isQCQP = 0;
  ip.isUnconstrained = ip.barrierClassFlag = ip.isBoundConstrained = 0;
  if (ip.numCons == 0 && ip.numCompPairs == 0) {
    if (ip.numFreeVars == ip.numVars)
      ip.isUnconstrained = 1;
    else
      ip.isBoundConstrained = 1;
  }
  if (ip.isUnconstrained == 1) ip.isLP = ip.isQP = 0;
  // Each fixed variable counts as an equality: with 5 variables, 2 of them fixed, and 4 equality
  // rows, 6 > 5 sets the flag.
  ip.tooManyEqualities = ip.numFixedVars + ip.numEqCons > ip.numVars ? 1 : 0;
}

// Clears every mark after the resize, so the earlier contents are lost even when the size is
// unchanged.
void resizeCodes(ODX_context *ctx, signed char **slot, int count) {
  resizeBlock(ctx, reinterpret_cast<void **>(slot), (uint64_t)count);
  if (count > 0) memset(*slot, 0, (size_t)count);
}
void freeCodes(signed char **slot) { freeBlock(reinterpret_cast<void **>(slot)); }

void releaseInternalProblem(InternalProblem &ip) {
  // Borrowed slots have to be emptied first, or the loops below would free arrays that still
  // belong to the user's problem.
  dropSharedPatterns(ip);
  for (double **slot : {&ip.x, &ip.xLo, &ip.xUp, &ip.objGrad, &ip.c, &ip.cLo, &ip.cUp, &ip.jac, &ip.lambda, &ip.hess,
                        &ip.hessVector, &ip.cSaved, &ip.lambdaSaved, &ip.scaleFactors, &ip.xScaleFactors,
                        &ip.xScaleCenters, &ip.cScaleFactors, &ip.compScaleFactors})
    freeDoubles(slot);
  for (int **slot : {&ip.xType, &ip.cType, &ip.jacIndexVars, &ip.jacIndexCons, &ip.hessIndexRows, &ip.hessIndexCols,
                     &ip.xHonorBnds, &ip.compList1, &ip.compList2, &ip.compPartner, &ip.xBndClass,
                     &ip.cBndClass})
    freeInts(slot);

  PresolveInfo &pi = ip.presolve;
  pi.varBoundsPresolved = 0;
  freeTightenedVarBounds(pi);
  for (double **slot : {&pi.rowJacVal, &pi.rowConst, &pi.xLoPresolved, &pi.xUpPresolved, &pi.xDefCoef, &pi.sgCoef,
                        &pi.xLoAfterSingletons, &pi.xUpAfterSingletons, &pi.sgVarLo, &pi.sgVarUp})
    freeDoubles(slot);
  freeCodes(&pi.xKind);
  freeCodes(&pi.cReason);
  for (int **slot : {&pi.cSplit, &pi.rowStart,
                     &pi.rowJacVar, &pi.xDefRow, &pi.dblFlags, &pi.dblRow, &pi.dblElim, &pi.dblOther, &pi.sgRow,
                     &pi.sgVar, &pi.xLoSetBy, &pi.xUpSetBy, &pi.sgBoundSet})
    freeInts(slot);
}

// Answers whether the bound from lagGradRoundingBound, taken at the current gradients and
// multipliers, is within tol; equality counts as measurable. The work block has at least one entry
// even without variables.
bool stationarityMeasurable(ODX_context *ctx, double tol) {
  const InternalProblem &ip = ctx->internal;
  ScratchBlock<double> work(ctx, (uint64_t)(ip.numVars > 0 ? ip.numVars : 1));
  return lagGradRoundingBound(ip.numVars, ip.numCons, ip.nnzJ, ip.jacIndexCons, ip.jacIndexVars, ip.jac, ip.objGrad,
                              ip.lambda, work.get()) <= tol;
}
