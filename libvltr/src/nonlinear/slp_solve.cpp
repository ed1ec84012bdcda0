// VSLPnlpoptimize and VSLPglobal: the nonlinear problem solved by libondrix,
// one context per solve, with the SLP callbacks fired from libondrix's
// callbacks; the solution, construction state and multistart jobs.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <mutex>

#include "lp_mip/convexity_check.h"
#include "lp_mip/quadratic_rows.h"
#include "ondrix.h"
#include "records/api_guard.h"
#include "slp_model.h"

using namespace vltr;

namespace {

constexpr int kCtlHessian = 12100, kCtlAlgorithm = 12101, kCtlMultistart = 12102, kCtlMsMaxSolves = 12103,
              kCtlThreads = 12104, kCtlIterLimit = 12122, kCtlOutputLog = 12415;
constexpr int kCtlFeasTol = 12147, kCtlOptTol = 12148, kCtlMaxTime = 12149, kCtlOptionsFile = 12450;
// libondrix's exact-Hessian and limited-memory quasi-Newton choices of hessopt.
constexpr int kHessExact = 1, kHessProducts = 5, kHessLbfgs = 6;
constexpr int kNewpointUser = 3;
// Multistart presets: random initial values (0, 6: filtered alike) or
// libondrix's algorithms in turn (1 to 5).
constexpr int kPresetInitialValues = 0, kPresetInitialFiltered = 6, kPresetLast = 6;
constexpr int kAlgorithms = 4;

struct SolveState {
  vslp_problem_s *slp;
  const SlpModel *model;
  SlpEvaluator eval;
  std::mutex lock;        // the failure record and the iteration count
  bool stopped = false;   // by a callback, an interrupt or a failed user function
  bool evalFailed = false;
  std::vector<double> hvScratch;
};

// VSLPinterrupt on the SLP problem or VLTRinterrupt on its VLTR problem.
bool interrupted(const vslp_problem_s &slp) {
  return slp.interruptReason.load() != 0 || slp.prob->interruptReason.load() != 0;
}

bool interrupted(SolveState &s) { return interrupted(*s.slp); }

int stop(SolveState &s) {
  std::lock_guard<std::mutex> hold(s.lock);
  s.stopped = true;
  return ODX_RC_USER_TERMINATION;
}

int evaluationFailed(SolveState &s) {
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.evalFailed) return ODX_RC_USER_TERMINATION;
    s.evalFailed = true;
  }
  fireCoefEvalError(*s.slp, s.eval.failRow, s.eval.failCol);
  return stop(s);
}

// Counts one evaluation and the time it takes, for VSLPprintevalinfo.
struct CountedEvaluation {
  SlpEvalCounts &counts;
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  CountedEvaluation(SlpEvalCounts &c, std::atomic<long long> &kind) : counts(c) {
    kind.fetch_add(1, std::memory_order_relaxed);
  }
  ~CountedEvaluation() {
    const auto spent = std::chrono::steady_clock::now() - started;
    counts.nanoseconds.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count(),
                                 std::memory_order_relaxed);
  }
};

int funcCallback(const int, const int, const int, const int, const int, const double *x, const double *, double *obj,
                 double *c, double *, double *, double *, double *, void *user) {
  SolveState &s = *static_cast<SolveState *>(user);
  if (interrupted(s)) return stop(s);
  CountedEvaluation counted(s.slp->evals, s.slp->evals.values);
  return s.eval.values(x, obj, c, false) ? 0 : evaluationFailed(s);
}

int gradCallback(const int, const int, const int, const int, const int, const double *x, const double *, double *,
                 double *, double *objGrad, double *jac, double *, double *, void *user) {
  SolveState &s = *static_cast<SolveState *>(user);
  if (interrupted(s)) return stop(s);
  CountedEvaluation counted(s.slp->evals, s.slp->evals.gradients);
  return s.eval.gradients(x, objGrad, jac) ? 0 : evaluationFailed(s);
}

int hessCallback(const int code, const int n, const int, const int, const int, const double *x, const double *lambda,
                 double *, double *, double *, double *, double *hess, double *hessVector, void *user) {
  SolveState &s = *static_cast<SolveState *>(user);
  if (interrupted(s)) return stop(s);
  CountedEvaluation counted(s.slp->evals, s.slp->evals.hessians);
  const double objWeight = code == ODX_EVALH_NO_F || code == ODX_EVALHV_NO_F ? 0.0 : 1.0;
  if (code == ODX_EVALH || code == ODX_EVALH_NO_F) return s.eval.hessian(x, lambda, objWeight, hess) ? 0 : evaluationFailed(s);
  // Products: the Hessian, then its symmetric product with the vector.
  // The model's own pattern: libondrix holds none for products.
  const int nnzH = static_cast<int>(s.model->hessRows.size());
  thread_local std::vector<double> h, v;
  h.resize(nnzH);
  if (!s.eval.hessian(x, lambda, objWeight, h.data())) return evaluationFailed(s);
  v.assign(hessVector, hessVector + n);
  std::fill(hessVector, hessVector + n, 0.0);
  const SlpModel &m = *s.model;
  for (int k = 0; k < nnzH; ++k) {
    const int i = m.hessRows[k], j = m.hessCols[k];
    hessVector[i] += h[k] * v[j];
    if (i != j) hessVector[j] += h[k] * v[i];
  }
  return 0;
}

