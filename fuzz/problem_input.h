// Decodes a problem for the loader targets from the fuzz input: options that
// steer the load, sizes, bounds, types and sparsity patterns, and which
// arrays are passed as NULL.  Sizes stay small (n, m <= 300, patterns <=
// 4000 entries) so that a run takes milliseconds; a "huge" size mode passes
// raw 32-bit sizes, but only where the load must refuse them before it
// allocates (see mustRefuse), so that no valid request for gigabytes is
// mistaken for a fault.
#pragma once

#include <float.h>
#include <limits.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "fuzz_support.h"

constexpr int MAX_FUZZ_DIM = 300;
constexpr int MAX_FUZZ_NNZ = 4000;

// Arrays that a flag bit replaces by NULL.
enum NullFlag {
  NULL_XLO = 1 << 0,
  NULL_XUP = 1 << 1,
  NULL_CTYPE = 1 << 2,
  NULL_CLO = 1 << 3,
  NULL_CUP = 1 << 4,
  NULL_JACVARS = 1 << 5,
  NULL_JACCONS = 1 << 6,
  NULL_HESSROWS = 1 << 7,
  NULL_HESSCOLS = 1 << 8,
  NULL_XINIT = 1 << 9,
  NULL_LAMBDA = 1 << 10,
  NULL_XTYPE = 1 << 11,
  NULL_CFNTYPE = 1 << 12,
};

struct FuzzProblem {
  int gradopt = 1, hessopt = 1, datacheck = 1;
  long allocationFailure = 0;  // k-th allocation of the load fails; 0 none
  bool hugeSizes = false;
  int nullFlags = 0;
  int n = 0, m = 0, nnzJ = 0, nnzH = 0;
  int objGoal = 0, objType = 0, objFnType = 0;
  std::vector<double> xLo, xUp, cLo, cUp, xInit, lambda;
  std::vector<int> xType, cType, cFnType, jacVars, jacCons, hessRows, hessCols;

  template <class T>
  const T *array(const std::vector<T> &v, int flag) const {
    return (nullFlags & flag) || v.empty() ? nullptr : v.data();
  }
};

// Bounds and start values: mostly small multiples of 0.5 (integral and not),
// else the values at and around the infinite bound and the integer-rounding
// range, non-finite values and raw bit patterns.
inline double decodeValue(ByteReader &in) {
  uint8_t b = in.byte();
  if (b < 200) return (b % 21 - 10) * 0.5;
  static const double SPECIAL[] = {1e20,  -1e20,    1e21,    -1e21,    1e9 + 0.5, -1e9 - 0.5, 5e9,   -5e9,
                                   1e19,  -1e19,    INFINITY, -INFINITY, DBL_MAX,  -DBL_MAX,    DBL_MIN, -0.0,
                                   1e-300, 2.0000001, NAN,    0.0,      1.0};
  const int count = sizeof SPECIAL / sizeof SPECIAL[0];
  if (b - 200 < count) return SPECIAL[b - 200];
  return in.rawDouble();
}

// An index over [0, dim): mostly in range, sometimes -1, dim, or the ends
// of the int range.
inline int decodeIndex(ByteReader &in, int dim) {
  uint16_t v = in.u16();
  if (v >= 0xFFF8) {
    static const int SPECIAL[] = {-1, INT_MIN, INT_MAX, -2};
    if (v - 0xFFF8 < 4) return SPECIAL[v - 0xFFF8];
    return (int)std::min<int64_t>((int64_t)dim + (v - 0xFFFC), INT_MAX);  // dim .. dim + 3
  }
  return dim > 0 ? v % dim : v % 4;
}

// A variable, constraint or function type: 0..2, sometimes outside.
inline int decodeType(ByteReader &in) {
  uint8_t b = in.byte();
  if (b < 0xF0) return b % 3;
  static const int SPECIAL[] = {-1, 3, INT_MIN, INT_MAX, 100, -3};
  return SPECIAL[(b - 0xF0) % 6];
}

// A size in [-2, limit].
inline int decodeSmallSize(ByteReader &in, int limit) { return (int)(in.u16() % (limit + 3)) - 2; }

// A (lower, upper) pair: mostly a non-empty interval so that loads get past
// the bound checks, sometimes two independent values.
inline void decodeBoundPair(ByteReader &in, double *lo, double *up) {
  *lo = decodeValue(in);
  uint8_t how = in.byte();
  if (how < 160)
    *up = isfinite(*lo) && fabs(*lo) < 1e19 ? *lo + (how % 9) * 0.5 : 1e20;
  else
    *up = decodeValue(in);
}

