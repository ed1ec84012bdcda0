// The developer debug tables of the active-set method.
#include "core/objective_sense.h"
#include "output/debug_table_layout.h"
#include "output/debug_tables.h"

namespace {

// Adjacent literals join into one string, so the comma after a newline is what separates two
// output lines. The closing null stops printHeadingLines, which is given no count.
const char *const SUMMARY_HEADINGS[] = {
    "  Iter    Res    Objective   PrimFeas  DualFeas    Comp     CGits "
    "     ared       pred     ||d||   ||lmbda||     nu\n",
    "--------  --- ------------- --------- --------- --------- --------"
    " ---------- ---------- --------- --------- ---------\n",
    nullptr};
// DeltaC and ||d|| stand over trustRadius and stepNorm, DeltaI and ||dI|| over intTrustRadius and
// intStepNorm, in the short row of stepRow.
const char *const MISQP_STEP_HEADINGS[] = {
    "  Iter    Res    Objective   PrimFeas"
    "   DeltaC    DeltaI    ||d||     ||dI||   ||dSOC||\n",
    "--------  --- ------------- ---------"
    " --------- --------- --------- --------- ---------\n",
    nullptr};
const char *const STEP_HEADINGS[] = {
    "  Iter    Res    Objective   PrimFeas"
    "   DeltaLP   alphaLP   ||dLP||   ||dN||   DeltaEQP  alphaEQP  ||dEQP||"
    "    Delta     ||d||   ||dSOC||   tauPLP\n",
    "--------  --- ------------- ---------"
    " --------- --------- --------- --------- --------- --------- ---------"
    " --------- --------- --------- ---------\n",
    nullptr};
// The repeats name the type column, which the start rows do not have.
const char *const STEP_REPEATED_HEADINGS[] = {
    "  Iter    Res    Objective   PrimFeas"
    "   DeltaLP   alphaLP   ||dLP||   ||dN||   DeltaEQP  alphaEQP  ||dEQP||"
    "    Delta     ||d||   ||dSOC||   tauPLP  type\n",
    "--------  --- ------------- ---------"
    " --------- --------- --------- --------- --------- --------- ---------"
    " --------- --------- --------- --------- -----\n",
    nullptr};
const char *const LP_HEADINGS[] = {
    "  Iter    Res    LPobj    LPinfeas   DeltaLP  ||dLP||  #LP #QP LPits status\n",
    "--------  --- ---------- --------- --------- --------- --- --- ----- ------\n", nullptr};
const char *const EQP_HEADINGS[] = {
    "  Iter    Res    EQPobj   DeltaEQP  ||dEQP||     tol  "
    " #EQP CGits relCG status   tauEQP  type newViol  maxViol   distViol  alphaEQP\n",
    "--------  --- ---------- --------- --------- ---------"
    " ---- ----- ----- ------ --------- ---- ------- --------- --------- ---------\n",
    nullptr};
const char *const ACTIVE_SET_HEADINGS[] = {
    "  Iter     #work    #eq    #ineq   #bnds    #TR "
    " #ch(wk) #ch(TR)    #deg   #degEq  #degIn  #degBd  bnd=TR\n",
    "--------  ------  ------  ------  ------  ------"
    " ------- ------- | ------  ------  ------  ------  ------\n",
    nullptr};

// asTables must assign this many slots: the callers' local arrays start uninitialised, and the
// shared templates loop over the whole array.
constexpr int NUM_TABLES = 5;
using ASTable = DebugTable<ASDebugFiles>;

// The five tables in slot order.  The step table's headings follow the
// mode and, outside the mixed-integer mode, whether they are the start's
// or a repeat.
void asTables(int misqpMode, bool repeated, ASTable (&tables)[NUM_TABLES]) {
  // The mixed-integer mode is tested first, so its start and its repeats share one set of
  // headings. With mode 0, a repeat gets the headings that end in type.
  const char *const *stepHeadings = misqpMode != 0 ? MISQP_STEP_HEADINGS
                                    : repeated     ? STEP_REPEATED_HEADINGS
                                                   : STEP_HEADINGS;
  tables[0] = {&ASDebugFiles::summary, "Summary information", SUMMARY_HEADINGS};
  tables[1] = {&ASDebugFiles::step, "Step information", stepHeadings};
  tables[2] = {&ASDebugFiles::lp, "LP subproblem information", LP_HEADINGS};
  tables[3] = {&ASDebugFiles::eqp, "EQP subproblem information", EQP_HEADINGS};
  tables[4] = {&ASDebugFiles::activeSet, "Active Set information", ACTIVE_SET_HEADINGS};
}

const char *resultCode(int accepted) { return accepted != 0 ? "Acc" : "Rej"; }

// The Iter column is already written and the line still open, so the row begins at Res and ends
// the line itself. The objective is passed separately because r.objective holds the internal
// value. The last digit, testStatus, has no heading.
void summaryRow(FILE *f, const ASDebugRow &r, double objective) {
  fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %8d %10.2e %10.2e %9.2e %9.2e %9.2e %1d\n", resultCode(r.accepted),
          objective, r.primFeas, r.dualFeas, r.comp, r.cgIters, r.ared, r.pred, r.stepNorm, r.lambdaNorm, r.nu,
          r.testStatus);
}

// At most one action, the first that applies in this order.
const char *misqpAction(const ASDebugRow &r) {
  if (r.betterXRestart != 0) return "*Restart from better X\n";
  if (r.hessianRescaled != 0) return "*Rescale Hessian\n";
  if (r.relaxRestart != 0) return "*Relax MIQP and Round\n";
  return nullptr;
}