int newptCallback(ODX_context *, const int n, const int, const int, const double *x, const double *, const double,
                  const double *, const double *, const double *, void *user) {
  SolveState &s = *static_cast<SolveState *>(user);
  vslp_problem_s &slp = *s.slp;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    slp.x.assign(x, x + n);
  }
  if (fireVoid(slp, kSlpCbIterstart) != 0) return stop(s);
  if (slp.callbacks[kSlpCbItervar].fn)
    for (int j = 0; j < n; ++j) fireCol(slp, kSlpCbItervar, j);
  if (fireVoid(slp, kSlpCbIterend) != 0) return stop(s);
  return interrupted(s) ? stop(s) : 0;
}

int nodeCallback(const int, const int, const int, const int, const int, const double *, const double *, double *,
                 double *, double *, double *, double *, double *, void *user) {
  SolveState &s = *static_cast<SolveState *>(user);
  if (fireVoid(*s.slp, kSlpCbSlpnode) != 0) return stop(s);
  return interrupted(s) ? stop(s) : 0;
}

// Status of a libondrix return code; -1 for a code that is a failure of the call.
int statusOf(int rc) {
  if (rc == 0 || (rc <= -100 && rc > -200)) return kSlpStatusLocal;
  if (rc <= -200 && rc >= -203) return kSlpStatusLocallyInfeasible;
  if (rc == -204 || rc == -205) return kSlpStatusInfeasible;
  if (rc == -300) return kSlpStatusUnbounded;
  if ((rc <= -400 && rc > -500) || rc == ODX_RC_USER_TERMINATION) return kSlpStatusUnfinished;
  return -1;
}

// libondrix's hessopt: the control's, else exact second derivatives (with
// user functions, whose second derivatives are not formed, L-BFGS).
int hessianChoice(const vslp_problem_s &slp, const SlpModel &m) {
  const int chosen = slpIntControl(slp, kCtlHessian);
  return chosen != 0 ? chosen : m.userFunctions ? kHessLbfgs : kHessExact;
}

struct Settings {
  std::vector<std::pair<int, int>> ints;
  std::vector<std::pair<int, double>> dbls;
};

int applyControls(ODX_context *ctx, const vslp_problem_s &slp, const SlpModel &m, const Settings &job) {
  auto intOf = [&](int id) {
    for (const auto &s : job.ints)
      if (s.first == id) return s.second;
    return slpIntControl(slp, id);
  };
  auto dblOf = [&](int id) {
    for (const auto &s : job.dbls)
      if (s.first == id) return s.second;
    return slpDblControl(slp, id);
  };
  int rc = 0;
  // libondrix calls the newpt callback (iterstart, itervar, iterend) with its newpoint option at "user".
  rc |= ODX_set_int_param(ctx, ODX_PARAM_NEWPOINT, kNewpointUser);
  if (intOf(kCtlOutputLog) == 0) rc |= ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
  rc |= ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, hessianChoice(slp, m));
  if (intOf(kCtlAlgorithm) != 0) rc |= ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, intOf(kCtlAlgorithm));
  if (intOf(kCtlIterLimit) != 0) rc |= ODX_set_int_param(ctx, ODX_PARAM_MAXIT, intOf(kCtlIterLimit));
  if (intOf(kCtlMultistart) != 0) rc |= ODX_set_int_param(ctx, ODX_PARAM_MS_ENABLE, 1);
  if (intOf(kCtlMsMaxSolves) != 0) rc |= ODX_set_int_param(ctx, ODX_PARAM_MS_MAXSOLVES, intOf(kCtlMsMaxSolves));
  if (intOf(kCtlThreads) != 0) {
    rc |= ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, intOf(kCtlThreads));
    rc |= ODX_set_int_param(ctx, ODX_PARAM_PAR_MSNUMTHREADS, intOf(kCtlThreads));
  }
  // The feasibility tolerance holds for the rows as given: libondrix's
  // relative tolerance alone scales with the start's infeasibility.
  rc |= ODX_set_double_param(ctx, ODX_PARAM_FEASTOL, dblOf(kCtlFeasTol));
  rc |= ODX_set_double_param(ctx, ODX_PARAM_FEASTOL_ABS, dblOf(kCtlFeasTol));
  rc |= ODX_set_double_param(ctx, ODX_PARAM_OPTTOL, dblOf(kCtlOptTol));
  if (dblOf(kCtlMaxTime) > 0) rc |= ODX_set_double_param(ctx, ODX_PARAM_MAXTIME_REAL, dblOf(kCtlMaxTime));
  const std::string &file = slpStrControl(slp, kCtlOptionsFile);
  if (!file.empty() && ODX_load_param_file(ctx, file.c_str()) != 0) return -1;
  return rc != 0 ? -2 : 0;
}

