/*
 * Formats the MIP solve's log: column header, node lines, closing statistics and the debug log's
 * timing table. Node lines are assembled in local buffers from counts, bounds and an optional
 * time, then go through MINLPprintLine, which also feeds the debug file. The two tree methods
 * share writeNodeLine for the layout. For them level 0 is silent, level 1 has wide columns without
 * time and other levels have narrow columns with elapsed time, so header and line formats must
 * change together. Driver fields are read as they stand, so they have to be updated before a line
 * is printed.
 */
#include "minlp/search/mip_report.h"

#include <math.h>
#include <stdio.h>

#include "core/log_writer.h"
#include "core/problem_data.h"
#include "minlp/search/hybrid_qg.h"
#include "minlp/search/minlp_driver.h"

namespace {
// Counts and bounds are a few dozen characters; a node line stays short.
constexpr int PIECE_SIZE = 64;
constexpr int LINE_SIZE = 256;
const char *const DASHES = "----------------------------------------------------------------------------\n";

// Fills the Node and Left columns. The caller passes the active count because the root line shows
// 0 there instead of asking the tree.
void formatCounts(const MINLPdriver *drv, int active, char *out, size_t size) {
  snprintf(out, size, "%6d  %6d", drv->numNodes, active);
}

// The root's bound stands for the best relaxation of the whole tree. Without an incumbent, blanks
// fill its column, so that a time printed after the bounds stays under its heading.
void formatBounds(const MINLPdriver *drv, int level, char *out, size_t size) {
  const double bound = NODEgetBound(TREEgetRoot(drv->tree));
  if (drv->incumbentExists) {
    snprintf(out, size, level == 1 ? "%14.6e  %14.6e" : "%10.2e  %10.2e ", bound, drv->incumbentObj);
  } else {
    snprintf(out, size, level == 1 ? "%14.6e                " : "%10.2e             ", bound);
  }
}

// The gap may fall below zero by up to mip_integral_gap_abs without a message. With a tolerance of
// 1e-6, a gap of -1e-8 passes silently and one of -1e-3 is reported.
void printGapWarning(MINLPdriver *drv) {
  if (MINLPabsGap(drv) < -drv->ctx->options.mip_integral_gap_abs)
    MINLPprintLine(drv, "  WARNING -- integrality gap is negative\n");
}

// Looks up the one-line message of a return code, or null for a code that has none, which the
// caller must handle. For -200 to -202, -403 and -413 the text depends on the method, since the
// MISQP method has no nodes to report as explored.
const char *exitLine(int code, bool misqp) {
  switch (code) {
    case -200:
    case -201:
    case -202:
      if (misqp) return "EXIT: MISQP algorithm completed. No integer feasible point found.\n";
      return "EXIT: Problem appears to be infeasible.\n";
    case -203:
    case -204:
    case -205: return "EXIT: Problem appears to be infeasible.\n";
    case -300: return "EXIT: Problem appears to be unbounded.\n";
    case -400: return "EXIT: Iteration limit reached. Integer feasible point found.\n";
    case -401: return "EXIT: Time limit reached. Integer feasible point found.\n";
    case -402: return "EXIT: Function evaluation limit reached. Integer feasible point found.\n";
    case -403:
      if (misqp) return "EXIT: MISQP algorithm completed. Integer feasible point found.\n";
      return "EXIT: All nodes have been explored. Integer feasible point found.\n";
    case -404: return "EXIT: Terminating at first integer feasible point.\n";
    case -405: return "EXIT: Subproblem solve limit reached. Integer feasible point found.\n";
    case -406: return "EXIT: Node limit reached. Integer feasible point found.\n";
    case -410: return "EXIT: Iteration limit reached. No integer feasible point found.\n";
    case -411: return "EXIT: Time limit reached. No integer feasible point found.\n";
    case -412: return "EXIT: Function evaluation limit reached. No integer feasible point found.\n";
    case -413:
      if (misqp) return "EXIT: MISQP algorithm completed. No integer feasible point found.\n";
      return "EXIT: All nodes have been explored. No integer feasible point found.\n";
    case -415: return "EXIT: Subproblem solve limit reached. No integer feasible point found.\n";
    case -416: return "EXIT: Node limit reached. No integer feasible point found.\n";
    case -500: return "EXIT: Callback function error.\n";
    case -501: return "EXIT: LP solver error.\n";
    case -502: return "EXIT: Evaluation error.\n";
    case -503: return "EXIT: Not enough memory available to solve problem.\n";
    case -504: return "EXIT: Termination by user.\n";
    default: return nullptr;
  }
}

// Tries the codes from special to general: 0, then the MISQP endings that need option values or
// several lines, then the table of exitLine, and last a generic text with the number. A new code
// without a table entry thus still prints something.
void printExit(ODX_context *ctx, int code) {
  const OptionFields &opt = ctx->options;
  const bool misqp = opt.mip_method == 3;
  if (code == 0) {
    if (misqp) {
      printMessage(ctx, "EXIT: Satisfactory solution found.\n");
      // fstopval bounds the objective from the side of the goal: a maximization reports that the
      // value reached at least this much, a minimization at most.
      if (ctx->problem.objGoal == ODX_OBJGOAL_MAXIMIZE)
        printMessage(ctx, "      The solution estimate is feasible with objective >= %e\n", opt.fstopval);
      else
        printMessage(ctx, "      The solution estimate is feasible with objective <= %e\n", opt.fstopval);
    } else {
      printMessage(ctx, "EXIT: Optimal solution found.\n");
    }
    return;
  }
  switch (code) {
    case -101:
      printMessage(ctx, "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n");
      // One iteration gets a sentence of its own, because the general text speaks of consecutive
      // iterations and would read wrongly with a count of 1.
      if (opt.xtol_iters == 1)
        printMessage(ctx, "      relative change in solution estimate < xtol.\n");
      else
        printMessage(ctx, "      relative change in solution estimate < xtol for %d consecutive iterations.\n",
                     opt.xtol_iters);
      return;
    case -102: printMessage(ctx, "EXIT: MISQP feasible solution estimate cannot be improved.\n"); return;
    case -103:
      printMessage(ctx, "EXIT: MISQP converged to a feasible solution estimate; terminate because the\n");
      printMessage(ctx, "      relative change in the objective function < %e for %d consecutive\n", opt.ftol,
                   opt.ftol_iters);
      printMessage(ctx, "      feasible iterations.\n");
      return;
    default: break;
  }
  if (const char *line = exitLine(code, misqp)) {
    printMessage(ctx, "%s", line);
    return;
  }
  printMessage(ctx, "EXIT: Termination code %d.\n", code);
  printMessage(ctx, "      Ondrix could not solve the problem.\n");
}

// Prints x at outlev 5 and both c and x at outlev 6; other levels return before the blank line.
// With no constraints the constraint block is dropped, heading included, and c is not read.
void printVectors(ODX_context *ctx, const double *x, const double *c) {
  const ProblemData &p = ctx->problem;
  const int outlev = ctx->options.outlev;
  if (outlev != 5 && outlev != 6) return;
  printMessage(ctx, "\n");
  if (outlev == 6 && p.m > 0) {
    printMessage(ctx, "Constraint Vector\n");
    printMessage(ctx, "-----------------\n");
    for (int j = 0; j < p.m; j++) {
      if (const char *name = constraintName(p, j))
        printMessage(ctx, "%25s = %19.11e\n", name, c[j]);
      else
        printMessage(ctx, "c[%8d] = %19.11e\n", j, c[j]);
    }
    printMessage(ctx, "\n");
  }
  printMessage(ctx, "Solution Vector\n");
  printMessage(ctx, "---------------\n");
  for (int i = 0; i < p.n; i++) {
    const char *name = variableName(p, i);
    const char *kind = p.xType[i] == ODX_VARTYPE_INTEGER  ? "  (integer variable)"
                       : p.xType[i] == ODX_VARTYPE_BINARY ? "  (binary variable)"
                                                          : "";
    // A variable without a name is shown by its zero-based index, in a field that makes the label
    // as wide as a 25-character name would need less, so values may start in different columns.
    if (name != nullptr)
      printMessage(ctx, "%25s = %19.11e%s\n", name, x[i], kind);
    else
      printMessage(ctx, "x[%8d] = %19.11e%s\n", i, x[i], kind);
  }
}
}  // namespace

