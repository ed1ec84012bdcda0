// ODX_addcompcons: the user's complementarity pairs, appended to those of
// earlier calls.  A call either stores all its pairs or none: every check
// runs before anything changes, and every block is obtained before the
// first pair is written.
#include "core/log_writer.h"
#include "core/memory.h"
#include "linalg/kernels/vector_helpers.h"

namespace {

constexpr const char *FUNC_NAME = "ODX_addcompcons";

// Index checks of pair i; prints the fault and returns false at the first.
bool indicesInRange(ODX_context *ctx, int n, int i, int first, int second) {
  if (first < 0 || second < 0) {
    printMessage(ctx, "ERROR: A negative variable index was passed to ODX_addcompcons.\n");
    if (first < 0)
      printMessage(ctx, "       indexList1[%d]=%d.\n", i, first);
    else
      printMessage(ctx, "       indexList2[%d]=%d.\n", i, second);
    return false;
  }
  if (first >= n || second >= n) {
    printMessage(ctx, "ERROR: Variable index passed to ODX_addcompcons is out of bounds.\n");
    if (first >= n)
      printMessage(ctx, "       indexList1[%d]=%d (must be less than %d).\n", i, first, n);
    else
      printMessage(ctx, "       indexList2[%d]=%d (must be less than %d).\n", i, second, n);
    return false;
  }
  return true;
}

void reportRepeated(ODX_context *ctx, int var) {
  printMessage(ctx, "ERROR: Ondrix only allows a variable to appear once in a complementarity constraint.\n");
  printMessage(ctx, "Variable %d appears more than once.  Please reformulate.\n", var);
}

// -510 checks over the whole call.  taken marks, per variable, a partner
// from an earlier call or from an earlier pair of this one.
int checkPairs(ODX_context *ctx, int count, const int *list1, const int *list2, int *taken) {
  const ProblemData &p = ctx->problem;
  const int n = p.n;
  for (int i = 0; i < count; i++)
    if (!indicesInRange(ctx, n, i, list1[i], list2[i])) return ODX_RC_BAD_CON_INDEX;
  for (int j = 0; j < n; j++) taken[j] = p.compPartner != nullptr && p.compPartner[j] >= 0 ? 1 : 0;
  for (int i = 0; i < count; i++) {
    const int a = list1[i], b = list2[i];
    if (taken[a] != 0 || a == b) {
      reportRepeated(ctx, a);
      return ODX_RC_BAD_CON_INDEX;
    }
    if (taken[b] != 0) {
      reportRepeated(ctx, b);
      return ODX_RC_BAD_CON_INDEX;
    }
    taken[a] = taken[b] = 1;
  }
  return 0;
}

// A block that is released at the end of the scope unless handed over.
struct PendingInts {
  int *data = nullptr;
  ~PendingInts() { freeInts(&data); }
  // Puts the block into slot, releasing the slot's old block.
  void handOver(int **slot) {
    freeInts(slot);
    *slot = data;
    data = nullptr;
  }
};

// A copy of the count entries of from in a new block of size entries.
void grownCopy(ODX_context *ctx, PendingInts *to, const int *from, int count, int size) {
  resizeInts(ctx, &to->data, size > 0 ? (uint64_t)size : 1);
  if (count > 0) copyInts(ctx, count, from, 1, to->data, 1);
}

int addPairs(ODX_context *ctx, int count, const int *list1, const int *list2) {
  ProblemData &p = ctx->problem;
  const int n = p.n;
  if (count > 0) {
    ScratchBlock<int> taken(ctx, (uint64_t)n);
    const int code = checkPairs(ctx, count, list1, list2, taken.get());
    if (code != 0) return code;
  }
  // New blocks first, handed over only once all exist: an unwinding (a
  // failed reallocation frees the old block) leaves the stored pairs as
  // they were.
  const int total = p.numCompCons + count;
  PendingInts partner, first, second;
  if (p.compPartner == nullptr || count > 0) {
    grownCopy(ctx, &partner, p.compPartner, p.compPartner != nullptr ? n : 0, n);
    if (p.compPartner == nullptr) fillInts(ctx, n, partner.data, 1, -1);
  }
  if (count > 0) {
    grownCopy(ctx, &first, p.compIndexList1, p.numCompCons, total);
    grownCopy(ctx, &second, p.compIndexList2, p.numCompCons, total);
    for (int i = 0; i < count; i++) {
      const int a = list1[i], b = list2[i];
      first.data[p.numCompCons + i] = a;
      second.data[p.numCompCons + i] = b;
      partner.data[a] = b;
      partner.data[b] = a;
    }
    first.handOver(&p.compIndexList1);
    second.handOver(&p.compIndexList2);
  }
  if (partner.data != nullptr) partner.handOver(&p.compPartner);
  p.numCompCons = total;
  ctx->header.compConsAdded = 1;
  return 0;
}

}  // namespace

extern "C" int ODX_addcompcons(ODX_context *ctx, const int numCompCons, const int *const indexList1,
                               const int *const indexList2) {
  if (checkContext(ctx, 0, FUNC_NAME)) return ODX_RC_BAD_CONTEXT;
  ContextHeader &h = ctx->header;
  if (h.errorLatched == 1) return ODX_RC_ILLEGAL_CALL;
  if (h.problemLoaded == 0) {
    printMessage(ctx, "ERROR: Cannot call ODX_addcompcons before ODX_init_problem.\n");
    return ODX_RC_ILLEGAL_CALL;
  }
  if (h.solving == 1) {
    printMessage(ctx, "ERROR: Cannot call ODX_addcompcons while solving.\n");
    return ODX_RC_ILLEGAL_CALL;
  }
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  if (numCompCons < 0 || numCompCons > ctx->problem.n) return ODX_RC_BAD_CONSTRAINT;
  // Without the lists there is nothing to read the pairs from.
  if (numCompCons > 0 && (indexList1 == nullptr || indexList2 == nullptr)) return ODX_RC_NULL_POINTER;
  return guardedCall(ctx, [&] { return addPairs(ctx, numCompCons, indexList1, indexList2); });
}
