// The record behind a VSLPprob handle: the nonlinear structure laid over a
// VLTR problem (formula coefficients, user functions, SLP variables and
// their settings), the controls, the outcome of the last solve and the
// callbacks.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "problem_record.h"
#include "slp_formula.h"
#include "vltr.h"

namespace vltr {

struct SlpModel;

// factor * x[col] * formula(x) added to row `row` (x[-1] = 1).
// A stored coefficient's formula: its tokens and columns are ranges of the
// problem's FormulaPool.  (Its column's local index and whether it calls
// user functions are found again where needed: kept here they would take a
// word more per coefficient.)
// The ranges' starts take 32 bits (a coefficient of 48 bytes instead of
// 56): a pool refuses formulas past kPoolOffsetLimit tokens or columns.
struct PooledFormula {
  std::shared_ptr<const FormulaProgram> program;
  uint32_t tokenAt = 0, colAt = 0;
  int ntokens = 0, ncols = 0;
};
constexpr size_t kPoolOffsetLimit = UINT32_MAX;

// The tokens of a pooled formula.
struct PooledTokens {
  const unsigned char *types;
  const double *values;
  size_t count;
  size_t size() const { return count; }
  SlpToken operator[](size_t k) const { return {types[k], values[k]}; }
  // Appends them to out.
  void appendTo(std::vector<SlpToken> *out) const {
    for (size_t k = 0; k < count; ++k) out->push_back((*this)[k]);
  }
};

struct SlpCoef {
  int row;
  int col;
  double factor;
  PooledFormula formula;
};
static_assert(sizeof(void *) != 8 || sizeof(SlpCoef) == 48, "a stored coefficient takes 48 bytes");

// The tokens and columns of all stored formulas in one set of arrays: two
// heap blocks per formula would cost a problem of many small formulas about
// twice the memory.  Token types of checked formulas fit a byte, and kept
// apart from the values they take 9 bytes instead of 16.  Coefficients
// taken out leave their ranges unused until trimFormulaPool.
struct FormulaPool {
  std::vector<unsigned char> types;
  std::vector<double> values;
  std::vector<int> cols;
  PooledTokens tokensOf(const PooledFormula &f) const {
    return {types.data() + f.tokenAt, values.data() + f.tokenAt, static_cast<size_t>(f.ntokens)};
  }
  Span<const int> colsOf(const PooledFormula &f) const { return {cols.data() + f.colAt, static_cast<size_t>(f.ncols)}; }
  Span<int> colsOf(const PooledFormula &f) { return {cols.data() + f.colAt, static_cast<size_t>(f.ncols)}; }
  size_t tokenCount() const { return types.size(); }
  void resize(size_t tokens, size_t columns) {
    types.resize(tokens);
    values.resize(tokens);
    cols.resize(columns);
  }
};

struct UserFunction {
  std::vector<SlpToken> definition;
  std::string name;
  void *address = nullptr;
  void *object = nullptr;
};

// The settings of an SLP variable (VSLPchgvar, VSLPgetvar).
struct SlpVariable {
  int detrow = -1;
  double initstep = 0.0, stepbound = 0.0, penalty = 1.0, damp = 1.0, initvalue = 0.0, value = 0.0;
  int tolset = 0, history = 0, converged = 0, vartype = 0;
  double oldvalue = 0.0;
  int cascadeLimit = 1;  // passes of VSLPcascade this variable takes part in
  int deltaType = 0;     // kept for callers: libondrix chooses its own steps
  double deltaValue = 0.0;
};

// Evaluations of the last solve, counted on whichever thread evaluates.
struct SlpEvalCounts {
  std::atomic<long long> values{0}, gradients{0}, hessians{0}, userCalls{0}, nanoseconds{0};
  void reset() {
    values = 0;
    gradients = 0;
    hessians = 0;
    userCalls = 0;
    nanoseconds = 0;
  }
};

struct SlpTolset {
  int status = 0;  // bit k set: tolerance k is given
  std::array<double, 9> tols{};
};

// A multistart job: initial values and control settings of one more solve.
struct SlpJob {
  std::string description;
  std::vector<int> ivcols;
  std::vector<double> ivvalues;
  std::vector<std::pair<int, int>> intSettings;
  std::vector<std::pair<int, double>> dblSettings;
  void *object = nullptr;
};

enum SlpCallbackKind {
  kSlpCbCascadeend,
  kSlpCbCascadestart,
  kSlpCbCascadevar,
  kSlpCbCascadevarfail,
  kSlpCbCoefevalerror,
  kSlpCbConstruct,
  kSlpCbDestroy,
  kSlpCbDrcol,
  kSlpCbFormula,
  kSlpCbIterend,
  kSlpCbIterstart,
  kSlpCbItervar,
  kSlpCbMsjobend,
  kSlpCbMsjobstart,
  kSlpCbMswinner,
  kSlpCbSlpend,
  kSlpCbSlpnode,
  kSlpCbSlpstart,
  kSlpCallbackCount
};

struct SlpCallback {
  void (*fn)() = nullptr;
  void *data = nullptr;
};

// Ids of the nonlinear part's attributes.
constexpr int kSlpAttrRows = 11999;
constexpr int kSlpAttrCols = 12000;
constexpr int kSlpAttrIterations = 12001;
constexpr int kSlpAttrEqualsColumn = 12013;
constexpr int kSlpAttrStatus = 12044;
constexpr int kSlpAttrReturnCode = 12045;
constexpr int kSlpAttrCoefs = 12046;
constexpr int kSlpAttrUserFuncs = 12047;
constexpr int kSlpAttrPresolveState = 12062;
constexpr int kSlpAttrObjVal = 12179;
constexpr int kSlpAttrSolveTime = 12180;
constexpr int kSlpAttrSolver = 12901;
constexpr int kSlpAttrUniquePrefix = 12902;
constexpr int kSlpPtrProblem = 12601;
constexpr int kSlpPtrFuncSlp = 12602;

// Bits of the presolve state.
constexpr int kSlpConstructed = 1;
constexpr int kSlpPresolved = 0x20000000;

// Values of the status attribute.
constexpr int kSlpStatusUnstarted = 0;
constexpr int kSlpStatusLocal = 1;
constexpr int kSlpStatusGlobal = 2;
constexpr int kSlpStatusLocallyInfeasible = 3;
constexpr int kSlpStatusInfeasible = 4;
constexpr int kSlpStatusUnbounded = 5;
constexpr int kSlpStatusUnfinished = 6;

// Row status bit kept for callers (the module marks its objective row).
constexpr int kSlpRowStatusKept = 0x800;

}  // namespace vltr

