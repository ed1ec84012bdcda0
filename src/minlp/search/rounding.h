// Rounding heuristic: at a fractional node, rounds the relaxation solution
// towards the side that moves nearly active rows away from their bounds,
// accepts the rounded point when it is feasible and otherwise, by
// mip_rounding, solves the node's fixed-integer problem.
//
// Use from a method's node step:
//   ROUNDstart(x, r);                        x: the node's relaxation solution
//   while ((res = ROUNDrun(r, drv, node, cuts, x, ...)) > 0) return res;
//                                            (requests go to the caller; call
//                                            ROUNDrun again with the answer)
//   res == 0: x, *obj, c, lambda hold an integer-feasible point with its
//             errors: offer it as incumbent (MINLPupdateIncumbent);
//   res == -1: nothing found;
//   res == -503 or -504: the fixed-integer solve ended the MIP solve;
//   then ROUNDrestorePoint(r, x) puts the relaxation solution back.
// A rounding that solved the fixed-integer problem leaves it built on the
// node; the caller frees the node's solver as after any subproblem.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "minlp/basics/cut_rows.h"
#include "minlp/basics/mip_node.h"
#include "minlp/search/minlp_driver.h"
#include "problem/evaluation/eval_exchange.h"

struct MINLProunding {
  ODX_context *ctx;
  int state;  // 0 to 5
  int debugFlag;
  FILE *debugFile;
  double *savedPoint;  // n: the relaxation solution being rounded
  int numFractional;
  double *fixings;  // n
  double *scores;   // n: direction scores of the variables
  double *rowNorms; // m
};

MINLProunding *ROUNDcreate(ODX_context *ctx, int debugFlag, FILE *debugFile);
void ROUNDfree(MINLProunding *r);
void ROUNDstart(const double *x, MINLProunding *r);
// A request code (1 f and c at x, 2 first derivatives at x, or a nested
// solve's request), 0 when x holds an integer-feasible point (obj and
// errors set), -1 when the heuristic gave up, -503 or -504 from its
// subproblem.
int ROUNDrun(MINLProunding *r, MINLPdriver *drv, MINLPnode *node, MINLPlinearCons *cuts, const EvalExchange &ex,
             PointErrors *errors);
void ROUNDrestorePoint(const MINLProunding *r, double *x);