// The MISQP method logs iterations instead of nodes and has its own columns, with a time column at
// level 3. For that method a level outside 0 to 3 prints just the blank line; for the tree methods
// any level other than 0 and 1 selects the narrow table.
void MINLPprintHeader(ODX_context *ctx, int level) {
  if (level == 0) return;
  printMessage(ctx, "\n");
  if (ctx->options.mip_method == 3) {
    if (level == 1 || level == 2) {
      printMessage(ctx, "                                              Best\n");
      printMessage(ctx, "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||\n");
      printMessage(ctx, "  ------  --------  ----------  ---------  ----------  --------  ---------\n");
    } else if (level == 3) {
      printMessage(ctx, "                                              Best                          Cumulative\n");
      printMessage(ctx, "   Iter    fCount    Objective  FeasError   Incumbent  ||Step||  ||StepI||   Real Time\n");
      printMessage(ctx, "  ------  --------  ----------  ---------  ----------  --------  ---------  ----------\n");
    }
    return;
  }
  if (level == 1) {
    printMessage(ctx, "   Node    Left    Iinf     Objective         Best Relaxatn  Best Incumbent\n");
    printMessage(ctx, "  ------  ------  ------  --------------     --------------  --------------\n");
  } else {
    printMessage(ctx, "                                            Best        Best     Cumulative\n");
    printMessage(ctx, "   Node    Left    Iinf    Objective     Relaxation   Incumbent   Real Time\n");
    printMessage(ctx, "  ------  ------  ------  ----------     ----------  ----------  ----------\n");
  }
}