struct RunResult {
  int rc = 0;
  int status = kSlpStatusUnstarted;
  double objective = 0.0;
  std::vector<double> x, lambda;
  std::string failure;
};

std::vector<double> startPoint(const vslp_problem_s &slp, const SlpModel &m, const SlpJob *job, bool *given) {
  std::vector<double> x0(m.n, 0.0);
  *given = !slp.vars.empty() || (job && !job->ivcols.empty());
  for (int j = 0; j < m.n; ++j) x0[j] = std::min(std::max(0.0, m.xLo[j]), m.xUp[j]);
  for (const auto &v : slp.vars)
    if (v.first < m.n) x0[v.first] = v.second.initvalue;
  if (job)
    for (size_t k = 0; k < job->ivcols.size(); ++k)
      if (job->ivcols[k] >= 0 && job->ivcols[k] < m.n) x0[job->ivcols[k]] = job->ivvalues[k];
  return x0;
}

// One libondrix solve of the model (with libondrix's multistart for a
// global search).  Returns 0, or a library failure with its text.
int runOnce(vslp_problem_s *slp, const char *fn, const SlpModel &m, const SlpJob *job, bool global, RunResult *out) {
  SolveState state;
  state.slp = slp;
  state.model = &m;
  state.eval.slp = slp;
  state.eval.model = &m;
  ODX_context *ctx = ODX_new();
  if (!ctx) return slpFail(slp, VLTR_ERR_MEMORY, "%s: libondrix cannot make a context (out of memory)", fn);
  struct Release {
    ODX_context *&ctx;
    ~Release() { ODX_free(&ctx); }
  } release{ctx};
  Settings settings;
  if (global) settings.ints.push_back({kCtlMultistart, 1});
  if (job) {
    settings.ints.insert(settings.ints.end(), job->intSettings.begin(), job->intSettings.end());
    settings.dbls = job->dblSettings;
  }
  const int crc = applyControls(ctx, *slp, m, settings);
  if (crc == -1)
    return slpFail(slp, VLTR_ERR_FILE, "%s: libondrix cannot read the options file \"%.200s\"", fn,
                   slpStrControl(*slp, kCtlOptionsFile).c_str());
  if (crc != 0) return slpFail(slp, VLTR_ERR_ARGUMENT, "%s: libondrix refuses a control value", fn);
  bool given = false;
  std::vector<double> x0 = startPoint(*slp, m, job, &given);
  const int hessopt = hessianChoice(*slp, m);
  const bool exact = hessopt == kHessExact;
  // Products of the Hessian with vectors come from the Hessian callback too.
  const bool products = hessopt == kHessProducts;
  state.eval.hessianFollows = exact || products;
  const int nnzH = exact ? static_cast<int>(m.hessRows.size()) : 0;
  const int objGoal = m.sense < 0 ? ODX_OBJGOAL_MAXIMIZE : ODX_OBJGOAL_MINIMIZE;
  const int objType = m.objLinear ? ODX_OBJTYPE_LINEAR : ODX_OBJTYPE_QUADRATIC;
  const int nnzJ = static_cast<int>(m.jacVars.size());
  int rc;
  if (m.integer) {
    std::vector<int> fnType(m.m, ODX_FNTYPE_UNCERTAIN);
    rc = ODX_mip_init_problem(ctx, m.n, objGoal, objType, ODX_FNTYPE_UNCERTAIN, m.xType.data(), m.xLo.data(), m.xUp.data(),
                              m.m, m.cType.data(), fnType.data(), m.cLo.data(), m.cUp.data(), nnzJ, m.jacVars.data(),
                              m.jacCons.data(), nnzH, exact ? m.hessRows.data() : nullptr,
                              exact ? m.hessCols.data() : nullptr, given ? x0.data() : nullptr, nullptr);
  } else {
    rc = ODX_init_problem(ctx, m.n, objGoal, objType, m.xLo.data(), m.xUp.data(), m.m, m.cType.data(), m.cLo.data(),
                          m.cUp.data(), nnzJ, m.jacVars.data(), m.jacCons.data(), nnzH,
                          exact ? m.hessRows.data() : nullptr, exact ? m.hessCols.data() : nullptr,
                          given ? x0.data() : nullptr, nullptr);
  }
  if (rc != 0) return slpFail(slp, VLTR_ERR_INTERNAL, "%s: libondrix refuses the problem (%d)", fn, rc);
  ODX_set_func_callback(ctx, funcCallback);
  ODX_set_grad_callback(ctx, gradCallback);
  if (exact || products) ODX_set_hess_callback(ctx, hessCallback);
  ODX_set_newpt_callback(ctx, newptCallback);
  if (m.integer) ODX_set_mip_node_callback(ctx, nodeCallback);
  out->x.assign(m.n, 0.0);
  out->lambda.assign(m.m + m.n, 0.0);
  // Hessian-vector products by libondrix's reverse communication need the
  // vector (hessopt 5 without a Hessian callback); the other outputs are not read.
  std::vector<double> hv(exact || products ? 0 : m.n);
  double obj = 0.0;
  // No lock is held here: libondrix may load this library again for its LP engine.
  rc = m.integer ? ODX_mip_solve(ctx, out->x.data(), out->lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                                 hv.empty() ? nullptr : hv.data(), &state)
                 : ODX_solve(ctx, out->x.data(), out->lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                             hv.empty() ? nullptr : hv.data(), &state);
  slp->iterations = ODX_get_number_iters(ctx);
  out->rc = rc;
  out->objective = obj;
  out->status = state.stopped ? kSlpStatusUnfinished : statusOf(rc);
  if (state.evalFailed) out->failure = std::string(fn) + ": " + state.eval.failure;
  else if (state.stopped) out->failure = std::string(fn) + ": stopped by a callback or an interrupt";
  if (out->status < 0 && rc == ODX_RC_EVAL_ERR)
    return slpFail(slp, VLTR_ERR_INTERNAL,
                   "%s: libondrix failed with code %d: the objective or a row cannot be evaluated (a value or a "
                   "derivative is not finite) at a point of the solve; an initial point where the formulas are "
                   "defined may help", fn, rc);
  if (out->status < 0) return slpFail(slp, VLTR_ERR_INTERNAL, "%s: libondrix failed with code %d", fn, rc);
  return 0;
}

