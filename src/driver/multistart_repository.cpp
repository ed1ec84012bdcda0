/*
 * Keeps a bounded set of points in parallel arrays indexed by slot and mirrors it in a text file.
 * An insert goes through a duplicate test, then a slot choice that takes the next free slot or the
 * worst stored point, then the copy into the arrays and, if asked for, a rewrite of the whole
 * file. Slots are not kept sorted: rank comes from pairwise comparison when the worst point is
 * sought or the file is written. Slot 0 gets its vectors at creation and later slots when first
 * filled, so count also tells the release code which vectors exist.
 */
#include "driver/multistart_repository.h"

#include <stdlib.h>
#include <string.h>

#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "core/problem_data.h"

namespace {
constexpr const char *REPOSITORY_FILE = "ondrix_mspoints.log";
constexpr int RELEASE_LENGTH = 14;  // characters of the release string in the heading

RankKeys keysOf(const MultiStartRepository &r, int slot) {
  return {r.obj[slot], r.feasErrAbs[slot], r.feasErrRel[slot], r.optErrAbs[slot], r.optErrRel[slot]};
}

RankKeys keysOf(const RepositoryPoint &p) { return {p.obj, p.feasErrAbs, p.feasErrRel, p.optErrAbs, p.optErrRel}; }

// -1, 0 or 1 for a smaller-first key.
int smallerFirst(double a, double b) { return a < b ? 1 : (a > b ? -1 : 0); }

bool valuesEqual(int count, const double *a, const double *b, double tolerance) {
  for (int i = 0; i < count; i++)
    if (!repositoryValuesEqual(a[i], b[i], tolerance)) return false;
  return true;
}

// The objective goes first because it is one comparison and spares the two vector scans for most
// mismatches. Multipliers count too: points with equal x but different lambda are both kept. The
// error measures are not compared, so a duplicate with smaller errors does not replace the stored
// point.
bool isDuplicate(const MultiStartRepository &r, const RepositoryPoint &p, double tolerance) {
  for (int i = 0; i < r.count; i++) {
    if (repositoryValuesEqual(p.obj, r.obj[i], tolerance) && valuesEqual(r.n, p.x, r.xSlots[i], tolerance) &&
        valuesEqual(r.multiplierCount, p.lambda, r.lambdaSlots[i], tolerance))
      return true;
  }
  return false;
}

// Needs at least one stored point. A result of 1 means the current worst ranks before slot i, so i
// is worse; on a tie the lower slot stays.
int worstSlot(const MultiStartRepository &r) {
  if (r.count == 1) return 0;
  int worst = compareRepositoryPoints(r.goal, keysOf(r, 0), keysOf(r, 1)) == 1 ? 1 : 0;
  for (int i = 2; i < r.count; i++)
    if (compareRepositoryPoints(r.goal, keysOf(r, worst), keysOf(r, i)) == 1) worst = i;
  return worst;
}

// The arrays of a further slot, from the plain allocator: a failure here
// must not unwind (inserts run on worker threads).
bool allocateSlot(MultiStartRepository *r, int slot) {
  double *x = static_cast<double *>(allocateUnguarded((size_t)r->n * sizeof(double)));
  // At least one double is requested, since a zero-byte request may yield null and would then look
  // like a failed allocation.
  double *lambda = static_cast<double *>(allocateUnguarded((size_t)(r->multiplierCount > 0 ? r->multiplierCount : 1) *
                                                           sizeof(double)));
  // Either block may have succeeded alone. The slot tables are set only when both exist, so a slot
  // has both vectors or neither.
  if (x == nullptr || lambda == nullptr) {
    free(x);
    free(lambda);
    return false;
  }
  r->xSlots[slot] = x;
  r->lambdaSlots[slot] = lambda;
  return true;
}

// The slot the point goes into, or -1 when it is not stored.
int chooseSlot(MultiStartRepository *r, ODX_context *ctx, const RepositoryPoint &p) {
  if (r->count < r->capacity) {
    // Slot 0 already has its vectors. A vector pair allocated here is owned by the repository once
    // the insert raises count, so the two steps must stay together.
    if (r->count == 0 || allocateSlot(r, r->count)) return r->count;
    // Lowering the capacity stops further allocation attempts and makes the repository count as
    // full. With capacity 10 and 3 points stored, a failure sets capacity to 3, and this point
    // then competes with the worst of the three.
    r->capacity = r->count;
    printMessage(ctx, "WARNING: cannot allocate more memory for multi-start repository\n");
  }
  if (r->count == 0) return -1;
  const int worst = worstSlot(*r);
  // Only a strictly worse point is turned away; one that ties with the worst replaces it.
  return compareRepositoryPoints(r->goal, keysOf(p), keysOf(*r, worst)) == -1 ? -1 : worst;
}

const char *goalName(int goal) {
  if (goal == ODX_OBJGOAL_MINIMIZE) return "MINIMIZE";
  if (goal == ODX_OBJGOAL_MAXIMIZE) return "MAXIMIZE";
  return "FEASIBLE";
}

// The 16 decimals of the objective, x and lambda give 17 significant digits, enough to read a
// double back exactly. The error measures are printed for information at two decimals.
void writePoint(FILE *file, const MultiStartRepository &r, const ProblemData &p, int slot) {
  fprintf(file, "\n// Next feasible point.\n");
  fprintf(file, "numVars = %d\n", r.n);
  fprintf(file, "numCons = %d\n", r.m);
  fprintf(file, "objGoal = %s\n", goalName(r.goal));
  fprintf(file, "obj = %24.16e\n", r.obj[slot]);
  fprintf(file, "ondrixStatus = %d\n", r.status[slot]);
  fprintf(file, "localSolveNumber = %d\n", r.localSolveNumber[slot]);
  fprintf(file, "feasibleErrorAbsolute = %10.2e\n", r.feasErrAbs[slot]);
  fprintf(file, "feasibleErrorRelative = %10.2e\n", r.feasErrRel[slot]);
  fprintf(file, "optimalityErrorAbsolute = %10.2e\n", r.optErrAbs[slot]);
  fprintf(file, "optimalityErrorRelative = %10.2e\n", r.optErrRel[slot]);
  const double *x = r.xSlots[slot];
  for (int j = 0; j < r.n; j++) {
    const char *name = variableName(p, j);
    if (name != nullptr)
      fprintf(file, "%15s = %24.16e\n", name, x[j]);
    else
      fprintf(file, "x[%d] = %24.16e\n", j, x[j]);
  }
  const double *lambda = r.lambdaSlots[slot];
  for (int k = 0; k < r.multiplierCount; k++) fprintf(file, "lambda[%d] = %24.16e\n", k, lambda[k]);
  fflush(file);
}
}  // namespace

