// Our solver on a benchmark problem through the public header.  With
// measureKept the node callback also reads the search tree from the
// solver's internal headers (the program links the library's objects), to
// count the bytes of the node records that the search keeps by design.
#include <string.h>

#include <chrono>
#include <vector>

#include "minlp/search/minlp_driver.h"
#include "minlp/tree/search_tree.h"
#include "minlp_runner.h"
#include "ondrix.h"

namespace {
// Used by the mixed-integer and the continuous solves alike, so that their objectives are compared
// at the same tolerance.
constexpr double OPTTOL_ABS = 1e-8;

// Travels as the user pointer of a solve and is cast back in every callback. It owns nothing: the
// problem, the options and the context must stay alive until the solve returns.
struct OursUser {
  const MinlpProblem *p;
  ODX_context *ctx;
  const MinlpRunOptions *o;
  // Stays -1 when the tree was not walked. Each walk overwrites it, so the record reports the last
  // sample, not the largest.
  double keptBytes = -1.0;
};

int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
         double *, double *, void *user) {
  const MinlpProblem &p = *static_cast<OursUser *>(user)->p;
  *obj = p.objective(x);
  p.constraints(x, c);
  return 0;
}

int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *objGrad, double *jac,
         double *, double *, void *user) {
  const MinlpProblem &p = *static_cast<OursUser *>(user)->p;
  p.gradient(x, objGrad);
  // The rows are linear, so no x is needed. The values come in the order of the jacVar and jacCon
  // arrays given at loading.
  p.jacobian(jac);
  return 0;
}

int hess(int request, int, int, int, int, const double *, const double *, double *, double *, double *, double *,
         double *hessValues, double *, void *user) {
  const MinlpProblem &p = *static_cast<OursUser *>(user)->p;
  // ODX_EVALH_NO_F asks for the Hessian without the objective. Linear rows have no curvature, so
  // factor 0 makes every value zero and the multipliers can be ignored.
  p.hessian(request == ODX_EVALH_NO_F ? 0.0 : 1.0, hessValues);
  return 0;
}

// Works out a record's size from its own counters. For a stored solution of 10 variables and 4
// rows, with 4-byte ints and 8-byte doubles, the solution part is 10 * 12 + 4 * 4 = 136 bytes.
double nodeBytes(const MINLPnode *node) {
  double bytes = sizeof(MINLPnode);
  if (node->hasRelaxedSolution)
    bytes += node->numStoredVars * (sizeof(double) + sizeof(int)) + node->numStoredCons * sizeof(int);
  // These two lists are counted by capacity, not by entries in use, because reserved room takes
  // memory too.
  bytes += node->fixedCapacity * (sizeof(int) + sizeof(double));
  bytes += node->boundsCapacity * (2 * sizeof(int) + sizeof(double));
  bytes += (node->numGubZero + node->numGubOne) * sizeof(int);
  return bytes;
}

// Every live record of the pool (branched, open, or pruned off the active
// list without being solved), the root, the blocks and the active list.
double keptBytes(const MINLPtree *tree) {
  double bytes = nodeBytes(tree->root) + tree->activeCapacity * sizeof(int);
  for (int b = 0; b < tree->numBlocks; b++) {
    bytes += TREE_BLOCK_SLOTS * sizeof(MINLPnode *);
    // Only the last block may be partly filled, and slotsUsed is its fill. With three blocks, the
    // first two are walked in full and the third up to slotsUsed.
    const int slots = b + 1 < tree->numBlocks ? TREE_BLOCK_SLOTS : tree->slotsUsed;
    for (int s = 0; s < slots; s++) {
      const MINLPnode *node = tree->blocks[b][s];
      if (node != nullptr && !node->isUnused) bytes += nodeBytes(node);
    }
  }
  return bytes;
}

// The tree is walked now and then (and at the node limit), not after
// every node: a walk costs the whole pool.
constexpr int KEPT_SAMPLE_INTERVAL = 250;

