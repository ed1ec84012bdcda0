// User functions, callbacks, interrupts, integer columns and files of the
// nonlinear part.
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "slp_test_support.h"

namespace {

// Solves small nonlinear models whose optima can be worked out by hand and checks what the solver
// reports to the code it calls back. The user functions leave their call details in the global
// seen, which build clears and the tests read after the solve. The event callbacks instead write
// through the data pointer given at registration, to a Counts, an EvalError or a plain int.
// Everything has to be registered before the solve that should call it. The last tests cover an
// integer column and a round trip through a file, where a second pair of problems must reach the
// same optimum.
constexpr double kNlpTol = 1e-6;

// What the user functions below saw.
struct Seen {
  // Row and column start at -2 because -1 is a real column value here, the one for a formula that
  // stands as a term of its own. An unset field therefore cannot pass for a reported one.
  int n = -1, valueFlag = -1, derivFlag = -1, number = -1, row = -2, col = -2;
  void *slp = nullptr;
};
// Each call overwrites it, so after a solve it describes only the last call.
Seen seen;

void record(void *context) {
  int nres = 0, calltype = 0;
  EXPECT_EQ(0, VSLPgetfuncinfo(context, &nres, &calltype, &seen.n, &seen.valueFlag, &seen.derivFlag, &seen.row,
                               &seen.col, &seen.number));
  EXPECT_EQ(0, VSLPgetfuncobject(context, VSLP_FUNCOBJ_SLP, &seen.slp));
}

// (a - 3)^2 with its partial where deltas asks for it.
double squareWithPartial(const double *values, void *context, double *deltas, double *results) {
  // Has to come first: it fills seen.derivFlag, which decides below whether the partial is
  // written.
  record(context);
  results[0] = (values[0] - 3) * (values[0] - 3);
  // The value goes in results[0] and the partial by the first argument in results[1]. A zero delta
  // means that partial is not wanted. For a = 4 the value is 1 and the partial 2.
  if (seen.derivFlag && deltas[0] != 0) results[1] = 2 * (values[0] - 3);
  return results[0];
}

// (a - 3)^2 alone: the partial is differenced.
double squareAlone(const double *values, void *context, double *, double *results) {
  record(context);
  results[0] = (values[0] - 3) * (values[0] - 3);
  return results[0];
}

// Returns a plausible value but leaves results[0] NaN: a failure.
double failing(const double *, void *context, double *, double *) {
  record(context);
  return -3.0;
}

// min z  s.t.  -z + f(a) = 0,  a in [-10, 10], with user function f.
class UserFunctionModel : public SlpTest {
 protected:
  // Column 0 is a and column 1 is the free z, the only one with a cost. The function is defined
  // before the formula, which calls it by name. Since z equals f(a), minimizing z drives a to 3
  // and z to 0.
  void build(void *entry) {
    addCols({-10, -VLTR_INFINITY}, {10, VLTR_INFINITY}, {0, 1});
    addRow('E', 0, {1}, {-1});
    defineUserFunction("square", entry);
    ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "square(#0)")) << slpError();
    // Clears what an earlier solve recorded, so values left by the first entry cannot satisfy the
    // checks made for the second.
    seen = Seen();
  }
};

TEST_F(UserFunctionModel, WithAndWithoutItsPartialReachTheMinimum) {
  for (void *entry : {reinterpret_cast<void *>(squareWithPartial), reinterpret_cast<void *>(squareAlone)}) {
    build(entry);
    ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
    EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
    EXPECT_NEAR(3.0, solution()[0], 1e-5);
    EXPECT_EQ(1, seen.n);
    // User functions are numbered from 1, while rows and columns count from 0.
    EXPECT_EQ(1, seen.number);
    EXPECT_EQ(1, seen.valueFlag);
    EXPECT_EQ(0, seen.row);
    EXPECT_EQ(-1, seen.col);
    EXPECT_EQ(static_cast<void *>(slp), seen.slp);
    // A fresh problem for the second entry.
    ASSERT_EQ(0, VSLPdestroyprob(slp));
    // The nonlinear problem sits on the VLTR one, so it is destroyed first and created last. The
    // new pair goes into the fixture's own handles, which the next build works on.
    ASSERT_EQ(0, VLTRdestroyprob(prob));
    ASSERT_EQ(0, VLTRcreateprob(&prob));
    ASSERT_EQ(0, VSLPcreateprob(&slp, &prob));
    ASSERT_EQ(0, VSLPsetintcontrol(slp, VSLP_OUTPUTLOG, 0));
  }
}

