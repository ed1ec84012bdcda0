#include "linalg/solver_kits/mumps_kit.h"

#include <dlfcn.h>
#include <dmumps_c.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/critical_sections.h"
#include "core/memory.h"
#include "linalg/dense/dense_ldlt.h"
#include "linalg/solver_kits/arrow_ldlt.h"

namespace {

// MUMPS job numbers.
constexpr int JOB_INIT = -1;
constexpr int JOB_END = -2;
constexpr int JOB_ANALYSE = 1;
constexpr int JOB_FACTOR = 2;
constexpr int JOB_SOLVE = 3;

// The Fortran communicator value that tells sequential MUMPS to run alone.
constexpr int USE_COMM_WORLD = -987654;
// sym = 2: general symmetric (indefinite) LDL^T.
constexpr int SYMMETRIC_INDEFINITE = 2;

// A workspace shortage is retried with the workspace percentage raised as
// percent := 2 percent + 20 (20 -> 60 -> 140 -> 300 -> 620 -> 1260 ->
// 2540): enough for heavy delayed pivoting (barrier systems near the end
// of a refinement of small node problems of branch and bound have needed
// 1260), bounded so that a hopeless case ends.
constexpr int WORKSPACE_RETRIES = 6;
// Shortages can be far beyond those percentages: when threshold pivoting
// delays the pivots of the rest to a dense row ordered last (variables
// whose coupling to that row is large against their diagonal), every front
// up to the dense row's carries the delayed pivots, and the factors and
// their indices approach those of a dense matrix (order 1000: 40 times the
// forecast reals and more integers).  Such shortages are retried further,
// the percentage raised by the same rule and the real workspace (ours)
// doubled at each of its shortages, at least by twice the entries the
// engine says are missing, for as long as the workspaces are below what
// dense factors with their front and stack could take; past that a
// shortage is hopeless and reported as exhausted memory.
constexpr int MAX_WORKSPACE_RETRIES = 30;
int64_t denseWorkspaceBound(int order) { return 2 * (int64_t)order * order + 1000000; }

// The engine's own pivot threshold for symmetric indefinite matrices.
constexpr double DEFAULT_PIVOT_THRESHOLD = 0.01;

// MUMPS status codes the layers distinguish.  A factorization workspace
// that is too small can be retried larger; failed allocations, and a solve
// workspace too small (which only a new factorization could change), are
// memory failures.
bool isWorkspaceShortage(int code) {
  return code == -8 || code == -9 || code == -17 || code == -20;
}
bool isMemoryFailure(int code) {
  return code == -5 || code == -7 || code == -11 || code == -12 || code == -13 || code == -14 ||
         code == -15 || code == -19;
}
bool isSingular(int code) { return code == -6 || code == -10; }
bool isBadInput(int code) { return code == -2 || code == -3 || code == -16; }

int classify(int code) {
  if (code >= 0) return ENGINE_OK;
  if (isSingular(code)) return ENGINE_SINGULAR;
  if (isMemoryFailure(code) || isWorkspaceShortage(code)) return ENGINE_OUT_OF_MEMORY;
  if (isBadInput(code)) return ENGINE_BAD_INPUT;
  return ENGINE_FAILURE;
}

// MUMPS reports large sizes as negative numbers of millions.
int64_t sizeFromInfo(int value) { return value >= 0 ? value : -(int64_t)value * 1000000; }

std::atomic<long> liveInstances{0};

std::atomic<int> injectedJob{0};
std::atomic<int> injectedCode{0};
std::atomic<int> injectedCount{0};

bool takeInjectedFailure(int job, int *code) {
  if (injectedJob.load() != job) return false;
  int left = injectedCount.load();
  while (left > 0) {
    if (injectedCount.compare_exchange_weak(left, left - 1)) {
      *code = injectedCode.load();
      return true;
    }
  }
  return false;
}

}  // namespace

struct MumpsEngine {
  DMUMPS_STRUC_C id;
  // 0 until the engine's instance is started (JOB_INIT): an engine made
  // for small systems starts only when a factorization needs it.
  int started;
  // 1: the pattern is recorded as analysed, but the engine's analysis waits
  // for the first factorization the dense route leaves to the engine.
  int analysisDeferred;
  int analysed;
  int factorsUsable;
  int order;
  int64_t entries;
  uint64_t fingerprint[2];  // of the analysed pattern: its form, rows and columns
  int *expandedRows;        // compressed input: the row of each entry, as MUMPS takes it
  // A pattern with dense rows is analysed and factored with links added
  // (see analyseWithOwnOrdering): the caller's entries, then the links,
  // as MUMPS takes them; the values copied in at every call, the links'
  // zero.  linkedEntries is 0 when the caller's pattern goes as it is.
  int *linkedRows;
  int *linkedCols;
  double *linkedValues;
  int64_t linkedEntries;
  // The pivot order given to the engine (position of each index, 1-based),
  // and scratch of the ordering; kept here so that an unwinding allocation
  // leaves nothing behind that engineRelease does not free.
  int *givenOrder;
  int *orderScratch;
  int analysedOrdering;
  int analysedScaling;
  int analysedMatching;
  int analysedDissectionTrial;
  int analysedWithValues;
  int64_t realForecast;
  int64_t intForecast;
  int matchingUsed;
  int orderingUsed;
  // The factorization's main real workspace (MUMPS's WK_USER), which holds
  // the factors: kept from one factorization to the next.
  double *workspace;
  int64_t workspaceLength;
  int64_t workspaceForecast;  // INFO(8) of the analysis: the workspace with workspacePercent margin
  // The least length a real-workspace shortage asked for since the
  // analysis (0: none); the workspace is never shorter.
  int64_t workspaceFloor;
  int workspacePercent;       // ICNTL(14) at the analysis
  DenseLdlt dense;
  int denseFactors;  // 1: the last factors are the dense ones
  DenseLdltOutcome denseInertia;
  // Larger patterns that are diagonal but for a few dense rows are factored
  // by arrow_ldlt.h, the engine's analysis deferred until a factorization
  // falls to it (arrow.order is 0 for any other pattern).
  ArrowLdlt arrow;
  int arrowFactors;  // 1: the last factors are the arrow's
};