int compareRepositoryPoints(int goal, const RankKeys &a, const RankKeys &b) {
  int order = 0;
  if (goal == ODX_OBJGOAL_MINIMIZE) order = smallerFirst(a.obj, b.obj);
  // Negation turns the order round: for 5 against 3, smallerFirst gives -1 and the result is 1, so
  // 5 ranks first.
  if (goal == ODX_OBJGOAL_MAXIMIZE) order = -smallerFirst(a.obj, b.obj);
  // Each later key is consulted only on an exact tie of those before it. Under minimize, two
  // objectives of 2.0 with absolute feasibility errors 1e-9 and 1e-7 give 1 for the first. No
  // tolerance applies here, unlike in the duplicate test.
  if (order == 0) order = smallerFirst(a.feasErrAbs, b.feasErrAbs);
  if (order == 0) order = smallerFirst(a.feasErrRel, b.feasErrRel);
  if (order == 0) order = smallerFirst(a.optErrAbs, b.optErrAbs);
  if (order == 0) order = smallerFirst(a.optErrRel, b.optErrRel);
  return order;
}

int repositoryValuesEqual(double a, double b, double tolerance) {
  if (tolerance == 0.0) return a == b ? 1 : 0;
  return nearlyEqualScaled(a, b, tolerance) != 0 ? 1 : 0;
}

MultiStartRepository *createRepository(ODX_context *ctx, int capacity, double tolerance, int writeFile, int goal,
                                       int n, int m, int multiplierCount) {
  if (capacity < 0 || n <= 0 || m < 0) return nullptr;
  MultiStartRepository *r = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&r), sizeof(MultiStartRepository));
  r->capacity = capacity;
  r->tolerance = tolerance;
  r->writeFile = writeFile;
  r->goal = goal;
  r->n = n;
  r->m = m;
  r->multiplierCount = multiplierCount;
  r->count = 0;
  if (capacity == 0) return r;
  // Released with the header should a later block run out.
  struct Pending {
    MultiStartRepository *r;
    ~Pending() { freeRepository(r); }
  } pending{r};
  const uint64_t slots = (uint64_t)capacity;
  resizeDoubles(ctx, &r->obj, slots);
  resizeDoubles(ctx, &r->feasErrAbs, slots);
  resizeDoubles(ctx, &r->feasErrRel, slots);
  resizeDoubles(ctx, &r->optErrAbs, slots);
  resizeDoubles(ctx, &r->optErrRel, slots);
  resizeInts(ctx, &r->status, slots);
  resizeInts(ctx, &r->localSolveNumber, slots);
  resizeInts(ctx, &r->written, slots);
  resizeBlock(ctx, reinterpret_cast<void **>(&r->xSlots), slots * sizeof(double *));
  resizeBlock(ctx, reinterpret_cast<void **>(&r->lambdaSlots), slots * sizeof(double *));
  resizeDoubles(ctx, &r->xSlots[0], (uint64_t)n);
  resizeDoubles(ctx, &r->lambdaSlots[0], (uint64_t)(multiplierCount > 0 ? multiplierCount : 1));
  // All blocks exist now, so the guard is disarmed; otherwise its destructor would free the
  // repository being returned.
  pending.r = nullptr;
  // The file is written here whatever writeFile says; that flag governs only the rewrites after
  // inserts.
  writeRepositoryFile(r, ctx);
  return r;
}

