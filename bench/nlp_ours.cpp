// Our solver on a benchmark problem, through the public C header only.
//
// Options: the defaults, except outlev 0 and the stopping tolerances set
// to the peer's.  The peer stops when its scaled KKT error is below tol =
// 1e-6 (its dual infeasibility divided by a multiplier-size factor of at
// least 1), with looser absolute checks behind it.  Ours stops at
// feasibility error <= min(max(1, start infeasibility) * feastol,
// feastol_abs) and optimality error <= min(scale * opttol, opttol_abs):
// feastol = opttol = 1e-6 relative is the nearest match; the absolute
// tolerances keep their defaults (1e-3), which only bind on badly scaled
// starts.  Neither side's scaling is changed.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <string>
#include <vector>

#include "nlp_runner.h"
#include "ondrix.h"

namespace {

constexpr double STOP_TOLERANCE = 1e-6;
constexpr int ACTIVE_SET_ALGORITHM = 3;
// Values of hessopt: the exact Hessian, and the callback's Hessian products.
constexpr int HESSOPT_EXACT = 1, HESSOPT_PRODUCT = 5;

struct OursUser {
  EvalCounts counts;
  char lastLine[120] = {};
};

int keepLastLine(const char *str, void *userParams) {
  OursUser *u = static_cast<OursUser *>(userParams);
  if (getenv("NLP_BENCH_OUTLEV") != nullptr) fputs(str, stderr);
  size_t len = strlen(str);
  while (len > 0 && (str[len - 1] == '\n' || str[len - 1] == ' ')) len--;
  if (len == 0) return 0;
  len = std::min(len, sizeof u->lastLine - 1);
  memcpy(u->lastLine, str, len);
  u->lastLine[len] = '\0';
  return 0;
}

int evaluate(const int req, const int, const int, const int, const int, const double *x, const double *lambda,
             double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,
             void *userParams) {
  EvalCounts &counts = static_cast<OursUser *>(userParams)->counts;
  const NlpProblem &p = *counts.problem;
  switch (req) {
    case ODX_EVALFC:
      counts.f++;
      *obj = p.objective(x);
      if (p.m > 0) p.constraints(x, c);
      return 0;
    case ODX_EVALGA:
      counts.g++;
      p.gradient(x, objGrad);
      if (p.m > 0) p.jacobian(x, jac);
      return 0;
    case ODX_EVALH:
    case ODX_EVALH_NO_F:
      counts.h++;
      p.hessian(x, req == ODX_EVALH ? 1.0 : 0.0, lambda, hess);
      return 0;
    case ODX_EVALHV:
    case ODX_EVALHV_NO_F:
      counts.h++;
      nlpHessianTimesVector(p, x, req == ODX_EVALHV ? 1.0 : 0.0, lambda, hessVector);
      return 0;
    default:
      return ODX_RC_CALLBACK_ERR;
  }
}

const char *meaning(int rc) {
  if (rc == 0) return "optimal";
  if (rc <= -100 && rc >= -199) return "feasible, not improvable";
  if (rc <= -200 && rc >= -299) return "infeasible";
  if (rc == -300) return "unbounded";
  if (rc <= -400 && rc >= -409) return "limit, feasible";
  if (rc <= -410 && rc >= -419) return "limit, infeasible";
  if (rc <= -500 && rc >= -599) return "error";
  if (rc == -600) return "internal error";
  return "unknown code";
}

// Developer debug level 1 writes the active set's tables and counters
// (among them the LP iteration total) into files under outdir; the files
// are written only when outlev is above 0.
constexpr int DEBUG_FILES = 1;
constexpr int DEBUG_OUTLEV = 1;
const char *const LP_DEBUG_FILE = "odbg_lpAS.log";
const char *const LP_TOTAL_LABEL = "Total LP iterations";

// One solve; with debugDir our debug files go there.
// NLP_BENCH_OPTIONS="name=value,..." sets integer options of ours by
// name (as bar_murule=1), for a look at another choice; 0 or the first
// setter's error.
int setNamedIntOptions(ODX_context *ctx, const char *list) {
  if (list == nullptr) return 0;
  char name[64];
  int value = 0, used = 0;
  while (sscanf(list, "%63[^=]=%d%n", name, &value, &used) == 2) {
    const int rc = ODX_set_int_param_by_name(ctx, name, value);
    if (rc != 0) return rc;
    list += used;
    if (*list != ',') break;
    list++;
  }
  return 0;
}

void runOurs(const NlpProblem &p, int algorithm, int hessopt, const char *debugDir, SolveRecord *r) {
  OursUser user;
  resetEngineFactorTime();
  user.counts.problem = &p;
  const auto start = std::chrono::steady_clock::now();
  ODX_context *ctx = ODX_new_puts(keepLastLine, &user);
  if (ctx == nullptr) {
    snprintf(r->statusText, sizeof r->statusText, "ODX_new failed");
    r->status = ODX_RC_OUT_OF_MEMORY;
    return;
  }
  std::vector<int> cType(p.m);
  for (int k = 0; k < p.m; k++) cType[k] = p.cLinear[k] ? ODX_CONTYPE_LINEAR : ODX_CONTYPE_GENERAL;
  const int objType = p.objType == NlpObjType::Quadratic ? ODX_OBJTYPE_QUADRATIC
                      : p.objType == NlpObjType::Linear  ? ODX_OBJTYPE_LINEAR
                                                         : ODX_OBJTYPE_GENERAL;
  // A kind known through Hessian products alone runs with the callback's
  // products unless a Hessian of our own making is asked for.
  if (p.hessianVector && hessopt == HESSOPT_EXACT) hessopt = HESSOPT_PRODUCT;
  // The load sizes the Hessian by hessopt: it is set first.
  int rc = ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, hessopt);
  const char *stage = "option";
  if (rc == 0) {
    stage = "ODX_init_problem";
    rc = ODX_init_problem(ctx, p.n, ODX_OBJGOAL_MINIMIZE, objType, p.xLo.data(), p.xUp.data(), p.m, cType.data(),
                          p.cLo.data(), p.cUp.data(), static_cast<int>(p.jacCon.size()), p.jacVar.data(),
                          p.jacCon.data(), static_cast<int>(p.hessRow.size()), p.hessRow.data(),
                          p.hessCol.data(), p.x0.data(), nullptr);
    markMemory(&MemoryTrace::loadedKiB);
  }
  if (rc == 0) {
    ODX_set_func_callback(ctx, evaluate);
    ODX_set_grad_callback(ctx, evaluate);
    ODX_set_hess_callback(ctx, evaluate);
    stage = "option";
    // NLP_BENCH_OUTLEV shows our log (for a look at one run; it costs time).
    const char *outlevText = getenv("NLP_BENCH_OUTLEV");
    int outlev = outlevText != nullptr ? atoi(outlevText) : 0;
    if (debugDir != nullptr) {
      outlev = std::max(outlev, DEBUG_OUTLEV);
      if ((rc = ODX_set_int_param(ctx, ODX_PARAM_DEBUG, DEBUG_FILES)) == 0)
        rc = ODX_set_char_param(ctx, ODX_PARAM_OUTDIR, debugDir);
    }
    if (rc == 0 && (rc = ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, outlev)) == 0 &&
        (rc = ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, algorithm)) == 0 &&
        (rc = ODX_set_double_param(ctx, ODX_PARAM_FEASTOL, STOP_TOLERANCE)) == 0 &&
        (rc = ODX_set_double_param(ctx, ODX_PARAM_OPTTOL, STOP_TOLERANCE)) == 0 &&
        (rc = setNamedIntOptions(ctx, getenv("NLP_BENCH_OPTIONS"))) == 0) {
      std::vector<double> x(p.n), lambda(static_cast<size_t>(p.m) + p.n);
      stage = "ODX_solve";
      rc = ODX_solve(ctx, x.data(), lambda.data(), 0, &r->objective, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &user);
      markMemory(&MemoryTrace::endKiB);
    }
  }
  r->status = rc;
  r->converged = rc == 0;
  r->iterations = ODX_get_number_iters(ctx);
  r->minorIterations = ODX_get_number_minor_iters(ctx);
  // Releasing the solver is part of a solve's cost, as the peer's
  // FreeIpoptProblem is of its.
  ODX_free(&ctx);
  r->wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r->fEvals = user.counts.f;
  r->gEvals = user.counts.g;
  r->hEvals = user.counts.h;
  // The library exposes no factorization time: the engine's calls are timed
  // where they leave it (mumps_timing.cpp).
  r->factorShare = r->wallSeconds > 0.0 ? engineFactorSeconds() / r->wallSeconds : -1.0;
  if (rc == 0)
    snprintf(r->statusText, sizeof r->statusText, "%s", meaning(rc));
  else
    snprintf(r->statusText, sizeof r->statusText, "%s (%s): %s", meaning(rc), stage,
             user.lastLine[0] != '\0' ? user.lastLine : "no log line at outlev 0");
}