struct EvalError {
  int calls = 0, row = -2, col = -2;
};

int onEvalError(VSLPprob, void *data, int row, int col) {
  EvalError *e = static_cast<EvalError *>(data);
  ++e->calls;
  e->row = row;
  e->col = col;
  return 0;
}

TEST_F(UserFunctionModel, AFailingFunctionEndsUnfinishedAndNamesItself) {
  build(reinterpret_cast<void *>(failing));
  EvalError e;
  ASSERT_EQ(0, VSLPsetcbcoefevalerror(slp, onEvalError, &e));
  // A failing user function does not make the call itself return an error; it shows only in the
  // status and the last error text.
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  // The solve's last error says why it ended (the next call clears it).
  const std::string text = slpError();
  EXPECT_NE(std::string::npos, text.find("user function 1 (square) failed at row 0, column -1")) << text;
  EXPECT_EQ(VSLP_STATUS_UNFINISHED, slpInt(VSLP_STATUS));
  // One call only: the first failure ends the solve, even though the callback returned 0.
  EXPECT_EQ(1, e.calls);
  EXPECT_EQ(0, e.row);
  EXPECT_EQ(-1, e.col);
}

TEST_F(UserFunctionModel, AFunctionWithoutAddressIsRefused) {
  addCols({0}, {1}, {1});
  addRow('L', 1, {}, {});
  int name = 0;
  ASSERT_EQ(0, VSLPsetstring(slp, &name, "f"));
  const int type[2] = {VSLP_TOK_STRING, VSLP_TOK_END};
  // Token values are doubles whatever their type, so the index of the string is stored as one.
  // With only a name and the end token, the function is defined but has no address.
  const double value[2] = {static_cast<double>(name), 0};
  ASSERT_EQ(0, VSLPadduserfuncs(slp, 1, type, value));
  // Function 1 exists but a null address is refused; function 2 was never defined, so even a valid
  // address is refused.
  EXPECT_NE(0, VSLPchguserfuncaddress(slp, 1, nullptr));
  EXPECT_NE(0, VSLPchguserfuncaddress(slp, 2, reinterpret_cast<void *>(squareAlone)));
  // A formula may call a function by its number before that function has an address. The check
  // comes when the solve is asked for, which then leaves the status at unstarted.
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "@1(#0)")) << slpError();
  EXPECT_NE(0, VSLPnlpoptimize(slp, ""));
  EXPECT_NE(std::string::npos, slpError().find("user function 1 (called in row 0) has no address")) << slpError();
  EXPECT_EQ(VSLP_STATUS_UNSTARTED, slpInt(VSLP_STATUS));
  // Any pointer would do, as the test only compares what comes back with what was stored.
  void *object = &name;
  EXPECT_EQ(0, VSLPsetuserfuncobject(slp, 1, object));
  void *back = nullptr;
  EXPECT_EQ(0, VSLPgetuserfuncobject(slp, 1, &back));
  EXPECT_EQ(object, back);
  EXPECT_NE(0, VSLPgetuserfuncobject(slp, 2, &back));
}

struct Counts {
  std::atomic<int> slpstart{0}, slpend{0}, iterstart{0}, iterend{0}, itervar{0}, construct{0}, destroy{0};
  // The count is at least 1 when compared, so -1 never matches and means no interrupt.
  int stopAt = -1;
};

