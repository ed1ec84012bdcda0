// The Tuner's stop test and final report, and the layout of its summary
// files ondrix_tuner_summary.log and ondrix_tuner_summary.csv.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/log_writer.h"
#include "core/tuner_table.h"
#include "driver/tuner_driver.h"
#include "options/nondefault_options.h"

namespace {
// Names longer than this are cut to the column width in the summary log.
constexpr size_t SUMMARY_NAME_FIT = 10;

// Shared by the text table's opening and closing rules, so both always have the same length.
const char *const STATISTICS_DASHES =
    "---------------------------------------------------------------------------\n";

// Where the summary statistics go: the log through printMessage, the
// summary log directly.
struct StatisticsSink {
  // Read only when file is null, because the fputs path needs no context.
  ODX_context *ctx;
  FILE *file;  // null: the log
};

// Text reaches printMessage as an argument of "%s", never as the format itself, so a percent sign
// in an already formatted piece is printed and not interpreted.
void emit(const StatisticsSink &sink, const char *text) {
  if (sink.file != nullptr)
    fputs(text, sink.file);
  else
    printMessage(sink.ctx, "%s", text);
}

// One formatted piece of a statistics line.
void emitf(const StatisticsSink &sink, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer and hands the result to emit, so both destinations get identical
// text. vsnprintf cuts a piece after 127 characters plus the terminator; a longer piece loses its
// tail instead of overrunning the buffer. Callers therefore build a line from several short
// pieces.
void emitf(const StatisticsSink &sink, const char *format, ...) {
  char piece[128];
  va_list args;
  va_start(args, format);
  vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  emit(sink, piece);
}

// Prints one row per value of each tuned option, with a dashed rule before each option's group.
// The column widths 20, 10, 8, 7, 10 and 10 with two spaces between them make a 75-character row.
// %20s only sets a minimum, so a longer option name shifts the rest of its row.
void writeStatisticsTable(const StatisticsSink &sink, const TunerTable &t) {
  emit(sink, "Summary Statistics\n");
  emit(sink, STATISTICS_DASHES);
  emit(sink, "                                            Percent   Average     Average\n");
  emit(sink, "    Option Name          Value      #Runs   Optimal  #FuncEvals     Time\n");
  for (int i = 0; i < t.tunedOptionCount; i++) {
    const TunedOption &o = t.tuned[i];
    emit(sink, "--------------------  ----------  --------  -------  ----------  ----------\n");
    // Values are stored as doubles for both kinds; the cast to int is needed because %d must be
    // passed an int.
    for (int64_t v = 0; v < o.valueCount; v++) {
      if (o.valueKind == TUNER_VALUE_INT)
        emitf(sink, "%20s  %10d", o.optionName, (int)o.values[v]);
      else
        emitf(sink, "%20s  %10.2e", o.optionName, o.values[v]);
      emitf(sink, "  %8d", o.runCount[v]);
      // Guards the division: a value that was never run gets dashes as wide as the number they
      // replace (9 characters). With 4 runs, 3 of them optimal, the column shows 75.00.
      if (o.runCount[v] >= 1)
        emitf(sink, "  %7.2f", o.optimalCount[v] / o.runCount[v] * 100);
      else
        emit(sink, "   ------");
      // Both averages divide by the optimal count, not the run count, so a value that ran but
      // never reached an optimum gets dashes here even though its percentage prints as 0.00. An
      // evalSum of 120 over 4 optimal runs shows 30.0.
      if (o.optimalCount[v] > 0) {
        emitf(sink, "  %10.1f", o.evalSum[v] / o.optimalCount[v]);
        emitf(sink, "  %10.3f\n", o.timeSum[v] / o.optimalCount[v]);
      } else {
        emit(sink, "      ------");
        emit(sink, "      ------\n");
      }
    }
  }
  emit(sink, STATISTICS_DASHES);
}

// Same figures as writeStatisticsTable, so a change to one calculation belongs in both. The
// leading newline leaves a blank line between the per-solve rows and this block.
void writeStatisticsCsv(FILE *csv, const TunerTable &t) {
  fputs("\nSummary Statistics\n", csv);
  fputs("Option Name,Value,#Runs,Percent Optimal,Average #FuncEvals,Average Time\n", csv);
  for (int i = 0; i < t.tunedOptionCount; i++) {
    const TunedOption &o = t.tuned[i];
    for (int64_t v = 0; v < o.valueCount; v++) {
      if (o.valueKind == TUNER_VALUE_INT)
        fprintf(csv, "%s,%d,", o.optionName, (int)o.values[v]);
      else
        fprintf(csv, "%s,%10.2e,", o.optionName, o.values[v]);
      fprintf(csv, "%d,", o.runCount[v]);
      if (o.runCount[v] >= 1)
        fprintf(csv, "%7.2f,", o.optimalCount[v] / o.runCount[v] * 100);
      else
        fputs(",", csv);
      // Missing figures become empty fields so that each row keeps the header's six columns. A
      // value 5 that was never run gives "name,5,0,,,", whose last three fields are empty.
      if (o.optimalCount[v] > 0) {
        fprintf(csv, "%10.1f,", o.evalSum[v] / o.optimalCount[v]);
        fprintf(csv, "%10.3f\n", o.timeSum[v] / o.optimalCount[v]);
      } else {
        fputs(",\n", csv);
      }
    }
  }
}

// Besides returning the text, this rewrites a nonzero best status to the time-limit code, choosing
// the feasible or infeasible one by the table's flag. A status of 0 is kept, so a solution already
// found is still reported as such.
const char *timeLimitReason(ODX_context *ctx, TunerRecord *r) {
  if (r->best.status != 0)
    r->best.status = ctx->tunerTable.tunerFeasibleFound ? ODX_RC_TIME_LIMIT_FEAS : ODX_RC_TIME_LIMIT_INFEAS;
  return "Tuner stopping, reached time limit.\n";
}

// The stop reason, when one holds (logged above outlev 1).
bool stopReason(ODX_context *ctx, TunerRecord *r, TimerBlock *timers) {
  // The order of the tests decides both the message and the final status. Time comes first only
  // when bestCutShort is set; otherwise it comes last, so if the last of 12 combinations finishes
  // just past the limit, the run counts as completed and its status is left alone.
  const OptionFields &o = ctx->options;
  const bool verbose = o.outlev > 1;
  const int terminate = o.tuner_terminate;
  const char *reason;
  const bool timeUp = readCpuTimer(timers, CPU_TIMER_TUNER) >= o.tuner_maxtime_cpu ||
                      readWallTimer(timers, TIMER_TUNER) >= o.tuner_maxtime_real;
  if (timeUp && r->bestCutShort) {
    // The only solves were cut short by the time limit.
    reason = timeLimitReason(ctx, r);
  } else if (terminate == 3 && r->solves >= 1) {
    reason = "Tuner stopping after first completed solve.\n";
  } else if (terminate == 1 && r->optimalFound) {
    reason = "Tuner stopping, found local optimal solution.\n";
  } else if (terminate == 2 && r->feasibleFound) {
    reason = "Tuner stopping, found feasible solution estimate.\n";
  } else if (r->solves >= r->totalCombinations || r->lastSkipped) {
    reason = "Tuner stopping, all solves have completed.\n";
  } else if (timeUp) {
    reason = timeLimitReason(ctx, r);
  } else {
    return false;
  }
  // The branches above have already updated the record, so outlev affects only the printing.
  if (verbose) printMessage(ctx, "%s", reason);
  return true;
}

// Lists the options from the snapshot kept with the best solve, not from the context's current
// settings.
void printBestOptions(ODX_context *ctx, const TunerRecord &r) {
  printMessage(ctx, "Tuner non-default option settings for this solve are:\n");
  printSnapshotOptions(ctx, &r.bestOptions);
}
}  // namespace

// Either file may be null and is then skipped. Columns follow the order of t.tuned, which
// writeSummaryRows must also use for values to land under their names.
void writeSummaryHeaders(ODX_context *ctx, FILE *summaryLog, FILE *summaryCsv) {
  const TunerTable &t = ctx->tunerTable;
  if (summaryLog != nullptr) {
    fputs("  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time | ", summaryLog);
    for (int i = 0; i < t.tunedOptionCount; i++) {
      const char *name = t.tuned[i].optionName;
      fprintf(summaryLog, strlen(name) > SUMMARY_NAME_FIT ? "%.12s " : "%12s ", name);
    }
    fputs("\n--------  ------ --------------  ----------  ---------- ---------- ---------- | ", summaryLog);
    // Twelve dashes and a space per option match the "%12d " and "%12.2e " of the rows.
    for (int i = 0; i < t.tunedOptionCount; i++) fputs("------------ ", summaryLog);
    fputs("\n", summaryLog);
    fflush(summaryLog);
  }
  if (summaryCsv != nullptr) {
    // Header and rows both end in a comma, so their field counts agree: two tuned options give
    // nine named fields and an empty tenth.
    fputs("Solve,Status,Objective,FeasError,OptError,#FuncEvals,Real Time,", summaryCsv);
    for (int i = 0; i < t.tunedOptionCount; i++) fprintf(summaryCsv, "%s,", t.tuned[i].optionName);
    fputs("\n", summaryCsv);
    fflush(summaryCsv);
  }
}

void writeSummaryRows(ODX_context *ctx, FILE *summaryLog, FILE *summaryCsv, long number, int rc, double obj,
                      double absFeas, double absOpt, unsigned evals, double wallSeconds, int64_t combination) {
  const TunerTable &t = ctx->tunerTable;
  if (summaryLog != nullptr) {
    fprintf(summaryLog, "%8ld  %6d %14.6e %11.3e %11.3e %10u %10.3f | ", number, rc, obj, absFeas, absOpt, evals,
            wallSeconds);
    for (int i = 0; i < t.tunedOptionCount; i++) {
      const TunedOption &o = t.tuned[i];
      // The single combination number encodes the choice for every option; combinationDigit
      // extracts this option's index into its values.
      const double value = o.values[combinationDigit(o, combination)];
      if (o.valueKind == TUNER_VALUE_INT)
        fprintf(summaryLog, "%12d ", (int)value);
      else
        fprintf(summaryLog, "%12.2e ", value);
    }
    fputs("\n", summaryLog);
    // Flushing after each row hands it to the system at once, so finished solves can be read while
    // the Tuner is still running.
    fflush(summaryLog);
  }
  if (summaryCsv != nullptr) {
    fprintf(summaryCsv, "%ld,%d,%14.6e,%11.3e,%11.3e,%u,%10.3f,", number, rc, obj, absFeas, absOpt, evals,
            wallSeconds);
    for (int i = 0; i < t.tunedOptionCount; i++) {
      const TunedOption &o = t.tuned[i];
      const double value = o.values[combinationDigit(o, combination)];
      if (o.valueKind == TUNER_VALUE_INT)
        fprintf(summaryCsv, "%d,", (int)value);
      else
        fprintf(summaryCsv, "%12.2e,", value);
    }
    fputs("\n", summaryCsv);
    fflush(summaryCsv);
  }
}

// stats and timers are the context's own, which the final copy writes.
int tunerReport(ODX_context *ctx, TunerRecord *r, SolveStatistics *, TimerBlock *timers, FILE *summaryLog,
                FILE *summaryCsv) {
  // Returns 0 with nothing reported while the run should go on, and 1 after the final report. The
  // stop test must precede the copy below, since it may change r->best.status.
  if (!stopReason(ctx, r, timers)) return 0;
  ProblemDims dims;
  // Sets the sizes for the copy: with n = 5 and m = 3 there are 8 multipliers, but a least-squares
  // problem has only 5, one per variable.
  queryProblemDims(ctx, &dims);
  // The reported counts are exactly the sums over the solves.
  copyBestToContext(ctx, dims, r->best, r->sums, 0, r->sums.evalTime);

  const float cpu = readCpuTimer(timers, CPU_TIMER_TUNER);
  const float wall = readWallTimer(timers, TIMER_TUNER);
  printMessage(ctx, "Tuner total time (secs) =  %12.5f (%10.3f CPU time)\n", wall, cpu);
  const char *const unable = "\nTuner was unable to find a locally optimal solution.\n";
  // The closing message depends on the requested stop rule, not on the reason the run ended. A run
  // with rule 1 that hits the time limit without an optimum prints the "unable" text.
  switch (ctx->options.tuner_terminate) {
    case 3:
      if (r->solves >= 1)
        {
        printMessage(ctx, "\nThe first completed optimization was performed by Solve %ld\n", (long)r->bestSolve);
        printBestOptions(ctx, *r);
      }
      else
        printMessage(ctx, "%s", unable);
      break;
    case 1:
      if (r->optimalFound)
        {
        printMessage(ctx, "\nThe first locally optimal solution was found by Solve %ld\n", (long)r->bestSolve);
        printBestOptions(ctx, *r);
      }
      else
        printMessage(ctx, "%s", unable);
      break;
    case 2:
      if (r->feasibleFound)
        {
        printMessage(ctx, "\nThe first feasible solution estimate was found by Solve %ld\n", (long)r->bestSolve);
        printBestOptions(ctx, *r);
      }
      else
        printMessage(ctx, "%s", unable);
      break;
    // Other settings report the fastest optimum and are the only ones that write the statistics,
    // to the log and to whichever summary files are open. Without an optimum no statistics are
    // written anywhere.
    default:
      if (r->optimalFound) {
        {
        printMessage(ctx, "\nThe fastest locally optimal solution was found by Solve %ld\n", (long)r->bestSolve);
        printBestOptions(ctx, *r);
      }
        printMessage(ctx, "\n");
        const TunerTable &t = ctx->tunerTable;
        writeStatisticsTable(StatisticsSink{ctx, nullptr}, t);
        if (summaryLog != nullptr) {
          fputs("\n", summaryLog);
          writeStatisticsTable(StatisticsSink{ctx, summaryLog}, t);
        }
        if (summaryCsv != nullptr) writeStatisticsCsv(summaryCsv, t);
      } else {
        printMessage(ctx, "%s", unable);
      }
      break;
  }
  printMessage(ctx, "\n===============================================================================\n");
  return 1;
}
