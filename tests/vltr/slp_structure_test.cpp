// SLP settings (variables, tolerance sets, distribution factors, row
// weights and statuses), column and row information, validation, the
// cascade and multistart jobs.
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "slp_test_support.h"

namespace {

// min z  s.t.  -z + (x - 1)^2 + (y - 2)^2 = 0,  x + y <= 2: x = 0.5, y = 1.5.
class ProjectionModel : public SlpTest {
 protected:
  // Row 0 holds -z as a linear entry and the two squares as a formula, which makes the free column
  // z equal to the squared distance from (1, 2). That point breaks x + y <= 2 by 1, so each
  // coordinate moves by 0.5, and z = 0.5.
  void build() {
    addCols({-10, -10, -VLTR_INFINITY}, {10, 10, VLTR_INFINITY}, {0, 0, 1});
    addRow('E', 0, {2}, {-1});
    addRow('L', 2, {0, 1}, {1, 1});
    ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "(#0 - 1) ^ 2 + (#1 - 2) ^ 2")) << slpError();
  }
};

TEST_F(ProjectionModel, ColumnAndRowInformationFollowTheSolution) {
  build();
  VSLPinfo info;
  // Before any solve there is no solution to report, so the request must fail.
  EXPECT_NE(0, VSLPgetcolinfo(slp, 1, 0, &info));
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  std::vector<double> x(3), slack(2), dual(2), dj(3);
  ASSERT_EQ(0, VSLPgetslpsol(slp, x.data(), slack.data(), dual.data(), dj.data()));
  EXPECT_NEAR(0.5, x[0], 1e-6);
  EXPECT_NEAR(1.5, x[1], 1e-6);
  struct Case {
    bool column;
    int type, index;
    int tag;
    double expected;
  } cases[] = {
      {true, 1, 0, VSLP_INFO_DOUBLE, x[0]},   {true, 2, 1, VSLP_INFO_DOUBLE, dj[1]},
      {true, 3, 0, VSLP_INFO_INT, -1},        {true, 7, 0, VSLP_INFO_DOUBLE, 0},
      {false, 1, 1, VSLP_INFO_DOUBLE, slack[1]}, {false, 2, 1, VSLP_INFO_DOUBLE, dual[1]},
      {false, 3, 0, VSLP_INFO_INT, 0},        {false, 7, 1, VSLP_INFO_DOUBLE, 1},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(0, c.column ? VSLPgetcolinfo(slp, c.type, c.index, &info) : VSLPgetrowinfo(slp, c.type, c.index, &info))
        << slpError();
    // The tag is checked first because it decides whether ivalue or dvalue is read in the next
    // line. Types 1 and 2 are then compared exactly, as they must return the same numbers as
    // VSLPgetslpsol, not merely close ones.
    ASSERT_EQ(c.tag, info.type) << c.column << " " << c.type;
    EXPECT_EQ(c.expected, c.tag == VSLP_INFO_INT ? info.value.ivalue : info.value.dvalue) << c.column << " " << c.type;
  }
  // With right-hand side b the best z is (3 - b)^2 / 2, whose slope is -(3 - b), so at b = 2 one
  // more unit lowers the objective at rate 1.
  EXPECT_NEAR(-1.0, dual[1], 1e-6);  // the price of the active row, as the simplex gives it
  EXPECT_NE(0, VSLPgetcolinfo(slp, 9, 0, &info));
  EXPECT_NE(0, VSLPgetrowinfo(slp, 1, 5, &info));

  // Validation of the solution and of other points.
  EXPECT_EQ(0, VSLPvalidate(slp)) << slpError();
  EXPECT_EQ(0, VSLPvalidaterow(slp, 1)) << slpError();
  EXPECT_EQ(0, VSLPvalidatekkt(slp, 0, 0, 0, 1e-5)) << slpError();
  double suminf = -1, scaled = -1, objective = 0;
  const double outside[3] = {2, 1, 0};  // row 0 off by 2, row 1 off by 1
  ASSERT_EQ(0, VSLPvalidatevector(slp, outside, &suminf, &scaled, &objective)) << slpError();
  // At (2, 1, 0) row 0 gives 1 + 1 - 0 = 2 instead of 0, and row 1 gives 3 against a limit of 2,
  // so the sum is 3. In the scaled sum, row 1's excess of 1 counts as 0.5. The objective is z,
  // which is 0.
  EXPECT_DOUBLE_EQ(3.0, suminf);
  EXPECT_DOUBLE_EQ(2.0 + 0.5, scaled);
  EXPECT_DOUBLE_EQ(0.0, objective);
}