void stepRow(FILE *f, const ASDebugRow &r, double objective) {
  // This must test the same field that printASDebugLine hands to asTables, or rows would stand
  // under the other mode's headings. An action takes a line of its own below the row, without an
  // Iter column.
  if (r.misqpMode != 0) {
    fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e\n", resultCode(r.accepted), objective, r.primFeas,
            r.trustRadius, r.intTrustRadius, r.stepNorm, r.intStepNorm, r.socNorm);
    if (const char *action = misqpAction(r)) fputs(action, f);
    return;
  }
  // The line stays open here: an F may still follow the type code when the row is flagged, and the
  // newline comes last.
  fprintf(f, "%3s %13.5e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %5s",
          resultCode(r.accepted), objective, r.primFeas, r.lpTrustRadius, r.alphaLP, r.lpStepNorm, r.normalNorm,
          r.eqpTrustRadius, r.alphaEQP, r.eqpStepNorm, r.trustRadius, r.stepNorm, r.socNorm, r.tauPLP,
          asStepTypeCode(r.stepType, r.directEqp));
  if (r.flagged != 0) fputs(" F", f);
  fputs("\n", f);
}

void lpRow(FILE *f, const ASDebugRow &r) {
  fprintf(f, "%3s %10.2e %9.2e %9.2e %9.2e %3d %3d %5d    %3d\n", resultCode(r.accepted), r.lpObjective, r.lpInfeas,
          r.lpTrustRadius, r.lpStepNorm, r.lpCount, r.qpCount, r.lpIterations, r.lpStatus);
}

void eqpRow(FILE *f, const ASDebugRow &r) {
  // The cast comes before the division to keep the fraction: 5 iterations against a reference of
  // 20 print as 0.25, where integer division would give 0. A zero reference prints 0.00 instead of
  // dividing by zero.
  const float relCG = r.cgReference != 0 ? (float)r.cgIters / (float)r.cgReference : 0.0f;
  fprintf(f, "%3s %10.2e %9.2e %9.2e %9.2e %4d %5d %5.2f     %2d %9.2e %4s %7d %9.2e %9.2e %9.2e\n",
          resultCode(r.accepted), r.eqpObjective, r.eqpTrustRadius, r.eqpStepNorm, r.cgTolerance, r.eqpCount,
          r.cgIters, relCG, r.eqpStatus, r.tauEQP, cgTerminationCode(r.cgTermination), r.newViolCount, r.newViolMax,
          r.newViolRatio, r.alphaEQP);
}

// The bar sets the deg counts apart, at the same place in the row as in the headings.
void activeSetRow(FILE *f, const ASDebugRow &r) {
  fprintf(f, "%6d  %6d  %6d  %6d  %6d  %6d  %6d | %6d  %6d  %6d  %6d  %6d\n", r.workingSetSize, r.wsEqCount,
          r.wsIneqCount, r.wsBoundCount, r.trBoxCount, r.wsChanges, r.trBoxChanges, r.degCount, r.degEqCount,
          r.degIneqCount, r.degBoundCount, r.boundsAtBox);
}

}  // namespace

// Codes are padded to five characters for the %5s column of stepRow. A nonzero directEqp selects
// the D codes, where 4 and 6 share DLS. Types 5 and 6 have codes just there: type 5 gives DIQP
// with directEqp 1 but UNK with 0.
const char *asStepTypeCode(int stepType, int directEqp) {
  if (directEqp != 0) {
    switch (stepType) {
      case 1: return "DNWT ";
      case 2: return "DCHY ";
      case 3: return "DSOC ";
      case 4:
      case 6: return "DLS  ";
      case 5: return "DIQP ";
      default: return "UNK  ";
    }
  }
  switch (stepType) {
    case 1: return "CGNWT";
    case 2: return "CGCHY";
    case 3: return "CGSOC";
    case 4: return "CGLS ";
    default: return "UNK  ";
  }
}

// A start row goes to the summary and step tables; the LP, EQP and active-set tables begin with
// bare headings. A null record means there is nothing to write.
void printASDebugHeaders(ODX_context *ctx, ASDebugFiles *files, const ASDebugStart &s) {
  if (files == nullptr) return;
  ASTable tables[NUM_TABLES];
  asTables(s.misqpMode, false, tables);
  printTableTitles(files, tables, "Active-Set");
  const double objective = objInternalToUser(ctx, s.objective);
  if (FILE *f = files->summary)
    fprintf(f, "%8d  --- %13.5e %9.2e  \t\t\t\t\t\t\t\t\t     %9.2e\n", s.iteration, objective, s.feasError, s.nu);
  if (FILE *f = files->step) fprintf(f, "%8d  --- %13.5e %9.2e\n", s.iteration, objective, s.feasError);
  flushTables(files, tables);
}

// The order matters: printRowStarts leaves each open table's line unfinished after the Iter
// column, and the row functions complete it. Streams are checked one by one, so a record with some
// null slots still works. The final flush empties the stdio buffers, so the rows can be read even
// if the solve later aborts.
void printASDebugLine(ODX_context *ctx, ASDebugFiles *files, const ASDebugRow &row) {
  if (files == nullptr) return;
  ASTable tables[NUM_TABLES];
  asTables(row.misqpMode, true, tables);
  // This is the same test as in resultCode, so a blank Iter column goes with Rej.
  printRowStarts(ctx, files, tables, row.accepted != 0);
  const double objective = objInternalToUser(ctx, row.objective);
  if (FILE *f = files->summary) summaryRow(f, row, objective);
  if (FILE *f = files->step) stepRow(f, row, objective);
  if (FILE *f = files->lp) lpRow(f, row);
  if (FILE *f = files->eqp) eqpRow(f, row);
  if (FILE *f = files->activeSet) activeSetRow(f, row);
  flushTables(files, tables);
}
