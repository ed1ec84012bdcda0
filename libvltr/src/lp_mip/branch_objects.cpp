// Branching objects: branches of bounds and rows that a chgbranchobject
// function gives the branch-and-bound search.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include <atomic>
#include <memory>

#include "node_state.h"
#include "records/api_guard.h"

using namespace vltr;

namespace vltr {

// Returns null for an object the search can take, else a string literal that VLTR_bo_store puts at
// the end of its message. VLTR_bo_validate and VLTR_bo_store both decide by it, so their answers
// agree. A branch without bounds passes, because only the branch count and the rows are looked at.
const char *branchObjectUnusable(const vltr_branchobject_s &bo) {
  if (bo.branches.size() != 2) return "it does not have exactly two branches";
  for (const auto &b : bo.branches)
    if (!b.rowType.empty()) return "it has rows in a branch (this build's branch and bound takes bounds only)";
  return nullptr;
}

}  // namespace vltr

namespace {

// fetch_add returns the value before the addition, so the first object gets id 1. The counter is
// shared by the objects of all problems, and being atomic it gives distinct ids to threads that
// create objects at the same time.
std::atomic<int> nextId{1};

// Declared apart from the definition to carry the format attribute, which lets the compiler check
// the arguments from the fourth on against the format in the third.
int boFail(vltr_branchobject_s *bo, int code, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Records text and code on the object and returns the code, so a caller can record and return a
// failure in one statement.
int boFail(vltr_branchobject_s *bo, int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  bo->lastError = formatText(format, args);
  va_end(args);
  bo->lastCode = code;
  return code;
}

// A call on a branching object: a null handle fails with the global error.
template <typename Body>
int boCall(vltr_branchobject_s *bo, const char *fn, Body &&body) {
  if (!bo) return fail(nullptr, kErrArgument, "%s: null branching object", fn);
  // Each call starts with a clean error state, so after a successful call the object reports code
  // 0 and an empty text.
  bo->lastCode = 0;
  bo->lastError.clear();
  // Has to come before the body runs: the bodies follow bo->prob, a plain pointer that dangles
  // once the problem is gone.
  if (bo->problemAlive.expired())
    return boFail(bo, kErrState, "%s: the problem of the branching object was destroyed", fn);
  // The callers are extern "C" functions, so an exception, such as one from a growing vector, is
  // turned into an error code here.
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return boFail(bo, kErrMemory, "%s: out of memory", fn);
  } catch (...) {
    return boFail(bo, kErrInternal, "%s: internal failure", fn);
  }
}

// Branches count from 0 and must have been added by VLTR_bo_addbranches first; on a new object
// every index is refused.
int requireBranch(vltr_branchobject_s *bo, const char *fn, int ibranch) {
  if (ibranch < 0 || ibranch >= static_cast<int>(bo->branches.size()))
    return boFail(bo, kErrArgument, "%s: branch %d does not exist (the object has %d)", fn, ibranch,
                  static_cast<int>(bo->branches.size()));
  return 0;
}

// k is the position in the caller's array and serves the message only.
int requireColumn(vltr_branchobject_s *bo, const char *fn, int col, int k) {
  if (col < 0 || col >= bo->prob->data.ncols)
    return boFail(bo, kErrArgument, "%s: column %d (entry %d) is not a column of the problem", fn, col, k);
  return 0;
}

// Checks a count together with one of its arrays. A null array is accepted when the count is 0;
// callers with further arrays test those themselves.
int requireCounted(vltr_branchobject_s *bo, const char *fn, const char *what, int count, const void *array) {
  if (count < 0) return boFail(bo, kErrArgument, "%s: %s is %d (expected at least 0)", fn, what, count);
  if (count > 0 && !array) return boFail(bo, kErrArgument, "%s: an array of %s is NULL", fn, what);
  return 0;
}

}  // namespace