// The comma expression counts the call and then returns 0, which lets the solve go on; stopNow
// below shows the effect of a non-zero return.
int countSlpstart(VSLPprob, void *d) { return ++static_cast<Counts *>(d)->slpstart, 0; }
int countSlpend(VSLPprob, void *d) { return ++static_cast<Counts *>(d)->slpend, 0; }
int countIterstart(VSLPprob, void *d) { return ++static_cast<Counts *>(d)->iterstart, 0; }
int countConstruct(VSLPprob, void *d) { return ++static_cast<Counts *>(d)->construct, 0; }
int countDestroy(VSLPprob, void *d) { return ++static_cast<Counts *>(d)->destroy, 0; }
int countItervar(VSLPprob, void *d, int) { return ++static_cast<Counts *>(d)->itervar, 0; }
int countIterend(VSLPprob slp, void *d) {
  Counts *c = static_cast<Counts *>(d);
  // The increment yields the new count, so the interrupt is sent once, on the call numbered
  // stopAt. The return value stays 0, leaving the interrupt as the only reason to stop.
  if (++c->iterend == c->stopAt) EXPECT_EQ(0, VSLPinterrupt(slp, VLTR_STOP_USER));
  return 0;
}

// min (x - 1)^4 + (y + 2)^2 + exp(x y): several iterations from x = y = 3.
class CallbackModel : public SlpTest {
 protected:
  // Column 2 is z, which the equality row ties to the formula. The exponent is x y / 10, so at the
  // start the terms are 16, 25 and exp(0.9), together about 43.46.
  void build() {
    addCols({-5, -5, -VLTR_INFINITY}, {5, 5, VLTR_INFINITY}, {0, 0, 1});
    addRow('E', 0, {2}, {-1});
    ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "(#0 - 1) ^ 4 + (#1 + 2) ^ 2 + exp(#0 * #1 / 10)")) << slpError();
    const int cols[2] = {0, 1};
    const double init[2] = {3, 3};
    ASSERT_EQ(0, VSLPaddvars(slp, 2, cols, nullptr, nullptr, nullptr, nullptr, init, nullptr));
    ASSERT_EQ(0, VSLPsetcbslpstart(slp, countSlpstart, &counts));
    ASSERT_EQ(0, VSLPsetcbslpend(slp, countSlpend, &counts));
    ASSERT_EQ(0, VSLPsetcbiterstart(slp, countIterstart, &counts));
    ASSERT_EQ(0, VSLPsetcbiterend(slp, countIterend, &counts));
    ASSERT_EQ(0, VSLPsetcbitervar(slp, countItervar, &counts));
    ASSERT_EQ(0, VSLPsetcbconstruct(slp, countConstruct, &counts));
    ASSERT_EQ(0, VSLPsetcbdestroy(slp, countDestroy, &counts));
  }
  // The solver keeps the address of this member, so it must still exist when slp is destroyed,
  // because countDestroy writes to it then.
  Counts counts;
};

TEST_F(CallbackModel, IterendFiresOncePerLibondrixIteration) {
  build();
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
  const int iterations = slpInt(12001);
  // With more than two iterations, the interrupt at the second one in the next test really cuts
  // the solve short.
  EXPECT_GT(iterations, 2);
  EXPECT_EQ(iterations, counts.iterend.load());
  EXPECT_EQ(iterations, counts.iterstart.load());
  // The event is expected for each of the three columns in every iteration, z included although
  // VSLPaddvars names only x and y. Five iterations would give 15 calls.
  EXPECT_EQ(3 * iterations, counts.itervar.load());
  EXPECT_EQ(1, counts.slpstart.load());
  EXPECT_EQ(1, counts.slpend.load());
  EXPECT_EQ(1, counts.construct.load());
  ASSERT_EQ(0, VSLPdestroyprob(slp));
  // The handle is dead after the destroy, so it is cleared to keep later code from using it.
  slp = nullptr;
  EXPECT_EQ(1, counts.destroy.load());
}

