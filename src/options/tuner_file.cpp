// The Tuner options file: ODX_load_tuner_file and the per-line steps that
// fill the Tuner's option table.  The options themselves are left as they
// were before the load.
#include <limits.h>
#include <string.h>

#include <memory>

#include "core/log_writer.h"
#include "core/memory.h"
#include "core/tuner_table.h"
#include "options/option_access.h"
#include "options/option_line.h"
#include "options/option_names.h"
#include "options/option_snapshot.h"
#include "options/options_file.h"
#include "options/tuner_file.h"

namespace {
// hessopt of the limited-memory BFGS Hessian, the only one lmsize serves.
constexpr int HESSOPT_LBFGS = 6;

// An option the Tuner may vary.  A range option named alone stands for
// first..last; a values option must list its values.
struct TunableOption {
  const char *name;
  bool range;
  int first;
  int last;
};

const TunableOption TUNABLE_OPTIONS[] = {
    {"algorithm", true, 1, 4},          {"bar_feasible", true, 0, 3},
    {"bar_initpt", true, 1, 3},         {"bar_murule", true, 1, 6},
    {"bar_penaltycons", true, 1, 2},    {"bar_penaltyrule", true, 1, 2},
    {"bar_refinement", true, 0, 1},     {"bar_relaxcons", true, 0, 3},
    {"bar_switchrule", true, 1, 3},     {"blasoption", true, 0, 3},
    {"honorbnds", true, 0, 2},          {"linesearch", true, 0, 2},
    {"linsolver", true, 1, 6},          {"linsolver_inexact", true, 0, 1},
    {"linsolver_ooc", true, 0, 2},      {"lmsize", true, 1, 100},
    {"act_lpsolver", true, 1, 3},       {"lpsolver", true, 1, 3},
    {"act_qpalg", true, 1, 3},          {"presolve", true, 0, 1},
    {"scale", true, 0, 1},              {"soc", true, 0, 2},
    {"bar_directinterval", false, 0, 0}, {"bar_feasmodetol", false, 0, 0},
    {"bar_initmu", false, 0, 0},        {"linesearch_maxtrials", false, 0, 0},
    {"bar_maxcrossit", false, 0, 0},    {"bar_maxrefactor", false, 0, 0},
    {"delta", false, 0, 0},             {"feastol", false, 0, 0},
    {"feastol_abs", false, 0, 0},       {"linsolver_inexacttol", false, 0, 0},
    {"maxcgit", false, 0, 0},           {"objrange", false, 0, 0},
    {"opttol", false, 0, 0},            {"opttol_abs", false, 0, 0},
    {"par_blasnumthreads", false, 0, 0}, {"par_lsnumthreads", false, 0, 0},
    {"par_concurrent_evals", false, 0, 0}, {"par_numthreads", false, 0, 0},
    {"pivot", false, 0, 0},             {"presolve_tol", false, 0, 0},
    {"xtol", false, 0, 0},
};

const TunableOption *findTunable(const char *name) {
  for (const TunableOption &option : TUNABLE_OPTIONS)
    if (namesEqual(option.name, name)) return &option;
  return nullptr;
}

bool alreadyTuned(const TunerTable &table, const char *name) {
  for (int i = 0; i < table.tunedOptionCount; i++)
    if (namesEqual(table.tuned[i].optionName, name)) return true;
  return false;
}

// The values of a line (at most TUNER_FILE_MAX_VALUES; a token that is not
// a number counts as 0), or the option's range for its name alone.
int lineValues(const TunableOption &option, int count, const char *const *tokens, double *values) {
  if (count == 1) {
    int n = 0;
    for (int v = option.first; v <= option.last && n < TUNER_MAX_VALUES; v++) values[n++] = v;
    return n;
  }
  int n = 0;
  for (int t = 1; t < count && n < TUNER_FILE_MAX_VALUES; t++) {
    double value;
    values[n++] = parseDecimalNumber(tokens[t], &value) ? value : 0.0;
  }
  return n;
}

// Whether every listed value of a line can be applied: an int option's
// values are truncated to ints when a trial applies them and when the
// summaries print them, so each must lie within the int range; no double
// option takes a NaN.  A refused line is reported naming the line.
bool lineValuesUsable(ODX_context *ctx, int line, int count, const char *const *tokens, int kind) {
  for (int t = 1; t < count && t <= TUNER_FILE_MAX_VALUES; t++) {
    double value;
    if (!parseDecimalNumber(tokens[t], &value)) continue;  // taken as 0
    if (kind == LINE_KIND_INT && !(value > (double)INT_MIN - 1.0 && value < (double)INT_MAX + 1.0)) {
      printMessage(ctx, "Required numerical parameter not understood for %s, line %d\n", tokens[0], line);
      return false;
    }
    if (kind == LINE_KIND_DOUBLE && refuseNanValue(ctx, tokens[0], value, line)) return false;
  }
  return true;
}

// Restores and releases the options saved before the load.
struct SavedOptions {
  ODX_context *ctx;
  OptionSnapshot *snapshot = nullptr;
  ~SavedOptions() {
    if (snapshot == nullptr) return;
    freeOptionSnapshotStrings(snapshot);
    freeBlock(reinterpret_cast<void **>(&snapshot));
  }
};
}  // namespace

