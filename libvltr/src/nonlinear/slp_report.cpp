// Reports of the nonlinear part: its memory, the evaluations of the last
// solve, texts printed for the caller, message types, the solve clock and
// the solution file.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "environment/messages.h"
#include "nonlinear_record/slp_record.h"
#include "records/api_guard.h"
#include "solution_files/solution_lines.h"

using namespace vltr;

namespace {

// Measures the allocated capacity and not the size, so space reserved but unused is counted too.
template <typename T>
size_t bytesOf(const std::vector<T> &v) {
  return v.capacity() * sizeof(T);
}

// A map node holds its value and about three pointers and a colour.
template <typename Map>
size_t bytesOfMap(const Map &m) {
  // An estimate from the entry count, as the map does not reveal its allocations. With 8-byte
  // pointers and a 16-byte value, each entry counts 16 + 32 = 48 bytes.
  return m.size() * (sizeof(typename Map::value_type) + 4 * sizeof(void *));
}

struct MemoryLine {
  const char *what;
  long long items;
  size_t bytes;
};

}  // namespace

extern "C" {

// One line per structure (items and bytes), then the total.
int VSLPprintmemory(VSLPprob slp) {
  return slpCall(slp, "VSLPprintmemory", [&] {
    long long tokens = 0;
    size_t coefBytes = bytesOf(slp->coefs), tokenBytes = 0;
    std::set<const FormulaProgram *> programs;  // shared between formulas of one shape: counted once
    // The token arrays belong to the pool that all formulas share, so they are added once here and
    // not per coefficient.
    tokenBytes += bytesOf(slp->formulaPool.types) + bytesOf(slp->formulaPool.words) + bytesOf(slp->formulaPool.wide) + bytesOf(slp->formulaPool.cols);
    for (const SlpCoef &c : slp->coefs) {
      // Tokens are summed over every coefficient, even where formulas share a program, so the item
      // count does not fall with sharing while the bytes do.
      tokens += c.formula.ntokens;
      // insert reports true only the first time a program is seen, which is what keeps a shared
      // one from being added twice.
      if (c.formula.program && programs.insert(c.formula.program).second)
        tokenBytes += sizeof(FormulaProgram) + bytesOf(c.formula.program->steps);
    }
    size_t userBytes = bytesOf(slp->userFuncs);
    for (const UserFunction &u : slp->userFuncs) userBytes += bytesOf(u.definition) + u.name.capacity();
    for (const std::string &t : slp->strings) userBytes += sizeof t + t.capacity();
    size_t jobBytes = bytesOf(slp->jobs);
    for (const SlpJob &j : slp->jobs)
      jobBytes += j.description.capacity() + bytesOf(j.ivcols) + bytesOf(j.ivvalues) + bytesOf(j.intSettings) +
                  bytesOf(j.dblSettings);
    const MemoryLine lines[] = {
        {"coefficients", static_cast<long long>(slp->coefs.size()), coefBytes},
        {"formula tokens", tokens, tokenBytes},
        {"user functions", static_cast<long long>(slp->userFuncs.size()), userBytes},
        {"SLP variables", static_cast<long long>(slp->vars.size()), bytesOfMap(slp->vars)},
        {"tolerance sets", static_cast<long long>(slp->tolsets.size()), bytesOf(slp->tolsets)},
        {"row and column settings",
         static_cast<long long>(slp->rowWeights.size() + slp->rowStatus.size() + slp->dfs.size()),
         bytesOfMap(slp->rowWeights) + bytesOfMap(slp->rowStatus) + bytesOfMap(slp->dfs)},
        {"multistart jobs", static_cast<long long>(slp->jobs.size()), jobBytes},
        {"solution values", static_cast<long long>(slp->x.size() + slp->slack.size() + slp->dual.size() + slp->dj.size()),
         bytesOf(slp->x) + bytesOf(slp->slack) + bytesOf(slp->dual) + bytesOf(slp->dj)},
    };
    // Starts with the problem record itself, so the total is larger than the sum of the lines
    // printed.
    size_t total = sizeof *slp;
    emitMessage(*slp->prob, kMsgSlpMemory, VLTR_MSG_INFO, "Memory of the nonlinear part:");
    // The widths 24, 12 and 14 are repeated in the lines and the total below; change them together
    // to keep the columns aligned.
    emitMessage(*slp->prob, kMsgSlpMemory, VLTR_MSG_INFO, "  %-24s %12s %14s", "", "items", "bytes");
    for (const MemoryLine &l : lines) {
      emitMessage(*slp->prob, kMsgSlpMemory, VLTR_MSG_INFO, "  %-24s %12lld %14zu", l.what, l.items, l.bytes);
      total += l.bytes;
    }
    emitMessage(*slp->prob, kMsgSlpMemory, VLTR_MSG_INFO, "  %-24s %12s %14zu", "total", "", total);
    return 0;
  });
}

// The evaluations libondrix asked for in the last solve (user-function
// calls also from the evaluation functions since then).
int VSLPprintevalinfo(VSLPprob slp) {
  return slpCall(slp, "VSLPprintevalinfo", [&] {
    const SlpEvalCounts &e = slp->evals;
    // Each counter is loaded once into this table. The loads are separate, so during a running
    // solve the figures may stem from slightly different moments.
    const struct {
      const char *what;
      long long count;
    } counts[] = {{"function values", e.values.load()},
                  {"gradients", e.gradients.load()},
                  {"Hessians", e.hessians.load()},
                  {"user function calls", e.userCalls.load()}};
    emitMessage(*slp->prob, kMsgSlpEvalInfo, VLTR_MSG_INFO, "Evaluations of the last solve:");
    for (const auto &c : counts) emitMessage(*slp->prob, kMsgSlpEvalInfo, VLTR_MSG_INFO, "  %-24s %12lld", c.what, c.count);
    // Stored in nanoseconds: 2500000 prints as 0.002500. Every callback adds its own time, so with
    // parallel multistart threads the sum can exceed the elapsed time.
    emitMessage(*slp->prob, kMsgSlpEvalInfo, VLTR_MSG_INFO, "  %-24s %12.6f", "seconds evaluating",
                static_cast<double>(e.nanoseconds.load()) * 1e-9);
    return 0;
  });
}

// msg goes out as one message of the problem (number 900020 + msgtype).
int VSLPprintmsg(VSLPprob slp, int msgtype, const char *msg) {
  const char *fn = "VSLPprintmsg";
  return slpCall(slp, fn, [&] {
    // Checked before the type is added to the message number below, so only the three listed
    // offsets can arise.
    if (msgtype != VLTR_MSG_INFO && msgtype != VLTR_MSG_WARNING && msgtype != VLTR_MSG_ERROR)
      return slpFail(slp, kErrArgument, "%s: message type %d is none of 1 (information), 3 (warning), 4 (error)", fn,
                     msgtype);
    if (!msg) return slpFail(slp, kErrArgument, "%s: null message", fn);
    // The text is passed as an argument and not as the format, so a percent sign in msg is printed
    // as it stands.
    emitMessage(*slp->prob, kMsgSlpPrinted + msgtype, msgtype, "%s", msg);
    return 0;
  });
}

// Works without a problem, so failures are recorded against a null one. On failure the caller's
// type is left untouched.
int VSLPgetmessagetype(int code, int *type) {
  const char *fn = "VSLPgetmessagetype";
  if (!type) return slpFail(nullptr, kErrArgument, "%s: null result pointer", fn);
  // Zero is the answer for a number outside the library's messages and is never handed to the
  // caller as a type.
  const int t = messageType(code);
  if (t == 0) return slpFail(nullptr, kErrArgument, "%s: %d is no message number of this library", fn, code);
  *type = t;
  return 0;
}

// Seconds since the running solve started; outside a solve, the last
// solve's length (0 before any).
int VSLPgetdtime(VSLPprob slp, double *seconds) {
  // The solve clock stores the start time before it raises solving, and the length before it
  // lowers it, so the flag tells which of the two values is ready.
  return slpCall(slp, "VSLPgetdtime", [&] {
    if (!seconds) return slpFail(slp, kErrArgument, "VSLPgetdtime: null result pointer");
    *seconds = slp->solving.load()
                   ? std::chrono::duration<double>(std::chrono::steady_clock::now() - slp->solveStarted).count()
                   : slp->solveTime;
    return 0;
  });
}

// "S",status,objective, then the lines of VLTRwritesol for the last solution.
int VSLPfilesol(VSLPprob slp, const char *filename) {
  const char *fn = "VSLPfilesol";
  return slpCall(slp, fn, [&] {
    if (!filename || !*filename) return slpFail(slp, kErrArgument, "%s: no file name", fn);
    const ProblemData &d = slp->prob->data;
    // The writer below takes its row and column counts from the problem, so the stored arrays must
    // match them; adding a column after a solve, for example, makes this refuse.
    if (!slp->hasSolution || static_cast<int>(slp->x.size()) != d.ncols ||
        static_cast<int>(slp->slack.size()) != d.nrows)
      return slpFail(slp, kErrState, "%s: no solution of the problem as it is (solve first)", fn);
    // Opening for writing empties an existing file, so the checks above come first and a refusal
    // leaves an old solution file intact.
    FILE *file = fopen(filename, "w");
    if (!file) return slpFail(slp, VLTR_ERR_FILE, "%s: cannot open \"%s\": %s", fn, filename, strerror(errno));
    // Seventeen significant digits are enough to read back exactly the same double.
    fprintf(file, "\"S\",%d,%.17g\n", slp->status, slp->objective);
    writeSolutionLines(file, d, slp->x.data(), slp->slack.data(), slp->dual.data(), slp->dj.data());
    // The error state has to be read before fclose, after which the stream may no longer be used.
    const bool ok = !ferror(file);
    // fclose stands first in the condition so that the file is closed even after a failed write.
    // Its own result matters as well, because buffered data may be written only now, for instance
    // onto a full disk.
    if (fclose(file) != 0 || !ok) return slpFail(slp, VLTR_ERR_FILE, "%s: cannot write \"%s\"", fn, filename);
    return 0;
  });
}

}  // extern "C"