struct vslp_problem_s {
  VLTRprob prob = nullptr;
  std::vector<vltr::SlpCoef> coefs;
  vltr::FormulaPool formulaPool;  // the coefficients' tokens and columns
  mutable vltr::ProgramPool programs;  // shared by the coefficients' formulas
  std::vector<std::string> strings;  // the string table; index k is strings[k - 1]
  std::vector<vltr::UserFunction> userFuncs;  // user function k is userFuncs[k - 1]
  std::map<int, vltr::SlpVariable> vars;
  std::vector<vltr::SlpTolset> tolsets;
  std::map<std::pair<int, int>, double> dfs;  // (column, row) -> distribution factor
  std::map<int, double> rowWeights;
  std::map<int, int> rowStatus;
  std::vector<vltr::SlpJob> jobs;
  std::map<int, int> intControls;
  std::map<int, double> dblControls;
  std::map<int, std::string> strControls;
  vltr::SlpCallback callbacks[vltr::kSlpCallbackCount];
  // Outcome of the last solve.
  int status = vltr::kSlpStatusUnstarted;
  int returnCode = 0;
  int iterations = 0;
  int presolveState = 0;
  // The VLTR problem's fingerprint when the model was constructed: a change
  // of the linear part unconstructs it too.
  unsigned long long constructedFingerprint = 0;
  // The model built for libondrix while the problem stays constructed:
  // every change of the nonlinear part drops it (slpChanged), a change of
  // the VLTR problem unconstructs it (the fingerprint).
  std::shared_ptr<const vltr::SlpModel> model;
  double objective = 0.0;
  double solveTime = 0.0;
  std::vector<double> x, slack, dual, dj;
  bool hasSolution = false;
  std::string lastError;
  int lastCode = 0;
  std::atomic<int> interruptReason{0};
  vltr::SlpEvalCounts evals;
  // While a solve runs: its start, for VSLPgetdtime inside callbacks.
  std::chrono::steady_clock::time_point solveStarted;
  std::atomic<bool> solving{false};
  std::string uniquePrefix;  // VSLPsetuniqueprefix's finding

