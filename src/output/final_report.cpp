/*
 * Turns a return code, a final point and its error measures into the closing text of a solve's
 * log. printFinalReport drives the rest: a multistart line if multistart is on, then the EXIT
 * text, then statistics and vectors unless the caller asked for the EXIT text alone, then a rule
 * of equal signs. Options, counters, timers and names are read from the context, while the point,
 * multipliers and errors arrive as arguments. The helpers only choose wording and layout, and
 * their output goes through printMessage.
 */
#include "output/final_report.h"

#include <math.h>

#include "core/log_writer.h"
#include "core/problem_data.h"
#include "core/resolved_options.h"

namespace {
// fstopval at or beyond this magnitude (or NaN) means "no target value".
constexpr double FSTOPVAL_OFF = 1e20;
// Number of '=' characters in the closing rule; the buffer that holds it needs one more for the
// terminator.
constexpr int RULE_LENGTH = 79;

// The strict comparison also settles NaN, since a comparison with NaN is false and the target then
// counts as off. The magnitude is tested, so both 1e20 and -1e20 switch the target off, while -5
// leaves it on.
bool fstopvalActive(const ODX_context *ctx) { return fabs(ctx->options.fstopval) < FSTOPVAL_OFF; }

// Describes which of the multistart points is handed back. The return code is looked at first;
// msFeasibleFound matters only when the code is not optimal, for example when a limit ended the
// run after a feasible point had turned up. This line comes in addition to the EXIT text that
// printFinalReport prints afterwards for a continuous problem.
void printMultistartLine(ODX_context *ctx, int returnCode) {
  if (returnCode == ODX_RC_OPTIMAL) {
    if (fstopvalActive(ctx))
      printMessage(ctx, "MULTISTART: Best optimal or satisfactory solution is returned.\n");
    else
      printMessage(ctx, "MULTISTART: Best locally optimal solution is returned.\n");
  } else if (ctx->driverResults.msFeasibleFound == 1) {
    printMessage(ctx, "MULTISTART: Best feasible solution estimate is returned.\n");
  } else {
    printMessage(ctx, "MULTISTART: Least infeasible point is returned.\n");
  }
}

// Picks the wording for ODX_RC_OPTIMAL, and the order of the tests matters. Multistart with an
// active target comes first because the best point may be either optimal or merely good enough, so
// the message names both. Next comes a run that reached the target, and only then the optimality
// claims.
void printOptimalExit(ODX_context *ctx) {
  if (ctx->options.ms_enable == 1 && fstopvalActive(ctx)) {
    printMessage(ctx, "EXIT: Optimal or satisfactory solution found.\n");
  } else if (ctx->header.fstopvalReached == 1) {
    printMessage(ctx, "EXIT: Satisfactory solution found.\n");
    // The target is a floor when maximizing and a ceiling when minimizing, so only the inequality
    // sign differs. With fstopval 10, a maximization reports objective >= 10 and a minimization
    // objective <= 10.
    if (ctx->problem.objGoal == ODX_OBJGOAL_MAXIMIZE)
      printMessage(ctx, "      The solution estimate is feasible with objective >= %e\n", ctx->options.fstopval);
    else
      printMessage(ctx, "      The solution estimate is feasible with objective <= %e\n", ctx->options.fstopval);
  } else if (ctx->internal.isLP == 1) {
    // For a linear program a local optimum is also global, so the word "Locally" is dropped.
    printMessage(ctx, "EXIT: Optimal solution found.\n");
  } else {
    printMessage(ctx, "EXIT: Locally optimal solution found.\n");
  }
}

// Maps a return code to its EXIT text. Each case returns, so the code after the switch is reached
// only through default. A new case must return as well, or a second message would follow its own.
void printExitMessage(ODX_context *ctx, int returnCode) {
  const OptionFields &o = ctx->options;
  switch (returnCode) {
    case ODX_RC_OPTIMAL:
      printOptimalExit(ctx);
      return;
    case ODX_RC_NEAR_OPT:
      printMessage(ctx, "EXIT: Primal feasible solution estimate cannot be improved. It appears to be\n");
      printMessage(ctx, "      optimal, but desired accuracy in dual feasibility could not be achieved.\n");
      return;
    case ODX_RC_FEAS_XTOL:
      printMessage(ctx, "EXIT: Primal feasible solution; terminate because the relative change in\n");
      // The iteration count is spelled out only when it is not 1: xtol_iters = 3 gives "< xtol for
      // 3 consecutive iterations", while 1 ends the sentence at xtol. The infeasible variant
      // further down follows the same pattern.
      if (o.xtol_iters == 1)
        printMessage(ctx, "      solution estimate < xtol.\n");
      else
        printMessage(ctx, "      solution estimate < xtol for %d consecutive iterations.\n", o.xtol_iters);
      return;
    case ODX_RC_FEAS_NO_IMPROVE:
      printMessage(ctx, "EXIT: Primal feasible solution estimate cannot be improved; desired accuracy\n");
      printMessage(ctx, "      in dual feasibility could not be achieved.\n");
      return;
    case ODX_RC_FEAS_FTOL:
      printMessage(ctx, "EXIT: Primal feasible solution; terminate because the relative change in\n");
      printMessage(ctx, "      the objective function < %e for %d consecutive feasible iterations.\n", o.ftol,
                   o.ftol_iters);
      printMessage(ctx, "      Decrease ftol or increase ftol_iters to try for more accuracy.\n");
      return;
    case ODX_RC_INFEASIBLE:
      // The advice about multistart and infeastol speaks of a point the solve converged to, so it
      // is given only when internalProblemReady is 1. Otherwise infeasibility is stated outright.
      if (ctx->header.internalProblemReady == 1) {
        printMessage(ctx, "EXIT: Convergence to an infeasible point. Problem appears to be locally\n");
        printMessage(ctx, "      infeasible. If problem is believed to be feasible, try multistart \n");
        printMessage(ctx, "      to search for feasible points, or decrease infeastol.\n");
      } else {
        printMessage(ctx, "EXIT: The problem is determined to be infeasible.\n");
      }
      return;
    case ODX_RC_INFEAS_XTOL:
      printMessage(ctx, "EXIT: Terminate at infeasible point because the relative change in solution\n");
      if (o.xtol_iters == 1)
        printMessage(ctx, "      estimate < xtol.\n");
      else
        printMessage(ctx, "      estimate < xtol for %d consecutive iterations.\n", o.xtol_iters);
      return;
    case ODX_RC_INFEAS_NO_IMPROVE:
      printMessage(ctx, "EXIT: Current infeasible solution estimate cannot be improved. Problem may\n");
      printMessage(ctx, "      be locally infeasible. If problem is believed to be feasible, try\n");
      printMessage(ctx, "      multistart to search for feasible points.\n");
      return;
    case ODX_RC_INFEAS_MULTISTART:
      printMessage(ctx, "MULTISTART: No primal feasible point found.\n");
      return;
    case ODX_RC_UNBOUNDED: {
      // The resolved algorithm is tested, not the option. An LP under an active-set algorithm gets
      // the short text; other combinations are told that the objective's magnitude passed objrange
      // at a feasible iterate.
      const int alg = ctx->resolved.algorithm;
      if (ctx->internal.isLP == 1 && isActiveSetAlgorithm(alg)) {
        printMessage(ctx, "EXIT: Problem appears to be unbounded.\n");
      } else {
        printMessage(ctx, "EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n");
        printMessage(ctx, "      magnitude > objrange.\n");
      }
      return;
    }
    case ODX_RC_ITER_LIMIT_FEAS:
      printMessage(ctx, "EXIT: Iteration limit reached. Current point is feasible.\n");
      return;
    case ODX_RC_TIME_LIMIT_FEAS:
      printMessage(ctx, "EXIT: Time limit reached. Current point is feasible.\n");
      return;
    case ODX_RC_FEVAL_LIMIT_FEAS:
      printMessage(ctx, "EXIT: Function evaluation limit reached. Current point is feasible.\n");
      return;
    case ODX_RC_ITER_LIMIT_INFEAS:
      printMessage(ctx, "EXIT: Iteration limit reached. Current point is infeasible.\n");
      return;
    case ODX_RC_TIME_LIMIT_INFEAS:
      printMessage(ctx, "EXIT: Time limit reached. Current point is infeasible.\n");
      return;
    case ODX_RC_FEVAL_LIMIT_INFEAS:
      printMessage(ctx, "EXIT: Function evaluation limit reached. Current point is infeasible.\n");
      return;
    case ODX_RC_CALLBACK_ERR:
      printMessage(ctx, "EXIT: Callback function error.\n");
      return;
    case ODX_RC_LP_SOLVER_ERR:
      printMessage(ctx, "EXIT: LP solver error.\n");
      return;
    case ODX_RC_EVAL_ERR:
      printMessage(ctx, "EXIT: Evaluation error.\n");
      return;
    case ODX_RC_OUT_OF_MEMORY:
      printMessage(ctx, "EXIT: Not enough memory available to solve problem.\n");
      return;
    case ODX_RC_USER_TERMINATION:
      printMessage(ctx, "EXIT: Termination by user.\n");
      return;
    case ODX_RC_INTERNAL_ERROR:
      printMessage(ctx, "EXIT: Internal Error.  Please notify %s.\n", SUPPORT_CONTACT);
      return;
    default:
      break;
  }
  // Codes without a case of their own end here. ODX_RC_BAD_PARAMINPUT is the lower end of the
  // fatal range and ODX_RC_OPTIONS_FILE_ERR the upper, both included. A code outside it is
  // reported as unknown, with its number, so that the log still shows what was returned.
  if (returnCode <= ODX_RC_OPTIONS_FILE_ERR && returnCode >= ODX_RC_BAD_PARAMINPUT) {
    printMessage(ctx, "EXIT: Fatal Error, ODX_RC = %d.  Please check the User Manual.\n", returnCode);
  } else {
    printMessage(ctx, "EXIT: Unknown termination code %d.\n", returnCode);
    printMessage(ctx, "      Please notify %s.\n", SUPPORT_CONTACT);
  }
}

// Prints the statistics block from the errors passed in and the counters and timers of the
// context. The labels are padded by hand so that the equal signs line up; keep that width when
// adding a line.
void printStatistics(ODX_context *ctx, double obj, double absFeasError, double feasScale, double absOptError,
                     double optScale) {
  const SolveStatistics &s = ctx->stats;
  const TimerBlock *t = ctx->timers;
  printMessage(ctx, "\n");
  printMessage(ctx, "Final Statistics\n");
  printMessage(ctx, "----------------\n");
  printMessage(ctx, "Final objective value               = %22.14e\n", obj);
  // The relative figure is computed here from the scale: an absolute error of 1e-4 with a scale of
  // 100 prints as 1.00e-04 / 1.00e-06.
  printMessage(ctx, "Final feasibility error (abs / rel) =   %8.2e / %8.2e\n", absFeasError, absFeasError / feasScale);
  printMessage(ctx, "Final optimality error  (abs / rel) =   %8.2e / %8.2e\n", absOptError, absOptError / optScale);
  printMessage(ctx, "# of iterations                     = %10d \n", s.iters);
  printMessage(ctx, "# of CG iterations                  = %10d \n", s.cgIters);
  // Both branches print the same two counters, fcEvals and gaEvals; a least-squares problem only
  // changes their labels to residuals and Jacobians.
  if (ctx->header.isLeastSquares == 1) {
    printMessage(ctx, "# of residual evaluations           = %10d\n", s.fcEvals);
    printMessage(ctx, "# of Jacobian evaluations           = %10d\n", s.gaEvals);
  } else {
    printMessage(ctx, "# of function evaluations           = %10d\n", s.fcEvals);
    printMessage(ctx, "# of gradient evaluations           = %10d\n", s.gaEvals);
  }
  // At most one second-derivative line appears: Hessian evaluations for hessopt 1, Hessian-vector
  // products for 5, and nothing for other values.
  if (ctx->options.hessopt == 1)
    printMessage(ctx, "# of Hessian evaluations            = %10d\n", s.hEvals);
  else if (ctx->options.hessopt == 5)
    printMessage(ctx, "# of Hessian-vector product evals   = %10d\n", s.hvEvals);

  // The timer must match the outermost run. Multistart is tested before the multi-algorithm
  // choice, so when both are on the multistart timers supply the total.
  if (ctx->options.ms_enable == 1) {
    printMessage(ctx, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n",
                 readWallTimer(t, TIMER_MULTISTART), readCpuTimer(t, CPU_TIMER_MULTISTART));
  } else if (ctx->resolved.algorithm == ALGORITHM_MULTI) {
    printMessage(ctx, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n",
                 readWallTimer(t, TIMER_MULTIALG), readCpuTimer(t, CPU_TIMER_MULTIALG));
  } else {
    printMessage(ctx, "Total program time (secs)           =  %12.5f (%10.3f CPU time)\n",
                 readWallTimer(t, TIMER_TOTAL), readCpuTimer(t, CPU_TIMER_TOTAL));
    // Evaluation time is shown only for a plain single run, next to that run's own total.
    printMessage(ctx, "Time spent in evaluations (secs)    =  %12.5f\n", t->wallTotal[TIMER_EVAL_ALL]);
  }
}

void printSolutionHeading(ODX_context *ctx) {
  printMessage(ctx, "\n");
  printMessage(ctx, "Solution Vector\n");
  printMessage(ctx, "---------------\n");
}

// Prints vectors for two output levels only: OUTLEV_ITER_X gives x alone, and OUTLEV_ALL gives
// constraints, x and multipliers. These are equality tests, so a further level would print nothing
// until it is added here. lambda must hold m + n entries.
void printVectors(ODX_context *ctx, int n, int m, const double *x, const double *c, const double *lambda) {
  const ProblemData &p = ctx->problem;
  const int outlev = ctx->options.outlev;
  if (outlev == OUTLEV_ITER_X) {
    printSolutionHeading(ctx);
    for (int i = 0; i < n; i++) {
      // A null name falls back to the zero-based index, so named and unnamed variables can be
      // mixed in one listing.
      if (const char *name = variableName(p, i))
        printMessage(ctx, "%15s = %19.11e\n", name, x[i]);
      else
        printMessage(ctx, "x[%8d] = %19.11e\n", i, x[i]);
    }
  } else if (outlev == OUTLEV_ALL) {
    // Without constraints the whole block is left out, heading included, and the variables'
    // multipliers then start at lambda[0].
    if (m > 0) {
      printMessage(ctx, "\n");
      printMessage(ctx, "Constraint Vector \t\t     Lagrange Multipliers\n");
      printMessage(ctx, "----------------- \t\t     ---------------------\n");
      for (int j = 0; j < m; j++) {
        if (const char *name = constraintName(p, j))
          printMessage(ctx, "%15s = %19.11e,  lambda[%8d] = %19.11e\n", name, c[j], j, lambda[j]);
        else
          printMessage(ctx, "c[%8d] = %19.11e,   lambda[%8d] = %19.11e\n", j, c[j], j, lambda[j]);
      }
    }
    printSolutionHeading(ctx);
    for (int i = 0; i < n; i++) {
      // Variable multipliers follow the m constraint multipliers. With m = 2, x[0] is paired with
      // lambda[2] and x[1] with lambda[3].
      if (const char *name = variableName(p, i))
        printMessage(ctx, "%15s = %19.11e,  lambda[%8d] = %19.11e\n", name, x[i], m + i, lambda[m + i]);
      else
        printMessage(ctx, "x[%8d] = %19.11e,   lambda[%8d] = %19.11e\n", i, x[i], m + i, lambda[m + i]);
    }
  }
}
}  // namespace