// A pattern of count (row, column) entries.  While input lasts the entries
// come from it; after that they walk distinct pairs, so that long inputs are
// not needed to reach large valid patterns.  upper: only column >= row.
inline void decodePattern(ByteReader &in, int count, int numRows, int numCols, bool upper, std::vector<int> *rows,
                          std::vector<int> *cols) {
  if (count > MAX_FUZZ_NNZ) return;
  rows->assign(count > 0 ? count : 1, 0);
  cols->assign(count > 0 ? count : 1, 0);
  int walkRow = 0, walkCol = 0;
  for (int k = 0; k < count; k++) {
    if (!in.exhausted()) {
      (*rows)[k] = decodeIndex(in, numRows);
      (*cols)[k] = decodeIndex(in, numCols);
      continue;
    }
    if (numRows <= 0 || numCols <= 0) continue;
    (*rows)[k] = walkRow;
    (*cols)[k] = upper ? (walkRow + walkCol) % numCols : walkCol;
    if (++walkCol >= (upper ? numCols - walkRow : numCols)) {
      walkCol = 0;
      walkRow = (walkRow + 1) % numRows;
    }
  }
}

// The options byte, the null flags and the allocation-failure countdown.
inline void decodeSettings(ByteReader &in, FuzzProblem *p) {
  uint8_t options = in.byte();
  p->gradopt = 1 + options % 3;
  p->hessopt = 1 + (options / 3) % 7;
  p->datacheck = (options & 0x80) ? 0 : 1;
  uint8_t nullMode = in.byte();
  // Half of the inputs pass every array, so that NULL handling does not
  // hide everything behind it.
  p->nullFlags = nullMode < 128 ? 0 : in.u16();
  uint8_t failure = in.byte();
  p->allocationFailure = failure >= 0xE0 ? failure - 0xDF : 0;
  p->hugeSizes = in.byte() >= 0xF0;
}

// Arrays longer than the small sizes are left empty: they reach the loader
// as NULL (see passedAsNull).
inline std::vector<double> decodeValues(ByteReader &in, int64_t count) {
  if (count > MAX_FUZZ_DIM * 2) return {};
  std::vector<double> v(count > 0 ? count : 1, 0.0);
  for (int64_t i = 0; i < count; i++) v[i] = decodeValue(in);
  return v;
}

inline std::vector<int> decodeTypes(ByteReader &in, int count) {
  if (count > MAX_FUZZ_DIM) return {};
  std::vector<int> v(count > 0 ? count : 1, 0);
  for (int i = 0; i < count; i++) v[i] = decodeType(in);
  return v;
}

inline void decodeVariableBounds(ByteReader &in, FuzzProblem *p) {
  if (p->n > MAX_FUZZ_DIM) return;
  const int n = p->n > 0 ? p->n : 0;
  p->xLo.assign(n > 0 ? n : 1, 0.0);
  p->xUp.assign(n > 0 ? n : 1, 0.0);
  for (int i = 0; i < n; i++) decodeBoundPair(in, &p->xLo[i], &p->xUp[i]);
}

// Sets the options the load depends on, before the load.
inline void applyLoadOptions(ODX_context *ctx, const FuzzProblem &p) {
  ODX_set_int_param(ctx, ODX_PARAM_GRADOPT, p.gradopt);
  ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, p.hessopt);
  ODX_set_int_param(ctx, ODX_PARAM_DATACHECK, p.datacheck);
}

// Whether a code is one a loader may return.
inline bool isLoaderCode(int rc) {
  switch (rc) {
    case 0:
    case ODX_RC_INFEAS_CON_BOUNDS:
    case ODX_RC_INFEAS_VAR_BOUNDS:
    case ODX_RC_OUT_OF_MEMORY:
    case ODX_RC_BAD_N_OR_F:
    case ODX_RC_BAD_CONSTRAINT:
    case ODX_RC_BAD_JACOBIAN:
    case ODX_RC_BAD_HESSIAN:
    case ODX_RC_BAD_JAC_INDEX:
    case ODX_RC_BAD_HESS_INDEX:
    case ODX_RC_BAD_CON_BOUNDS:
    case ODX_RC_BAD_VAR_BOUNDS:
      return true;
    default:
      return false;
  }
}

// Whether the array of the flag reaches the loader as NULL: by the flag, or
// because its count is beyond what the fuzz input decodes (such arrays are
// left empty).
inline bool passedAsNull(const FuzzProblem &p, int flag, int64_t count, int64_t limit) {
  return (p.nullFlags & flag) != 0 || count > limit;
}