  vslp_problem_s() = default;
  vslp_problem_s(const vslp_problem_s &) = delete;
  vslp_problem_s &operator=(const vslp_problem_s &) = delete;
};

namespace vltr {

// Records the failure of a call on slp (the global error when slp is null)
// and returns code.
int slpFail(vslp_problem_s *slp, int code, const char *format, ...) __attribute__((format(printf, 3, 4)));

// A change of the nonlinear model: the problem is no longer constructed.
inline void slpChanged(vslp_problem_s &slp) {
  slp.presolveState = 0;
  slp.model.reset();
}

// A hash of the VLTR problem's data (sizes, bounds, types, right-hand sides,
// objective, matrix and quadratic entries, sense).
unsigned long long problemFingerprint(const ProblemData &d);

// The presolve state, cleared where the VLTR problem changed since the
// construction.
int presolveStateNow(vslp_problem_s &slp);

// Runs body for a call on slp, catching what escapes and clearing the last
// error first.
template <typename Body>
int slpCall(vslp_problem_s *slp, const char *function, Body &&body);

// The coefficient callbacks' callers (slp_callbacks.cpp).
int fireVoid(vslp_problem_s &slp, SlpCallbackKind kind);
int fireCol(vslp_problem_s &slp, SlpCallbackKind kind, int col);
int fireCoefEvalError(vslp_problem_s &slp, int row, int col);
int fireDrcol(vslp_problem_s &slp, int col, int detrow, double *value, double old, double lb, double ub);
int fireMsjob(vslp_problem_s &slp, SlpCallbackKind kind, void *job, const char *description, int *status);
int fireMswinner(vslp_problem_s &slp, void *job, const char *description);

// Values of the controls (slp_env.cpp).
int slpIntControl(const vslp_problem_s &slp, int id);
double slpDblControl(const vslp_problem_s &slp, int id);
const std::string &slpStrControl(const vslp_problem_s &slp, int id);

// The current point: the last solution or cascade, else the SLP variables'
// initial values (0 elsewhere).
std::vector<double> slpCurrentPoint(const vslp_problem_s &slp);

// The user-function caller of formulas evaluated for (row, col) of slp.
UserCaller userCaller(vslp_problem_s &slp, int row, int col, std::string *failure);

// Checks a formula's tokens for slp into a formula of its own.
std::string compileFor(const vslp_problem_s &slp, const SlpToken *tokens, int count, int col, Formula *out);

// Checks a formula's tokens for slp and appends the coefficient to coefs,
// its tokens and columns to pool (all three as they were on refusal).
// Returns "" or the reason.
std::string storeCoef(const vslp_problem_s &slp, std::vector<SlpCoef> &coefs, FormulaPool &pool, int row, int col,
                      double factor, const SlpToken *tokens, int count);

// Drops the pool's ranges no coefficient uses once they are the larger part
// (after coefficients were taken out).
void trimFormulaPool(vslp_problem_s &slp);

}  // namespace vltr

#include "slp_guard.h"
