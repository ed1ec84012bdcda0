// Solution files in formats of our own: binary (binsol), named values
// (slxsol), a printable report (prtsol) and comma-separated lines (sol).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "file_names.h"
#include "records/api_guard.h"
#include "records/file_reading.h"
#include "records/name_list.h"
#include "solution_lines.h"

using namespace vltr;

namespace {

// Saves solutions of a problem to files in four layouts and reads two of them back. The writers
// share writeSolution, which picks the LP or MIP solution from the flags, opens the file, lets the
// format's body write and reports a failed write when closing. The readers gather the whole file
// into local vectors and change the problem only after the last check has passed. The binary
// reader learns from the file whether it holds an LP or a MIP solution, while the text reader goes
// by its flags.
constexpr char kBinsolMagic[8] = {'V', 'L', 'T', 'R', 'B', 'S', 'O', 'L'};

bool wantsMip(const char *flags) { return flags && strchr(flags, 'm') != nullptr; }

// The solution a write takes: the LP solution, or with flag 'm' the MIP
// incumbent (no duals there).
int pickSolution(vltr_problem_s *prob, const char *fn, const char *flags, const std::vector<double> **x,
                 const std::vector<double> **slack) {
  // The two pointers refer to the problem's own vectors, so they hold only until those are
  // changed.
  if (wantsMip(flags)) {
    if (!prob->mip.hasSolution) return fail(prob, kErrState, "%s: no MIP solution", fn);
    *x = &prob->mip.x;
    *slack = &prob->mip.slack;
    return 0;
  }
  // Each status except unstarted passes, so the vectors of an LP that ended without an optimum can
  // be picked too.
  if (prob->result.status == VLTR_LP_UNSTARTED) return fail(prob, kErrState, "%s: no LP solution", fn);
  *x = &prob->result.x;
  *slack = &prob->result.slack;
  return 0;
}

int openFile(vltr_problem_s *prob, const char *fn, const char *filename, const char *mode, FILE **file) {
  if (!filename || !*filename) return fail(prob, kErrArgument, "%s: no file name", fn);
  std::string why;
  // Reading goes through openRegularFile, which gets why to fill with its reason. For writing,
  // errno is turned into text at once, before another call can overwrite it.
  if (mode[0] == 'r')
    *file = openRegularFile(filename, &why);
  else if (!(*file = fopen(filename, mode)))
    why = strerror(errno);
  if (!*file) return fail(prob, VLTR_ERR_FILE, "%s: cannot open \"%s\": %s", fn, filename, why.c_str());
  return 0;
}

int closeWritten(vltr_problem_s *prob, const char *fn, const char *filename, FILE *file) {
  // The error flag has to be read while the stream still exists. fclose stands first in the
  // condition below so that it runs even after a failed write, and its own result counts because
  // it flushes the last buffered bytes.
  const bool ok = !ferror(file);
  return fclose(file) == 0 && ok ? 0 : fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%s\"", fn, filename);
}

bool writeArray(FILE *file, const std::vector<double> &v, size_t n) {
  // A vector of another length is cut or filled with zeros, so the block has exactly n values, as
  // the reader expects: an empty x with 3 columns is written as 24 zero bytes.
  std::vector<double> padded(v);
  padded.resize(n, 0.0);
  return fwrite(padded.data(), sizeof(double), n, file) == n;
}

// The frame of the solution writers: the solution the flags pick, the file
// opened, body writing into it, and the file closed.
template <typename Body>
int writeSolution(VLTRprob prob, const char *fn, const char *filename, const char *flags, const char *mode,
                  Body &&body) {
  return problemCall(prob, fn, [&] {
    const std::vector<double> *x = nullptr, *slack = nullptr;
    // The solution is picked before the file is opened, because opening for writing empties an
    // existing file and a missing solution must not cost the user that file.
    if (int rc = pickSolution(prob, fn, flags, &x, &slack)) return rc;
    FILE *file = nullptr;
    if (int rc = openFile(prob, fn, filename, mode, &file)) return rc;
    body(file, *x, *slack, wantsMip(flags));
    return closeWritten(prob, fn, filename, file);
  });
}

}  // namespace

namespace vltr {

void writeSolutionLines(FILE *file, const ProblemData &d, const double *x, const double *slack, const double *dual,
                        const double *dj) {
  // Activity is derived from the slack: a right-hand side of 10 and a slack of 3 give 7. Seventeen
  // digits let a double be read back exactly.
  for (int i = 0; i < d.nrows; ++i)
    fprintf(file, "\"R\",%d,\"%s\",%.17g,%.17g,%.17g\n", i, fileName(d.rowNames, i, 'R').c_str(), d.rhs[i] - slack[i],
            slack[i], dual ? dual[i] : 0.0);
  for (int j = 0; j < d.ncols; ++j)
    fprintf(file, "\"C\",%d,\"%s\",%.17g,%.17g\n", j, fileName(d.colNames, j, 'C').c_str(), x[j], dj ? dj[j] : 0.0);
}

}  // namespace vltr

