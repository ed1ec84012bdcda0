// The MIP log and final report.
#pragma once

#include <stdio.h>

#include "core/context.h"

struct MINLPdriver;

// The column header of the node log (nothing at level 0).
void MINLPprintHeader(ODX_context *ctx, int level);
// Logs text (as an argument, never a format) and copies it into the debug
// log.
void MINLPprintLine(MINLPdriver *drv, const char *text);
// The node line of the root and of points the heuristic finds.
void MINLPprintRootLine(MINLPdriver *drv, int level, int fractional, double value);
// One branch-and-bound node line: fractional count (-1: none), the
// subproblem's status, line type (0 processed, 1 pruned, 2 integer
// feasible, 3 closing) and the objective value.
void BBprintNodeLine(MINLPdriver *drv, int fractional, int status, int type, double value);
// The hybrid method's node line: a the master's integer infeasibility
// (-1 unknown), its status, line type (0 processed, 1 master infeasible,
// 2 fathomed, 3 back with new cuts, 4 fixed-integer NLP infeasible,
// 5 closing) and the value.
void HQGprintNodeLine(MINLPdriver *drv, int iinf, int status, int type, double value);
// The node line of an integer-feasible point the rounding heuristic found.
void BBprintRoundingLine(MINLPdriver *drv, double value);
// The EXIT message, the "Final Statistics for MIP" block and, by outlev,
// the constraint and solution vectors.
// One line of the debug log's timing block: label (ending in "="), the
// time and its share of total in percent (0.0 when total is not positive).
void MIPprintTimeShare(FILE *f, const char *label, double time, double total);
void printMIPfinal(ODX_context *ctx, int code, const double *x, const double *lambda, const double *c, double value);