TEST_F(SlpTest, SettingsAreKeptAndChecked) {
  addCols({0, 0}, {1, 1}, {1, 1});
  addRow('L', 1, {0, 1}, {1, 1});
  addRow('E', 0, {0}, {1});
  // Tolerance sets of nine.
  std::vector<double> tols(18, 0.0);
  tols[0] = 1e-3;
  // The two sets lie one after the other, so this is the last entry of the second set.
  tols[9 + 8] = 5e-4;
  ASSERT_EQ(0, VSLPaddtolsets(slp, 2, tols.data())) << slpError();
  int status = -1;
  double got[9];
  ASSERT_EQ(0, VSLPgettolset(slp, 2, &status, got));
  // The status has one bit for each tolerance that is set. Only entry 8 is nonzero in this set,
  // giving 1 << 8 = 256. Sets are numbered from 1, so 2 is the last one and 3 is refused.
  EXPECT_EQ(1 << 8, status);
  EXPECT_EQ(5e-4, got[8]);
  EXPECT_NE(0, VSLPgettolset(slp, 3, &status, got));
  // An SLP variable: fifteen values.
  const int detrow = 1, tolset = 2, vartype = 4;
  const double stepbound = 0.25, initvalue = 0.5;
  // Null arguments stand for settings that are not given; the values passed here are the ones read
  // back below.
  ASSERT_EQ(0, VSLPchgvar(slp, 0, &detrow, nullptr, &stepbound, nullptr, nullptr, &initvalue, nullptr, &tolset, nullptr,
                          nullptr, &vartype))
      << slpError();
  int r = 0, ts = 0, hist = -1, conv = -1, vt = 0, delta = 0, pdelta = 0, urow = 0;
  double isb = -1, sb = 0, pen = 0, damp = 0, iv = 0, val = -1, old = -1;
  ASSERT_EQ(0, VSLPgetvar(slp, 0, &r, &isb, &sb, &pen, &damp, &iv, &val, &ts, &hist, &conv, &vt, &delta, &pdelta, &urow, &old));
  EXPECT_EQ(detrow, r);
  EXPECT_EQ(stepbound, sb);
  EXPECT_EQ(initvalue, iv);
  EXPECT_EQ(tolset, ts);
  EXPECT_EQ(vartype, vt);
  EXPECT_EQ(-1, delta);
  const int badTolset = 3;
  EXPECT_NE(0, VSLPchgvar(slp, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &badTolset, nullptr,
                          nullptr, nullptr));
  const int used = 2;
  EXPECT_NE(0, VSLPdeltolsets(slp, 1, &used));  // column 0 uses it
  // Distribution factors, row weights, row statuses (0x800 kept).
  const int cols[1] = {1}, rows[1] = {0};
  const double df[1] = {0.5};
  ASSERT_EQ(0, VSLPadddfs(slp, 1, cols, rows, df));
  double v = 0;
  ASSERT_EQ(0, VSLPgetdf(slp, 1, 0, &v));
  EXPECT_EQ(0.5, v);
  // No factor was given for this pair, and it reads as the neutral 1, not as 0 or an error.
  ASSERT_EQ(0, VSLPgetdf(slp, 0, 0, &v));
  EXPECT_EQ(1.0, v);
  const double weight = 3;
  ASSERT_EQ(0, VSLPchgrowwt(slp, 1, &weight));
  ASSERT_EQ(0, VSLPgetrowwt(slp, 1, &v));
  EXPECT_EQ(3.0, v);
  const int rowStatus = 0x800 | 0x4;
  ASSERT_EQ(0, VSLPchgrowstatus(slp, 1, &rowStatus));
  int back = 0;
  ASSERT_EQ(0, VSLPgetrowstatus(slp, 1, &back));
  EXPECT_EQ(rowStatus, back);
  EXPECT_NE(0, VSLPgetrowstatus(slp, 2, &back));
  EXPECT_NE(0, VSLPgetvar(slp, 2, &r, &isb, &sb, &pen, &damp, &iv, &val, &ts, &hist, &conv, &vt, &delta, &pdelta, &urow, &old));
}