// The text goes in as an argument of "%s", so a percent sign in it is harmless. The debug copy
// needs both a positive flag and an open file. It repeats the header around the line because other
// output may lie between two node lines, and flushes so that the file is up to date if the run
// breaks off.
void MINLPprintLine(MINLPdriver *drv, const char *text) {
  printMessage(drv->ctx, "%s", text);
  if (drv->debugFlag <= 0 || drv->debugFile == nullptr) return;
  FILE *f = drv->debugFile;
  fputs(DASHES, f);
  fputs("   Node    Left    Iinf     Objective         Best relaxatn  Best incumbent\n", f);
  fputs("  ------  ------  ------  --------------     --------------  --------------\n", f);
  fputs(text, f);
  fputs(DASHES, f);
  fputs("\n", f);
  fflush(f);
}

// Used before the tree search has open nodes to count, hence the fixed 0 under Left. The level
// comes from the caller, and the time column is added for levels other than 1, as in the header.
void MINLPprintRootLine(MINLPdriver *drv, int level, int fractional, double value) {
  if (level == 0) return;
  char counts[PIECE_SIZE], bounds[PIECE_SIZE], line[LINE_SIZE];
  formatCounts(drv, 0, counts, sizeof counts);
  formatBounds(drv, level, bounds, sizeof bounds);
  // A star marks an integer-feasible point, that is, one with no fractional integer variable;
  // writeNodeLine uses the same mark.
  const char marker = fractional == 0 ? '*' : ' ';
  if (level == 1) {
    snprintf(line, sizeof line, "%c %s  %6d  %14.6e %s  %s\n", marker, counts, fractional, value, "  ", bounds);
  } else {
    snprintf(line, sizeof line, "%c %s  %6d  %10.2e %s  %s %10.3f\n", marker, counts, fractional, value, "  ",
             bounds, readWallTimer(drv->ctx->timers, TIMER_MIP_TOTAL));
  }
  MINLPprintLine(drv, line);
  printGapWarning(drv);
}

