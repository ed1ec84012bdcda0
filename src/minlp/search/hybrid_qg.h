// MINLPhqg: the hybrid Quesada-Grossmann method, a linear-outer-
// approximation branch and bound.  Every node solves an LP master over the
// variables and one more column eta for the objective, built from the
// problem's linear rows and the linearization cuts collected so far.  An
// integral master fixes the integers and solves the remaining NLP (or,
// when that is infeasible, a feasibility NLP); its solution adds cuts and
// the node goes back into the tree to be solved again with the stronger
// master.  Fractional masters are branched on.  HQGrun is resumable like
// the driver: evaluation requests are returned and the record keeps where
// to go on.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "minlp/basics/cut_rows.h"
#include "minlp/basics/mip_node.h"
#include "minlp/search/rounding.h"
#include "minlp/tree/pseudo_costs.h"
#include "minlp/tree/search_tree.h"
#include "problem/evaluation/eval_exchange.h"

struct MINLPdriver;

enum HqgState {
  HQG_START = 0,
  HQG_ROOT_FUNCTIONS = 1,
  HQG_ROOT_GRADIENTS = 2,
  HQG_SELECT = 3,
  HQG_MASTER_SETUP = 4,
  HQG_MASTER_SOLVE = 5,
  HQG_INTEGRALITY = 6,
  HQG_FIXED_SOLVE = 7,
  HQG_FIXED_FUNCTIONS = 8,
  HQG_FIXED_GRADIENTS = 9,
  HQG_FEAS_SOLVE = 10,
  HQG_FEAS_FUNCTIONS = 11,
  HQG_FEAS_GRADIENTS = 12,
  HQG_ROUNDING = 14,
  HQG_BRANCH = 15,
  HQG_BRANCHED = 16,
  HQG_FINISHED = 17,
};

// Node line types of the method.
enum HqgLine {
  HQG_LINE_PROCESSED = 0,
  HQG_LINE_MASTER_INFEASIBLE = 1,
  HQG_LINE_FATHOMED = 2,
  HQG_LINE_RESOLVE = 3,
  HQG_LINE_NLP_INFEASIBLE = 4,
  HQG_LINE_CLOSING = 5,
};

struct MINLPhqg {
  ODX_context *ctx;
  MINLPdriver *drv;
  int state;
  int debug;
  FILE *file;
  MINLPtree *tree;
  MINLPnode *node;
  MINLPlinearCons *cuts;
  MINLPpseudoCosts *pseudoCosts;
  MINLProunding *rounding;
  const double *lower;
  const double *upper;
  int iinf;  // of the last master solution; -1 while unknown
  MINLPlinearCons *master;  // n + 1 columns: objective row, linear rows, cuts
  int masterBuilt;
  int numNonlinear;
  int nnzNonlinear;
  int beatsIncumbent;
  int roundingStarted;
  int masterStatus;  // the last master solve's result, for its node line
};

MINLPhqg *HQGcreate(ODX_context *ctx, int debug, FILE *file, MINLPdriver *drv, MINLPtree *tree,
                    MINLPpseudoCosts *pseudoCosts, MINLPlinearCons *cuts, const double *lower, const double *upper);
void HQGfree(MINLPhqg *hqg);
// 1 or 2 (evaluate f and c, or the first derivatives, at x), a nested
// solve's request, 0 when the integrality gap closed (the incumbent in x,
// lambda, obj, c), or a negative end code.
int HQGrun(MINLPhqg *hqg, const EvalExchange &ex);
// One round of cuts at x into master: the objective's linearization
// (nonlinear objective, not a feasibility round), then one row per
// nonlinear constraint with a multiplier (normal round) or violated at x
// (feasibility round), in constraint order.
void HQGaddCuts(ODX_context *ctx, const MINLPhqg *hqg, int feasibility, const double *x, const double *lambda,
                const double *c, double f, const double *objGrad, const double *jac, MINLPlinearCons *master);
void HQGprintLine(MINLPhqg *hqg, int iinf, int status, int type, double value);
// The method's lines of the debug log's timing block; total is the MIP's
// wall time the percentages refer to.
void HQGprintTimes(const ODX_context *ctx, FILE *file, double total);