// Entry point of the report. The vectors are read only when reportKind asks for more than the EXIT
// text and the output level calls for them. For a mixed-integer problem it returns early, so the
// multistart line may appear, but no statistics, vectors or closing rule do.
void printFinalReport(ODX_context *ctx, int returnCode, int n, int m, const double *x, double obj,
                      double absFeasError, double feasScale, double absOptError, double optScale, const double *c,
                      const double *lambda, int reportKind) {
  printMessage(ctx, "\n");
  if (ctx->options.ms_enable == 1) printMultistartLine(ctx, returnCode);
  // A mixed-integer solve prints its own EXIT message.
  if (ctx->header.isMipProblem == 1) return;

  printExitMessage(ctx, returnCode);
  if (reportKind != REPORT_EXIT_ONLY) {
    printStatistics(ctx, obj, absFeasError, feasScale, absOptError, optScale);
    printVectors(ctx, n, m, x, c, lambda);
  }

  // Built at run time from RULE_LENGTH, with the terminator stored at index 79, the last of the 80
  // elements.
  char rule[RULE_LENGTH + 1];
  for (int i = 0; i < RULE_LENGTH; i++) rule[i] = '=';
  rule[RULE_LENGTH] = '\0';
  printMessage(ctx, "\n");
  printMessage(ctx, "%s\n", rule);
  printMessage(ctx, "\n");
}
