// The record behind a VSLPprob handle: the nonlinear structure laid over a
// VLTR problem (formula coefficients, user functions, SLP variables and
// their settings), the controls, the outcome of the last solve and the
// callbacks.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "records/problem_record.h"
#include "slp_formula.h"
#include "vltr.h"

namespace vltr {

struct SlpModel;

// factor * x[col] * formula(x) added to row `row` (x[-1] = 1).
// A stored coefficient's formula: its tokens and columns are ranges of the
// problem's FormulaPool.  (Its column's local index and whether it calls
// user functions are found again where needed: kept here they would take a
// word more per coefficient.)
// The ranges' starts take 32 bits (with the plain program pointer a
// coefficient takes 40 bytes instead of 56): a pool refuses formulas past kPoolOffsetLimit tokens or columns.
struct PooledFormula {
  const FormulaProgram *program = nullptr;  // held by the problem's ProgramPool
  uint32_t tokenAt = 0, colAt = 0;
  int ntokens = 0, ncols = 0;
};
constexpr size_t kPoolOffsetLimit = UINT32_MAX;

// The tokens of a pooled formula.
struct PooledTokens {
  const unsigned char *types;
  const uint32_t *words;
  const double *wide;
  size_t count;
  size_t size() const { return count; }
  int type(size_t k) const { return types[k] & 0x7f; }
  double value(size_t k) const {
    return types[k] & 0x80 ? wide[words[k]] : static_cast<double>(static_cast<int32_t>(words[k]));
  }
  SlpToken operator[](size_t k) const { return {type(k), value(k)}; }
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
static_assert(sizeof(void *) != 8 || sizeof(SlpCoef) == 40, "a stored coefficient takes 40 bytes");

// The tokens and columns of all stored formulas in one set of arrays: two
// heap blocks per formula would cost a problem of many small formulas about
// twice the memory.  Token types of checked formulas fit 7 bits; a value
// that is a 32-bit integer (columns, codes, most brackets) is kept in its
// token's word, any other in `wide` (the word its index, the type's high
// bit set): 5 bytes per token instead of 16.  Coefficients taken out leave
// their ranges unused until trimFormulaPool.
struct FormulaPool {
  static constexpr unsigned char kWide = 0x80;
  std::vector<unsigned char> types;
  std::vector<uint32_t> words;
  std::vector<double> wide;
  std::vector<int> cols;
  PooledTokens tokensOf(const PooledFormula &f) const {
    return {types.data() + f.tokenAt, words.data() + f.tokenAt, wide.data(), static_cast<size_t>(f.ntokens)};
  }
  Span<const int> colsOf(const PooledFormula &f) const { return {cols.data() + f.colAt, static_cast<size_t>(f.ncols)}; }
  Span<int> colsOf(const PooledFormula &f) { return {cols.data() + f.colAt, static_cast<size_t>(f.ncols)}; }
  size_t tokenCount() const { return types.size(); }
  SlpToken token(size_t k) const { return PooledTokens{types.data(), words.data(), wide.data(), types.size()}[k]; }
  static bool narrow(double v) {
    return v >= INT32_MIN && v <= INT32_MAX && v == static_cast<double>(static_cast<int32_t>(v)) &&
           !(v == 0.0 && std::signbit(v));
  }
  // Appends a token (type below 128).
  void push(int type, double value) {
    const bool small = narrow(value);
    types.push_back(static_cast<unsigned char>(small ? type : type | kWide));
    words.push_back(small ? static_cast<uint32_t>(static_cast<int32_t>(value)) : static_cast<uint32_t>(wide.size()));
    if (!small) wide.push_back(value);
  }
  // Sets the value of token k.
  void setValue(size_t k, double value) {
    if (types[k] & kWide)
      wide[words[k]] = value;
    else if (narrow(value))
      words[k] = static_cast<uint32_t>(static_cast<int32_t>(value));
    else {
      types[k] |= kWide;
      words[k] = static_cast<uint32_t>(wide.size());
      wide.push_back(value);
    }
  }
  // Keeps the first `tokens` tokens and `columns` columns (tokens taken
  // from the end take their wide values along).
  void resize(size_t tokens, size_t columns) {
    size_t wideKept = wide.size();
    for (size_t k = tokens; k < types.size(); ++k)
      if (types[k] & kWide) wideKept = std::min<size_t>(wideKept, words[k]);
    wide.resize(wideKept);
    types.resize(tokens);
    words.resize(tokens);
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
void applySlpDefaults(vslp_problem_s &slp);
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
