/*
 * Writes the interior-point debug tables as text, each to its own stream of a record that the
 * caller supplies. One constant list ties the streams to their titles and headings, and the shared
 * layout templates loop over it. The header call comes first, since it alone writes the titles and
 * start rows; each later call adds one row to the tables that are open. The layout code begins a
 * row with the Iter column and a row function here finishes the line. The termination codes also
 * serve the active-set EQP table.
 */
#include "output/debug_tables.h"

#include "core/log_writer.h"
#include "core/objective_sense.h"
#include "core/timers.h"
#include "output/debug_table_layout.h"

namespace {

// Kinds 1 and 4 both count as accepted and 2 as rejected; resultCode shows any other value, such
// as 3, as Err.
constexpr int STEP_ACCEPTED_KIND = 1;
constexpr int STEP_MONOTONE_KIND = 4;
constexpr int STEP_REJECTED_KIND = 2;

// Each table's heading lines, in order, as the start and the repeats show them.
const char *const SUMMARY_HEADINGS[] = {
    "  Iter    Res    Objective   PrimFeas  DualFeas    Comp     minComp   maxComp   aveComp"
    "  maxLmbda  minLmb_g  minSlack/ maxSlack   CGits      mu    Memory\n",
    "--------  --- ------------- --------- --------- --------- --------- --------- ---------"
    " --------- --------- ---------/--------- -------- --------- ------\n",
    nullptr};
const char *const STEP_HEADINGS[] = {
    "  Iter    Res    Objective   PrimFeas  DualFeas    Comp  "
    "    Delta   ||step||    ||v||    ||Zu||    ||SOC||   alphaS    alphaLS #bk   pertH   regKKT  regAUG\n",
    "--------  --- ------------- --------- --------- ---------"
    " --------- --------- --------- --------- --------- --------- --------- ---  ------- ------- -------\n",
    nullptr};
const char *const BARRIER_HEADINGS[] = {
    "                 Barrier      Barrier   Barrier   Barrier\n",
    "  Iter    Res   Objective    PrimFeas  DualFeas     Comp "
    "   pi_obj    pi_con    nu_low      nu       a_red     a_cred      p_red     p_cred       mu      penErr\n",
    "--------  --- ------------- --------- --------- ---------"
    " --------- --------- --------- --------- ---------- ---------- ---------- ---------- --------- ---------\n",
    nullptr};
const char *const NORMAL_HEADINGS[] = {
    "  Iter    Res    ||v||    ||vC||    ||vI||    ||vN||     cred     ||c||  ||c+Av|| type\n",
    "--------  --- --------- --------- --------- --------- --------- -------- -------- ----\n", nullptr};
const char *const TANGENTIAL_HEADINGS[] = {"                 Barrier      Barrier\n",
                                           "  Iter    Res   Objective    PrimFeas    CGits type\n",
                                           "--------  --- ------------- --------- -------- ----\n", nullptr};

// The direct and profile streams are not listed, so the titles, rows and flushes here leave them
// alone.
const DebugTable<IPDebugFiles> TABLES[] = {
    {&IPDebugFiles::summary, "Summary information", SUMMARY_HEADINGS},
    {&IPDebugFiles::step, "Step information", STEP_HEADINGS},
    {&IPDebugFiles::barrier, "Barrier subproblem information", BARRIER_HEADINGS},
    {&IPDebugFiles::normal, "Normal subproblem information", NORMAL_HEADINGS},
    {&IPDebugFiles::tangential, "Tangential subproblem information", TANGENTIAL_HEADINGS},
};

// Also decides the Iter column in printIPDebugLine, so Rej and Err rows both leave it blank.
bool accepted(int kind) { return kind == STEP_ACCEPTED_KIND || kind == STEP_MONOTONE_KIND; }

const char *resultCode(int kind) {
  if (accepted(kind)) return "Acc";
  return kind == STEP_REJECTED_KIND ? "Rej" : "Err";
}

const char *flag(int on, const char *mark) { return on != 0 ? mark : " "; }

void summaryRow(FILE *f, const IPDebugRow &r, double objective) {
  fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e/%9.2e %8d %9.2e ",
          resultCode(r.stepKind), objective, r.primFeas, r.dualFeas, r.comp, r.minComp, r.maxComp, r.aveComp,
          r.maxLambda, r.minIneqLambda, r.minSlack, r.maxSlack, r.cgIters, r.mu);
  // Memory is measured while the row is being printed, not taken from the row record.
  fprintf(f, "%6zu ", getMemoryUsageMB());
  fprintf(f, "%1s %1s %1s\n", flag(r.muCutsFlag, "*"), flag(r.feasPhaseFlag, "F"), flag(r.watchdogFlag, "W"));
}

void stepRow(FILE *f, const IPDebugRow &r, double objective) {
  fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e", resultCode(r.stepKind), objective, r.primFeas,
          r.dualFeas, r.comp, r.trustRadius, r.stepNorm);
  // Dashes tell a norm that was not computed from a computed zero. A dashed field is ten
  // characters wide, the same as a space plus %9.2e, so the later columns stay in line.
  if (r.normalStepComputed != 0)
    fprintf(f, " %9.2e %9.2e", r.normalNorm, r.tangentialNorm);
  else
    fprintf(f, "  --------  --------");
  if (r.socComputed != 0)
    fprintf(f, " %9.2e %9.2e %9.2e %3d  %7.1e %7.1e %7.1e\n", r.socNorm, r.alphaS, r.alphaLS, r.backtracks, r.pertH,
            r.regKKT, r.regAUG);
  else
    fprintf(f, "  -------- %9.2e %9.2e %3d  %7.1e %7.1e %7.1e\n", r.alphaS, r.alphaLS, r.backtracks, r.pertH,
            r.regKKT, r.regAUG);
}