namespace {
// The node line of both tree methods: a is the integer infeasibility (-1
// none), s the subproblem's status.  iinfOnFailure shows a > 0 on the
// lines of failed subproblems too.
void writeNodeLine(MINLPdriver *drv, int a, int s, const char *kind, double value, bool iinfOnFailure) {
  // Picks the layout in three steps: the hybrid method's line before its first node, then lines of
  // solved subproblems, then failures by status range. The branches differ in which columns are
  // filled, and blanks replace the others to keep the table aligned.
  const int level = drv->ctx->options.mip_outlevel;
  char counts[PIECE_SIZE], bounds[PIECE_SIZE], time[PIECE_SIZE], line[LINE_SIZE];
  formatCounts(drv, TREEgetNumActive(drv->tree), counts, sizeof counts);
  formatBounds(drv, level, bounds, sizeof bounds);
  // Stands in for the Iinf column on failure lines that show no infeasibility count; its width
  // follows the column widths of the level.
  const char *padding = level == 1 ? "         " : "     ";
  if (level == 1)
    time[0] = '\0';
  else
    snprintf(time, sizeof time, "%10.3f", readWallTimer(drv->ctx->timers, TIMER_MIP_TOTAL));
  // Computed from the infeasibility alone, but used just in the solved branch, so a failed
  // subproblem gets no star even when a is 0.
  const char marker = a == 0 ? '*' : ' ';
  const bool withIinf = iinfOnFailure && a > 0;
  // While the node count is still 0, the hybrid method's line carries the value and bounds without
  // star or infeasibility, and the status is not looked at.
  if (drv->numNodes == 0 && iinfOnFailure) {
    if (level == 1)
      snprintf(line, sizeof line, "  %s        %14.6e %s  %s\n", counts, value, kind, bounds);
    else
      snprintf(line, sizeof line, "  %s        %14.6e %s  %s %s\n", counts, value, kind, bounds, time);
    MINLPprintLine(drv, line);
    return;
  }
  // Codes from -199 to -100 count as solved along with 0: they end with a usable point, so a
  // status of -101 gets a normal line and not FAILED.
  if (s == 0 || (s >= -199 && s <= -100)) {
    if (a < 0) {
      if (level == 1)
        snprintf(line, sizeof line, "%c %s          %14.6e %s  %s\n", marker, counts, value, kind, bounds);
      else
        snprintf(line, sizeof line, "%c %s          %10.2e %s  %s %s\n", marker, counts, value, kind, bounds, time);
    } else if (a > 0 && iinfOnFailure) {
      // A hybrid node that is still fractional shows its infeasibility and leaves the objective
      // column blank, although a value was passed in. Branch-and-bound lines with the same count
      // go on to the branches below and print it.
      if (level == 1)
        snprintf(line, sizeof line, "%c %s  %6d                 %s  %s\n", marker, counts, a, kind, bounds);
      else
        snprintf(line, sizeof line, "%c %s  %6d             %s  %s %s\n", marker, counts, a, kind, bounds, time);
    } else if (level == 1) {
      snprintf(line, sizeof line, "%c %s  %6d  %14.6e %s  %s\n", marker, counts, a, value, kind, bounds);
    } else {
      snprintf(line, sizeof line, "%c %s  %6d  %10.2e %s  %s %s\n", marker, counts, a, value, kind, bounds, time);
    }
  } else if (s >= -299 && s <= -200) {
    if (withIinf)
      snprintf(line, sizeof line, "  %s  %6d     INFEASIBLE  %s  %s %s\n", counts, a, kind, bounds, time);
    else
      snprintf(line, sizeof line, "  %s %s   INFEASIBLE  %s  %s %s\n", counts, padding, kind, bounds, time);
  } else if (s == -300) {
    if (withIinf)
      snprintf(line, sizeof line, "  %s  %6d      UNBOUNDED  %s  %s %s\n", counts, a, kind, bounds, time);
    else
      snprintf(line, sizeof line, "  %s %s    UNBOUNDED  %s  %s %s\n", counts, padding, kind, bounds, time);
  } else if (withIinf) {
    // Statuses outside the ranges above are printed as a number, so that the cause can be found
    // from the log; -400, for example, appears as FAILED -400.
    snprintf(line, sizeof line, "  %s  %6d      FAILED %3d %s  %s %s\n", counts, a, s, kind, bounds, time);
  } else {
    snprintf(line, sizeof line, "  %s %s   FAILED %3d %s  %s %s\n", counts, padding, s, kind, bounds, time);
  }
  MINLPprintLine(drv, line);
  printGapWarning(drv);
}
}  // namespace