namespace {

// The engine's automatic ordering takes SCOTCH for larger systems, and
// SCOTCH orders on several threads of its own by default and goes on with
// its random generator from one ordering to the next: the ordering, and
// with it every rounding of the factors, then changes from run to run and
// from solve to solve, so that one problem solved twice can take another
// path.  One ordering thread and a generator reset before each analysis
// make a solve repeat exactly; a user who prefers speed sets
// SCOTCH_PTHREAD_NUMBER, which is left alone.  Set when the library is
// loaded, before any thread of it reads the environment.
__attribute__((constructor)) void orderOnOneThread() { setenv("SCOTCH_PTHREAD_NUMBER", "1", 0); }

// SCOTCH's generator reset, when the engine was built with SCOTCH.
using RandomReset = void (*)();
RandomReset scotchRandomReset() {
  static const RandomReset reset = reinterpret_cast<RandomReset>(dlsym(RTLD_DEFAULT, "SCOTCH_randomReset"));
  return reset;
}

bool analyses(int job) { return job == 1 || job == 4 || job == 6; }

// The library is not thread-safe: one lock serializes every call in the
// process, whichever context makes it.
std::mutex &engineLock() {
  static std::mutex lock;
  return lock;
}

// Takes an injected failure of the job, as the job's status, when one is due.
bool injectedFailure(MumpsEngine *e, int job, int *code) {
  if (!takeInjectedFailure(job, code)) return false;
  e->id.infog[0] = *code;
  e->id.infog[1] = 0;
  return true;
}

// The engine's forecast working memory (INFO(17), in megabytes) from which
// its analyses and factorizations hand the heap's free pages back, and from
// which its solves do too.
constexpr int TRIM_MIN_ENGINE_MEGABYTES = 1;
constexpr int SOLVE_TRIM_MIN_ENGINE_MEGABYTES = 8;

// Runs one MUMPS job under the process-wide lock; returns the job's status
// (INFOG(1)).
int runLocked(MumpsEngine *e, int job) {
  e->id.job = job;
  {
    // A blocking mutex rather than an OpenMP critical section: threads of a
    // parallel driver wait here for whole factorizations, and spinning
    // waiters would take the cores the lock holder and the other threads'
    // evaluations need.
    std::lock_guard<std::mutex> hold(engineLock());
    if (analyses(job) && scotchRandomReset() != nullptr) scotchRandomReset()();
    dmumps_c(&e->id);
  }
  // An analysis or factorization frees its work arrays on the heap, where
  // the barrier's vectors (mappings of their own) would not find them: at
  // n = 1e5 this lowers the peak by 3-9 MiB.  Not so the jobs of a small
  // system, whose working memory the engine forecasts below a megabyte:
  // there the trim only hands back pages that the next job takes again,
  // which came to half the system time of a small solve.  A solve frees
  // work arrays of a few vectors of the system's order; handed back only
  // on large systems (some 2 MiB at n = 1e5, where the peak of an
  // acceptance test comes after the step's solves), since there are many
  // solves.
  const int forecastMegabytes = e->id.info[16];
  if (forecastMegabytes >= (job == JOB_SOLVE ? SOLVE_TRIM_MIN_ENGINE_MEGABYTES : TRIM_MIN_ENGINE_MEGABYTES))
    returnFreedHeap();
  return e->id.infog[0];
}

// runLocked, unless a failure of the job is injected.
int runJob(MumpsEngine *e, int job) {
  int code = 0;
  if (injectedFailure(e, job, &code)) return code;
  return runLocked(e, job);
}

void silence(DMUMPS_STRUC_C *id) {
  id->icntl[0] = -1;  // error stream
  id->icntl[1] = -1;  // diagnostic stream
  id->icntl[2] = -1;  // global information stream
  id->icntl[3] = 0;   // print level
}

void startReport(EngineReport *r) { memset(r, 0, sizeof *r); }

void finishReport(int code, EngineReport *r) {
  r->code = code;
  r->status = classify(code);
}

void reportPhaseOutOfOrder(EngineReport *r) {
  r->status = ENGINE_BAD_INPUT;
  r->code = -3;
}

void applyPivotControls(MumpsEngine *e, const EngineControls *c) {
  double u = c->pivotThreshold;
  if (!(u >= 0.0)) u = 0.0;
  if (u > 0.5) u = 0.5;
  e->id.cntl[0] = u;
  // CNTL(3) < 0 is an absolute null-pivot threshold; 0 selects the engine's
  // own test relative to the matrix norm.
  e->id.cntl[2] = c->nullPivotTolerance > 0.0 ? -c->nullPivotTolerance : 0.0;
  e->id.cntl[4] = 0.0;  // a null pivot's row is zeroed and the pivot set to one
}

// A 128-bit fingerprint of a pattern (two independent 64-bit lanes): the
// engine tells an unchanged pattern without keeping a copy of it, and
// catches a pattern that changed under its analysis.  Long index arrays
// are fed to four independent mixers, two indices each, whose states are
// folded into the lanes at the end: some 0.5 ms per million entries, where
// one chain of dependent multiplies took four times that.
struct Fingerprint {
  uint64_t lane[2] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL};
  void add(uint64_t word) {
    lane[0] = (lane[0] ^ word) * 0xbf58476d1ce4e5b9ULL;
    lane[0] ^= lane[0] >> 29;
    lane[1] = (lane[1] + word) * 0x94d049bb133111ebULL;
    lane[1] = (lane[1] << 31) | (lane[1] >> 33);
  }
  static uint64_t pair(const int *v) { return (uint64_t)(uint32_t)v[0] | (uint64_t)(uint32_t)v[1] << 32; }
  static uint64_t mix(uint64_t h, uint64_t word) {
    h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 31);
  }
  void addInts(const int *values, int64_t count) {
    int64_t k = 0;
    if (count >= 64) {
      uint64_t h[4] = {lane[0], lane[1], lane[0] ^ 0x94d049bb133111ebULL, lane[1] ^ 0xbf58476d1ce4e5b9ULL};
      for (; k + 8 <= count; k += 8)
        for (int q = 0; q < 4; q++) h[q] = mix(h[q], pair(values + k + 2 * q));
      for (uint64_t state : h) add(state);
    }
    for (; k + 1 < count; k += 2) add(pair(values + k));
    if (k < count) add((uint32_t)values[k]);
  }
};

int64_t entriesOf(const EngineMatrix &m) {
  if (m.rowStarts == nullptr) return m.entries;
  return m.order >= 1 ? (int64_t)m.rowStarts[m.order] - m.rowStarts[0] : 0;
}

