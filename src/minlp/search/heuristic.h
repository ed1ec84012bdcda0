// The integer-feasible-point heuristic run before the search: each
// iteration rounds a continuous point, and either fixes the integers at a
// rounded point that is nearly feasible and solves the remaining NLP, or
// pulls the point towards integrality with a feasibility-pump or MPEC
// subproblem and starts over from its solution.  HEURsearch is resumable:
// it returns evaluation requests to the driver.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "minlp/basics/cut_rows.h"
#include "minlp/basics/mip_node.h"
#include "minlp/search/minlp_driver.h"
#include "problem/evaluation/eval_exchange.h"

enum HeuristicState {
  HEUR_NEW = 0,
  HEUR_ROUND = 1,
  HEUR_ROUNDED_EVALUATED = 2,
  HEUR_BUILD_SUBPROBLEM = 3,
  HEUR_SOLVE_SUBPROBLEM = 4,
  HEUR_BUILD_FIXED = 5,
  HEUR_SOLVE_FIXED = 6,
  HEUR_FINISHED = 7,
};

// Rounded points the heuristic remembers.  Rounding again to the previous
// one stalls the pump; rounding to an older one closes a longer cycle,
// which the flips of the stall (all of them on a problem with few integer
// variables, so the same flips each time) lead round again.
constexpr int HEUR_MEMORY = 4;

struct MINLPheuristic {
  ODX_context *ctx;
  int state;
  double *start;    // n: the point to round
  double *rounded;  // n
  // HEUR_MEMORY * n: the rounded points of the last iterations, the
  // previous one at slot (nextSlot - 1) mod HEUR_MEMORY.
  double *previous;
  int numPrevious;  // slots filled
  int nextSlot;     // the slot written next
  int numIntegers;
  int numBinaries;
  int iinf;
  int iteration;
  int outlevel;
  int debug;
  FILE *file;
  MINLPnode *node;  // id -1, no parent: every heuristic subproblem is solved on it
  double *fixings;    // n
  double *distances;  // n: work array of the perturbation
  int *order;         // n
};

MINLPheuristic *HEURcreate(ODX_context *ctx, int debug, FILE *file, int outlevel, int goal, int outsub,
                           int reuseSolver, int linear, int numIntegers, int numBinaries);
void HEURfree(MINLPheuristic *h);
inline MINLPnode *HEURgetNode(const MINLPheuristic *h) { return h->node; }
inline int HEURgetIteration(const MINLPheuristic *h) { return h->iteration; }
// destination := start with every integer variable rounded to the nearer
// integer (down on a tie) and clamped into its bounds.
void HEURroundPoint(const MINLPheuristic *h, double *destination);
// Moves up to int(20 r) + 10 integer variables of the rounded point by one
// (r drawn from a generator seeded with the iteration), the farthest from
// start first; returns the number moved.
int HEURperturb(MINLPheuristic *h);
// The restart out of a longer cycle: each integer variable j of the rounded
// point moves by one when |start_j - rounded_j| + max(rho_j, 0) > 1/2, rho_j
// uniform in [-0.3, 0.7] from a generator seeded with the iteration (one
// draw per integer variable, in index order); returns the number moved.
int HEURrestart(MINLPheuristic *h);
// 1 (evaluate f and c at x) or a nested request; 0 when x holds an
// integer-feasible point (obj, c, lambda and errors set); -1 when this
// iteration found nothing; -2 when the heuristic failed and is finished;
// -503 or -504 from a subproblem, which end the MIP solve.
int HEURsearch(MINLPheuristic *h, MINLPdriver *drv, MINLPnode *node, MINLPlinearCons *cuts, const EvalExchange &ex,
               PointErrors *errors);