extern "C" {

int VLTRwritebinsol(VLTRprob prob, const char *filename, const char *flags) {
  return writeSolution(
      prob, "VLTRwritebinsol", filename, flags, "wb",
      [&](FILE *file, const std::vector<double> &x, const std::vector<double> &slack, bool mip) {
        const ProblemData &d = prob->data;
        // The reader depends on this order: columns, rows, 1 for MIP or 0 for LP, status. With 3
        // columns and 2 rows a MIP file takes 8 + 16 + 8 + 40 = 72 bytes, and an LP file 40 more
        // for duals and reduced costs.
        const int32_t head[4] = {d.ncols, d.nrows, mip ? 1 : 0, mip ? prob->mip.status : prob->result.status};
        const double objective = mip ? prob->mip.objective : prob->result.objective;
        fwrite(kBinsolMagic, 1, sizeof kBinsolMagic, file);
        fwrite(head, sizeof head[0], 4, file);
        fwrite(&objective, sizeof objective, 1, file);
        writeArray(file, x, d.ncols);
        writeArray(file, slack, d.nrows);
        if (!mip) {
          writeArray(file, prob->result.dual, d.nrows);
          writeArray(file, prob->result.dj, d.ncols);
        }
      });
}

// The flags have no effect, since the third header number tells which kind of solution follows.
int VLTRreadbinsol(VLTRprob prob, const char *filename, const char *flags) {
  const char *fn = "VLTRreadbinsol";
  (void)flags;
  return problemCall(prob, fn, [&] {
    FILE *file = nullptr;
    if (int rc = openFile(prob, fn, filename, "rb", &file)) return rc;
    const ProblemData &d = prob->data;
    char magic[sizeof kBinsolMagic];
    int32_t head[4] = {0, 0, 0, 0};
    double objective = 0;
    // The parts are read in file order and the first short read or wrong magic ends the chain, so
    // the header and objective are used only when both are complete.
    bool ok = fread(magic, 1, sizeof magic, file) == sizeof magic && memcmp(magic, kBinsolMagic, sizeof magic) == 0 &&
              fread(head, sizeof head[0], 4, file) == 4 && fread(&objective, sizeof objective, 1, file) == 1;
    // A size mismatch has its own message and is caught before the arrays are read, since their
    // lengths are taken from the problem and not from the file.
    if (ok && (head[0] != d.ncols || head[1] != d.nrows)) {
      fclose(file);
      return fail(prob, kErrArgument,
                  "%s: \"%s\" holds a solution of %d columns and %d rows, the problem has %d and %d", fn, filename,
                  head[0], head[1], d.ncols, d.nrows);
    }
    std::vector<double> x(d.ncols), slack(d.nrows), dual(d.nrows), dj(d.ncols);
    auto readInto = [&](std::vector<double> &v) { return fread(v.data(), sizeof(double), v.size(), file) == v.size(); };
    ok = ok && readInto(x) && readInto(slack) && (head[2] == 1 || (readInto(dual) && readInto(dj)));
    fclose(file);
    if (!ok) return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is no solution file of this library", fn, filename);
    if (head[2] == 1) {
      MipResult &m = prob->mip;
      m.hasSolution = true;
      m.status = head[3];
      m.objective = objective;
      m.x.swap(x);
      m.slack.swap(slack);
    } else {
      SolveResult &r = prob->result;
      // The record is reset first so that fields the file does not carry keep nothing from an
      // earlier solve.
      r = SolveResult();
      r.status = head[3];
      r.objective = objective;
      r.x.swap(x);
      r.slack.swap(slack);
      r.dual.swap(dual);
      r.dj.swap(dj);
    }
    return 0;
  });
}

// "NAME <problem>", one line "C <name> <value>" per column, "END".
int VLTRwriteslxsol(VLTRprob prob, const char *filename, const char *flags) {
  return writeSolution(prob, "VLTRwriteslxsol", filename, flags, "w",
                       [&](FILE *file, const std::vector<double> &x, const std::vector<double> &, bool) {
                         fprintf(file, "NAME %s\n", prob->name.empty() ? "noname" : prob->name.c_str());
                         for (int j = 0; j < prob->data.ncols; ++j)
                           fprintf(file, "    C %s %.17g\n", fileName(prob->data.colNames, j, 'C').c_str(), x[j]);
                         fprintf(file, "END\n");
                       });
}

// Reads values by column name (columns not listed: 0) into the LP
// solution, or with flag 'm' offers them as a MIP solution.
int VLTRreadslxsol(VLTRprob prob, const char *filename, const char *flags) {
  const char *fn = "VLTRreadslxsol";
  return problemCall(prob, fn, [&] {
    FILE *file = nullptr;
    if (int rc = openFile(prob, fn, filename, "r", &file)) return rc;
    ProblemData &d = prob->data;
    std::vector<double> x(static_cast<size_t>(d.ncols), 0.0);
    // The widths in the scans, 15 and 1024, have to stay at least one below the sizes of these
    // buffers, for the terminator.
    char word[16], name[VLTR_MAXNAMELENGTH + 1];
    double value = 0;
    // The problem name is skipped and not compared, so a file written for another name is
    // accepted. The skipping scan stores nothing and returns 0 when it succeeds, hence the test
    // against EOF.
    bool ok = fscanf(file, " %15s", word) == 1 && strcmp(word, "NAME") == 0 && fscanf(file, "%*[^\n]") != EOF,
         ended = false;
    int line = 1;
    while (ok && !ended && fscanf(file, " %15s", word) == 1) {
      ++line;
      if (strcmp(word, "END") == 0) {
        ended = true;
      } else if (strcmp(word, "C") == 0 && fscanf(file, " %1024s %lf", name, &value) == 2) {
        int j = findName(d.colNames, name);
        // A column without a name can be given by position: C12 is column 12 when no column bears
        // that name and column 12 has none of its own. C12a fails because the number must reach
        // the end of the word.
        if (j < 0 && name[0] == 'C') {
          char *end = nullptr;
          long k = strtol(name + 1, &end, 10);
          if (*end == '\0' && k >= 0 && k < d.ncols && d.colNames.names[k].empty()) j = static_cast<int>(k);
        }
        if (j < 0) {
          fclose(file);
          return fail(prob, kErrArgument, "%s: \"%s\" line %d names no column (%s)", fn, filename, line, name);
        }
        // If a column is listed twice, the last value stays.
        x[j] = value;
      } else {
        ok = false;
      }
    }
    fclose(file);
    // END is required so that a file cut off in the middle is not mistaken for one whose remaining
    // values are zero.
    if (!ok || !ended) return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is no solution file (line %d)", fn, filename, line);
    int status = 0;
    if (wantsMip(flags)) return VLTRloadmipsol(prob, x.data(), &status);
    return VLTRloadlpsol(prob, x.data(), nullptr, nullptr, nullptr, &status);
  });
}

// A report: the problem, its status and objective, then rows and columns.
int VLTRwriteprtsol(VLTRprob prob, const char *filename, const char *flags) {
  return writeSolution(
      prob, "VLTRwriteprtsol", filename, flags, "w",
      [&](FILE *file, const std::vector<double> &x, const std::vector<double> &slack, bool mip) {
        const ProblemData &d = prob->data;
        fprintf(file, "Problem %s\n%s status %d, objective %.12g\n\n", prob->name.c_str(), mip ? "MIP" : "LP",
                mip ? prob->mip.status : prob->result.status, mip ? prob->mip.objective : prob->result.objective);
        fprintf(file, "Rows\n%8s %-20s %4s %20s %20s %20s\n", "Number", "Name", "Type", "Activity", "Slack", "Dual");
        // A MIP solution has no duals, so the last column shows 0 for it, here and in the column
        // table.
        for (int i = 0; i < d.nrows; ++i)
          fprintf(file, "%8d %-20s %4c %20.10g %20.10g %20.10g\n", i, fileName(d.rowNames, i, 'R').c_str(),
                  d.rowType[i], d.rhs[i] - slack[i], slack[i], mip ? 0.0 : prob->result.dual[i]);
        fprintf(file, "\nColumns\n%8s %-20s %4s %20s %20s %20s\n", "Number", "Name", "Type", "Value", "Objective",
                "Reduced cost");
        for (int j = 0; j < d.ncols; ++j)
          fprintf(file, "%8d %-20s %4c %20.10g %20.10g %20.10g\n", j, fileName(d.colNames, j, 'C').c_str(),
                  d.colType[j], x[j], d.obj[j], mip ? 0.0 : prob->result.dj[j]);
      });
}

// Comma-separated lines: "R",index,"name",activity,slack,dual per row and
// "C",index,"name",value,reduced cost per column.
int VLTRwritesol(VLTRprob prob, const char *filename, const char *flags) {
  return writeSolution(prob, "VLTRwritesol", filename, flags, "w",
                       [&](FILE *file, const std::vector<double> &x, const std::vector<double> &slack, bool mip) {
                         // The LP duals still held in the problem belong to another solution, so
                         // for a MIP they are withheld.
                         writeSolutionLines(file, prob->data, x.data(), slack.data(),
                                            mip ? nullptr : prob->result.dual.data(),
                                            mip ? nullptr : prob->result.dj.data());
                       });
}

}  // extern "C"