Fingerprint fingerprintOf(const EngineMatrix &m, int64_t entries) {
  Fingerprint f;
  f.add(m.rowStarts != nullptr);
  f.add((uint64_t)m.order);
  f.add((uint64_t)entries);
  if (m.rowStarts != nullptr)
    f.addInts(m.rowStarts, (int64_t)m.order + 1);
  else
    f.addInts(m.rows, entries);
  f.addInts(m.cols, entries);
  return f;
}

bool sameFingerprint(const MumpsEngine *e, const Fingerprint &f) {
  return e->fingerprint[0] == f.lane[0] && e->fingerprint[1] == f.lane[1];
}

bool badDimensions(int order, int64_t entries, EngineReport *r) {
  if (order >= 1 && entries >= 0) return false;
  r->status = ENGINE_BAD_INPUT;
  r->code = order < 1 ? -16 : -2;
  return true;
}

// The caller's row indices in coordinate form.
int *callerRows(MumpsEngine *e, const EngineMatrix &m) {
  return m.rowStarts != nullptr ? e->expandedRows : const_cast<int *>(m.rows);
}

// Points MUMPS at the caller's pattern for the call at hand (compressed rows
// through the engine's expanded row indices), or at the linked pattern.
void attachPattern(MumpsEngine *e, const EngineMatrix &m) {
  e->id.n = e->order;
  if (e->linkedEntries > 0) {
    e->id.nnz = e->linkedEntries;
    e->id.irn = e->linkedRows;
    e->id.jcn = e->linkedCols;
    return;
  }
  e->id.nnz = e->entries;
  e->id.irn = callerRows(e, m);
  e->id.jcn = const_cast<int *>(m.cols);
}

// The caller's pattern goes to the engine as it is again.
void forgetLinks(MumpsEngine *e) {
  freeInts(&e->linkedRows);
  freeInts(&e->linkedCols);
  freeDoubles(&e->linkedValues);
  e->linkedEntries = 0;
}

// Points MUMPS at the values (null: none), copied before the links' zeros
// when the pattern has links.
void attachValues(MumpsEngine *e, const double *values) {
  if (values != nullptr && e->linkedEntries > 0) {
    memcpy(e->linkedValues, values, (size_t)e->entries * sizeof(double));
    e->id.a = e->linkedValues;
    return;
  }
  e->id.a = const_cast<double *>(values);
}

// Nothing of the caller's stays behind after a call.
void detachMatrix(MumpsEngine *e) {
  e->id.irn = nullptr;
  e->id.jcn = nullptr;
  e->id.a = nullptr;
  e->id.rhs = nullptr;
}

void expandRows(ODX_context *ctx, MumpsEngine *e, const EngineMatrix &m, int64_t entries) {
  resizeInts(ctx, &e->expandedRows, entries > 0 ? (uint64_t)entries : 1);
  const int base = m.rowStarts[0];
  for (int r = 0; r < m.order; r++)
    for (int k = m.rowStarts[r] - base; k < m.rowStarts[r + 1] - base; k++) e->expandedRows[k] = r + 1;
}

void reportAnalysis(const MumpsEngine *e, EngineReport *r) {
  r->realForecast = e->realForecast;
  r->intForecast = e->intForecast;
  r->matchingUsed = e->matchingUsed;
  r->orderingUsed = e->orderingUsed;
}

// An analysis is reused for the same pattern and ordering controls, unless
// it ran without values and values are now at hand (its matching and
// scaling were the structural fallback).
bool reusable(const MumpsEngine *e, const Fingerprint &f, const double *values, const EngineControls *c) {
  return e->analysed && sameFingerprint(e, f) && e->analysedOrdering == c->ordering &&
         e->analysedScaling == c->scaling && e->analysedMatching == c->matching &&
         e->analysedDissectionTrial == c->dissectionTrial &&
         (e->analysedWithValues || values == nullptr);
}

// Rough costs of one factorization on one core, from what an analysis
// forecasts: per operation, per node of the elimination tree (each front is
// set up, assembled and stored apart, at a cost of its own however small it
// is), and per factor entry.  Only their ratios matter: they rank two
// analyses of one pattern.  Measured on barrier KKT matrices of order 1e4 to
// 2.5e5 (chain-like and grid-like patterns), within a factor of two.
constexpr double COST_PER_OPERATION = 0.25e-9;
constexpr double COST_PER_NODE = 1.25e-6;
constexpr double COST_PER_ENTRY = 10e-9;

struct FactorCost {
  double arithmetic;  // operations
  double overhead;    // nodes and entries
  double total() const { return arithmetic + overhead; }
};

FactorCost forecastCost(const DMUMPS_STRUC_C &id) {
  const double nodes = id.infog[5];
  const double entries = (double)sizeFromInfo(id.infog[2]);
  return {COST_PER_OPERATION * id.rinfog[0], COST_PER_NODE * nodes + COST_PER_ENTRY * entries};
}

// The engine's nested-dissection orderings: SCOTCH, PORD, METIS.  For
// smaller systems its automatic choice is a minimum-degree one.
bool nestedDissection(int ordering) { return ordering == 3 || ordering == 4 || ordering == 5; }

// Below this many tree nodes the two extra analyses of a trial cost more
// than its fewer nodes can save.
constexpr int MIN_NODES_FOR_DISSECTION_TRIAL = 500;

// Runs the analysis with the given ordering; returns its status.
int analyseWith(MumpsEngine *e, int ordering) {
  e->id.icntl[6] = ordering;
  return runJob(e, JOB_ANALYSE);
}