TEST_F(CallbackModel, InterruptFromIterendEndsUnfinished) {
  build();
  counts.stopAt = 2;
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ(VSLP_STATUS_UNFINISHED, slpInt(VSLP_STATUS));
  EXPECT_EQ(2, counts.iterend.load());
  // The next solve starts afresh and runs to the end.
  counts.stopAt = -1;
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
}

int stopNow(VSLPprob, void *) { return 1; }

TEST_F(CallbackModel, ANonZeroIterstartStopsAndVltrInterruptToo) {
  build();
  ASSERT_EQ(0, VSLPsetcbiterstart(slp, stopNow, nullptr));
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ(VSLP_STATUS_UNFINISHED, slpInt(VSLP_STATUS));
  // Without removing stopNow, the second solve would end for the same reason as the first and
  // prove nothing about the interrupt.
  ASSERT_EQ(0, VSLPsetcbiterstart(slp, nullptr, nullptr));
  ASSERT_EQ(0, VSLPsetcbiterend(slp, [](VSLPprob s, void *) {
    void *p = nullptr;
    VSLPgetptrattrib(s, VSLP_PTR_PROBLEM, &p);
    return VLTRinterrupt(static_cast<VLTRprob>(p), VLTR_STOP_USER);
  }, nullptr));
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ(VSLP_STATUS_UNFINISHED, slpInt(VSLP_STATUS));
}

int countJobStart(VSLPprob, void *d, void *, const char *, int *) { return ++*static_cast<int *>(d), 0; }

// An interrupt of either handle during the first job leaves the other jobs unstarted.
TEST_F(CallbackModel, AnInterruptOfEitherHandleEndsTheMultistartJobs) {
  build();
  for (const char *job : {"first", "second", "third"})
    ASSERT_EQ(0, VSLPmsaddjob(slp, job, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr))
        << slpError();
  int started = 0;
  ASSERT_EQ(0, VSLPsetcbmsjobstart(slp, countJobStart, &started));
  VSLPcb_void *stops[2] = {
      [](VSLPprob s, void *) { return VSLPinterrupt(s, VLTR_STOP_USER); },
      [](VSLPprob s, void *) {
        void *p = nullptr;
        VSLPgetptrattrib(s, VSLP_PTR_PROBLEM, &p);
        return VLTRinterrupt(static_cast<VLTRprob>(p), VLTR_STOP_USER);
      },
  };
  for (VSLPcb_void *stop : stops) {
    // The jobs stay with the problem, so the second solve goes through them again and needs its
    // own count.
    started = 0;
    ASSERT_EQ(0, VSLPsetcbiterend(slp, stop, nullptr));
    ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
    EXPECT_EQ(1, started);
    EXPECT_EQ(VSLP_STATUS_UNFINISHED, slpInt(VSLP_STATUS));
  }
}

// min (x - 2.6)^2 with x integer in [0, 5]: x = 3.
TEST_F(SlpTest, IntegerColumnSolvesThroughTheMixedIntegerSolver) {
  addCols({0, -VLTR_INFINITY}, {5, VLTR_INFINITY}, {0, 1});
  const char type = 'I';
  const int col = 0;
  ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &col, &type));
  addRow('E', 0, {1}, {-1});
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "(#0 - 2.6) ^ 2")) << slpError();
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
  EXPECT_NEAR(3.0, solution()[0], kNlpTol);
  // The unrestricted minimum is at 2.6; of the neighbouring integers, 2 gives 0.36 and 3 gives
  // 0.16.
  EXPECT_NEAR(0.16, slpDbl(VSLP_OBJVAL), kNlpTol);
}

