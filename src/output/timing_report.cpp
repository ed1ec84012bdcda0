/*
 * Writes the timer totals and statistics counters of a context as fixed-width text. The barrier
 * and the active-set report both print a title, then the shared totals block, then lines of their
 * own, many of them driven by small tables that join a label to a timer slot and a counter. The
 * overall time comes from the timer reader, while the part times are taken straight from the
 * stored slot totals. Shares go through helpers that give 0 for an empty whole, so a run that did
 * nothing still prints a full report. The statistics are only read, and a report file that is null
 * is skipped.
 */
#include "output/timing_report.h"

#include "core/timers.h"

namespace {

const char *const RULE = "---------------------------------------\n";

// The slot is used as an index without a range check, so pass only the TIMER_ constants. The
// result is the stored total as it stands, not a fresh reading of the clock.
float slotTime(const ODX_context *ctx, int slot) { return ctx->timers->wallTotal[slot]; }

// A time and its share of the real time; both 0 when count says the slot
// measured nothing of this kind.
void timeCountLine(FILE *stream, const char *label, float time, int count, float total) {
  // The count decides, not the time: with count 0 a nonzero time still prints as 0. With time 2,
  // count 4 and total 8 the line ends in 25.0%.
  const bool counted = count > 0;
  fprintf(stream, "%s %12.5f / %6d  (%4.1f%% )\n", label, counted ? time : 0.0, count,
          counted ? percentOf(time, total) : 0.0);
}

// The share of one counter in another, in single precision.
double countShare(int part, int whole) { return whole > 0 ? 100.0f * (float)part / (float)whole : 0.0f; }

// A report line of a timer slot with the counter of what it timed.
struct SlotCount {
  // Printed unchanged, so the label carries its own dots; labels in one table need equal length to
  // keep the columns aligned.
  const char *label;
  int slot;
  // Copied when the table is built, so a counter that changes afterwards does not show in the
  // line.
  int count;
};

// Taking the array by reference lets the compiler deduce N, so a row can be added to a table
// without touching a length anywhere.
template <size_t N>
void printSlotCounts(FILE *f, const ODX_context *ctx, const SlotCount (&lines)[N]) {
  // The time is printed even when the count is 0, unlike in timeCountLine, and no share of the
  // total is given.
  for (const SlotCount &line : lines) fprintf(f, "%s %12.5f / %6d\n", line.label, slotTime(ctx, line.slot), line.count);
}

// The active-set report's LP counters, into the LP file.
void printLPCounters(FILE *f, const SolveStatistics &st) {
  fprintf(f, "\n-----------------------------------------------------\n");
  fprintf(f, "Total IQP subproblems               %8d\n", st.iqpSolves);
  fprintf(f, "Total LP subproblems                %8d\n", st.lpSubproblems);
  fprintf(f, "Total LP iterations                 %8d\n", st.lpIters);
  fprintf(f, "Extra LP solves (penalty)           %8d\n", st.penaltyLpSolves);
  // A run whose LPs took no iteration shows 0.00 instead of dividing.
  fprintf(f, "Extra LP iters  (penalty) / percent %8d / %6.2f\n", st.penaltyLpIters,
          percentOf(st.penaltyLpIters, st.lpIters));
  fprintf(f, "Extra LP solves (cauchy)            %8d\n", st.cauchyLpSolves);
  // Measured against all LP iterations, as the penalty line is: 30 of 120 prints 25.00.
  fprintf(f, "Extra LP iters  (cauchy)  / percent %8d / %6.2f\n", st.cauchyLpIters,
          percentOf(st.cauchyLpIters, st.lpIters));
  fprintf(f, "-----------------------------------------------------\n");
}

}  // namespace

// The test also turns a NaN whole into 0, since any comparison with NaN is false. The result is
// not capped: a part larger than the whole gives more than 100.
double percentOf(double part, double whole) { return whole > 0.0 ? 100.0 * part / whole : 0.0; }