// The engine's own choice of ordering, checked against the other kind.
// The engine's choice for larger systems is nested dissection, whose
// large fronts suit chain-like KKT patterns: there minimum degree gives a
// tree of fronts of two or three rows, each paying its overhead, and
// threshold pivoting delays many of them.  But where the nested-dissection
// factors are dominated by arithmetic (grid-like couplings, constraint rows
// of hundreds of entries), minimum degree can need a third of the
// operations and half the storage: there it is analysed too, and the
// cheaper forecast is kept.  For smaller systems the engine's choice is
// minimum degree, and on the same chain-like patterns its tree has a node
// for almost every row (2500 nodes for order 3000, a few operations each).
// Each solve pays the per-node cost as a factorization does, so where the
// caller solves hundreds of times per factorization (dissectionTrial) and
// those nodes cost more than the arithmetic, nested dissection is analysed
// too (a tenth of the nodes there), and again the cheaper forecast is kept.
// The others keep minimum degree: another pivot order moves the last digits
// of their steps.  The trial runs after the engine's own analysis, so that
// the more expensive ordering is not repeated when the engine's own wins;
// every choice is a function of the pattern and the values, so a solve
// repeats exactly.
int analyseWithChosenOrdering(MumpsEngine *e, int dissectionTrial) {
  int code = analyseWith(e, ENGINE_ORDERING_AUTO);
  const FactorCost automatic = forecastCost(e->id);
  if (code < 0) return code;
  int trial = -1;
  if (nestedDissection(e->id.infog[6])) {
    if (automatic.arithmetic > automatic.overhead) trial = ENGINE_ORDERING_AMD;
  } else if (dissectionTrial && automatic.overhead > automatic.arithmetic &&
             e->id.infog[5] >= MIN_NODES_FOR_DISSECTION_TRIAL) {
    trial = ENGINE_ORDERING_SCOTCH;
  }
  if (trial < 0) return code;
  code = analyseWith(e, trial);
  if (code >= 0 && forecastCost(e->id).total() < automatic.total()) return code;
  return analyseWith(e, ENGINE_ORDERING_AUTO);
}

// The ordering as the controls ask for it.
int analyseWithControls(MumpsEngine *e, const EngineControls *c) {
  return c->ordering == ENGINE_ORDERING_AUTO ? analyseWithChosenOrdering(e, c->dissectionTrial)
                                             : analyseWith(e, c->ordering);
}

// Rows (with their columns) whose degree is far above the rest's: a budget,
// a normalisation or a cardinality row over every variable.  On such a
// pattern the engine's orderings take time that grows with the square of
// the order (its minimum-degree orderings update the dense row's degree at
// every elimination; nested dissection takes a hundred times longer still),
// and so does its factorization with null-pivot detection once the dense
// row's node has a child for every variable (it walks the list of a node's
// children from each child).  Such a pattern is ordered here (see
// analyseWithOwnOrdering), from this order on and for up to this many
// dense rows; a row counts as dense above ten times the root of the order,
// the test of minimum-degree orderings, and a hundred entries at least.
constexpr int OWN_ORDERING_MIN_ORDER = 1000;
constexpr int MAX_DENSE_ROWS = 64;
constexpr int DENSE_ROW_MIN_DEGREE = 100;
constexpr double DENSE_ROW_DEGREE_FACTOR = 10.0;

int denseRowDegree(int order) {
  return std::max(DENSE_ROW_MIN_DEGREE, (int)(DENSE_ROW_DEGREE_FACTOR * sqrt((double)order)));
}

// Orders the rest of the pattern (the entries between indices that are not
// dense, attached alone, without values) as the controls ask, and numbers
// its indices 1, 2, ... in that order into position; returns the engine's
// status.  Only the indices that the rest's entries touch go to the
// engine's ordering, renumbered (compressed and original map between the
// numberings): the others, without entries off the diagonal but on dense
// rows, make no fill and come first in their own order.  On the active
// set's systems of a budget problem, a few thousand entries over order
// 25,000, the engine's nested dissection took 0.3 s on the whole order.
int orderRest(MumpsEngine *e, const EngineControls *c, const int *dense, int *vertexAt, int *position,
              int *compressed, int *original) {
  const int n = e->order;
  int *rows = e->id.irn, *cols = e->id.jcn;
  const int64_t entries = e->id.nnz;
  memset(compressed, 0, (size_t)n * sizeof(int));
  for (int64_t k = 0; k < entries; k++) compressed[rows[k] - 1] = compressed[cols[k] - 1] = 1;
  int touched = 0, next = 1;
  for (int i = 0; i < n; i++) {
    if (compressed[i]) {
      original[touched] = i;
      compressed[i] = ++touched;
    } else if (!dense[i]) {
      position[i] = next++;
    }
  }
  for (int64_t k = 0; k < entries; k++) {
    rows[k] = compressed[rows[k] - 1];
    cols[k] = compressed[cols[k] - 1];
  }
  e->id.n = touched;
  e->id.a = nullptr;
  e->id.icntl[7] = 0;                     // no scaling without values
  e->id.icntl[5] = ENGINE_MATCHING_NONE;  // nor matching
  e->id.icntl[11] = 1;
  const int code = analyseWithControls(e, c);
  if (code < 0) return code;
  for (int i = 0; i < touched; i++) vertexAt[e->id.sym_perm[i] - 1] = i;
  for (int p = 0; p < touched; p++) position[original[vertexAt[p]]] = next++;
  return 0;
}

// Marks the roots of the elimination forest of the rest (the entries
// between indices that are not dense) under the pivot order in position:
// ancestor[i] is -1 exactly for a root.  Liu's algorithm with path
// compression, over each index's neighbours eliminated before it.
void markRestRoots(const int *rows, const int *cols, int64_t entries, int n, const int *dense, const int *position,
                   const int *vertexAt, int *ancestor, int *starts, int *earlier) {
  memset(starts, 0, (size_t)(n + 1) * sizeof(int));
  auto later = [position](int i, int j) { return position[i] > position[j] ? i : j; };
  for (int64_t k = 0; k < entries; k++) {
    const int i = rows[k] - 1, j = cols[k] - 1;
    if (i != j && !dense[i] && !dense[j]) starts[later(i, j) + 1]++;
  }
  for (int v = 0; v < n; v++) starts[v + 1] += starts[v];
  for (int64_t k = 0; k < entries; k++) {
    const int i = rows[k] - 1, j = cols[k] - 1;
    if (i == j || dense[i] || dense[j]) continue;
    const int v = later(i, j);
    earlier[starts[v]++] = v == i ? j : i;
  }
  for (int v = n; v > 0; v--) starts[v] = starts[v - 1];
  starts[0] = 0;
  for (int v = 0; v < n; v++) ancestor[v] = -1;
  for (int p = 0; p < n; p++) {
    const int v = vertexAt[p];
    if (dense[v]) continue;
    for (int k = starts[v]; k < starts[v + 1]; k++)
      for (int r = earlier[k]; r != -1 && r != v;) {
        const int up = ancestor[r];
        ancestor[r] = v;
        r = up;
      }
  }
}

