// Writing options files: ODX_save_param_file.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "options/option_introspection.h"
#include "options/option_line.h"
#include "options/option_table.h"
#include "options/options_file.h"
#include "core/log_writer.h"

namespace {
// Room the writer gives a documentation text.
constexpr size_t DOC_BUFFER_SIZE = 560;

// One block of the file: the option, the blanks between its name and its
// value, and the values written by name (firstNamed to lastNamed; an empty
// range writes numbers only).
struct FileBlock {
  int id;
  int blanks;
  int firstNamed;
  int lastNamed;
  bool gapBefore;  // a blank line before the block
};

constexpr FileBlock block(int id, int blanks, int firstNamed = 0, int lastNamed = -1) {
  return {id, blanks, firstNamed, lastNamed, true};
}
constexpr FileBlock withoutGap(FileBlock b) {
  b.gapBefore = false;
  return b;
}

const FileBlock FILE_BLOCKS[] = {
    block(ODX_PARAM_ALGORITHM, 4, 0, 5),
    block(ODX_PARAM_ACT_LPSOLVER, 1, 1, 3),
    block(ODX_PARAM_ACT_QPALG, 4, 0, 3),
    block(ODX_PARAM_BAR_DIRECTINTERVAL, 2),
    block(ODX_PARAM_BAR_FEASIBLE, 1, 0, 3),
    block(ODX_PARAM_BAR_FEASMODETOL, 2),
    block(ODX_PARAM_BAR_INITMU, 3),
    block(ODX_PARAM_BAR_INITPI_MPEC, 2),
    block(ODX_PARAM_BAR_INITPT, 3, 0, 3),
    block(ODX_PARAM_BAR_MAXCROSSIT, 3),
    block(ODX_PARAM_BAR_MAXREFACTOR, 2),
    block(ODX_PARAM_BAR_MURULE, 3, 0, 6),
    block(ODX_PARAM_BAR_PENCONS, 3, 0, 3),
    block(ODX_PARAM_BAR_PENRULE, 3, 0, 2),
    block(ODX_PARAM_BAR_RELAXCONS, 5, 0, 3),
    block(ODX_PARAM_BAR_SWITCHRULE, 4, 0, 3),
    block(ODX_PARAM_BAR_REFINEMENT, 4, 0, 1),
    block(ODX_PARAM_BAR_WATCHDOG, 6, 0, 1),
    block(ODX_PARAM_BLASOPTION, 3, 0, 2),
    block(ODX_PARAM_DATACHECK, 4, 0, 1),
    block(ODX_PARAM_DEBUG, 8, 0, 2),
    block(ODX_PARAM_DELTA, 8),
    block(ODX_PARAM_DERIVCHECK, 3, 0, 1),
    block(ODX_PARAM_DERIVCHECK_TERMINATE, 1, 1, 2),
    block(ODX_PARAM_DERIVCHECK_TOL, 1),
    block(ODX_PARAM_DERIVCHECK_TYPE, 1, 1, 2),
    block(ODX_PARAM_FEASTOL, 6),
    block(ODX_PARAM_FEASTOL_ABS, 2),
    block(ODX_PARAM_FSTOPVAL, 5),
    block(ODX_PARAM_FTOL, 9),
    block(ODX_PARAM_FTOL_ITERS, 3),
    block(ODX_PARAM_GRADOPT, 6, 1, 5),
    block(ODX_PARAM_HESSIAN_NO_F, 1, 0, 1),
    block(ODX_PARAM_HESSOPT, 6, 1, 6),
    block(ODX_PARAM_HONORBNDS, 4, 0, 2),
    block(ODX_PARAM_INFEASTOL, 4),
    block(ODX_PARAM_LINESEARCH, 3, 0, 2),
    block(ODX_PARAM_LINESEARCH_MAXTRIALS, 2),
    block(ODX_PARAM_LINSOLVER, 4, 0, 8),
    block(ODX_PARAM_LINSOLVER_OOC, 1, 0, 2),
    block(ODX_PARAM_LMSIZE, 7),
    block(ODX_PARAM_MA_MAXTIME_CPU, 2),
    block(ODX_PARAM_MA_MAXTIME_REAL, 1),
    block(ODX_PARAM_MA_OUTSUB, 1),
    block(ODX_PARAM_MA_TERMINATE, 1, 0, 3),
    block(ODX_PARAM_MAXCGIT, 6),
    block(ODX_PARAM_MAXFEVALS, 4),
    block(ODX_PARAM_MAXIT, 8),
    block(ODX_PARAM_MAXTIME_CPU, 2),
    block(ODX_PARAM_MAXTIME_REAL, 1),
    block(ODX_PARAM_MIP_BRANCHRULE, 1, 0, 2),
    block(ODX_PARAM_MIP_DEBUG, 1, 0, 1),
    block(ODX_PARAM_MIP_GUB_BRANCH, 1, 0, 1),
    block(ODX_PARAM_MIP_HEURISTIC, 1, 0, 3),
    block(ODX_PARAM_MIP_HEUR_MAXIT, 1),
    withoutGap(block(ODX_PARAM_MIP_HEUR_TERMINATE, 1, 1, 1)),
    block(ODX_PARAM_MIP_IMPLICATNS, 1, 0, 1),
    block(ODX_PARAM_MIP_INTEGER_TOL, 1),
    block(ODX_PARAM_MIP_INTEGRAL_GAP_ABS, 1),
    block(ODX_PARAM_MIP_INTEGRAL_GAP_REL, 1),
    block(ODX_PARAM_MIP_INTVAR_STRATEGY, 1, 0, 2),
    block(ODX_PARAM_MIP_KNAPSACK, 1, 0, 2),
    block(ODX_PARAM_MIP_LPALG, 1, 0, 3),
    block(ODX_PARAM_MIP_MAXNODES, 1),
    block(ODX_PARAM_MIP_MAXSOLVES, 1),
    block(ODX_PARAM_MIP_MAXTIME_CPU, 1),
    block(ODX_PARAM_MIP_MAXTIME_REAL, 1),
    block(ODX_PARAM_MIP_METHOD, 1, 0, 3),
    block(ODX_PARAM_MIP_NODEALG, 1, 0, 5),
    block(ODX_PARAM_MIP_OUTINTERVAL, 1),
    block(ODX_PARAM_MIP_OUTLEVEL, 1, 0, 2),
    block(ODX_PARAM_MIP_OUTSUB, 1),
    block(ODX_PARAM_MIP_PSEUDOINIT, 1, 0, 2),
    block(ODX_PARAM_MIP_RELAXABLE, 2, 0, 1),
    block(ODX_PARAM_MIP_ROOTALG, 1, 0, 5),
    block(ODX_PARAM_MIP_ROUNDING, 1, 0, 4),
    block(ODX_PARAM_MIP_SELECTRULE, 1, 0, 3),
    block(ODX_PARAM_MIP_STRONG_CANDLIM, 1),
    block(ODX_PARAM_MIP_STRONG_LEVEL, 1),
    block(ODX_PARAM_MIP_STRONG_MAXIT, 1),
    block(ODX_PARAM_MIP_TERMINATE, 1, 0, 1),
    block(ODX_PARAM_MS_DETERMINISTIC, 2, 0, 1),
    block(ODX_PARAM_MS_ENABLE, 4, 0, 1),
    block(ODX_PARAM_MS_MAXBNDRANGE, 1),
    block(ODX_PARAM_MS_MAXSOLVES, 1),
    block(ODX_PARAM_MS_MAXTIME_CPU, 2),
    block(ODX_PARAM_MS_MAXTIME_REAL, 1),
    block(ODX_PARAM_MS_NUM_TO_SAVE, 1),
    block(ODX_PARAM_MS_OUTSUB, 1),
    block(ODX_PARAM_MS_SAVETOL, 1),
    block(ODX_PARAM_MS_SEED, 1),
    block(ODX_PARAM_MS_STARTPTRANGE, 1),
    block(ODX_PARAM_MS_TERMINATE, 1, 0, 3),
    block(ODX_PARAM_NEWPOINT, 5, 0, 3),
    block(ODX_PARAM_OBJRANGE, 5),
    block(ODX_PARAM_OPTTOL, 7),
    block(ODX_PARAM_OPTTOL_ABS, 3),
    block(ODX_PARAM_OUTAPPEND, 4, 0, 1),
    block(ODX_PARAM_OUTDIR, 7),
    block(ODX_PARAM_OUTLEV, 7, 0, 6),
    block(ODX_PARAM_OUTMODE, 6, 0, 2),
    block(ODX_PARAM_PAR_BLASNUMTHREADS, 1),
    block(ODX_PARAM_PAR_CONCURRENT_EVALS, 2, 0, 1),
    block(ODX_PARAM_PAR_LSNUMTHREADS, 1),
    block(ODX_PARAM_PAR_MSNUMTHREADS, 1),
    block(ODX_PARAM_PAR_NUMTHREADS, 1),
    block(ODX_PARAM_PIVOT, 8),
    block(ODX_PARAM_PRESOLVE, 5, 0, 1),
    block(ODX_PARAM_PRESOLVE_TOL, 1),
    block(ODX_PARAM_SCALE, 8, 0, 3),
    block(ODX_PARAM_SOC, 10, 0, 2),
    block(ODX_PARAM_TUNER, 8, 0, 1),
    block(ODX_PARAM_TUNER_MAXTIME_CPU, 2),
    block(ODX_PARAM_TUNER_MAXTIME_REAL, 2),
    block(ODX_PARAM_TUNER_OUTSUB, 1),
    block(ODX_PARAM_TUNER_TERMINATE, 1, 0, 3),
    block(ODX_PARAM_XTOL, 9),
    block(ODX_PARAM_XTOL_ITERS, 3),
};

// Room for "%.17g" of any double, sign and exponent included.
constexpr size_t DOUBLE_TEXT_SIZE = 32;
// Significant digits that tell every double apart.
constexpr int ROUND_TRIP_DIGITS = 17;
// The precision of a plain "%g".
constexpr int PLAIN_G_DIGITS = 6;

bool sameDouble(double a, double b) {
  return (isnan(a) && isnan(b) && signbit(a) == signbit(b)) || (a == b && signbit(a) == signbit(b));
}

// The value in "%g" form when the reader gets it back from that, else with
// the fewest further digits that give it back exactly.  Infinities and NaN
// come out as inf, -inf, nan and -nan, which the reader takes.
void formatDoubleForReading(double value, char (&text)[DOUBLE_TEXT_SIZE]) {
  for (int digits = PLAIN_G_DIGITS; digits <= ROUND_TRIP_DIGITS; digits++) {
    snprintf(text, sizeof text, "%.*g", digits, value);
    double back;
    if (parseDecimalNumber(text, &back) && sameDouble(back, value)) return;
  }
}

// A string value in the form the reader gives back unchanged, after the
// line's text up to it, and the line end.
void putTextLine(FILE *file, const char *before, const char *value) {
  fputs(before, file);
  const bool plain = value[0] != '\0' && value[0] != '"' && value[0] != '#' && strpbrk(value, LINE_SEPARATORS) == nullptr;
  if (plain) {
    fputs(value, file);
  } else {
    fputc('"', file);
    for (const char *c = value; *c != '\0'; c++) {
      const char *special = strchr(QUOTED_CHARS, *c);
      if (special != nullptr) {
        fputc('\\', file);
        fputc(QUOTE_ESCAPES[special - QUOTED_CHARS], file);
      } else {
        fputc(*c, file);
      }
    }
    fputc('"', file);
  }
  fputc('\n', file);
}

void writeValueLine(ODX_context *ctx, FILE *file, const OptionDef &row, const FileBlock &b) {
  switch (row.type) {
    case OPTION_INT: {
      int value = *optionInt(ctx, row);
      if (value >= b.firstNamed && value <= b.lastNamed)
        fprintf(file, "%s%*s%s\n", row.name, b.blanks, "", row.fileNames.names[value]);
      else
        fprintf(file, "%s%*s%d\n", row.name, b.blanks, "", value);
      break;
    }
    case OPTION_DOUBLE: {
      char text[DOUBLE_TEXT_SIZE];
      formatDoubleForReading(*optionDouble(ctx, row), text);
      fprintf(file, "%s%*s%s\n", row.name, b.blanks, "", text);
      break;
    }
    case OPTION_STRING: {
      const char *text = *optionString(ctx, row);
      if (text != nullptr) {
        fprintf(file, "%s%*s", row.name, b.blanks, "");
        putTextLine(file, "", text);
      } else {
        fprintf(file, "#%s%*s.\n", row.name, b.blanks, "");
      }
      break;
    }
  }
}

// The library locations follow the blocks of the options that use them,
// only when set.
void writeLocations(ODX_context *ctx, FILE *file, int id) {
  const OptionFields &o = ctx->options;
  if (id == ODX_PARAM_BLASOPTION) {
    if (o.blasoptionlib != nullptr)
      putTextLine(file, "\n# Location of the dynamic BLAS/LAPACK library.\nblasoptionlib  ", o.blasoptionlib);
    if (o.cplexlibname != nullptr)
      putTextLine(file, "\n# Location of the CPLEX library used as the LP solver.\ncplexlibname ", o.cplexlibname);
  } else if (id == ODX_PARAM_TUNER && o.tuner_optionsfile != nullptr) {
    putTextLine(file, "\n# Location of the Tuner options file.\ntuner_optionsfile ", o.tuner_optionsfile);
  } else if (id == ODX_PARAM_TUNER_TERMINATE && o.veltralibname != nullptr) {
    putTextLine(file, "\n# Location of the VELTRA library used as the LP solver.\nveltralibname ", o.veltralibname);
  }
}
}  // namespace