int node(int, int, int, int, int, const double *, const double *, double *, double *, double *, double *, double *,
         double *, void *user) {
  OursUser *u = static_cast<OursUser *>(user);
  const MINLPdriver *drv = u->ctx->driverResults.mipDriver;
  // Without a driver or a tree there is nothing to walk, and the previous sample stays.
  if (drv == nullptr || drv->tree == nullptr) return 0;
  if (drv->numNodes % KEPT_SAMPLE_INTERVAL == 0 || drv->numNodes >= u->o->maxNodes)
    u->keptBytes = keptBytes(drv->tree);
  return 0;
}
}  // namespace

namespace {
// The problem loaded with our options; the callbacks only when asked.
ODX_context *loadOurs(const MinlpProblem &p, const MinlpRunOptions &o, OursUser &user, bool callbacks) {
  // The caller takes over the context and hands it to finishRecord, which frees it.
  ODX_context *ctx = ODX_new();
  // Callers build the user record before a context exists, with a null ctx. The node callback
  // reaches the tree through this pointer, so it must be set before the solve starts.
  user.ctx = ctx;
  std::vector<int> cType(p.m, ODX_CONTYPE_LINEAR), cFnType(p.m, ODX_FNTYPE_CONVEX);
  ODX_mip_init_problem(ctx, p.n, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_QUADRATIC, ODX_FNTYPE_CONVEX, p.xType.data(),
                       p.xLo.data(), p.xUp.data(), p.m, cType.data(), cFnType.data(), p.cLo.data(), p.cUp.data(),
                       (int)p.jacValues.size(), p.jacVar.data(), p.jacCon.data(), (int)p.hessRow.size(),
                       p.hessRow.data(), p.hessCol.data(), p.x0.data(), nullptr);
  // When these are left out, the solve returns to its caller for each evaluation, which is what
  // the loop in solveOursReverse answers.
  if (callbacks) {
    ODX_set_func_callback(ctx, func);
    ODX_set_grad_callback(ctx, grad);
    ODX_set_hess_callback(ctx, hess);
  }
  if (o.measureKept) ODX_set_mip_node_callback(ctx, node);
  ODX_set_int_param_by_name(ctx, "outlev", 0);
  ODX_set_int_param_by_name(ctx, "mip_outlevel", 0);
  ODX_set_int_param_by_name(ctx, "mip_method", o.method);
  if (!o.allDefaults) {
    ODX_set_int_param_by_name(ctx, "mip_heuristic", 1);
    ODX_set_int_param_by_name(ctx, "mip_rounding", 1);
    ODX_set_int_param_by_name(ctx, "mip_knapsack", 0);
  }
  // The incumbent test's absolute tolerance (opttol_abs, 1e-3 by default)
  // would stop the search short of a gap of 1e-6 on small objectives.
  ODX_set_double_param_by_name(ctx, "opttol_abs", OPTTOL_ABS);
  if (o.branchRule > 0) ODX_set_int_param_by_name(ctx, "mip_branchrule", o.branchRule);
  ODX_set_double_param_by_name(ctx, "mip_maxtime_real", o.timeLimit);
  if (o.maxNodes > 0) ODX_set_int_param_by_name(ctx, "mip_maxnodes", o.maxNodes);
  // Comes last, so that an option named by the user is set after the benchmark's own value for it.
  for (const auto &option : o.oursOptions) ODX_set_char_param_by_name(ctx, option.first.c_str(), option.second.c_str());
  return ctx;
}

// Turns a finished solve into plain data and ends the context's life, for both the callback and
// the reverse solve.
MinlpRecord finishRecord(ODX_context *ctx, int status, double obj, const OursUser &user,
                         std::chrono::steady_clock::time_point start) {
  MinlpRecord r;
  r.status = status;
  // The clock is read first, which keeps the queries and the freeing below out of the time.
  // Loading is included, since callers take start before it.
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.nodes = ODX_get_mip_num_nodes(ctx);
  r.solves = ODX_get_mip_num_solves(ctx);
  r.objective = obj;
  r.keptBytes = user.keptBytes;
  r.heuristicSeconds = ctx->timers->wallTotal[TIMER_MIP_HEURISTIC];
  r.roundingSeconds = ctx->timers->wallTotal[TIMER_MIP_ROUNDING];
  r.solved = r.status == 0 || r.status == ODX_RC_MIP_EXH_FEAS;
  if (r.solved)
    snprintf(r.statusText, sizeof r.statusText, "optimal");
  else
    snprintf(r.statusText, sizeof r.statusText, "stopped, rc %d", r.status);
  // Counters and timers live in the context, so they must be read before this. Only the local
  // pointer is passed by address; the caller's copy dangles afterwards.
  ODX_free(&ctx);
  return r;
}
}  // namespace