void printTimingTotals(ODX_context *ctx, FILE *stream) {
  const SolveStatistics &st = ctx->stats;
  // Read first because every percentage in this block takes it as the whole; a total of 0 makes
  // them all print 0.0.
  const float total = readWallTimer(ctx->timers, TIMER_TOTAL);
  const float cpu = readCpuTimer(ctx->timers, CPU_TIMER_TOTAL);
  fprintf(stream, "Total solution time (real) ............ %12.5f  (CPU time = %8.3f)\n", total, cpu);
  const float all = slotTime(ctx, TIMER_EVAL_ALL);
  fprintf(stream, "Total evaluation time ................. %12.5f           (%4.1f%% real time)\n", all,
          percentOf(all, total));
  // The indented lines are also shares of the total solution time, not of the evaluation time
  // above them, so they need not add up to 100.
  const float fc = slotTime(ctx, TIMER_EVAL_FC);
  fprintf(stream, "  Function/constraint eval time/count . %12.5f /%7d  (%4.1f%% )\n", fc, st.fcEvals,
          percentOf(fc, total));
  const float ga = slotTime(ctx, TIMER_EVAL_GA);
  fprintf(stream, "  Gradient/Jacobian eval time/count ... %12.5f / %6d  (%4.1f%% )\n", ga, st.gaEvals,
          percentOf(ga, total));
  const float h = slotTime(ctx, TIMER_EVAL_H);
  timeCountLine(stream, "  Hessian evaluation time/count .......", h, st.hEvals, total);
  timeCountLine(stream, "  Hessian-vector eval time/count ......", h, st.hvEvals, total);
  const float blas = slotTime(ctx, TIMER_BLAS);
  fprintf(stream, "Total BLAS calls time/count ........... %12.5f /%d  (%4.1f%% )\n", blas, st.blasCalls,
          percentOf(blas, total));
  const float linpack = slotTime(ctx, TIMER_LINPACK);
  fprintf(stream, "Total LINPACK calls time/count ........ %12.5f /%7d  (%4.1f%% )\n", linpack, st.linpackCalls,
          percentOf(linpack, total));
  // Presolve has no counter, so the format leaves a gap after the slash where the other lines
  // print one.
  const float presolve = slotTime(ctx, TIMER_PRESOLVE);
  fprintf(stream, "Presolve time ......................... %12.5f /         (%4.1f%% )\n", presolve,
          percentOf(presolve, total));
  // Hands the block over from the stdio buffer, so it is not lost if the process ends abnormally
  // later on.
  fflush(stream);
}