void BBprintNodeLine(MINLPdriver *drv, int fractional, int status, int type, double value) {
  const OptionFields &opt = drv->ctx->options;
  if (opt.mip_outlevel == 0) return;
  // Thins the log to multiples of the interval, but lets integer-feasible nodes and the closing
  // line through. With an interval of 10, node 25 with 3 fractional variables is skipped, while
  // node 25 with none is printed. An interval of 0 or less prints each call's line.
  if (opt.mip_outinterval > 0 && drv->numNodes % opt.mip_outinterval != 0 && fractional != 0 && type != 3) return;
  // The marks are two characters wide because the layouts give this column no width of its own; a
  // longer mark would shift the bounds.
  const char *kind = type == 0 || type == 3 ? "  " : type == 1 ? "pr" : type == 2 ? " f" : "??";
  writeNodeLine(drv, fractional, status, kind, value, false);
}

// Follows the same thinning rule as BBprintNodeLine, with 5 as the closing type that always
// passes. Node 0 passes too, since 0 is a multiple of any interval.
void HQGprintNodeLine(MINLPdriver *drv, int iinf, int status, int type, double value) {
  const OptionFields &opt = drv->ctx->options;
  if (opt.mip_outlevel == 0) return;
  if (opt.mip_outinterval > 0 && drv->numNodes % opt.mip_outinterval != 0 && iinf != 0 && type != 5) return;
  static const char *const KINDS[] = {"  ", "pr", " f", "re", "ri", "  "};
  const char *kind = type >= 0 && type <= 5 ? KINDS[type] : "??";
  writeNodeLine(drv, iinf, status, kind, value, true);
}

// Ignores the print interval, since a new integer-feasible point is worth a line at any node. The
// value goes under the incumbent heading, and the infeasibility, objective and relaxation columns
// stay empty.
void BBprintRoundingLine(MINLPdriver *drv, double value) {
  const int level = drv->ctx->options.mip_outlevel;
  if (level == 0) return;
  char line[LINE_SIZE];
  const int active = TREEgetNumActive(drv->tree);
  if (level == 1)
    snprintf(line, sizeof line, "* %6d  %6d  %6s  %14s  r  %14s  %14.6e\n", drv->numNodes, active, "", "", "", value);
  else
    snprintf(line, sizeof line, "* %6d  %6d  %6s  %10s  r  %10s  %10.2e  %10.3f\n", drv->numNodes, active, "", "", "",
             value, readWallTimer(drv->ctx->timers, TIMER_MIP_TOTAL));
  MINLPprintLine(drv, line);
}

void MIPprintTimeShare(FILE *f, const char *label, double time, double total) {
  // The test on total avoids a division by zero when no time was measured. A time of 2.5 out of 10
  // prints as 25.0%.
  fprintf(f, "%s  %12.5f ( %4.1f%% )\n", label, time, total > 0.0 ? 100.0 * time / total : 0.0);
}