// The one row each column stands in (linearly, in a quadratic part or in a
// formula): -2 for none, -1 for more than one.
std::vector<int> onlyRows(const SlpModel &m) {
  std::vector<int> only(m.n, -2);
  auto mark = [&only](int col, int row) {
    if (col < 0 || col >= static_cast<int>(only.size())) return;
    int &o = only[col];
    o = o == -2 || o == row ? row : -1;
  };
  for (size_t row = 0; row < m.lin.size(); ++row) {
    for (const SlpLinear &e : m.lin[row]) mark(e.col, static_cast<int>(row));
    for (const SlpQuad &q : m.quad[row]) {
      mark(q.i, static_cast<int>(row));
      mark(q.j, static_cast<int>(row));
    }
  }
  for (const SlpCoefUse &u : m.coefs) {
    mark(u.col, u.row);
    for (int k = 0; k < u.ncols; ++k) mark(m.coefCols[u.cols + k], u.row);
  }
  return only;
}

// Columns that stand linearly in their determining equality row and in no
// other row (the column of a nonlinear objective) are set from that row at x
// (one Newton step on the row, exact while the row's formulas do not involve
// the column), so that the row holds exactly and no other row moves; a step
// that leaves the bounds or does not reduce the row's residual is undone.
void settleDetermined(const vslp_problem_s &slp, const SlpModel &m, SlpEvaluator &eval, std::vector<double> &x,
                      const std::vector<double> &activity) {
  const ProblemData &d = slp.prob->data;
  struct Step {
    int col, row;
    double old, residual;
  };
  std::vector<Step> steps;
  std::vector<int> only;
  for (const auto &v : slp.vars) {
    const int j = v.first, row = v.second.detrow;
    if (j < 0 || j >= m.n || row < 0 || row >= d.nrows || d.rowType[row] != 'E') continue;
    if (only.empty()) only = onlyRows(m);
    if (only[j] != row) continue;
    double a = 0.0;
    for (const SlpLinear &e : m.lin[row])
      if (e.col == j) a += e.value;
    bool quadratic = false;
    for (const SlpQuad &q : m.quad[row]) quadratic |= q.i == j || q.j == j;
    if (a == 0.0 || quadratic) continue;
    const double residual = activity[row] - d.rhs[row];
    if (!std::isfinite(residual) || residual == 0.0) continue;
    const double moved = x[j] - residual / a;
    if (!(moved >= m.xLo[j] && moved <= m.xUp[j])) continue;
    steps.push_back({j, row, x[j], residual});
    x[j] = moved;
  }
  if (steps.empty()) return;
  double obj = 0.0;
  std::vector<double> settled(activity.size(), 0.0);
  if (!eval.values(x.data(), &obj, settled.data(), true)) {
    for (const Step &s : steps) x[s.col] = s.old;
    return;
  }
  for (const Step &s : steps)
    if (!(fabs(settled[s.row] - d.rhs[s.row]) <= fabs(s.residual))) x[s.col] = s.old;
}