MinlpRecord solveOurs(const MinlpProblem &p, const MinlpRunOptions &o) {
  const auto start = std::chrono::steady_clock::now();
  OursUser user{&p, nullptr, &o};
  ODX_context *ctx = loadOurs(p, o, user, true);
  std::vector<double> x(p.n), lambda(p.n + p.m);
  double obj = 0.0;
  const int status =
      ODX_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &user);
  return finishRecord(ctx, status, obj, user, start);
}

MinlpRecord solveOursReverse(const MinlpProblem &p, const MinlpRunOptions &o) {
  const auto start = std::chrono::steady_clock::now();
  OursUser user{&p, nullptr, &o};
  ODX_context *ctx = loadOurs(p, o, user, false);
  std::vector<double> x(p.n), lambda(p.n + p.m), c(p.m), objGrad(p.n), jac(p.jacValues.size());
  // One element longer than the pattern, so the array is not empty even when no variable has a
  // quadratic cost.
  std::vector<double> hessValues(p.hessRow.size() + 1), hessVector(p.n);
  double obj = 0.0;
  int status = 0;
  // Each pass answers one request at the current x by writing into these arrays, and the next call
  // passes them back. They are declared outside the loop because their contents must last from
  // call to call.
  for (;;) {
    status = ODX_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, c.data(), objGrad.data(), jac.data(),
                           hessValues.data(), hessVector.data(), &user);
    if (status <= 0 || status == 5) break;
    if (status == ODX_EVALFC) {
      obj = p.objective(x.data());
      p.constraints(x.data(), c.data());
    } else if (status == ODX_EVALGA) {
      p.gradient(x.data(), objGrad.data());
      p.jacobian(jac.data());
    } else if (status == ODX_EVALH || status == ODX_EVALH_NO_F) {
      // The same factor rule as in the hess callback, so both ways of solving see equal values.
      p.hessian(status == ODX_EVALH_NO_F ? 0.0 : 1.0, hessValues.data());
    }
  }
  return finishRecord(ctx, status, obj, user, start);
}

// The variable types are not passed on, which is what relaxes the binaries to their bounds. The
// node and subproblem counts keep their defaults.
MinlpRecord solveOursRelaxed(const MinlpProblem &p, const MinlpRunOptions &o) {
  MinlpRecord r;
  const auto start = std::chrono::steady_clock::now();
  ODX_context *ctx = ODX_new();
  OursUser user{&p, ctx, &o};
  std::vector<int> cType(p.m, ODX_CONTYPE_LINEAR);
  ODX_init_problem(ctx, p.n, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_QUADRATIC, p.xLo.data(), p.xUp.data(), p.m,
                   cType.data(), p.cLo.data(), p.cUp.data(), (int)p.jacValues.size(), p.jacVar.data(),
                   p.jacCon.data(), (int)p.hessRow.size(), p.hessRow.data(), p.hessCol.data(), p.x0.data(), nullptr);
  ODX_set_func_callback(ctx, func);
  ODX_set_grad_callback(ctx, grad);
  ODX_set_hess_callback(ctx, hess);
  ODX_set_int_param_by_name(ctx, "outlev", 0);
  ODX_set_double_param_by_name(ctx, "opttol_abs", OPTTOL_ABS);
  // Names starting with mip_ are skipped: mip_branchrule is dropped, while opttol_abs is applied
  // and follows the value set above.
  for (const auto &option : o.oursOptions)
    if (option.first.compare(0, 4, "mip_") != 0)
      ODX_set_char_param_by_name(ctx, option.first.c_str(), option.second.c_str());
  std::vector<double> x(p.n), lambda(p.n + p.m);
  double obj = 0.0;
  r.status = ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &user);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.objective = obj;
  r.solved = r.status == 0;
  // With the "optimal" format the status argument is surplus; printf-style functions evaluate and
  // ignore it.
  snprintf(r.statusText, sizeof r.statusText, r.solved ? "optimal" : "stopped, rc %d", r.status);
  ODX_free(&ctx);
  return r;
}