// One string gathers the events of all the callbacks, so a single comparison checks both which
// calls came and in what order. Each callback gets it through its user pointer.
struct CascadeLog {
  std::string events;
};
// The comma operator appends first and then yields 0 as the return value. Every event but "end"
// carries a trailing space to separate it from the next.
int logStart(VSLPprob, void *d) { return static_cast<CascadeLog *>(d)->events += "start ", 0; }
int logEnd(VSLPprob, void *d) { return static_cast<CascadeLog *>(d)->events += "end", 0; }
int logVar(VSLPprob, void *d, int col) { return static_cast<CascadeLog *>(d)->events += "var" + std::to_string(col) + " ", 0; }
int logFail(VSLPprob, void *d, int col) { return static_cast<CascadeLog *>(d)->events += "fail" + std::to_string(col) + " ", 0; }
int logDrcol(VSLPprob, void *d, int col, int detrow, double *value, double, double, double) {
  static_cast<CascadeLog *>(d)->events += "drcol" + std::to_string(col) + "@" + std::to_string(detrow) + " ";
  *value += 0.5;  // the callback may move the value
  return 0;
}
// Replaces the value of a formula: arg is what the formula gave, and *result is what the caller
// sees.
int doubleIt(VSLPprob, void *, double *result, double arg) {
  *result = 2 * arg;
  return 0;
}

TEST_F(SlpTest, CascadeSolvesDeterminingRowsAndTheFormulaCallbackSeesValues) {
  // Row 0: z - exp(x) = 0 determines z; row 1: w - x * w = 1 is not linear in w.
  addCols({-5, -100, -100, -100}, {5, 100, 100, 100}, {0, 1, 0, 0});
  addRow('E', 0, {1}, {1});
  addRow('E', 1, {2}, {1});
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "-exp(#0)")) << slpError();
  // This formula is a coefficient on column 2, so it contributes -x * w, beside the linear entry w
  // in the same row.
  ASSERT_EQ(0, VSLPchgccoef(slp, 1, 2, nullptr, "-#0")) << slpError();
  const int cols[3] = {0, 1, 2};
  // Column 0 has no determining row, shown by -1, so the cascade leaves it alone and no event
  // names it.
  const int detrows[3] = {-1, 0, 1};
  const double init[3] = {1, 0, 0};
  ASSERT_EQ(0, VSLPaddvars(slp, 3, cols, nullptr, detrows, nullptr, nullptr, init, nullptr)) << slpError();
  CascadeLog log;
  ASSERT_EQ(0, VSLPsetcbcascadestart(slp, logStart, &log));
  ASSERT_EQ(0, VSLPsetcbcascadeend(slp, logEnd, &log));
  ASSERT_EQ(0, VSLPsetcbcascadevar(slp, logVar, &log));
  ASSERT_EQ(0, VSLPsetcbcascadevarfail(slp, logFail, &log));
  ASSERT_EQ(0, VSLPsetcbdrcol(slp, logDrcol, &log));
  ASSERT_EQ(0, VSLPcascade(slp)) << slpError();
  // Row 0 gives z = exp(1), and the drcol callback then adds 0.5. At x = 1 row 1 reads w - w = 1,
  // which no w satisfies, so column 2 gets a fail event and no drcol event, and w keeps its
  // initial 0.
  EXPECT_EQ("start var1 drcol1@0 var2 fail2 end", log.events);
  std::vector<double> x(4);
  ASSERT_EQ(0, VSLPgetslpsol(slp, x.data(), nullptr, nullptr, nullptr));
  EXPECT_NEAR(std::exp(1.0) + 0.5, x[1], 1e-12);
  EXPECT_EQ(0.0, x[2]);

  double v = 0;
  ASSERT_EQ(0, VSLPevaluatecoef(slp, 0, -1, &v));
  EXPECT_NEAR(-std::exp(1.0), v, 1e-12);
  ASSERT_EQ(0, VSLPsetcbformula(slp, doubleIt, nullptr));
  ASSERT_EQ(0, VSLPevaluatecoef(slp, 0, -1, &v));
  EXPECT_NEAR(-2 * std::exp(1.0), v, 1e-12);
}