// The solution in the conventions of VLTRgetlpsol; the objective is the
// objective function at the point reported.
int storeSolution(vslp_problem_s *slp, const SlpModel &m, const RunResult &r) {
  const ProblemData &d = slp->prob->data;
  SlpEvaluator eval{slp, &m, "", -1, -1};
  std::vector<double> activity(d.nrows, 0.0);
  std::vector<double> x = r.x;
  double obj = 0.0;
  bool evaluated = eval.values(x.data(), &obj, activity.data(), true);
  if (evaluated) {
    settleDetermined(*slp, m, eval, x, activity);
    evaluated = eval.values(x.data(), &obj, activity.data(), true);
  }
  if (!evaluated) activity.assign(d.nrows, NAN);
  slp->x = x;
  slp->slack.assign(d.nrows, 0.0);
  slp->dual.assign(d.nrows, 0.0);
  for (int i = 0; i < d.nrows; ++i) {
    slp->slack[i] = d.rhs[i] - activity[i];
    if (m.rowCon[i] >= 0) slp->dual[i] = -r.lambda[m.rowCon[i]];
  }
  slp->dj.assign(d.ncols, 0.0);
  for (int j = 0; j < d.ncols; ++j) slp->dj[j] = -r.lambda[m.m + j];
  slp->objective = evaluated && std::isfinite(obj) ? obj : r.objective;
  slp->status = r.status;
  slp->returnCode = r.rc;
  slp->hasSolution = true;
  if (!r.failure.empty()) {
    slp->lastError = r.failure.substr(0, VLTR_MAXMESSAGELENGTH - 1);
    slp->lastCode = 0;
  }
  return 0;
}

bool better(const RunResult &a, const RunResult &b, int sense) {
  const bool aOk = a.status == kSlpStatusLocal || a.status == kSlpStatusGlobal;
  const bool bOk = b.status == kSlpStatusLocal || b.status == kSlpStatusGlobal;
  if (aOk != bOk) return aOk;
  return sense * a.objective < sense * b.objective;
}

// The model of slp: the one kept since the construction while nothing
// changed, else a new one (constructing the problem).
int construct(vslp_problem_s *slp, const char *fn, std::shared_ptr<const SlpModel> *out) {
  // Pending matrix entries are settled first: the fingerprint is that of the settled data.
  settleMatrix(slp->prob->data);
  const unsigned long long fingerprint = problemFingerprint(slp->prob->data);
  if ((slp->presolveState & kSlpConstructed) && fingerprint != slp->constructedFingerprint) slpChanged(*slp);
  const bool constructed = slp->presolveState & kSlpConstructed;
  if (constructed && slp->model) {
    *out = slp->model;
    return 0;
  }
  auto m = std::make_shared<SlpModel>();
  if (int rc = buildModelFor(slp, fn, m.get())) return rc;
  *out = m;
  if (!constructed) {
    slp->presolveState |= kSlpConstructed;
    slp->constructedFingerprint = fingerprint;
    if (fireVoid(*slp, kSlpCbConstruct) != 0) return slpFail(slp, VLTR_ERR_STATE, "%s: the construct callback refused", fn);
  }
  // Kept only while the construction stands (the callback may have changed
  // the problem; a change of the VLTR problem shows at the next call).
  if (slp->presolveState & kSlpConstructed) slp->model = m;
  return 0;
}

// Whether a local optimum of the model is a global one: no formulas, no
// quadratic rows, and a convex quadratic objective small enough to check.
bool provablyConvex(const vslp_problem_s &slp, const SlpModel &m) {
  if (!m.coefs.empty()) return false;
  const ProblemData &d = slp.prob->data;
  if (!quadraticRowsConvex(d)) return false;
  if (m.objQuad.empty()) return true;
  return d.ncols <= kDenseConvexityCheckLimit && quadraticIsConvex(d);
}

// The outcome of a solve of a problem without formulas, as the VLTR problem's
// own LP or MIP outcome: callers that see no nonlinear part read it there.
void mirrorOutcome(vltr_problem_s &prob, const vslp_problem_s &slp, bool integer, bool convex) {
  const int s = slp.status;
  const bool found = s == kSlpStatusLocal || s == kSlpStatusGlobal;
  const bool infeasible = s == kSlpStatusLocallyInfeasible || s == kSlpStatusInfeasible;
  if (integer) {
    MipResult &r = prob.mip;
    r = MipResult();
    r.status = found ? (convex ? VLTR_MIP_OPTIMAL : VLTR_MIP_SOLUTION)
               : infeasible && (convex || s == kSlpStatusInfeasible) ? VLTR_MIP_INFEAS
               : s == kSlpStatusUnbounded ? VLTR_MIP_UNBOUNDED
                                          : VLTR_MIP_NO_SOL_FOUND;
    r.hasSolution = found;
    r.objective = slp.objective;
    r.bestBound = slp.objective;
    r.solutions = found ? 1 : 0;
    if (found) {
      r.x = slp.x;
      r.slack = slp.slack;
    }
    return;
  }
  SolveResult &r = prob.result;
  r = SolveResult();
  r.status = found ? (convex ? VLTR_LP_OPTIMAL : VLTR_LP_NONCONVEX)
             : infeasible ? (convex || s == kSlpStatusInfeasible ? VLTR_LP_INFEAS : VLTR_LP_NONCONVEX)
             : s == kSlpStatusUnbounded ? VLTR_LP_UNBOUNDED
                                        : VLTR_LP_UNFINISHED;
  r.iterations = slp.iterations;
  r.objective = slp.objective;
  r.x = slp.x;
  r.slack = slp.slack;
  r.dual = slp.dual;
  r.dj = slp.dj;
}