// Orders a pattern with a few dense rows, or one without entries off the
// diagonal: the rest as the controls ask (a diagonal rest in its own order,
// which any ordering gives the same factors), the dense rows last, and
// gives the engine that order (ICNTL(7) = 1).  With dense rows every root
// of the rest's elimination forest is a child of the first dense row, so
// links (entries of value zero, one fill entry each) chain the roots in
// pivot order: the dense row's node then has one child, and the factors
// gain one entry per root.  Returns the engine's status.
int analyseWithOwnOrdering(ODX_context *ctx, MumpsEngine *e, const EngineMatrix &m, const EngineControls *c,
                           const int *degree, int threshold, int denseRows) {
  const int n = e->order;
  const int *rows = e->id.irn, *cols = e->id.jcn;
  const int64_t entries = e->entries;
  int64_t restEntries = 0;
  for (int64_t k = 0; k < entries; k++)
    if (rows[k] != cols[k] && degree[rows[k] - 1] <= threshold && degree[cols[k] - 1] <= threshold) restEntries++;
  resizeInts(ctx, &e->orderScratch, 4 * (uint64_t)n + 1 + (uint64_t)std::max<int64_t>(restEntries, 1));
  int *dense = e->orderScratch, *vertexAt = dense + n, *ancestor = vertexAt + n, *starts = ancestor + n;
  int *earlier = starts + n + 1;
  for (int i = 0; i < n; i++) dense[i] = degree[i] > threshold;
  int *position = e->givenOrder;  // the degrees are read no more
  int next = 1;
  if (restEntries == 0) {
    for (int i = 0; i < n; i++)
      if (!dense[i]) position[i] = next++;
  } else {
    // The rest's entries, in the link arrays until the links are known.
    resizeInts(ctx, &e->linkedRows, (uint64_t)restEntries);
    resizeInts(ctx, &e->linkedCols, (uint64_t)restEntries);
    int64_t at = 0;
    for (int64_t k = 0; k < entries; k++)
      if (rows[k] != cols[k] && !dense[rows[k] - 1] && !dense[cols[k] - 1]) {
        e->linkedRows[at] = rows[k];
        e->linkedCols[at++] = cols[k];
      }
    e->id.irn = e->linkedRows;
    e->id.jcn = e->linkedCols;
    e->id.nnz = restEntries;
    // The forest's arrays serve the compression until the order is known.
    const int code = orderRest(e, c, dense, vertexAt, position, ancestor, starts);
    attachPattern(e, m);
    if (code < 0) return code;
    next = n - denseRows + 1;
  }
  for (int i = 0; i < n; i++)
    if (dense[i]) position[i] = next++;
  int64_t links = 0;
  if (denseRows > 0) {
    for (int i = 0; i < n; i++) vertexAt[position[i] - 1] = i;
    markRestRoots(e->id.irn, e->id.jcn, entries, n, dense, position, vertexAt, ancestor, starts, earlier);
    for (int i = 0; i < n; i++) links += !dense[i] && ancestor[i] == -1;
    links = std::max<int64_t>(links - 1, 0);
  }
  if (links > 0) {
    const int64_t linked = entries + links;
    // The caller's entries first, as attachValues copies their values.
    resizeInts(ctx, &e->linkedRows, (uint64_t)linked);
    resizeInts(ctx, &e->linkedCols, (uint64_t)linked);
    resizeDoubles(ctx, &e->linkedValues, (uint64_t)linked);
    memcpy(e->linkedRows, e->id.irn, (size_t)entries * sizeof(int));
    memcpy(e->linkedCols, e->id.jcn, (size_t)entries * sizeof(int));
    int64_t at = entries;
    int previous = -1;
    for (int p = 0; p < n; p++) {
      const int v = vertexAt[p];
      if (dense[v] || ancestor[v] != -1) continue;
      if (previous >= 0) {
        e->linkedRows[at] = v + 1;
        e->linkedCols[at++] = previous + 1;
      }
      previous = v;
    }
    for (int64_t k = entries; k < linked; k++) e->linkedValues[k] = 0.0;
    e->linkedEntries = linked;
  } else {
    freeInts(&e->linkedRows);
    freeInts(&e->linkedCols);
  }
  attachPattern(e, m);
  attachValues(e, m.values);
  e->id.icntl[7] = c->scaling ? 77 : 0;
  // The matching's compressed graph is an ordering of the engine's own.
  e->id.icntl[5] = ENGINE_MATCHING_NONE;
  e->id.icntl[11] = 1;
  e->id.icntl[6] = 1;  // ICNTL(7): the order given
  e->id.perm_in = position;
  const int code = runJob(e, JOB_ANALYSE);
  e->id.perm_in = nullptr;
  return code;
}

// Analyses the attached pattern: with an ordering of its own where the
// pattern has a few dense rows, or has no entries off the diagonal (where
// the engine's nested dissection takes seconds on a million indices, for
// factors that every ordering gives alike), else as the controls ask.
int analyseOrdered(ODX_context *ctx, MumpsEngine *e, const EngineMatrix &m, const EngineControls *c) {
  const int n = e->order;
  if (n < OWN_ORDERING_MIN_ORDER) return analyseWithControls(e, c);
  resizeInts(ctx, &e->givenOrder, (uint64_t)n);
  int *degree = e->givenOrder;
  memset(degree, 0, (size_t)n * sizeof(int));
  int64_t offDiagonal = 0;
  for (int64_t k = 0; k < e->entries; k++) {
    const int i = e->id.irn[k], j = e->id.jcn[k];
    if (i == j) continue;
    degree[i - 1]++;
    degree[j - 1]++;
    offDiagonal++;
  }
  const int threshold = denseRowDegree(n);
  int denseRows = 0;
  for (int i = 0; i < n; i++) denseRows += degree[i] > threshold;
  int code;
  if (denseRows > MAX_DENSE_ROWS || (denseRows == 0 && offDiagonal > 0))
    code = analyseWithControls(e, c);
  else
    code = analyseWithOwnOrdering(ctx, e, m, c, degree, threshold, denseRows);
  freeInts(&e->givenOrder);
  freeInts(&e->orderScratch);
  return code;
}