// Collects what the job callbacks see. A skipped job appears in started only; ended, statuses and
// objectives are filled together in jobEnd, so the same index means the same job in all three.
struct JobLog {
  std::vector<std::string> started, ended;
  std::vector<int> statuses;
  std::vector<double> objectives;  // the objective column of each job's solution
  std::string winner;
};
// The job's object must point to an int, because it is read without a null check. The start is
// logged before the skip is decided, so skipped jobs are listed too.
int jobStart(VSLPprob, void *d, void *job, const char *description, int *status) {
  JobLog *log = static_cast<JobLog *>(d);
  log->started.push_back(description);
  if (*static_cast<int *>(job) == 0) *status = 1;  // skip the job whose object is 0
  return 0;
}
// Reads the solution from the handle of the job that just ended. The buffer holds two values, so
// this callback fits models of two columns only. NAN marks a solution that could not be read.
int jobEnd(VSLPprob job, void *d, void *, const char *description, int *status) {
  JobLog *log = static_cast<JobLog *>(d);
  double x[2] = {0, 0};
  if (VSLPgetslpsol(job, x, nullptr, nullptr, nullptr) != 0) x[1] = NAN;
  log->objectives.push_back(x[1]);
  log->ended.push_back(description);
  log->statuses.push_back(*status);
  return 0;
}
int jobWinner(VSLPprob, void *d, void *, const char *description) {
  static_cast<JobLog *>(d)->winner = description;
  return 0;
}

// min z, z = (x^2 - 1)^2 + 0.1 x: local minima near x = -1 (better) and x = 1.
TEST_F(SlpTest, MultistartJobsRunInSequenceAndTheBestWins) {
  addCols({-3, -VLTR_INFINITY}, {3, VLTR_INFINITY}, {0, 1});
  addRow('E', 0, {1}, {-1});
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "(#0 ^ 2 - 1) ^ 2 + 0.1 * #0")) << slpError();
  // The jobs keep pointers to these two objects and jobStart reads them during the solve, so they
  // must live until VSLPnlpoptimize returns.
  int keep = 1, skip = 0;
  const int col = 0;
  const double right = 2.0, left = -2.0, middle = 0.0;
  ASSERT_EQ(0, VSLPmsaddjob(slp, "right", 1, &col, &right, 0, nullptr, nullptr, 0, nullptr, nullptr, &keep)) << slpError();
  ASSERT_EQ(0, VSLPmsaddjob(slp, "skipped", 1, &col, &middle, 0, nullptr, nullptr, 0, nullptr, nullptr, &skip));
  const int iterId = 12122;
  const int iterLimit = 200;
  // This job also carries an integer control of its own. The next call shows that an unknown
  // control id is refused; that job is not added, so started later lists three names, not four.
  ASSERT_EQ(0, VSLPmsaddjob(slp, "left", 1, &col, &left, 1, &iterId, &iterLimit, 0, nullptr, nullptr, &keep));
  const int badId = 4711;
  EXPECT_NE(0, VSLPmsaddjob(slp, "bad", 0, nullptr, nullptr, 1, &badId, &iterLimit, 0, nullptr, nullptr, &keep));
  JobLog log;
  ASSERT_EQ(0, VSLPsetcbmsjobstart(slp, jobStart, &log));
  ASSERT_EQ(0, VSLPsetcbmsjobend(slp, jobEnd, &log));
  ASSERT_EQ(0, VSLPsetcbmswinner(slp, jobWinner, &log));
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ((std::vector<std::string>{"right", "skipped", "left"}), log.started);
  EXPECT_EQ((std::vector<std::string>{"right", "left"}), log.ended);
  EXPECT_EQ((std::vector<int>{VSLP_STATUS_LOCAL, VSLP_STATUS_LOCAL}), log.statuses);
  // Which minimum a job reaches depends on the local method's path (its
  // first step from a point far off the curve is long); the jobs end at
  // different minima, and the better one wins.
  ASSERT_EQ(2u, log.objectives.size());
  EXPECT_GT(std::fabs(log.objectives[0] - log.objectives[1]), 0.1);
  const size_t best = log.objectives[1] < log.objectives[0] ? 1 : 0;
  EXPECT_EQ(log.ended[best], log.winner);
  EXPECT_NEAR(log.objectives[best], solution()[1], 1e-9);
  // At x = -1 the square vanishes and 0.1 x gives -0.1; moving slightly further left gains the
  // rest. The other minimum, near x = 1, lies close to +0.1.
  EXPECT_NEAR(-0.1006174, solution()[1], 1e-6);  // the better minimum, x near -1
  ASSERT_EQ(0, VSLPmsclear(slp));
  // The callbacks still hold the address of log, so it is emptied in place. With the jobs cleared,
  // the next solve is an ordinary one and calls no job callback.
  log = JobLog();
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_TRUE(log.started.empty());
}

}  // namespace