TEST_F(SlpTest, WrittenFilesAreRefusedByTheLinearReaderAndReadBack) {
  // min z  s.t.  -z - 2x + exp(x) = 0,  x + y <= 4 with y^1.5 in row 1.
  addCols({0, -VLTR_INFINITY, 0}, {5, VLTR_INFINITY, 3}, {0, 1, -0.1});
  addRow('E', 0, {0, 1}, {-2, -1});
  addRow('L', 4, {0}, {1});
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "exp(#0)")) << slpError();
  // A formula placed on column 2 is multiplied by y, so row 1 reads x + y * sqrt(y) <= 4. At y = 3
  // that term is about 5.2, so the row limits y before its bound does.
  ASSERT_EQ(0, VSLPchgccoef(slp, 1, 2, nullptr, "sqrt(#2)")) << slpError();
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  ASSERT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
  const std::vector<double> x = solution();
  const double objective = slpDbl(VSLP_OBJVAL);

  for (const char *flags : {"", "l"}) {
    // mkstemp replaces the X characters in place, so the array must be writable and is set up anew
    // in each pass. Only the name is needed, hence the immediate close.
    char path[] = "/tmp/vslpfileXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(0, VSLPwriteprob(slp, path, flags)) << slpError();
    VLTRprob other = nullptr;
    ASSERT_EQ(0, VLTRcreateprob(&other));
    // The same handle is used for the nonlinear read below, so the refusal must also leave it
    // usable.
    EXPECT_EQ(VLTR_ERR_UNSUPPORTED, VLTRreadprob(other, path, flags));
    EXPECT_NE(std::string::npos, lastError(other).find("read it with VSLPreadprob")) << lastError(other);
    VSLPprob otherSlp = nullptr;
    ASSERT_EQ(0, VSLPcreateprob(&otherSlp, &other));
    ASSERT_EQ(0, VSLPsetintcontrol(otherSlp, VSLP_OUTPUTLOG, 0));
    // The error belongs to otherSlp, not the fixture's slp, so it is fetched here. The lambda runs
    // only if the assertion fails.
    ASSERT_EQ(0, VSLPreadprob(otherSlp, path, flags)) << flags << ": " << [&] {
      char text[VLTR_MAXMESSAGELENGTH];
      VSLPgetlasterror(otherSlp, nullptr, text);
      return std::string(text);
    }();
    ASSERT_EQ(0, VSLPnlpoptimize(otherSlp, ""));
    int status = 0;
    double f = 0;
    ASSERT_EQ(0, VSLPgetintattrib(otherSlp, VSLP_STATUS, &status));
    ASSERT_EQ(0, VSLPgetdblattrib(otherSlp, VSLP_OBJVAL, &f));
    EXPECT_EQ(VSLP_STATUS_LOCAL, status);
    // The same optimum (0.3912414721), reached by another path: the read-back
    // problem may order its rows and columns otherwise, so the two end points
    // differ within the solves' feasibility tolerance (1e-6), not closer.
    EXPECT_NEAR(objective, f, 1e-5) << flags;
    EXPECT_NEAR(0.3912414721, f, 1e-5) << flags;
    std::vector<double> y(3);
    ASSERT_EQ(0, VSLPgetslpsol(otherSlp, y.data(), nullptr, nullptr, nullptr));
    // Unnamed columns are written as C1, C2, ...; an LP file may order them otherwise.
    for (int j = 0; j < 3; ++j) {
      // Starting from -1 lets the check below catch a name that was not found before it is used as
      // an index into y.
      int read = -1;
      ASSERT_EQ(0, VLTRgetindex(other, VLTR_NAMES_COLUMNS, ("C" + std::to_string(j + 1)).c_str(), &read));
      ASSERT_GE(read, 0);
      EXPECT_NEAR(x[j], y[read], 1e-5) << flags << " column " << j;
    }
    EXPECT_EQ(0, VSLPdestroyprob(otherSlp));
    EXPECT_EQ(0, VLTRdestroyprob(other));
    unlink(path);
  }
}

}  // namespace