// Marks the solve running for VSLPgetdtime while it lives.
struct SolveClock {
  vslp_problem_s &slp;
  explicit SolveClock(vslp_problem_s &s) : slp(s) {
    slp.solveStarted = std::chrono::steady_clock::now();
    slp.solving.store(true);
  }
  ~SolveClock() {
    slp.solveTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - slp.solveStarted).count();
    slp.solving.store(false);
  }
};

// The body of VSLPnlpoptimize (a local solve, or the multistart jobs) and
// VSLPglobal (libondrix's multistart over the bounds).
int optimize(vslp_problem_s *slp, const char *fn, const char *flags, bool global) {
  return slpCall(slp, fn, [&] {
    if (flags && flags[0] && strspn(flags, "bdpn") != strlen(flags))
      return slpFail(slp, kErrArgument, "%s: unknown flags \"%.64s\"", fn, flags);
    std::shared_ptr<const SlpModel> held;
    if (int rc = construct(slp, fn, &held)) return rc;
    const SlpModel &m = *held;
    slp->interruptReason.store(0);
    slp->prob->interruptReason.store(0);
    slp->iterations = 0;
    slp->status = kSlpStatusUnstarted;
    slp->hasSolution = false;
    slp->evals.reset();
    SolveClock clock(*slp);
    if (fireVoid(*slp, kSlpCbSlpstart) != 0) return slpFail(slp, VLTR_ERR_STATE, "%s: the slpstart callback refused", fn);
    RunResult best;
    int bestJob = -1;
    bool any = false;
    if (slp->jobs.empty() || global) {
      if (int rc = runOnce(slp, fn, m, nullptr, global, &best)) return rc;
      any = true;
    } else {
      for (size_t k = 0; k < slp->jobs.size(); ++k) {
        SlpJob &job = slp->jobs[k];
        int skip = 0;
        fireMsjob(*slp, kSlpCbMsjobstart, job.object, job.description.c_str(), &skip);
        if (skip != 0) continue;
        RunResult r;
        if (int rc = runOnce(slp, fn, m, &job, false, &r)) return rc;
        int status = r.status;
        fireMsjob(*slp, kSlpCbMsjobend, job.object, job.description.c_str(), &status);
        if (!any || better(r, best, m.sense)) {
          best = std::move(r);
          bestJob = static_cast<int>(k);
        }
        any = true;
        if (interrupted(*slp)) break;
      }
      if (bestJob >= 0) fireMswinner(*slp, slp->jobs[bestJob].object, slp->jobs[bestJob].description.c_str());
    }
    const bool convex = provablyConvex(*slp, m);
    if (global && best.status == kSlpStatusLocal && convex) best.status = kSlpStatusGlobal;
    if (!any) return slpFail(slp, kErrState, "%s: every multistart job was skipped; nothing was solved", fn);
    storeSolution(slp, m, best);
    if (m.coefs.empty()) mirrorOutcome(*slp->prob, *slp, m.integer, convex);
    fireVoid(*slp, kSlpCbSlpend);
    return 0;
  });
}

}  // namespace