extern "C" {

int VLTR_bo_create(VLTRbranchobject *bo, VLTRprob prob, int isoriginal) {
  return globalCall("VLTR_bo_create", [&] {
    if (!bo) return fail(nullptr, kErrArgument, "VLTR_bo_create: bo is NULL");
    if (!prob) return fail(nullptr, kErrArgument, "VLTR_bo_create: null problem handle");
    // Held by the unique_ptr until every field is set, so an exception on the way frees the object
    // and leaves the caller's handle unwritten.
    std::unique_ptr<vltr_branchobject_s> made(new vltr_branchobject_s);
    made->prob = prob;
    // Lets later calls find out that the problem was destroyed without touching the prob pointer.
    made->problemAlive = prob->alive;
    made->isoriginal = isoriginal != 0 ? 1 : 0;
    made->id = nextId.fetch_add(1);
    *bo = made.release();
    return 0;
  });
}

// Does not go through boCall, so an object can still be deleted after its problem was destroyed.
int VLTR_bo_destroy(VLTRbranchobject bo) {
  if (!bo) return fail(nullptr, kErrArgument, "VLTR_bo_destroy: null branching object");
  delete bo;
  return 0;
}

int VLTR_bo_addbranches(VLTRbranchobject bo, int nbranches) {
  const char *fn = "VLTR_bo_addbranches";
  return boCall(bo, fn, [&] {
    if (nbranches < 0) return boFail(bo, kErrArgument, "%s: nbranches is %d (expected at least 0)", fn, nbranches);
    // Appends empty branches and keeps the existing ones: with 2 present, adding 3 gives 5, and
    // the new ones have indices 2 to 4.
    bo->branches.resize(bo->branches.size() + nbranches);
    return 0;
  });
}

int VLTR_bo_getbranches(VLTRbranchobject bo, int *nbranches) {
  return boCall(bo, "VLTR_bo_getbranches", [&] {
    if (!nbranches) return boFail(bo, kErrArgument, "VLTR_bo_getbranches: nbranches is NULL");
    *nbranches = static_cast<int>(bo->branches.size());
    return 0;
  });
}

int VLTR_bo_setpriority(VLTRbranchobject bo, int priority) {
  return boCall(bo, "VLTR_bo_setpriority", [&] {
    bo->priority = priority;
    return 0;
  });
}

int VLTR_bo_setpreferredbranch(VLTRbranchobject bo, int ibranch) {
  const char *fn = "VLTR_bo_setpreferredbranch";
  return boCall(bo, fn, [&] {
    if (int rc = requireBranch(bo, fn, ibranch)) return rc;
    bo->preferred = ibranch;
    return 0;
  });
}

int VLTR_bo_addbounds(VLTRbranchobject bo, int ibranch, int nbounds, const char bndtype[], const int mbndcol[],
                      const double bndval[]) {
  const char *fn = "VLTR_bo_addbounds";
  return boCall(bo, fn, [&] {
    if (int rc = requireBranch(bo, fn, ibranch)) return rc;
    if (int rc = requireCounted(bo, fn, "nbounds", nbounds, bndtype)) return rc;
    if (nbounds > 0 && (!mbndcol || !bndval)) return boFail(bo, kErrArgument, "%s: an array of nbounds is NULL", fn);
    // Every bound is checked before the first is appended, so a refused argument leaves the branch
    // as it was. Infinite values pass; only NaN is refused.
    for (int k = 0; k < nbounds; ++k) {
      if (bndtype[k] != 'L' && bndtype[k] != 'U')
        return boFail(bo, kErrArgument, "%s: bound %d has type '%c' (expected 'L' or 'U')", fn, k, bndtype[k]);
      if (int rc = requireColumn(bo, fn, mbndcol[k], k)) return rc;
      if (isnan(bndval[k])) return boFail(bo, kErrArgument, "%s: bound %d is NaN", fn, k);
    }
    // The three vectors run in parallel, entry k of each describing one bound, and must grow
    // together. A column given twice is kept twice, not merged.
    auto &b = bo->branches[ibranch];
    b.boundType.insert(b.boundType.end(), bndtype, bndtype + nbounds);
    b.boundCol.insert(b.boundCol.end(), mbndcol, mbndcol + nbounds);
    b.boundValue.insert(b.boundValue.end(), bndval, bndval + nbounds);
    return 0;
  });
}

int VLTR_bo_getbounds(VLTRbranchobject bo, int ibranch, int *nbounds, int size, char bndtype[], int mbndcol[],
                      double bndval[]) {
  const char *fn = "VLTR_bo_getbounds";
  return boCall(bo, fn, [&] {
    if (int rc = requireBranch(bo, fn, ibranch)) return rc;
    if (!nbounds) return boFail(bo, kErrArgument, "%s: nbounds is NULL", fn);
    const auto &b = bo->branches[ibranch];
    // The count reported is the full one, whatever size is. With 5 bounds and size 3, *nbounds is
    // 5 and 3 entries are copied, so a call with size 0 asks for the length alone.
    const int n = static_cast<int>(b.boundType.size());
    *nbounds = n;
    for (int k = 0; k < n && k < size; ++k) {
      if (bndtype) bndtype[k] = b.boundType[k];
      if (mbndcol) mbndcol[k] = b.boundCol[k];
      if (bndval) bndval[k] = b.boundValue[k];
    }
    return 0;
  });
}

int VLTR_bo_addrows(VLTRbranchobject bo, int ibranch, int nrows, int nelems, const char crtype[], const double drrhs[],
                    const int mrbeg[], const int mcol[], const double dval[]) {
  const char *fn = "VLTR_bo_addrows";
  return boCall(bo, fn, [&] {
    if (int rc = requireBranch(bo, fn, ibranch)) return rc;
    if (int rc = requireCounted(bo, fn, "nrows", nrows, crtype)) return rc;
    if (int rc = requireCounted(bo, fn, "nelems", nelems, mcol)) return rc;
    if (nrows > 0 && (!drrhs || !mrbeg)) return boFail(bo, kErrArgument, "%s: an array of nrows is NULL", fn);
    if (nelems > 0 && !dval) return boFail(bo, kErrArgument, "%s: dval is NULL", fn);
    for (int r = 0; r < nrows; ++r) {
      if (crtype[r] != 'L' && crtype[r] != 'G' && crtype[r] != 'E')
        return boFail(bo, kErrArgument, "%s: row %d has type '%c' (expected 'L', 'G' or 'E')", fn, r, crtype[r]);
      // A row ends where the next begins, and the last one at nelems. With nelems 6 and starts 0,
      // 4 the rows hold entries 0..3 and 4..5; starts 4, 2 fail at row 0, as 4 is beyond 2. Equal
      // starts make an empty row.
      const int end = r + 1 < nrows ? mrbeg[r + 1] : nelems;
      if (mrbeg[r] < 0 || mrbeg[r] > end || end > nelems)
        return boFail(bo, kErrArgument, "%s: the start %d of row %d is outside 0..%d or beyond the next", fn, mrbeg[r],
                      r, nelems);
      if (isnan(drrhs[r])) return boFail(bo, kErrArgument, "%s: the right-hand side of row %d is NaN", fn, r);
    }
    for (int e = 0; e < nelems; ++e) {
      if (int rc = requireColumn(bo, fn, mcol[e], e)) return rc;
      if (isnan(dval[e])) return boFail(bo, kErrArgument, "%s: entry %d is NaN", fn, e);
    }
    auto &b = bo->branches[ibranch];
    // Shifts the caller's starts to positions in the branch's own entries, and must be taken
    // before those grow. With 5 entries held, starts 2, 4 and nelems 6, base is 3 and the rows
    // start at 5 and 7; caller entries 2..5 then land at 5..8.
    const int base = static_cast<int>(b.cols.size()) - (nrows > 0 ? mrbeg[0] : 0);
    for (int r = 0; r < nrows; ++r) {
      b.rowType.push_back(crtype[r]);
      b.rhs.push_back(drrhs[r]);
      b.rowStart.push_back(base + mrbeg[r]);
    }
    // Entries before the first row's start belong to no row and are left out, which the
    // subtraction in base allows for.
    if (nrows > 0) {
      b.cols.insert(b.cols.end(), mcol + mrbeg[0], mcol + nelems);
      b.values.insert(b.values.end(), dval + mrbeg[0], dval + nelems);
    }
    return 0;
  });
}

int VLTR_bo_getrows(VLTRbranchobject bo, int ibranch, int *nrows, int nrows_size, int *nelems, int nelems_size,
                    char crtype[], double drrhs[], int mrbeg[], int mcol[], double dval[]) {
  const char *fn = "VLTR_bo_getrows";
  return boCall(bo, fn, [&] {
    if (int rc = requireBranch(bo, fn, ibranch)) return rc;
    const auto &b = bo->branches[ibranch];
    // Both counts are optional and give the full sizes. No closing start is written after the last
    // row: its end is the count in *nelems.
    if (nrows) *nrows = static_cast<int>(b.rowType.size());
    if (nelems) *nelems = static_cast<int>(b.cols.size());
    for (int r = 0; r < nrows_size && r < static_cast<int>(b.rowType.size()); ++r) {
      if (crtype) crtype[r] = b.rowType[r];
      if (drrhs) drrhs[r] = b.rhs[r];
      if (mrbeg) mrbeg[r] = b.rowStart[r];
    }
    for (int e = 0; e < nelems_size && e < static_cast<int>(b.cols.size()); ++e) {
      if (mcol) mcol[e] = b.cols[e];
      if (dval) dval[e] = b.values[e];
    }
    return 0;
  });
}

int VLTR_bo_addcuts(VLTRbranchobject bo, int ibranch, int ncuts, const VLTRcut cuts[]) {
  const char *fn = "VLTR_bo_addcuts";
  return boCall(bo, fn, [&] {
    if (int rc = requireBranch(bo, fn, ibranch)) return rc;
    if (int rc = requireCounted(bo, fn, "ncuts", ncuts, cuts)) return rc;
    // The handles are looked up in the pool before any is dereferenced below, and all of them
    // before the branch changes.
    for (int k = 0; k < ncuts; ++k)
      if (!bo->prob->cutPool || !bo->prob->cutPool->holds(cuts[k]))
        return boFail(bo, kErrArgument, "%s: cut %d is not a cut of the problem's pool", fn, k);
    auto &b = bo->branches[ibranch];
    for (int k = 0; k < ncuts; ++k) {
      const vltr_cut_s &c = *cuts[k];
      b.rowType.push_back(c.rowType);
      b.rhs.push_back(c.rhs);
      // Taken before the cut's entries are appended, so it is the index of the first of them: with
      // 7 entries held, a cut of 3 starts at 7 and the next at 10.
      b.rowStart.push_back(static_cast<int>(b.cols.size()));
      b.cols.insert(b.cols.end(), c.cols.begin(), c.cols.end());
      b.values.insert(b.values.end(), c.values.begin(), c.values.end());
    }
    return 0;
  });
}

int VLTR_bo_getid(VLTRbranchobject bo, int *id) {
  return boCall(bo, "VLTR_bo_getid", [&] {
    if (!id) return boFail(bo, kErrArgument, "VLTR_bo_getid: id is NULL");
    *id = bo->id;
    return 0;
  });
}

// Stays outside boCall, which would clear the very error being asked for. It reads only the
// object's own fields, so it also works after the problem was destroyed.
int VLTR_bo_getlasterror(VLTRbranchobject bo, int *code, char *msg, int maxbytes, int *nbytes) {
  std::string text;
  int c = 0;
  if (bo) {
    text = bo->lastError;
    c = bo->lastCode;
  } else {
    // Failures on a null handle have no object to hold them and are recorded globally, so a null
    // handle reads them back here.
    readGlobalError(&c, &text);
  }
  if (code) *code = c;
  copyText(text, msg, maxbytes);
  // The length of the whole text without a terminator, even where maxbytes is smaller, so the
  // caller can size a buffer from it.
  if (nbytes) *nbytes = static_cast<int>(text.size());
  return 0;
}

// An unusable object is not a failure of this call: it returns 0 and sets *status to 1.
int VLTR_bo_validate(VLTRbranchobject bo, int *status) {
  return boCall(bo, "VLTR_bo_validate", [&] {
    if (!status) return boFail(bo, kErrArgument, "VLTR_bo_validate: status is NULL");
    *status = branchObjectUnusable(*bo) ? 1 : 0;
    return 0;
  });
}

int VLTR_bo_store(VLTRbranchobject bo, int *status) {
  const char *fn = "VLTR_bo_store";
  // A refusal is also the problem's last error: the caller tells it there.
  const int rc = boCall(bo, fn, [&] {
    NodeState *node = bo->prob->node;
    if (!node || !node->branching)
      return boFail(bo, kErrState, "%s: an object is stored only inside a chgbranchobject function", fn);
    if (const char *why = branchObjectUnusable(*bo))
      return boFail(bo, VLTR_ERR_UNSUPPORTED, "%s: this build's branch and bound cannot apply the object: %s", fn, why);
    // Comes before the changes below, so storing the current object again adds no second entry to
    // taken.
    if (node->branching->stored == bo) return boFail(bo, kErrState, "%s: the object was stored already", fn);
    node->branching->stored = bo;
    node->branching->taken.push_back(bo);
    if (status) *status = 0;
    return 0;
  });
  // A null bo has no problem to reach, and an expired one would be followed through a dangling
  // pointer; both are skipped. A success leaves the problem's last error alone.
  if (rc != 0 && bo && !bo->problemAlive.expired()) bo->prob->lastError = bo->lastError;
  return rc;
}

}  // extern "C"