// The pattern counts as analysed under these controls, which a later
// analysis of it reuses (see reusable).
void rememberAnalysis(MumpsEngine *e, const EngineControls *c, bool withValues) {
  e->analysed = 1;
  e->analysedWithValues = withValues;
  e->analysedOrdering = c->ordering;
  e->analysedScaling = c->scaling;
  e->analysedMatching = c->matching;
  e->analysedDissectionTrial = c->dissectionTrial;
}

// Analyses the caller's pattern, with its values when it has them.
void analysePattern(ODX_context *ctx, MumpsEngine *e, const EngineMatrix &m, const EngineControls *c,
                    EngineReport *r) {
  attachPattern(e, m);
  attachValues(e, m.values);
  e->id.icntl[4] = 0;    // ICNTL(5): assembled input
  e->id.icntl[17] = 0;   // ICNTL(18): centralized on the host
  e->id.icntl[7] = c->scaling ? 77 : 0;  // ICNTL(8): automatic scaling or none
  e->id.icntl[5] = c->matching ? ENGINE_MATCHING_WEIGHTED : ENGINE_MATCHING_NONE;  // ICNTL(6)
  // ICNTL(12): with matching, order the graph compressed by the matched
  // 2 x 2 pivots; the automatic choice may skip the matching altogether.
  e->id.icntl[11] = c->matching ? 2 : 1;
  e->id.icntl[12] = 1;   // ICNTL(13): root factored without ScaLAPACK, so the inertia is exact
  e->id.icntl[23] = 1;   // ICNTL(24): null-pivot detection
  e->id.icntl[27] = 1;   // ICNTL(28): sequential analysis
  const int code = analyseOrdered(ctx, e, m, c);
  detachMatrix(e);
  finishReport(code, r);
  if (code < 0) return;
  rememberAnalysis(e, c, m.values != nullptr);
  e->matchingUsed = e->id.infog[22];
  e->orderingUsed = e->id.infog[6];
  e->realForecast = sizeFromInfo(e->id.infog[2]);
  e->intForecast = sizeFromInfo(e->id.infog[3]);
  e->workspaceForecast = sizeFromInfo(e->id.info[7]);
  e->workspacePercent = e->id.icntl[13];
  e->workspaceFloor = 0;
  reportAnalysis(e, r);
}

// Records the analysis of the pattern already attached without running it
// (see defersAnalysis): the forecasts are those of dense factors.
void recordAnalysis(MumpsEngine *e, const EngineControls *c, bool withValues) {
  rememberAnalysis(e, c, withValues);
  e->analysisDeferred = 1;
  e->matchingUsed = ENGINE_MATCHING_NONE;
  e->orderingUsed = -1;
  e->realForecast = (int64_t)e->order * e->order;
  e->intForecast = e->order;
  e->workspaceForecast = 0;
  e->workspaceFloor = 0;
}

// The matrix of a factorization or solve is the analysed one: same form,
// order and entry count, and with checkPattern the same pattern.
bool matchesAnalysis(const MumpsEngine *e, const EngineMatrix &m, bool checkPattern) {
  const int64_t entries = entriesOf(m);
  if (!e->analysed || m.order != e->order || entries != e->entries) return false;
  if ((m.rowStarts != nullptr) != (e->expandedRows != nullptr)) return false;
  return !checkPattern || sameFingerprint(e, fingerprintOf(m, entries));
}

// The dense route takes small systems factored with pivoting and an
// absolute null-pivot test: it always pivots, and it leaves a pivot near
// its null-pivot threshold to the engine, whose test then decides.
bool denseRouteFits(int order, const EngineControls *c) {
  return c->denseSmallSystems && order <= ENGINE_DENSE_ORDER_LIMIT && c->pivotThreshold > 0.0 &&
         c->nullPivotTolerance > 0.0;
}

// Hands the engine its main workspace for the next factorization, sized
// from the analysis's forecast with the current ICNTL(14) margin.  Left to
// itself the engine allocates that workspace afresh at every
// factorization, and the fresh pages cost more than the factorization
// itself on chain-like KKT systems (a factorization of order 2e5 took
// 400 ms that way, 60 ms in a workspace kept from the previous one).  The
// array is replaced, never moved, only when the length changes: after a
// new analysis or a workspace retry.  A length beyond the engine's 32-bit
// count leaves the allocation to the engine.
void provideWorkspace(ODX_context *ctx, MumpsEngine *e) {
  const int64_t forecast = e->workspaceForecast;
  const int64_t base = 100 + e->workspacePercent;
  const int64_t length = std::max((forecast * (100 + e->id.icntl[13]) + base - 1) / base, e->workspaceFloor);
  if (forecast <= 0 || length > INT32_MAX) {
    freeDoubles(&e->workspace);
    e->workspaceLength = 0;
    e->id.wk_user = nullptr;
    e->id.lwk_user = 0;
    return;
  }
  if (length != e->workspaceLength) {
    freeDoubles(&e->workspace);
    e->workspaceLength = 0;
    resizeDoubles(ctx, &e->workspace, (uint64_t)length);
    e->workspaceLength = length;
  }
  e->id.wk_user = e->workspace;
  e->id.lwk_user = (int)length;
}

// Starts the engine's instance if it is not running yet; returns JOB_INIT's
// status (0 when it was running).
int startEngine(MumpsEngine *e) {
  if (e->started) return 0;
  e->id.comm_fortran = USE_COMM_WORLD;
  e->id.par = 1;
  e->id.sym = SYMMETRIC_INDEFINITE;
  silence(&e->id);
  const int code = runJob(e, JOB_INIT);
  if (code < 0) return code;
  silence(&e->id);
  e->started = 1;
  return 0;
}

// The dense route decides almost every factorization of a small system, and
// the engine's fixed cost of starting an instance and analysing (about 0.3
// ms even at order 10) then buys nothing: a nested QP solve of SQP pays it
// for every QP.  Such an analysis is recorded (pattern, controls) and run
// only when a factorization falls to the engine.  Only an analysis that
// reads no values is deferred, so the one run later is the same.
bool defersAnalysis(const EngineMatrix &m, const EngineControls *c) {
  return denseRouteFits(m.order, c) && c->scaling == 0 && c->matching == 0;
}