namespace vltr {

// The solver of VLTRlpoptimize and VLTRmipoptimize for problems with quadratic rows.
int solveQuadraticRows(vltr_problem_s *prob, const char *fn, bool keepIntegers) {
  vslp_problem_s slp;
  slp.prob = prob;
  applySlpDefaults(slp);
  // The SLP problem over this one (the module makes one for every problem)
  // holds the initial values and the nonlinear solver's controls.
  if (prob->slpViews.size() == 1) {
    const vslp_problem_s &view = *prob->slpViews.front();
    slp.vars = view.vars;
    slp.intControls = view.intControls;
    slp.dblControls = view.dblControls;
    slp.strControls = view.strControls;
  }
  // libondrix's log is the SLP's; an LP solve writes the library's messages only.
  slp.intControls[kCtlOutputLog] = 0;
  SlpModel m;
  std::string why = buildModel(slp, &m);
  if (!why.empty()) return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: %s", fn, why.c_str());
  // An LP solve takes the continuous relaxation, as the simplex code does.
  if (!keepIntegers) {
    m.integer = false;
    m.xType.assign(m.n, ODX_VARTYPE_CONTINUOUS);
  }
  prob->interruptReason.store(0);
  RunResult r;
  int rc = runOnce(&slp, fn, m, nullptr, false, &r);
  if (rc != 0) return fail(prob, slp.lastCode != 0 ? slp.lastCode : VLTR_ERR_INTERNAL, "%s", slp.lastError.c_str());
  storeSolution(&slp, m, r);
  mirrorOutcome(*prob, slp, m.integer, provablyConvex(slp, m));
  return 0;
}

namespace {
const bool quadraticRowSolverInstalled = (installQuadraticRowSolver(solveQuadraticRows), true);
}  // namespace

unsigned long long problemFingerprint(const ProblemData &d) {
  unsigned long long h = 1469598103934665603ULL;
  // Eight bytes a step: the fingerprint is taken at every solve.
  auto mix = [&h](const void *data, size_t bytes) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    size_t k = 0;
    for (; k + 8 <= bytes; k += 8) {
      unsigned long long word;
      memcpy(&word, p + k, 8);
      h = (h ^ word) * 1099511628211ULL;
      h ^= h >> 29;
    }
    for (; k < bytes; ++k) h = (h ^ p[k]) * 1099511628211ULL;
  };
  auto mixVector = [&mix](const auto &v) {
    const size_t n = v.size();
    mix(&n, sizeof n);
    if (n) mix(v.data(), n * sizeof v[0]);
  };
  mix(&d.ncols, sizeof d.ncols);
  mix(&d.nrows, sizeof d.nrows);
  mix(&d.objSense, sizeof d.objSense);
  mix(&d.objRhs, sizeof d.objRhs);
  mixVector(d.obj);
  mixVector(d.colLower);
  mixVector(d.colUpper);
  mixVector(d.colType);
  mixVector(d.rowType);
  mixVector(d.rhs);
  mixVector(d.range);
  mixVector(d.colStart);
  mixVector(d.rowIndex);
  mixVector(d.value);
  // Indicator rows and sets decide whether the problem is a nonlinear one.
  mixVector(d.indicatorCol);
  mixVector(d.indicatorComp);
  const size_t sets = d.sets.size();
  mix(&sets, sizeof sets);
  for (const MatrixEntry &e : d.pending) mix(&e, sizeof e);
  for (const auto &q : d.quad) {
    mix(&q.first, sizeof q.first);
    mix(&q.second, sizeof q.second);
  }
  for (const auto &r : d.rowQuad)
    for (const auto &q : r.second) {
      mix(&r.first, sizeof r.first);
      mix(&q.first, sizeof q.first);
      mix(&q.second, sizeof q.second);
    }
  return h;
}

int presolveStateNow(vslp_problem_s &slp) {
  if ((slp.presolveState & kSlpConstructed) && problemFingerprint(slp.prob->data) != slp.constructedFingerprint)
    slpChanged(slp);
  return slp.presolveState;
}

}  // namespace vltr

