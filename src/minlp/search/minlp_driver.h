// MINLPdriver: one mixed-integer solve from the evaluated start point to
// the end of its method.  MINLPrun is resumable: it returns a positive
// evaluation request, 0 when the solve ended successfully, or a negative
// return code, and keeps where to go on in the record.
#pragma once

#include <stdio.h>

#include <limits>

#include "core/context.h"
#include "minlp/basics/cut_rows.h"
#include "minlp/basics/gub_sets.h"
#include "minlp/basics/mip_node.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/tree/pseudo_costs.h"
#include "minlp/tree/search_tree.h"
#include "problem/evaluation/eval_exchange.h"

struct MINLPbb;

// MINLPrun states.
enum MinlpState {
  MINLP_CREATED = 0,
  MINLP_WAIT_FUNCTIONS = 1,
  MINLP_WAIT_DERIVATIVES = 2,
  MINLP_ROOT_SETUP = 3,
  MINLP_ROOT_SOLVE = 4,
  MINLP_FIXED_SETUP = 5,
  MINLP_FIXED_SOLVE = 6,
  MINLP_HEURISTIC = 7,
  MINLP_METHOD_CREATE = 8,
  MINLP_METHOD_RUN = 9,
  MINLP_FINISHED = 10,
  MINLP_FAILED = 11,
};

struct MINLPheuristic;

// The error measures handed over with a point.
struct PointErrors {
  double feasAbs;
  double feasRel;
  double optAbs;
  double optRel;
};

struct MINLPdriver {
  ODX_context *ctx;
  int state;
  MINLPtree *tree;
  int numNodes;
  int numBinVars;
  int numIntVars;
  int linear;
  int convex;
  int reuseSolver;
  int incumbentExists;
  int heuristicCreated;
  MINLPheuristic *heuristic;  // exists during the heuristic stage
  double incumbentObj;
  double *incumbentX;       // n
  double *incumbentLambda;  // n + m
  double *incumbentC;       // m
  MINLPlinearCons *cuts;
  double *lowerBounds;  // the global bounds, copied at creation
  double *upperBounds;
  int debugFlag;
  FILE *debugFile;
  int numSolves;
  int lpIters;
  double *fixings;  // the rounded point of the latest fixed-integer problem
  MINLPgubSet *gubs;
  MINLPpseudoCosts *pseudoCosts;  // only for mip_branchrule 2 and 3
  MINLPbb *bb;
  struct MINLPhqg *hqg;  // the hybrid method, from state 8
  struct MINLPmisqp *misqp;  // the mixed-integer SQP method, from state 8
};

// A new driver in state 0, held by the context's results from the start so
// that an unwinding during its creation frees it.
MINLPdriver *MINLPcreate(ODX_context *ctx, int linear, int convex);
int MINLPrun(MINLPdriver *drv, const EvalExchange &ex);
// Publishes the results, then frees the driver and everything it owns;
// null is ignored.
void MINLPfree(MINLPdriver *drv);
// Writes the counts, gaps, incumbent and root bound into the context, then
// calls the node callback for the node given; 0 or its negative result.
int MINLPpublish(MINLPdriver *drv, MINLPnode *node);

// Incumbent.
int MINLPisBetter(const MINLPdriver *drv, double f);
void MINLPupdateIncumbent(MINLPdriver *drv, const double *x, const double *lambda, const double *c, double f,
                          const PointErrors &errors);
int MINLPgetIncumbent(const MINLPdriver *drv, double *objOut, double *x, double *lambda, double *c);
double MINLPincumbentValue(const MINLPdriver *drv);
double MINLPabsGap(const MINLPdriver *drv);
// The absolute gap over the incumbent's size (at least 1); INF without an
// incumbent.
double MINLPrelGap(const MINLPdriver *drv);

inline bool MINLPisIntegerType(int type) { return type == ODX_VARTYPE_INTEGER || type == ODX_VARTYPE_BINARY; }
// An evaluation request of a resumable step, as opposed to its end.
inline bool MINLPisRequest(int r) { return r == 1 || r == 2 || r == 3 || r == 6 || r == 7 || r == 8 || r == 9; }
// A subproblem's end that ends the whole MIP solve, whichever step met it:
// memory running out and the user's stop.
inline bool MINLPendsSolve(int r) { return r == ODX_RC_OUT_OF_MEMORY || r == ODX_RC_USER_TERMINATION; }

// Subproblem accounting: 0, or -405 / -415 at the solve limit.
int MINLPcountSolve(MINLPdriver *drv, const char *label);
void MINLPafterSolve(int status, MINLPdriver *drv, const MINLPnode *node, int lpIters, double objective,
                     float evalTime);
// The debug timers of a node's nested solve: all nodes and the kind of
// subproblem (second); stopping only once the solve has ended (r <= 0).
void MINLPstartNodeTimers(ODX_context *ctx, int debug, int second);
void MINLPstopNodeTimers(ODX_context *ctx, int debug, int second, int r);
// One step of a node's nested solve with its accounting: a request, or the
// nested solve's final code.
int MINLPsolveOnNode(MINLPdriver *drv, MINLPnode *node, const EvalExchange &ex, NodeSolveReport *report);

// The node's fixed-integer problem at the integers of x: rounds them,
// counts the solve under label and builds the problem.  0, or the limit
// code of the count (limitHit set), or the builder's negative code.
int MINLPbuildFixedInt(MINLPdriver *drv, const char *label, const double *x, MINLPnode *node, bool *limitHit);
// One value per variable: 0 continuous, the integer value of an integral
// integer variable, MINLP_FRACTIONAL for a fractional one.  Doubles, and a
// NaN as the mark: integer values reach far beyond the int range, and any
// number could be one of them.
constexpr double MINLP_FRACTIONAL = std::numeric_limits<double>::quiet_NaN();
inline bool MINLPisFractional(double fixing) { return fixing != fixing; }
void MINLProundIntegers(const ODX_context *ctx, const double *x, double *fixings);
int MINLPcountFractional(const ODX_context *ctx, const double *x);

// Accessors.
inline void MINLPaddNode(MINLPdriver *drv) {
  if (drv != nullptr) drv->numNodes++;
}
inline int MINLPgetNumNodes(const MINLPdriver *drv) { return drv == nullptr ? 0 : drv->numNodes; }
inline int MINLPgetNumSolves(const MINLPdriver *drv) { return drv == nullptr ? 0 : drv->numSolves; }
inline int MINLPgetLPIters(const MINLPdriver *drv) { return drv == nullptr ? 0 : drv->lpIters; }
inline int MINLPisLinear(const MINLPdriver *drv) { return drv->linear; }
inline int MINLPreusesSolver(const MINLPdriver *drv) { return drv->reuseSolver; }
inline int MINLPhasIncumbent(const MINLPdriver *drv) { return drv->incumbentExists; }
inline const double *MINLPgetLowerBounds(const MINLPdriver *drv) { return drv->lowerBounds; }
inline const double *MINLPgetUpperBounds(const MINLPdriver *drv) { return drv->upperBounds; }
inline FILE *MINLPgetDebugFile(const MINLPdriver *drv) { return drv->debugFile; }