namespace {

// Sets up a curve with two local minima, z near -0.1 at x near -1 and z near 0.1 at x near 1.
// Where a purely local solve ends therefore depends on its start.
class DoubleWell : public SlpTest {
 protected:
  void build() {
    addCols({-3, -VLTR_INFINITY}, {3, VLTR_INFINITY}, {0, 1});
    addRow('E', 0, {1}, {-1});
    ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "(#0 ^ 2 - 1) ^ 2 + 0.1 * #0")) << slpError();
  }
};

TEST_F(DoubleWell, PresetsMakeNumberedJobs) {
  build();
  int object = 1;
  // A preset adds the given number of jobs, named by the text and a number from 1: "random" with 3
  // gives "random 1" to "random 3". All share one object, and its value 1 keeps jobStart from
  // skipping them. An unknown preset or a negative count is refused and adds no job.
  ASSERT_EQ(0, VSLPmsaddpreset(slp, "random", 0, 3, &object)) << slpError();
  ASSERT_EQ(0, VSLPmsaddpreset(slp, "algorithm", 4, 2, &object)) << slpError();
  EXPECT_NE(0, VSLPmsaddpreset(slp, "bad", 7, 1, &object));
  EXPECT_NE(0, VSLPmsaddpreset(slp, "bad", 0, -1, &object));
  JobLog log;
  ASSERT_EQ(0, VSLPsetcbmsjobstart(slp, jobStart, &log));
  ASSERT_EQ(0, VSLPsetcbmsjobend(slp, jobEnd, &log));
  ASSERT_EQ(0, VSLPsetcbmswinner(slp, jobWinner, &log));
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ((std::vector<std::string>{"random 1", "random 2", "random 3", "algorithm 1", "algorithm 2"}), log.started);
  for (int status : log.statuses) EXPECT_EQ(VSLP_STATUS_LOCAL, status);
  EXPECT_FALSE(log.winner.empty());
}

// The counter is atomic because the solve below runs with two threads and the callback may be
// entered from either. It is global, so the test sets it to 0 before solving.
std::atomic<int> iterendCalls{0};
int countIterendAtomically(VSLPprob, void *) { return ++iterendCalls, 0; }

TEST_F(DoubleWell, LibondrixMultistartWithThreadsRunsTheCallbacks) {
  build();
  const int col = 0;
  const double start = 2.0;  // in the worse basin
  ASSERT_EQ(0, VSLPaddvars(slp, 1, &col, nullptr, nullptr, nullptr, nullptr, &start, nullptr));
  ASSERT_EQ(0, VSLPsetintcontrol(slp, 12102, 1));   // slp_multistart
  ASSERT_EQ(0, VSLPsetintcontrol(slp, 12103, 16));  // slp_msmaxsolves
  ASSERT_EQ(0, VSLPsetintcontrol(slp, 12104, 2));   // slp_threads
  iterendCalls = 0;
  ASSERT_EQ(0, VSLPsetcbiterend(slp, countIterendAtomically, nullptr));
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
  EXPECT_GT(iterendCalls.load(), 0);
  // The better minimum lies slightly left of -1 and the worse one near 1, so the limit -0.9
  // separates them without depending on the last digits.
  EXPECT_LT(solution()[0], -0.9);  // the better of the two minima
}

}  // namespace