// The objective here is the barrier objective as recorded, without the conversion to the user's
// sense that the summary and step tables get.
void barrierRow(FILE *f, const IPDebugRow &r) {
  fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %10.2e %10.2e %10.2e %10.2e %9.2e %9.2e %1s\n",
          resultCode(r.stepKind), r.barrierObj, r.barrierFeas, r.barrierDual, r.barrierComp, r.piObj, r.piCon,
          r.nuLow, r.nu, r.aRed, r.aCred, r.pRed, r.pCred, r.mu, r.penErr, flag(r.watchdogFlag, "W"));
}

void normalRow(FILE *f, const IPDebugRow &r) {
  // Without a normal step the four step norms print as 0 and the type as UNKN, while cred, cNorm
  // and linResidualNorm are still printed as recorded.
  const bool computed = r.normalStepComputed != 0;
  fprintf(f, "%3s %9.2e %9.2e %9.2e %9.2e %9.2e %8.2e %8.2e %4s\n", resultCode(r.stepKind),
          computed ? r.normalNorm : 0.0, computed ? r.cauchyNorm : 0.0, computed ? r.doglegNorm : 0.0,
          computed ? r.newtonNorm : 0.0, r.cred, r.cNorm, r.linResidualNorm,
          normalStepTypeCode(r.normalKind, r.normalStepComputed));
}

void tangentialRow(FILE *f, const IPDebugRow &r) {
  // The termination code is shown only when a normal step was computed; the CG count is printed
  // either way.
  const char *type = r.normalStepComputed != 0 ? cgTerminationCode(r.cgTermination) : "UNKN";
  fprintf(f, "%3s %13.5e %9.2e %8d %4s\n", resultCode(r.stepKind), r.barrierObj, r.barrierFeas, r.cgIters, type);
}

}  // namespace

// Kinds run from 1 to 10 but CODES is indexed from 0, so kind 4 gives CODES[3], Ccut. The check
// keeps 0 and 11 from reading outside the array, and its upper bound must change with the array's
// length.
const char *normalStepTypeCode(int kind, int computed) {
  static const char *const CODES[] = {"ZERO", "Z-  ", "C   ", "Ccut", "C-  ", "I   ", "Icut", "N   ", "Ncut", "Ntr "};
  if (computed == 0 || kind < 1 || kind > 10) return "UNKN";
  return CODES[kind - 1];
}

// Code 7 has no case and falls to UNKN, like any other unlisted value.
const char *cgTerminationCode(int code) {
  switch (code) {
    case 1: return "ZERO";
    case 2: return "EXCT";
    case 3: return "NCRV";
    case 4: return "TRGN";
    case 5: return "MXIT";
    case 6: return "ILCD";
    case 8: return "MXTM";
    default: return "UNKN";
  }
}

void printIPDebugHeaders(ODX_context *ctx, IPDebugFiles *files, const IPDebugStart &s) {
  if (files == nullptr) return;
  printTableTitles(files, TABLES, "Barrier");
  const double objective = objInternalToUser(ctx, s.objective);
  if (FILE *f = files->summary) {
    fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t\t\t\t\t\t\t         %9.2e ", s.iteration, objective, s.feasError,
            s.mu);
    fprintf(f, "%6zu\n", getMemoryUsageMB());
  }
  // The 21 blanks pass over the DualFeas and Comp columns, ten characters each, plus one
  // separating space, which puts the radius under Delta.
  if (FILE *f = files->step)
    fprintf(f, "%8d  --- %13.5e %9.2e                     %9.2e\n", s.iteration, objective, s.feasError,
            s.trustRadius);
  if (FILE *f = files->barrier)
    fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t        %9.2e \t\t\t\t              %9.2e %9.2e\n", s.iteration,
            s.barrierObj, s.maxResidual, s.nu, s.mu, s.penErr);
  if (FILE *f = files->normal) fprintf(f, "%8d  ---\n", s.iteration);
  if (FILE *f = files->tangential) fprintf(f, "%8d  --- %13.5e %9.2e\n", s.iteration, s.barrierObj, s.maxResidual);
  flushTables(files, TABLES);
}

void printIPDebugLine(ODX_context *ctx, IPDebugFiles *files, const IPDebugRow &row) {
  if (files == nullptr) return;
  const double objective = objInternalToUser(ctx, row.objective);
  // Must run before the row functions, which continue the lines it opens. The iteration shown
  // comes from ctx->stats.iters, not from the row.
  printRowStarts(ctx, files, TABLES, accepted(row.stepKind));
  if (FILE *f = files->summary) summaryRow(f, row, objective);
  if (FILE *f = files->step) stepRow(f, row, objective);
  if (FILE *f = files->barrier) barrierRow(f, row);
  if (FILE *f = files->normal) normalRow(f, row);
  if (FILE *f = files->tangential) tangentialRow(f, row);
  flushTables(files, TABLES);
}