int addTunerFileLine(ODX_context *ctx, int line, int count, const char *const *tokens, int kind,
                     int hessoptAtLoad) {
  const char *name = tokens[0];
  if (kind == LINE_KIND_STRING) {
    printMessage(ctx, "Character type option %s defined in Tuner options file will be ignored.\n", name);
    return LINE_HANDLED;
  }
  if (kind != LINE_KIND_INT && kind != LINE_KIND_DOUBLE) return LINE_HANDLED;
  TunerTable &table = ctx->tunerTable;
  const TunableOption *option = findTunable(name);
  if (option == nullptr) {
    printMessage(ctx, "Ondrix Tuner ignoring option %s, which is not a valid tuning option.\n", name);
    return LINE_HANDLED;
  }
  if (!lineValuesUsable(ctx, line, count, tokens, kind)) return LINE_REJECTED;
  if (alreadyTuned(table, name)) {
    printMessage(ctx, "Tuning option %s has been set multiple times in the Tuner options file.\n", name);
    printMessage(ctx, "Only the first setting will be used.\n");
    return LINE_HANDLED;
  }
  if (count == 1 && !option->range) {
    printMessage(ctx, "Ondrix Tuner ignoring option %s, which has no tuning value settings.\n", name);
    return LINE_HANDLED;
  }
  if (namesEqual(name, "lmsize") && hessoptAtLoad != HESSOPT_LBFGS) {
    printMessage(ctx, "Ondrix Tuner ignoring option %s, which is only valid for the LBFGS Hessian option.\n", name);
    return LINE_HANDLED;
  }
  double values[TUNER_MAX_VALUES];
  const int n = lineValues(*option, count, tokens, values);
  if (namesEqual(name, "algorithm")) {
    // Entered last, so that the algorithm varies slowest.
    table.heldAlgorithmCount = n;
    memcpy(table.heldAlgorithmValues, values, (size_t)n * sizeof(double));
    return LINE_HANDLED;
  }
  appendTunedOption(table, name, kind, values, n);
  return LINE_HANDLED;
}

void finishTunerFileLists(ODX_context *ctx) {
  TunerTable &table = ctx->tunerTable;
  if (table.heldAlgorithmCount == 0) return;
  if (appendTunedOption(table, "algorithm", TUNER_VALUE_INT, table.heldAlgorithmValues, table.heldAlgorithmCount))
    table.algorithmTuned = 1;
  table.heldAlgorithmCount = 0;
}

extern "C" int ODX_load_tuner_file(ODX_context *ctx, const char *const filename) {
  if (checkContext(ctx, 0, "ODX_load_tuner_file")) return ODX_RC_BAD_CONTEXT;
  if (int refused = refuseSetter(ctx, "ODX_load_tuner_file", false)) return refused;
  struct FileCloser {
    void operator()(FILE *file) const { fclose(file); }
  };
  std::unique_ptr<FILE, FileCloser> file(openForReading(filename));
  if (file == nullptr) {
    printMessage(ctx, "WARNING: Ondrix could not open file '%s' for input.\n", filename != nullptr ? filename : "");
    return ODX_RC_OPTIONS_FILE_ERR;
  }
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  return guardedCall(ctx, [&] {
    clearTunerTable(ctx, ctx->tunerTable);
    SavedOptions saved{ctx};
    resizeBlock(ctx, reinterpret_cast<void **>(&saved.snapshot), sizeof(OptionSnapshot));
    saveOptionSnapshot(ctx, saved.snapshot);
    int tunerFileFlag = 0;
    readOptionLines(ctx, file.get(), TUNER_FILE_MODE, &tunerFileFlag);
    restoreOptionSnapshot(ctx, saved.snapshot);
    char *&path = ctx->options.tuner_optionsfile;
    if (path == nullptr) storeOptionText(ctx, &path, filename, strlen(filename));
    ctx->header.tunerFileLoaded = 1;
    return 0;
  });
}