void printIPTiming(ODX_context *ctx, IPDebugFiles *files) {
  FILE *f = files->profile;
  // Without a profile file there is nothing to do, so no timer is read either.
  if (f == nullptr) return;
  const SolveStatistics &st = ctx->stats;
  printDebugTitle(f, "Barrier", nullptr);
  fprintf(f, "\nTiming information\n");
  fprintf(f, "%s", RULE);
  printTimingTotals(ctx, f);
  fprintf(f, "Setup time ............................ %12.5f\n", slotTime(ctx, TIMER_SETUP));
  fprintf(f, "Time solving Normal subproblem ........ %12.5f\n", slotTime(ctx, TIMER_NORMAL_STEP));
  fprintf(f, "Time solving Tangential subproblem .... %12.5f\n", slotTime(ctx, TIMER_TANGENTIAL_STEP));
  fprintf(f, "Time computing LS multipliers ......... %12.5f\n", slotTime(ctx, TIMER_LS_MULTIPLIERS));
  // Rows print in this order. Each one must pair a slot with the counter of the same operation, as
  // nothing checks that the two belong together.
  const SlotCount lines[] = {
      {"Av Product time/count .................", TIMER_AV_PRODUCT, st.jacVecProducts},
      {"ATv Product time/count ................", TIMER_ATV_PRODUCT, st.jacTransVecProducts},
      {"Hv Product time/count .................", TIMER_HV_PRODUCT, st.hessVecProducts},
      {"AUG Analyze time/count ................", TIMER_AUG_ANALYZE, st.augAnalyses},
      {"AUG Factorization time/count ..........", TIMER_AUG_FACTOR, st.augFactors},
      {"AUG Backsolve time/count ..............", TIMER_AUG_SOLVE, st.augSolves},
      {"KKT Analyze time/count ................", TIMER_KKT_ANALYZE, st.kktAnalyses},
      {"KKT Factorization time/count ..........", TIMER_KKT_FACTOR, st.kktFactors},
      {"KKT Backsolve time/count ..............", TIMER_KKT_SOLVE, st.kktSolves},
  };
  printSlotCounts(f, ctx, lines);
  fprintf(f, "%s", RULE);
  fprintf(f, "\nCounters\n");
  fprintf(f, "%s", RULE);
  fprintf(f, "# Major Iterations (barrier) ...........%10d\n", st.iters);
  fprintf(f, "# Minor Iterations (barrier) ...........%10d\n", st.minorIters);
  fprintf(f, "# Major Fixed Iterations (barrier) .....%10d\n", st.barMajorFixedIters);
  fprintf(f, "# Minor Fixed Iterations (barrier) .....%10d\n", st.barMinorFixedIters);
  // A run without iterations shows 0 instead of dividing by zero.
  fprintf(f, "%% Major Fixed Iterations (barrier) .....%6.2f\n", countShare(st.barMajorFixedIters, st.iters));
  // The whole here is the minor iteration count, not the major one: 5 fixed of 20 minor iterations
  // prints 25.00.
  fprintf(f, "%% Minor Fixed Iterations (barrier) .....%6.2f\n", countShare(st.barMinorFixedIters, st.minorIters));
  fprintf(f, "%s", RULE);
  fflush(f);
}

// The profile and LP files are handled independently: either may be null and the other is still
// written.
void printASTiming(ODX_context *ctx, ASDebugFiles *files) {
  const SolveStatistics &st = ctx->stats;
  if (FILE *f = files->profile) {
    printDebugTitle(f, "Active-Set", "Timing information");
    fprintf(f, "%s", RULE);
    // printTimingTotals reads the total for itself and returns nothing, so the subproblem shares
    // below need a reading of their own.
    const float total = readWallTimer(ctx->timers, TIMER_TOTAL);
    printTimingTotals(ctx, f);
    fprintf(f, "Setup time ............................ %12.5f\n", slotTime(ctx, TIMER_SETUP));
    const SlotCount subproblems[] = {
        {"LP solve time/count ...................", TIMER_LP_SOLVE, st.lpSubproblems},
        {"EQP solve time/count ..................", TIMER_EQP_SOLVE, st.eqpSolves},
        {"IQP solve time/count ..................", TIMER_IQP_SOLVE, st.iqpSolves},
    };
    // Written out instead of calling printSlotCounts because these lines also show their share of
    // the total.
    for (const SlotCount &line : subproblems) {
      const float time = slotTime(ctx, line.slot);
      fprintf(f, "%s %12.5f / %6d  (%4.1f%% )\n", line.label, time, line.count, percentOf(time, total));
    }
    // These are the same slots and counters that the barrier report prints under its AUG labels.
    const SlotCount factorizations[] = {
        {"Analyze time/count (MA27AD) ...........", TIMER_AUG_ANALYZE, st.augAnalyses},
        {"Factorization time/count (MA27BD) .....", TIMER_AUG_FACTOR, st.augFactors},
    };
    printSlotCounts(f, ctx, factorizations);
    fprintf(f, "Time computing LS multipliers ......... %12.5f\n", slotTime(ctx, TIMER_LS_MULTIPLIERS));
    fprintf(f, "Line search time ...................... %12.5f\n", slotTime(ctx, TIMER_LINESEARCH));
    fprintf(f, "%s", RULE);
    fflush(f);
  }
  if (FILE *lp = files->lp) {
    printLPCounters(lp, st);
    fflush(lp);
  }
}