// The refusals a continuous or mixed-integer load must make before it
// allocates anything of the problem's size.
inline bool generalLoadMustRefuse(const FuzzProblem &p) {
  const int64_t n = p.n, m = p.m;
  const bool nullCons = passedAsNull(p, NULL_CTYPE | NULL_CLO | NULL_CUP, m, MAX_FUZZ_DIM);
  const bool nullJac = passedAsNull(p, NULL_JACVARS | NULL_JACCONS, p.nnzJ, MAX_FUZZ_NNZ);
  const bool nullHess = passedAsNull(p, NULL_HESSROWS | NULL_HESSCOLS, p.nnzH, MAX_FUZZ_NNZ);
  return n < 1 || m < 0 || p.nnzH < 0 || (p.nnzJ < 0 && p.gradopt == 1) || (m > 0 && nullCons) ||
         (p.nnzJ > 0 && nullJac) || (p.nnzH != 0 && p.hessopt == 1 && nullHess) ||
         (p.nnzJ < 0 && m * n > INT_MAX) || ((p.hessopt == 2 || p.hessopt == 3) && n * (n + 1) / 2 > INT_MAX);
}

inline int foldSize(int raw, int limit) { return (int)((uint32_t)raw % (limit + 3)) - 2; }

// Sizes: small ones, or raw 32-bit ones (m sometimes small, so that real
// constraint arrays meet a huge n) when the load must refuse them; raw
// sizes that a load could accept are folded back into the small range.
// prepare(p) may fold raw sizes that the loader would allocate for before it
// refuses the others.  Returns whether the load must fail.
template <class MustRefuse, class Prepare>
bool decodeSizes(ByteReader &in, FuzzProblem *p, MustRefuse mustRefuse, Prepare prepare) {
  if (p->hugeSizes) {
    p->nullFlags = 0;
    p->n = in.i32();
    p->m = in.i32();
    p->nnzJ = in.i32();
    p->nnzH = in.i32();
    if (in.byte() & 1) p->m = (int)((uint32_t)p->m % (MAX_FUZZ_DIM + 1));
    prepare(p);
    if (mustRefuse(*p)) return true;
    p->hugeSizes = false;
    p->n = foldSize(p->n, MAX_FUZZ_DIM);
    p->m = foldSize(p->m, MAX_FUZZ_DIM);
    p->nnzJ = foldSize(p->nnzJ, MAX_FUZZ_NNZ);
    p->nnzH = foldSize(p->nnzH, MAX_FUZZ_NNZ);
  } else {
    p->n = decodeSmallSize(in, MAX_FUZZ_DIM);
    p->m = decodeSmallSize(in, MAX_FUZZ_DIM);
    p->nnzJ = decodeSmallSize(in, MAX_FUZZ_NNZ);
    p->nnzH = decodeSmallSize(in, MAX_FUZZ_NNZ);
  }
  return false;
}

// A continuous (isMip false) or mixed-integer problem.  Returns whether the
// load must fail.
inline bool decodeGeneralProblem(ByteReader &in, bool isMip, FuzzProblem *p) {
  decodeSettings(in, p);
  bool mustFail = decodeSizes(in, p, generalLoadMustRefuse, [](FuzzProblem *) {});
  uint8_t goal = in.byte();
  p->objGoal = goal < 0xF0 ? goal % 2 : (int)(int8_t)goal;
  p->objType = decodeType(in);
  if (in.byte() >= 0xF0) p->objType = -1;
  p->objFnType = decodeType(in);

  const int n = p->n, m = p->m;
  decodeVariableBounds(in, p);
  if (isMip) p->xType = decodeTypes(in, n);
  p->cType = decodeTypes(in, m);
  if (isMip) p->cFnType = decodeTypes(in, m);
  if (m <= MAX_FUZZ_DIM) {
    p->cLo.assign(m > 0 ? m : 1, 0.0);
    p->cUp.assign(m > 0 ? m : 1, 0.0);
    for (int j = 0; j < m; j++) decodeBoundPair(in, &p->cLo[j], &p->cUp[j]);
  }
  p->xInit = decodeValues(in, n);
  p->lambda = decodeValues(in, n > 0 && m >= 0 ? (int64_t)n + m : 0);
  decodePattern(in, p->nnzJ, m, n, false, &p->jacCons, &p->jacVars);
  decodePattern(in, p->nnzH, n, n, true, &p->hessRows, &p->hessCols);
  return mustFail;
}