extern "C" int ODX_save_param_file(ODX_context *ctx, const char *const filename) {
  if (checkContext(ctx, 0, "ODX_save_param_file")) return ODX_RC_BAD_CONTEXT;
  // The values are read under the lock, as the options getters read them.
  ContextLock lock(ctx);
  FILE *file = filename != nullptr ? fopen(filename, "w") : nullptr;
  if (file == nullptr) {
    printMessage(ctx, "WARNING: Ondrix could not open file '%s' for output.\n", filename != nullptr ? filename : "");
    return ODX_RC_OPTIONS_FILE_ERR;
  }

  char release[15];
  ODX_get_release(14, release);
  fprintf(file, "\n# Tovarel %s Options file\n", release);
  fprintf(file, "# Every option is described in the Ondrix reference manual: https://ondrix.org/docs/options\n");

  for (const FileBlock &b : FILE_BLOCKS) {
    const OptionDef &row = *findOptionById(b.id);
    if (b.gapBefore) fputc('\n', file);
    char doc[DOC_BUFFER_SIZE] = "";
    copyOptionText(row.doc, doc, sizeof doc);
    fputs(doc, file);
    writeValueLine(ctx, file, row, b);
    writeLocations(ctx, file, b.id);
  }
  fputc('\n', file);
  // A full device or a file that takes no writes fails at some write, at
  // the flush of what stdio holds, or at the close: nothing may then read
  // as stored.
  bool failed = ferror(file) != 0;
  if (fflush(file) != 0) failed = true;
  if (fclose(file) != 0) failed = true;
  if (failed) {
    printMessage(ctx, "WARNING: Ondrix could not write file '%s'.\n", filename);
    return ODX_RC_OPTIONS_FILE_ERR;
  }
  return 0;
}
