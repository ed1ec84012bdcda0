// The per-trial log files of the parallel drivers' workers.
#include "core/critical_sections.h"
#include "core/log_writer.h"
#include "driver/worker_subsolver.h"

void openTrialLog(WorkerState *w, long number) {
  ODX_context *parent = w->args->parent;
  const DriverFamily &family = *w->family;
  const int outsub = loadOutsub(parent, family);
  const int outlev = parent->options.outlev;
  const bool wanted = family.trialLogNeedsOutsub2 ? outsub == 2 && outlev > 0 : outsub >= 1 && outlev >= 1;
  w->link->trialLog = nullptr;
  if (!wanted) return;
  snprintf(w->trialLogName, sizeof w->trialLogName, "%s%ld.log", family.trialLogPrefix, number);
  // Opened through the sub-solver, whose outdir and outappend are the
  // driver context's: its path buffer may run out of memory on this
  // thread, and that failure stays here.
  FILE *file = nullptr;
  const int failed = runOnWorker([&] { file = openOutputFile(w->sub, w->trialLogName, 1, 0); });
  if (failed == 0 && file != nullptr) {
    w->link->trialLog = file;
    return;
  }
  // Reported once, by whichever worker turns the logs off first.
  ODX_CRITICAL(parentstate) {
    if (loadOutsub(parent, family) != 0) {
      printMessage(parent, "%s", family.openFailure);
      __atomic_store_n(&(parent->options.*family.outsub), 0, __ATOMIC_RELAXED);
    }
  }
}

bool trialBannerWanted(const WorkerState *w) {
  ODX_context *parent = w->args->parent;
  return parent->options.outlev > 1 && loadOutsub(parent, *w->family) != 0 && w->link->trialLog != nullptr;
}

void closeTrialLog(WorkerState *w) {
  if (w->link->trialLog == nullptr) return;
  fclose(w->link->trialLog);
  w->link->trialLog = nullptr;
}