extern "C" {

int VSLPnlpoptimize(VSLPprob slp, const char *flags) { return optimize(slp, "VSLPnlpoptimize", flags, false); }

int VSLPglobal(VSLPprob slp) { return optimize(slp, "VSLPglobal", nullptr, true); }

int VSLPgetslpsol(VSLPprob slp, double x[], double slack[], double dual[], double dj[]) {
  return slpCall(slp, "VSLPgetslpsol", [&] {
    if (slp->x.empty())
      return slpFail(slp, kErrState, "VSLPgetslpsol: no solution (the problem was not optimized since it was loaded)");
    auto copy = [](const std::vector<double> &from, double *to) {
      if (to && !from.empty()) memcpy(to, from.data(), from.size() * sizeof(double));
    };
    copy(slp->x, x);
    copy(slp->slack, slack);
    copy(slp->dual, dual);
    copy(slp->dj, dj);
    return 0;
  });
}

int VSLPconstruct(VSLPprob slp) {
  return slpCall(slp, "VSLPconstruct", [&] {
    std::shared_ptr<const SlpModel> m;
    return construct(slp, "VSLPconstruct", &m);
  });
}

int VSLPunconstruct(VSLPprob slp) {
  return slpCall(slp, "VSLPunconstruct", [&] {
    slp->presolveState &= ~kSlpConstructed;
    slp->model.reset();
    return 0;
  });
}

int VSLPpresolve(VSLPprob slp) {
  return slpCall(slp, "VSLPpresolve", [&] {
    std::shared_ptr<const SlpModel> m;
    if (int rc = construct(slp, "VSLPpresolve", &m)) return rc;
    slp->presolveState |= kSlpPresolved;
    return 0;
  });
}

int VSLPpostsolve(VSLPprob slp) {
  return slpCall(slp, "VSLPpostsolve", [&] {
    slp->presolveState &= ~kSlpPresolved;
    return 0;
  });
}

int VSLPmsaddjob(VSLPprob slp, const char *description, int n, const int ivcols[], const double ivvalues[], int nint,
                 const int intids[], const int intvalues[], int ndbl, const int dblids[], const double dblvalues[],
                 void *jobobject) {
  const char *fn = "VSLPmsaddjob";
  return slpCall(slp, fn, [&] {
    if (n < 0) n = 0;  // no initial values
    if ((n > 0 && (!ivcols || !ivvalues)) || nint < 0 || ndbl < 0 || (nint > 0 && (!intids || !intvalues)) ||
        (ndbl > 0 && (!dblids || !dblvalues)))
      return slpFail(slp, kErrArgument, "%s: a negative count or a null array", fn);
    SlpJob job;
    job.description = description ? description : "";
    for (int k = 0; k < n; ++k) {
      if (ivcols[k] < 0 || ivcols[k] >= slp->prob->data.ncols)
        return slpFail(slp, kErrArgument, "%s: initial value %d is for column %d, not a column", fn, k, ivcols[k]);
      job.ivcols.push_back(ivcols[k]);
      job.ivvalues.push_back(ivvalues[k]);
    }
    for (int k = 0; k < nint; ++k) {
      int probe = 0;
      if (VSLPgetintcontrol(slp, intids[k], &probe) != 0) return slpFail(slp, kErrArgument, "%s: %d is no integer control", fn, intids[k]);
      job.intSettings.push_back({intids[k], intvalues[k]});
    }
    for (int k = 0; k < ndbl; ++k) {
      double probe = 0;
      if (VSLPgetdblcontrol(slp, dblids[k], &probe) != 0) return slpFail(slp, kErrArgument, "%s: %d is no double control", fn, dblids[k]);
      job.dblSettings.push_back({dblids[k], dblvalues[k]});
    }
    job.object = jobobject;
    slp->jobs.push_back(std::move(job));
    return 0;
  });
}

int VSLPmsaddcustompreset(VSLPprob slp, const char *description, int preset, int count, int n, const int ivcols[],
                          const double ivvalues[], int nint, const int intids[], const int intvalues[], int ndbl,
                          const int dblids[], const double dblvalues[], void *jobobject) {
  const char *fn = "VSLPmsaddcustompreset";
  return slpCall(slp, fn, [&] {
    if (preset < 0 || preset > kPresetLast)
      return slpFail(slp, kErrArgument, "%s: unknown preset %d (0 to %d)", fn, preset, kPresetLast);
    if (count < 0 || count > 100000) return slpFail(slp, kErrArgument, "%s: job count %d (0 to 100000)", fn, count);
    // The given values and settings, checked once through an ordinary job.
    if (int rc = VSLPmsaddjob(slp, description, n, ivcols, ivvalues, nint, intids, intvalues, ndbl, dblids, dblvalues,
                              jobobject))
      return rc;
    const SlpJob base = slp->jobs.back();
    slp->jobs.pop_back();
    const ProblemData &d = slp->prob->data;
    std::vector<SlpJob> made;
    unsigned long long state = 0x9e3779b97f4a7c15ULL;
    auto uniform = [&] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int k = 0; k < count; ++k) {
      SlpJob job = base;
      job.description = base.description + " " + std::to_string(k + 1);
      if (preset == kPresetInitialValues || preset == kPresetInitialFiltered) {
        // Random points in the bounds (in [-10, 10] where a side is infinite);
        // the given initial values win.
        std::vector<char> given(d.ncols, 0);
        for (int col : base.ivcols) given[col] = 1;
        for (int j = 0; j < d.ncols; ++j) {
          if (given[j]) continue;
          const double lo = d.colLower[j] > -VLTR_INFINITY ? d.colLower[j] : std::min(-10.0, d.colUpper[j] - 20.0);
          const double up = d.colUpper[j] < VLTR_INFINITY ? d.colUpper[j] : std::max(10.0, lo + 20.0);
          job.ivcols.push_back(j);
          job.ivvalues.push_back(lo + (up - lo) * uniform());
        }
      } else {
        // One of libondrix's algorithms per job, in turn.
        job.intSettings.push_back({kCtlAlgorithm, 1 + k % kAlgorithms});
      }
      made.push_back(std::move(job));
    }
    for (SlpJob &job : made) slp->jobs.push_back(std::move(job));
    return 0;
  });
}

int VSLPmsaddpreset(VSLPprob slp, const char *description, int preset, int count, void *jobobject) {
  return VSLPmsaddcustompreset(slp, description, preset, count, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                               nullptr, jobobject);
}

int VSLPmsclear(VSLPprob slp) {
  return slpCall(slp, "VSLPmsclear", [&] {
    slp->jobs.clear();
    return 0;
  });
}

}  // extern "C"