namespace {
// The MINLP timing block of the debug log; total is the program time the
// shares are taken of.
void writeDebugTiming(const MINLPdriver *drv, double total) {
  const ODX_context *ctx = drv->ctx;
  const TimerBlock *t = ctx->timers;
  FILE *f = drv->debugFile;
  // Shares come from accumulated wall times and overlap: a root or relaxed solve also counts under
  // all node subproblems. The percentages are therefore not expected to add up to 100.
  auto share = [&](const char *label, int slot) { MIPprintTimeShare(f, label, t->wallTotal[slot], total); };
  fprintf(f, "\n");
  fprintf(f, "Timing information for MINLP\n");
  fprintf(f, "----------------------------\n");
  fprintf(f, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n", readWallTimer(t, TIMER_MIP_TOTAL),
          readCpuTimer(t, CPU_TIMER_MIP));
  share("Time spent in all node subproblems  =", TIMER_MIP_NODES);
  share("  Root node subproblem              =", TIMER_MIP_ROOT);
  if (ctx->options.mip_method == 1) {
    share("  Relaxed subproblems               =", TIMER_MIP_RELAXED);
    share("  Fixed int subproblems             =", TIMER_MIP_FIXED_INT);
  } else if (ctx->options.mip_method == 2) {
    HQGprintTimes(ctx, f, total);
  }
  share("Time spent in heuristic search      =", TIMER_MIP_HEURISTIC);
  share("Time spent in rounding              =", TIMER_MIP_ROUNDING);
  share("Time spent in strong branching      =", TIMER_MIP_STRONG_BRANCH);
  fprintf(f, "\n");
  fflush(f);
}
}  // namespace

void printMIPfinal(ODX_context *ctx, int code, const double *x, const double *lambda, const double *c, double value) {
  (void)lambda;
  const OptionFields &opt = ctx->options;
  // The driver can be null here, so its fields are read behind a null test or through getters that
  // return 0 for null.
  const MINLPdriver *drv = ctx->driverResults.mipDriver;
  TimerBlock *t = ctx->timers;
  // Read before anything is printed, so the debug shares are taken of the solve time without the
  // report. The total printed further down reads the timer again and can be slightly larger.
  const double programTime = readWallTimer(t, TIMER_MIP_TOTAL);
  printMessage(ctx, "\n");
  printExit(ctx, code);
  printMessage(ctx, "\n");
  printMessage(ctx, "Final Statistics for MIP\n");
  printMessage(ctx, "------------------------\n");
  printMessage(ctx, "Final objective value               = %22.14e\n", value);
  if (opt.mip_method == 3) {
    printMessage(ctx, "Final feasibility error (abs / rel) =   %8.2e / %8.2e\n", ctx->progress.absFeasError,
                 ODX_get_rel_feas_error(ctx));
    printMessage(ctx, "# of iterations                     = %10d\n", ODX_get_number_iters(ctx));
    printMessage(ctx, "# of function evaluations           = %10d\n", ODX_get_number_FC_evals(ctx));
  } else {
    printMessage(ctx, "Final integrality gap (abs / rel)   =");
    if (drv != nullptr && drv->incumbentExists) {
      const double g = MINLPabsGap(drv);
      // The gap is taken relative to the reported objective, with a divisor of at least 1 so that
      // values near zero do not blow it up. A gap of 0.5 gives 0.01 (1.00%) at an objective of 50,
      // but 0.5 (50.00%) at 0.2.
      const double r = g / fmax(1.0, fabs(value));
      printMessage(ctx, "%10.2e / %10.2e (%5.2f%%)\n", g, r, 100.0 * r);
    } else {
      printMessage(ctx, "   Infinity\n");
    }
    printMessage(ctx, "# of nodes processed                = %8d\n", MINLPgetNumNodes(drv));
    printMessage(ctx, "# of subproblems processed          = %8d\n", MINLPgetNumSolves(drv));
    if (drv != nullptr && drv->linear) printMessage(ctx, "# of LP iterations                  = %8d\n", drv->lpIters);
  }
  printMessage(ctx, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n",
               readWallTimer(t, TIMER_MIP_TOTAL), readCpuTimer(t, CPU_TIMER_MIP));
  printMessage(ctx, "Time spent in evaluations (secs)    =  %12.5f\n", t->wallTotal[TIMER_EVAL_ALL]);
  printVectors(ctx, x, c);
  printMessage(ctx, "\n");
  printMessage(ctx, "===========================================================================\n");
  printMessage(ctx, "\n");
  // The timing table needs debugFlag to be exactly 1, whereas MINLPprintLine copies node lines for
  // any positive flag.
  if (drv != nullptr && drv->debugFlag == 1 && drv->debugFile != nullptr) writeDebugTiming(drv, programTime);
}