// Larger patterns that are diagonal but for a few dense rows (or whose
// other indices come in pairs beside them, a dense column's shape) go to
// the arrow factors (analysed here, the engine's analysis deferred) when the
// controls ask for no scaling, no matching and an absolute null-pivot test,
// under which the arrow factors' pivots are those the engine would take.
// On a million indices the engine's factorization and solves of a
// diagonal took some 2.3 s of each interior-point iteration and 0.17 KB
// per index; the arrow factors take milliseconds and 8 bytes per index.
bool arrowRouteFits(ODX_context *ctx, MumpsEngine *e, const EngineMatrix &m, const EngineControls *c) {
  if (m.order < OWN_ORDERING_MIN_ORDER || c->scaling != 0 || c->matching != 0 || !(c->nullPivotTolerance > 0.0))
    return false;
  return arrowLdltAnalyse(ctx, &e->arrow, m.order, e->entries, callerRows(e, m), m.cols, denseRowDegree(m.order));
}

// Runs a deferred analysis on the attached pattern, after starting the
// engine (an engine not started yet has its analysis deferred); returns
// the engine's status.
int runDeferredAnalysis(ODX_context *ctx, MumpsEngine *e, const EngineMatrix &m) {
  const int code = startEngine(e);
  if (code < 0) return code;
  EngineControls c = defaultEngineControls();
  c.ordering = e->analysedOrdering;
  c.dissectionTrial = e->analysedDissectionTrial;
  EngineReport r;
  startReport(&r);
  EngineMatrix pattern = m;
  pattern.values = nullptr;
  const int withValues = e->analysedWithValues;
  analysePattern(ctx, e, pattern, &c, &r);
  if (r.code < 0) return r.code;
  e->analysedWithValues = withValues;
  e->analysisDeferred = 0;
  return 0;
}

// One factorization of the attached matrix: densely where that fits and
// decides, else by the engine.  Returns the engine's kind of status.
int factorAttempt(ODX_context *ctx, MumpsEngine *e, const EngineMatrix &m, const EngineControls *c) {
  int code = 0;
  if (injectedFailure(e, JOB_FACTOR, &code)) return code;
  if (e->arrow.order > 0) {
    const double u = std::min(c->pivotThreshold, 0.5);  // the engine's cap of CNTL(1)
    e->arrowFactors =
        arrowLdltFactor(ctx, &e->arrow, callerRows(e, m), m.cols, m.values, u, c->nullPivotTolerance, c->valuesStay != 0);
    if (e->arrowFactors) return 0;
  }
  if (denseRouteFits(e->order, c)) {
    const SymmetricTriplets t{e->order, e->entries, e->id.irn, e->id.jcn, e->id.a};
    e->denseInertia = denseLdltFactor(ctx, &e->dense, t, c->nullPivotTolerance);
    e->denseFactors = e->denseInertia.status == DENSE_LDLT_OK;
    if (e->denseFactors) return 0;
  }
  if (e->analysisDeferred) {
    code = runDeferredAnalysis(ctx, e, m);
    if (code < 0) return code;
    applyPivotControls(e, c);
    attachPattern(e, m);
    attachValues(e, m.values);
  }
  provideWorkspace(ctx, e);
  return runLocked(e, JOB_FACTOR);
}

// After a factorization that ended with code: whether to try again, with
// the workspaces made larger (see WORKSPACE_RETRIES and
// MAX_WORKSPACE_RETRIES).
bool retryAfterShortage(MumpsEngine *e, int code, int retries) {
  if (!isWorkspaceShortage(code) || retries >= MAX_WORKSPACE_RETRIES) return false;
  // -9 with the workspace ours: the real workspace is short, which the
  // floor grows; any other shortage is the engine's own arrays, which the
  // percentage grows.
  const bool oursShort = code == -9 && e->workspaceLength > 0;
  const int64_t bound = denseWorkspaceBound(e->order);
  bool raisePercent = true;
  if (retries >= WORKSPACE_RETRIES) {
    const int64_t forecast = std::max({e->realForecast, e->intForecast, e->workspaceForecast, (int64_t)1});
    const double percentLength = (double)forecast * (100.0 + e->id.icntl[13]) / 100.0;
    if (oursShort ? e->workspaceLength >= bound : percentLength >= (double)bound) return false;
    raisePercent = !oursShort;
  }
  if (raisePercent && e->id.icntl[13] < INT32_MAX / 4) e->id.icntl[13] = 2 * e->id.icntl[13] + 20;  // ICNTL(14)
  if (oursShort) {
    const int64_t missing = std::max<int64_t>(sizeFromInfo(e->id.info[1]), 0);
    e->workspaceFloor = std::max({e->workspaceFloor, 2 * e->workspaceLength, e->workspaceLength + 2 * missing});
  }
  return true;
}

// One solve with the last factors, dense or the engine's.
int solveAttempt(MumpsEngine *e, const double *values, double *rhs) {
  int code = 0;
  if (injectedFailure(e, JOB_SOLVE, &code)) return code;
  if (e->arrowFactors) {
    arrowLdltSolve(&e->arrow, values, rhs);
    return 0;
  }
  if (!e->denseFactors) return runLocked(e, JOB_SOLVE);
  denseLdltSolve(&e->dense, rhs);
  return 0;
}

void reportFactors(const MumpsEngine *e, EngineReport *r) {
  if (e->arrowFactors) {
    r->positivePivots = e->arrow.positive;
    r->negativePivots = e->arrow.negative;
    r->nullPivots = 0;
    r->realUsed = arrowLdltRealStorage(&e->arrow);
    r->intUsed = arrowLdltIntStorage(&e->arrow);
    return;
  }
  if (e->denseFactors) {
    r->positivePivots = e->denseInertia.positive;
    r->negativePivots = e->denseInertia.negative;
    r->nullPivots = 0;
    r->realUsed = denseLdltRealStorage(&e->dense);
    r->intUsed = denseLdltIntStorage(&e->dense);
    return;
  }
  r->negativePivots = e->id.infog[11];
  r->nullPivots = e->id.infog[27];
  r->positivePivots = e->order - r->negativePivots - r->nullPivots;
  r->realUsed = sizeFromInfo(e->id.infog[8]);
  r->intUsed = sizeFromInfo(e->id.infog[9]);
}

}  // namespace

EngineControls defaultEngineControls() {
  EngineControls c;
  c.pivotThreshold = DEFAULT_PIVOT_THRESHOLD;
  c.nullPivotTolerance = 0.0;
  c.ordering = ENGINE_ORDERING_AMD;
  c.scaling = 0;
  c.matching = 0;
  c.denseSmallSystems = 0;
  c.dissectionTrial = 0;
  c.valuesStay = 0;
  return c;
}