void repositoryInsert(MultiStartRepository *r, ODX_context *ctx, const RepositoryPoint &p) {
  if (r == nullptr || r->capacity == 0) return;
  // A negative tolerance becomes 0, which selects exact comparison.
  const double tolerance = r->tolerance > 0 ? r->tolerance : 0.0;
  if (isDuplicate(*r, p, tolerance)) return;
  const int slot = chooseSlot(r, ctx, p);
  if (slot < 0) return;
  r->obj[slot] = p.obj;
  r->feasErrAbs[slot] = p.feasErrAbs;
  r->feasErrRel[slot] = p.feasErrRel;
  r->optErrAbs[slot] = p.optErrAbs;
  r->optErrRel[slot] = p.optErrRel;
  r->status[slot] = p.status;
  r->localSolveNumber[slot] = p.localSolveNumber;
  memcpy(r->xSlots[slot], p.x, (size_t)r->n * sizeof(double));
  if (r->multiplierCount > 0) memcpy(r->lambdaSlots[slot], p.lambda, (size_t)r->multiplierCount * sizeof(double));
  // Count grows only when a new slot was filled. On a replacement count equals capacity, also
  // after a failed allocation has lowered capacity, so it stays put.
  if (r->count < r->capacity) r->count++;
  if (r->writeFile == 1) writeRepositoryFile(r, ctx);
}

void writeRepositoryFile(MultiStartRepository *r, ODX_context *ctx) {
  // The path buffer is the only allocation; running out of memory for it
  // costs the file, never the run (this may be a worker thread).
  FILE *file = nullptr;
  // If opening the file unwinds, file keeps its null and the function returns without writing.
  runOnWorker([&] { file = openOutputFile(ctx, REPOSITORY_FILE, 0, 0); });
  if (file == nullptr) return;
  char release[RELEASE_LENGTH + 1];
  ODX_get_release(RELEASE_LENGTH, release);
  fprintf(file, "// %s Multi-start Repository for feasible points.\n", release);
  fprintf(file, "// Each point contains information about the problem and the point.\n");
  fprintf(file, "// Points are sorted by objective value, from best to worst.\n\n");
  for (int i = 0; i < r->count; i++) r->written[i] = 0;
  // Selection by rank: each pass writes the best point not yet marked in written, with ties going
  // to the lower slot. At least one unmarked point remains at the start of each pass, so next is a
  // valid slot after the inner loop.
  for (int done = 0; done < r->count; done++) {
    int next = -1;
    for (int i = 0; i < r->count; i++) {
      if (r->written[i] != 0) continue;
      if (next < 0 || compareRepositoryPoints(r->goal, keysOf(*r, i), keysOf(*r, next)) == 1) next = i;
    }
    writePoint(file, *r, ctx->problem, next);
    r->written[next] = 1;
  }
  fclose(file);
}

void freeRepository(MultiStartRepository *r) {
  if (r == nullptr) return;
  // Slot 0 exists from the creation on, later slots once they were filled.
  const int filled = r->count > 1 ? r->count : 1;
  // The table may still be null, with capacity 0 or when creation unwinds early, hence the test in
  // the loop condition. Vectors must go before the tables that point to them.
  for (int i = 0; i < filled && r->xSlots != nullptr; i++) freeDoubles(&r->xSlots[i]);
  for (int i = 0; i < filled && r->lambdaSlots != nullptr; i++) freeDoubles(&r->lambdaSlots[i]);
  freeDoubles(&r->obj);
  freeDoubles(&r->feasErrAbs);
  freeDoubles(&r->feasErrRel);
  freeDoubles(&r->optErrAbs);
  freeDoubles(&r->optErrRel);
  freeInts(&r->status);
  freeInts(&r->localSolveNumber);
  freeInts(&r->written);
  freeBlock(reinterpret_cast<void **>(&r->xSlots));
  freeBlock(reinterpret_cast<void **>(&r->lambdaSlots));
  // This clears only the local copy of the pointer; the caller must not use its own afterwards.
  freeBlock(reinterpret_cast<void **>(&r));
}