// The number after the last "Total LP iterations" label of the file, or -1.
long readLpTotal(const std::string &path) {
  FILE *f = fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  long total = -1;
  char line[512];
  const size_t labelLength = strlen(LP_TOTAL_LABEL);
  while (fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, LP_TOTAL_LABEL, labelLength) == 0) total = strtol(line + labelLength, nullptr, 10);
  fclose(f);
  return total;
}

// Removes the files of a scratch directory and the directory.
void removeScratchDirectory(const std::string &dir) {
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(dir.c_str());
}

}  // namespace

// NLP_BENCH_DEBUG_DIR (an existing folder) keeps our debug files of the
// solve there, for a look at its steps (it costs time).
void solveOurs(const NlpProblem &p, int algorithm, SolveRecord *r, int hessopt) {
  runOurs(p, algorithm, hessopt, getenv("NLP_BENCH_DEBUG_DIR"), r);
}

void countActiveSetLpIterations(const NlpProblem &p, SolveRecord *r, int hessopt) {
  char dir[] = "/tmp/nlp_bench_debug_XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    snprintf(r->statusText, sizeof r->statusText, "mkdtemp failed: %s", strerror(errno));
    r->status = -1;
    return;
  }
  runOurs(p, ACTIVE_SET_ALGORITHM, hessopt, dir, r);
  r->lpIterations = readLpTotal(std::string(dir) + "/" + LP_DEBUG_FILE);
  if (getenv("NLP_BENCH_KEEP_DEBUG") == nullptr)
    removeScratchDirectory(dir);
  else
    fprintf(stderr, "nlp_bench: debug files kept in %s\n", dir);
}