MumpsEngine *engineCreate(ODX_context *ctx, EngineReport *report, int startNow) {
  startReport(report);
  MumpsEngine *e = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&e), sizeof(MumpsEngine));
  const int code = startNow ? startEngine(e) : 0;
  finishReport(code, report);
  if (code < 0) {
    freeBlock(reinterpret_cast<void **>(&e));
    return nullptr;
  }
  liveInstances.fetch_add(1);
  return e;
}

void engineRelease(MumpsEngine **engine) {
  if (engine == nullptr || *engine == nullptr) return;
  MumpsEngine *e = *engine;
  if (e->started) runJob(e, JOB_END);
  freeDoubles(&e->workspace);
  freeInts(&e->expandedRows);
  forgetLinks(e);
  freeInts(&e->givenOrder);
  freeInts(&e->orderScratch);
  denseLdltRelease(&e->dense);
  arrowLdltRelease(&e->arrow);
  freeBlock(reinterpret_cast<void **>(engine));
  liveInstances.fetch_sub(1);
}

void engineAnalyse(ODX_context *ctx, MumpsEngine *e, const EngineMatrix &m, const EngineControls *controls,
                   EngineReport *report) {
  startReport(report);
  const int64_t entries = entriesOf(m);
  if (badDimensions(m.order, entries, report)) return;
  const Fingerprint f = fingerprintOf(m, entries);
  if (reusable(e, f, m.values, controls)) {
    reportAnalysis(e, report);
    return;
  }
  e->analysed = 0;
  e->analysisDeferred = 0;
  e->factorsUsable = 0;
  e->order = m.order;
  e->entries = entries;
  e->fingerprint[0] = f.lane[0];
  e->fingerprint[1] = f.lane[1];
  forgetLinks(e);
  arrowLdltRelease(&e->arrow);
  if (m.rowStarts != nullptr)
    expandRows(ctx, e, m, entries);
  else
    freeInts(&e->expandedRows);
  if (controls->denseSmallSystems && defersAnalysis(m, controls)) {
    recordAnalysis(e, controls, m.values != nullptr);
    reportAnalysis(e, report);
    return;
  }
  if (arrowRouteFits(ctx, e, m, controls)) {
    recordAnalysis(e, controls, m.values != nullptr);
    e->orderingUsed = ENGINE_ORDERING_GIVEN;
    e->realForecast = arrowLdltRealStorage(&e->arrow);
    e->intForecast = arrowLdltIntStorage(&e->arrow);
    reportAnalysis(e, report);
    return;
  }
  const int code = startEngine(e);
  if (code < 0) {
    finishReport(code, report);
    return;
  }
  analysePattern(ctx, e, m, controls, report);
}

void engineFactor(ODX_context *ctx, MumpsEngine *e, const EngineMatrix &m, const EngineControls *controls,
                  EngineReport *report) {
  startReport(report);
  e->factorsUsable = 0;
  e->denseFactors = 0;
  e->arrowFactors = 0;
  if (!matchesAnalysis(e, m, true)) {
    reportPhaseOutOfOrder(report);
    return;
  }
  applyPivotControls(e, controls);
  attachPattern(e, m);
  attachValues(e, m.values);
  int code = factorAttempt(ctx, e, m, controls);
  while (retryAfterShortage(e, code, report->workspaceRetries)) {
    report->workspaceRetries++;
    code = factorAttempt(ctx, e, m, controls);
  }
  detachMatrix(e);
  finishReport(code, report);
  if (code < 0) return;
  e->factorsUsable = 1;
  reportFactors(e, report);
}

void engineSolve(ODX_context *, MumpsEngine *e, const EngineMatrix &m, double *rhs, int refinementSteps,
                 EngineReport *report) {
  startReport(report);
  const int n = e->order;
  const bool refine = refinementSteps > 0 && m.values != nullptr;
  // The pattern was checked when it was factored; a solve takes the
  // caller's word for it rather than pay a pass over it every time.
  // Factors that read their couplings in the factored values need them.
  const bool valuesMissing = e->arrowFactors && arrowLdltReadsValues(&e->arrow) && m.values == nullptr;
  if (!e->factorsUsable || valuesMissing || !matchesAnalysis(e, m, false)) {
    reportPhaseOutOfOrder(report);
    memset(rhs, 0, (size_t)n * sizeof(double));
    return;
  }
  attachPattern(e, m);
  // Only refinement reads the matrix.
  attachValues(e, refine ? m.values : nullptr);
  e->id.icntl[9] = refine ? refinementSteps : 0;  // ICNTL(10): refinement steps at most
  e->id.icntl[10] = 0;                            // ICNTL(11): no error analysis
  e->id.icntl[19] = 0;                            // ICNTL(20): dense right-hand side
  e->id.icntl[20] = 0;                            // ICNTL(21): centralized solution
  e->id.rhs = rhs;
  e->id.nrhs = 1;
  e->id.lrhs = n;
  const int code = solveAttempt(e, m.values, rhs);
  detachMatrix(e);
  finishReport(code, report);
  if (code < 0) {
    memset(rhs, 0, (size_t)n * sizeof(double));
    return;
  }
  report->refinementSteps = refine && !e->denseFactors && !e->arrowFactors ? e->id.infog[14] : 0;
}

int engineFactorsUsable(const MumpsEngine *e) { return e != nullptr && e->factorsUsable; }

int engineStarted(const MumpsEngine *e) { return e != nullptr && e->started; }

int engineFactorsDense(const MumpsEngine *e) { return engineFactorsUsable(e) && e->denseFactors; }

int engineFactorsArrow(const MumpsEngine *e) { return engineFactorsUsable(e) && e->arrowFactors; }

int engineMatchingUsed(const MumpsEngine *e) { return e != nullptr && e->analysed ? e->matchingUsed : -1; }

int engineOrderingUsed(const MumpsEngine *e) { return e != nullptr && e->analysed ? e->orderingUsed : -1; }

long engineLiveInstances() { return liveInstances.load(); }

void setEngineFailureInjection(int job, int code, int count) {
  injectedCount.store(0);
  injectedJob.store(job);
  injectedCode.store(code);
  injectedCount.store(count > 0 ? count : 0);
}
