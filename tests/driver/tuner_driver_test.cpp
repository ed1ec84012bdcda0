// The Tuner with scripted algorithms installed through the driver's test
// hook: the default tuning sets, the combinations and the skip rule, the
// best rule, the stop before any solve, the overflow of the combination
// count and the layout of the summary files.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/tuner_table.h"
#include "driver/single_alg_driver.h"
#include "driver/tuner_driver.h"
#include "problem/evaluation/evaluation.h"
#include "problem/mapping/user_internal_maps.h"
#include "test_support.h"

namespace {
// What the scripted algorithms do: return codes[algorithm] at x = (0.5, 0.5)
// after one evaluation, and note the algorithm and bar_murule each solve saw.
struct Script {
  // Indexed directly by algorithm number, so a test can give one algorithm its own return code and
  // leave the others at 0.
  int codes[6] = {0, 0, 0, 0, 0, 0};
  std::mutex m;
  // Filled in whatever order the parallel solves reach it, so tests compare its size,
  // per-algorithm counts or a sorted copy.
  std::vector<std::pair<int, int>> seen;
};
// Global because the installed hook is a plain function that receives only the context, with no
// way to pass a script along.
Script script;

// Stands in for a real algorithm on the context of one trial. Everything it writes belongs to that
// context except the shared script, hence the lock around the note it leaves.
void scriptedAlgorithm(ODX_context *sub) {
  {
    std::lock_guard<std::mutex> lock(script.m);
    script.seen.emplace_back(sub->resolved.algorithm, sub->options.bar_murule);
  }
  sub->progress.algorithmStarted = 1;
  ProblemData &p = sub->problem;
  // This point lies on the constraint, 0.5 + 0.5 = 1, and is a minimum of the test model with
  // objective 1. Trials therefore tie on the objective, and the solve time decides between the
  // optimal ones.
  p.x[0] = p.x[1] = 0.5;
  // Evaluates through the library instead of calling the model directly, so that the evaluation is
  // counted and shows up in the #FuncEvals column.
  callbackForEVALFCGA(sub, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, sub->callbacks.userParams);
  userToInternal(sub);
  // One iteration per solve makes the total iteration count equal to the number of solves.
  sub->stats.iters++;
  // These two zeros are the FeasError and OptError values that the summary test matches in its
  // result row.
  sub->progress.absFeasError = 0;
  sub->progress.absOptError = 0;
  sub->solveStatus = SOLVE_STATUS_DONE;
  // Read without the lock: tests set the codes before solving, and nothing changes them while
  // trials run.
  sub->returnCode = script.codes[sub->resolved.algorithm];
}

// Resets the script and installs the fakes for the lifetime of the object. It must exist before
// the solve starts, and a test that wants other return codes must set them after constructing it,
// since the constructor zeroes them.
struct ScriptedAlgorithms {
  ScriptedAlgorithms() {
    for (int &c : script.codes) c = 0;
    script.seen.clear();
    setAlgorithmFakes(scriptedAlgorithm, scriptedAlgorithm);
  }
  ~ScriptedAlgorithms() { setAlgorithmFakes(nullptr, nullptr); }
};

// minimize x0 + x1 over 0 <= x <= 10 with x0 + x1 >= 1, the Tuner on.
struct Model {
  std::mutex logMutex;
  std::string text;
  ODX_context *ctx = nullptr;
  // Atomic because the Tuner runs trials on two threads, which may call func at the same time.
  std::atomic<int> funcCalls{0};

  static int puts(const char *str, void *userParams) {
    Model *m = static_cast<Model *>(userParams);
    // Messages can arrive from several trial threads, and appending to a string isn't safe without
    // a lock.
    std::lock_guard<std::mutex> lock(m->logMutex);
    m->text += str;
    return 0;
  }
  static int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *userParams) {
    static_cast<Model *>(userParams)->funcCalls++;
    *obj = x[0] + x[1];
    c[0] = x[0] + x[1];
    return 0;
  }
  static int grad(int, int, int, int, int, const double *, const double *, double *, double *, double *objGrad,
                  double *jac, double *, double *, void *) {
    objGrad[0] = objGrad[1] = 1;
    // Two entries in the order of the jacVars and jacCons arrays given to load(): the derivatives
    // of the single constraint by x0 and by x1.
    jac[0] = jac[1] = 1;
    return 0;
  }

  // Sets options only. Tests add their own options or a tuner file between construction and
  // load().
  Model() {
    ctx = ODX_new_puts(puts, this);
    ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 2);
    ODX_set_int_param(ctx, ODX_PARAM_TUNER, 1);
    ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, 0);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
    // The all-defaults test expects this number in the line that announces the parallel run.
    ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, 2);
  }
  ~Model() { ODX_free(&ctx); }

  // If the load fails, the fatal assertion leaves only this function: the callbacks stay unset and
  // the calling test continues.
  void load() {
    const double xLo[] = {0, 0}, xUp[] = {10, 10}, cLo[] = {1}, cUp[] = {ODX_INFBOUND}, x0[] = {2, 2};
    const int cType[] = {ODX_CONTYPE_LINEAR}, jacVars[] = {0, 1}, jacCons[] = {0, 0};
    ASSERT_EQ(ODX_init_problem(ctx, 2, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, xLo, xUp, 1, cType, cLo, cUp, 2,
                               jacVars, jacCons, 0, nullptr, nullptr, x0, nullptr),
              0);
    ODX_set_func_callback(ctx, func);
    ODX_set_grad_callback(ctx, grad);
  }
  // lambda needs one entry for the constraint and one for each of the two variables.
  std::vector<double> x = std::vector<double>(2), lambda = std::vector<double>(3);
  double obj = 0;
  int solve() {
    // The last argument comes back as userParams in func, which casts it to Model to count the
    // call.
    return ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, this);
  }
  std::string log() {
    std::lock_guard<std::mutex> lock(logMutex);
    return text;
  }
};

// The search resumes one character after each hit, so overlapping occurrences count separately:
// "aa" occurs twice in "aaa".
int countOf(const std::string &text, const std::string &piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
  return n;
}

// The result rows of the log: lines that begin with a right-aligned
// combination number.
int resultRows(const std::string &log) {
  // A row looks like "       1       0   1.000000e+00": up to seven spaces, the combination
  // number, at least three spaces and an integer status. A match begins with the line break before
  // its row and ends within the row, so adjacent rows are both found.
  static const std::regex row("(^|\n) {0,7}[0-9]+ {2} +-?[0-9]+ ");
  return (int)std::distance(std::sregex_iterator(log.begin(), log.end(), row), std::sregex_iterator());
}

// Keeps the order of the table, so comparing the result also checks that the algorithm comes last.
std::vector<std::string> tunedNames(ODX_context *ctx) {
  std::vector<std::string> names;
  for (int i = 0; i < ctx->tunerTable.tunedOptionCount; i++) names.push_back(ctx->tunerTable.tuned[i].optionName);
  return names;
}
}  // namespace

// The counts are products of the value counts. With everything at its default that is 3 for
// bar_directinterval, 2 for bar_murule, 4 for linsolver and 4 algorithms: 3 * 2 * 4 * 4 = 96. A
// linsolver of 5 takes that option out of the set, while 1 leaves it in.
TEST(TunerDefaultSet, ChosenFromTheAlgorithmAndTheOptionsAtTheirDefaults) {
  struct Case {
    int algorithm;
    int linsolver;
    std::vector<std::string> names;
    int64_t combinations;
  };
  const Case cases[] = {
      {0, 0, {"bar_directinterval", "bar_murule", "linsolver", "algorithm"}, 96},
      {1, 0,
       {"bar_directinterval", "bar_murule", "bar_feasible", "bar_penaltycons", "bar_switchrule", "linsolver",
        "honorbnds", "algorithm"},
       864},
      {2, 0, {"bar_murule", "bar_feasible", "bar_penaltycons", "bar_switchrule", "linsolver", "honorbnds", "algorithm"},
       2 * 3 * 2 * 2 * 4 * 3},
      {3, 5, {"algorithm"}, 1},
      {4, 1, {"linsolver", "algorithm"}, 4},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    ODX_set_int_param(c.ctx, ODX_PARAM_ALGORITHM, tc.algorithm);
    ODX_set_int_param(c.ctx, ODX_PARAM_LINSOLVER, tc.linsolver);
    buildDefaultTuningSet(c.ctx);
    EXPECT_EQ(tunedNames(c.ctx), tc.names) << tc.algorithm;
    EXPECT_EQ(c.ctx->tunerTable.combinationCount, tc.combinations) << tc.algorithm;
    EXPECT_EQ(c.ctx->tunerTable.algorithmTuned, 1);
    const TunedOption &alg = c.ctx->tunerTable.tuned[c.ctx->tunerTable.tunedOptionCount - 1];
    // Algorithm 0 leaves the choice open and gives the values from 1 up, four in all. A fixed
    // algorithm is still entered in the table, as a single value.
    EXPECT_EQ(alg.valueCount, tc.algorithm == 0 ? 4 : 1);
    EXPECT_EQ(alg.values[0], tc.algorithm == 0 ? 1 : tc.algorithm);
  }
}

// The rule works in stages. Until a feasible point is known, a feasible trial or a smaller
// feasibility error wins. After that a feasible trial with a better objective wins, or the first
// optimal one. Once an optimal trial is known, only a faster optimal one replaces it.
TEST(TunerBestRule, TableOfRecords) {
  struct Case {
    const char *what;
    int64_t solves;
    int feasibleFound, optimalFound;
    bool feasible, optimal;
    double obj, absFeas, wall;
    bool best;
  };
  // The record's best: objective 5, feasibility error 1e-3, 2 seconds.
  const Case cases[] = {
      {"first solve", 1, 0, 0, false, false, 9, 1, 9, true},
      {"smaller error before a feasible one", 2, 0, 0, false, false, 9, 1e-4, 9, true},
      {"larger error before a feasible one", 2, 0, 0, false, false, 1, 1e-2, 1, false},
      {"feasible before a feasible one", 2, 0, 0, true, false, 9, 1e-2, 9, true},
      {"better objective, feasible", 2, 1, 0, true, false, 4, 0, 9, true},
      {"better objective, infeasible", 2, 1, 0, false, false, 4, 0, 9, false},
      {"optimal before an optimal one", 2, 1, 0, true, true, 9, 0, 9, true},
      {"faster optimal", 2, 1, 1, true, true, 9, 0, 1, true},
      {"equally fast optimal", 2, 1, 1, true, true, 1, 0, 2, false},
      {"faster but not optimal", 2, 1, 1, true, false, 1, 0, 1, false},
  };
  for (const Case &tc : cases) {
    TunerRecord r{};
    r.solves = tc.solves;
    r.feasibleFound = tc.feasibleFound;
    r.optimalFound = tc.optimalFound;
    r.best.obj = 5;
    r.best.absFeas = 1e-3;
    r.bestRealTime = 2;
    TrialClass cls{tc.feasible, tc.optimal, 1, 1};
    // The comparison of times is strict: an optimal trial taking the same 2 seconds doesn't
    // replace the record, even with objective 1 against 5.
    EXPECT_EQ(tunerIsNewBest(r, cls, tc.obj, tc.absFeas, tc.wall, ODX_OBJGOAL_MINIMIZE), tc.best) << tc.what;
  }
}

// Algorithms 1 and 2 run all 3 * 2 * 4 = 24 combinations each. Algorithms 3 and 4 ignore
// bar_directinterval and bar_murule, so only the 4 linsolver values remain: 24 + 24 + 4 + 4 = 56.
TEST(TunerRun, AllDefaultsExplore96AndSolve56) {
  ScriptedAlgorithms fakes;
  Model m;
  m.load();
  EXPECT_EQ(m.solve(), 0);
  const std::string log = m.log();
  EXPECT_NE(log.find("\nOndrix Tuner using default tuning options.\n"
                     "Ondrix Tuner will explore up to 96 option combinations.\n"
                     "Ondrix running Tuner in parallel with 2 threads.\n\n"
                     "  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time\n"
                     "--------  ------ --------------  ----------  ---------- ---------- ----------\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(script.seen.size(), 56u);
  // Each solve that ran must have exactly one row, and skipped combinations none.
  EXPECT_EQ(resultRows(log), 56);
  // 48 interior-point solves, 4 for each of the other two.
  int perAlgorithm[5] = {0, 0, 0, 0, 0};
  for (const auto &s : script.seen) perAlgorithm[s.first]++;
  EXPECT_EQ(perAlgorithm[1], 24);
  EXPECT_EQ(perAlgorithm[2], 24);
  EXPECT_EQ(perAlgorithm[3], 4);
  EXPECT_EQ(perAlgorithm[4], 4);
  EXPECT_NE(log.find("Tuner stopping, all solves have completed.\n"), std::string::npos);
  EXPECT_NE(log.find("\nThe fastest locally optimal solution was found by Solve "), std::string::npos);
  EXPECT_NE(log.find("Tuner non-default option settings for this solve are:\n"), std::string::npos);
  EXPECT_EQ(countOf(log, "Summary Statistics\n"), 1);
  EXPECT_NE(log.find("\n===============================================================================\n"),
            std::string::npos);
  EXPECT_EQ(m.obj, 1.0);
  EXPECT_EQ(m.x[0], 0.5);
  // The reported evaluations are exactly the sum of the rows' counts.
  static const std::regex row("\n {0,7}[0-9]+ +-?[0-9]+ +\\S+ +\\S+ +\\S+ +([0-9]+) +[0-9.]+(?=\n)");
  int rowEvals = 0;
  // Group 1 is the #FuncEvals column. The pattern only looks ahead at the closing line break,
  // leaving it to start the match of the next row.
  for (std::sregex_iterator it(log.begin(), log.end(), row), end; it != end; ++it) rowEvals += std::stoi((*it)[1]);
  EXPECT_GT(rowEvals, 0);
  EXPECT_EQ(ODX_get_number_FC_evals(m.ctx), rowEvals);
  // 56 solves with one scripted iteration each: the caller's context reports the sum over the
  // trials, not the figure of the best one.
  EXPECT_EQ(ODX_get_number_iters(m.ctx), 56);
}

TEST(TunerRun, AlgorithmThreeWithLinsolverFiveIsOneCombination) {
  ScriptedAlgorithms fakes;
  Model m;
  ODX_set_int_param(m.ctx, ODX_PARAM_ALGORITHM, 3);
  ODX_set_int_param(m.ctx, ODX_PARAM_LINSOLVER, 5);
  m.load();
  EXPECT_EQ(m.solve(), 0);
  const std::string log = m.log();
  EXPECT_NE(log.find("Ondrix Tuner will explore up to 1 option combinations.\n"), std::string::npos);
  EXPECT_EQ(script.seen.size(), 1u);
  EXPECT_EQ(resultRows(log), 1);
}

TEST(TunerRun, TunerFileCombinationsWithTheAlgorithmLast) {
  ScriptedAlgorithms fakes;
  TempDir dir;
  Model m;
  // An option listed without values is tuned over its full set, six for bar_murule, which gives 6
  // * 2 * 2 = 24 combinations.
  writeFile(dir.file("t.opt"), "bar_murule\nalgorithm 1 3\nfeastol 1e-6 1e-8\n");
  ASSERT_EQ(ODX_load_tuner_file(m.ctx, dir.file("t.opt").c_str()), 0);
  m.load();
  EXPECT_EQ(m.solve(), 0);
  const std::string log = m.log();
  EXPECT_NE(log.find("\nOndrix Tuner using options file " + dir.file("t.opt") +
                     " to tune.\nOndrix Tuner will explore up to 24 option combinations.\n"),
            std::string::npos);
  // Algorithm 1: all 12; algorithm 3 ignores bar_murule: one per feastol.
  EXPECT_EQ(script.seen.size(), 14u);
  EXPECT_EQ(resultRows(log), 14);
}

// The skip rule follows the algorithm a combination runs, not the place
// of its value in the list: with "algorithm 3 1" the active-set solves
// skip bar_murule and the interior-point solves apply it.
TEST(TunerRun, SkipRuleFollowsTheAlgorithmValue) {
  ScriptedAlgorithms fakes;
  TempDir dir;
  Model m;
  writeFile(dir.file("t.opt"), "bar_murule 1 4\nalgorithm 3 1\n");
  ASSERT_EQ(ODX_load_tuner_file(m.ctx, dir.file("t.opt").c_str()), 0);
  m.load();
  EXPECT_EQ(m.solve(), 0);
  std::vector<std::pair<int, int>> seen = script.seen;
  // The trials run in parallel, so their order of arrival isn't fixed.
  std::sort(seen.begin(), seen.end());
  // Of the 2 * 2 combinations, the two with algorithm 3 collapse into one. Its bar_murule of 0
  // shows that neither 1 nor 4 was applied to that solve.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {1, 4}, {3, 0}}));
}

TEST(TunerRun, TimeLimitZeroStopsBeforeAnySolve) {
  ScriptedAlgorithms fakes;
  Model m;
  ODX_set_double_param(m.ctx, ODX_PARAM_TUNER_MAXTIME_REAL, 0);
  m.load();
  EXPECT_EQ(m.solve(), ODX_RC_TIME_LIMIT_INFEAS);
  const std::string log = m.log();
  EXPECT_NE(log.find("Tuner stopping, reached time limit.\nTuner total time (secs) =  "), std::string::npos) << log;
  EXPECT_NE(log.find("\nTuner was unable to find a locally optimal solution.\n"), std::string::npos);
  // The limit is checked before the tuning run is announced, so this line must be missing as well.
  EXPECT_EQ(log.find("Ondrix Tuner will explore"), std::string::npos);
  EXPECT_TRUE(script.seen.empty());
  EXPECT_EQ(m.obj, 1e20);  // objrange, as nothing was solved
}

// 19 options with 10 values each make 10^19 combinations, just above the limit of about 9.22 *
// 10^18. With 18 options the count would still fit.
TEST(TunerRun, TooManyCombinationsEndWith525) {
  ScriptedAlgorithms fakes;
  TempDir dir;
  Model m;
  const char *names[] = {"bar_directinterval", "bar_feasmodetol", "bar_initmu", "linesearch_maxtrials",
                         "bar_maxcrossit", "bar_maxrefactor", "delta", "feastol", "feastol_abs", "maxcgit",
                         "objrange", "opttol", "opttol_abs", "par_blasnumthreads", "par_lsnumthreads",
                         "par_numthreads", "pivot", "presolve_tol", "xtol"};
  std::string text;
  for (const char *name : names) text += std::string(name) + " 1 2 3 4 5 6 7 8 9 10\n";
  writeFile(dir.file("t.opt"), text);
  ASSERT_EQ(ODX_load_tuner_file(m.ctx, dir.file("t.opt").c_str()), 0);
  m.load();
  EXPECT_EQ(m.solve(), ODX_RC_TUNER_OVERFLOW);
  const std::string log = m.log();
  EXPECT_NE(log.find("\nERROR: The number of tuner option combinations exceeds LONG_MAX=9223372036854775807.\n"
                     "       Please decrease the number of options for tuning.\n\n"),
            std::string::npos);
  EXPECT_TRUE(script.seen.empty());
  // The overflow ends the run with the error alone, without the closing report on total time.
  EXPECT_EQ(log.find("Tuner total time"), std::string::npos);
}

TEST(TunerRun, SummaryFilesLayout) {
  ScriptedAlgorithms fakes;
  // This code doesn't count as optimal, so algorithm 4 shows one run with 0.00 percent optimal and
  // no averages.
  script.codes[4] = ODX_RC_NEAR_OPT;
  TempDir dir;
  Model m;
  // Four combinations, but neither algorithm uses bar_directinterval, so only two are solved. They
  // keep their places in the full numbering, 1 and 3, and both bar_directinterval values end up
  // with 0 runs.
  writeFile(dir.file("t.opt"), "bar_directinterval 0 10\nalgorithm 3 4\n");
  ASSERT_EQ(ODX_load_tuner_file(m.ctx, dir.file("t.opt").c_str()), 0);
  ODX_set_char_param(m.ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
  ODX_set_int_param(m.ctx, ODX_PARAM_TUNER_OUTSUB, 1);
  m.load();
  EXPECT_EQ(m.solve(), 0);
  EXPECT_EQ(script.seen.size(), 2u);

  const std::string summary = readFile(dir.file("ondrix_tuner_summary.log"));
  // Option names are cut to 12 characters in the column heads, so bar_directinterval appears as
  // bar_directin. The CSV file has them in full.
  const std::string head =
      "Ondrix Tuner Summary\n--------------------\n\n"
      "  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time | bar_directin    algorithm \n"
      "--------  ------ --------------  ----------  ---------- ---------- ---------- | ------------ ------------ \n";
  EXPECT_EQ(summary.substr(0, head.size()), head);
  static const std::regex row1(
      "\n       1       0   1\\.000000e\\+00   0\\.000e\\+00   0\\.000e\\+00 +[0-9]+ +[0-9.]+ \\|            0 "
      "           3 \n");
  EXPECT_TRUE(std::regex_search(summary, row1)) << summary;
  const std::string stats =
      "\nSummary Statistics\n"
      "---------------------------------------------------------------------------\n"
      "                                            Percent   Average     Average\n"
      "    Option Name          Value      #Runs   Optimal  #FuncEvals     Time\n"
      "--------------------  ----------  --------  -------  ----------  ----------\n"
      "  bar_directinterval           0         0   ------      ------      ------\n"
      "  bar_directinterval          10         0   ------      ------      ------\n"
      "--------------------  ----------  --------  -------  ----------  ----------\n"
      "           algorithm           3         1   100.00";
  // The expected text stops after the percentage because the average time that follows differs
  // from run to run.
  EXPECT_NE(summary.find(stats), std::string::npos) << summary;
  EXPECT_NE(summary.find("           algorithm           4         1     0.00      ------      ------\n"
                         "---------------------------------------------------------------------------\n"),
            std::string::npos)
      << summary;
  // The log must hold the same statistics. The leading line break is dropped, so nothing is
  // required of what comes before them.
  EXPECT_NE(m.log().find(stats.substr(1)), std::string::npos);

  const std::string csv = readFile(dir.file("ondrix_tuner_summary.csv"));
  const std::string csvHead =
      "Ondrix Tuner Summary\n\nSolve,Status,Objective,FeasError,OptError,#FuncEvals,Real Time,"
      "bar_directinterval,algorithm,\n";
  EXPECT_EQ(csv.substr(0, csvHead.size()), csvHead);
  static const std::regex csvRow("\n[13],-?[0-9]+, *[-+.e0-9]+, *[-+.e0-9]+, *[-+.e0-9]+,[0-9]+, *[.0-9]+,0,[34],");
  EXPECT_EQ(std::distance(std::sregex_iterator(csv.begin(), csv.end(), csvRow), std::sregex_iterator()), 2) << csv;
  EXPECT_NE(csv.find("\nSummary Statistics\nOption Name,Value,#Runs,Percent Optimal,Average #FuncEvals,Average "
                     "Time\nbar_directinterval,0,0,,,\nbar_directinterval,10,0,,,\nalgorithm,3,1, 100.00,"),
            std::string::npos)
      << csv;
  // Averages that the text table shows as dashes are empty fields in the CSV file.
  EXPECT_NE(csv.find("\nalgorithm,4,1,   0.00,,\n"), std::string::npos) << csv;
}

TEST(TunerRun, SummaryFilesGoToTheWorkingDirectoryWithoutOutdir) {
  ScriptedAlgorithms fakes;
  TempDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The working directory belongs to the whole process, so it has to be changed back before the
  // test ends.
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  {
    // The inner block frees the context before the files are read.
    Model m;
    ODX_set_int_param(m.ctx, ODX_PARAM_ALGORITHM, 3);
    ODX_set_int_param(m.ctx, ODX_PARAM_LINSOLVER, 5);
    // Besides the two summaries, this level is expected to write a log for each trial. With a
    // single combination that is ondrix_tuner_1.log.
    ODX_set_int_param(m.ctx, ODX_PARAM_TUNER_OUTSUB, 2);
    m.load();
    EXPECT_EQ(m.solve(), 0);
  }
  // The results are collected first and checked only after the old directory is back, which also
  // happens before dir goes out of scope.
  const bool summary = fileExists(dir.file("ondrix_tuner_summary.log"));
  const bool csv = fileExists(dir.file("ondrix_tuner_summary.csv"));
  const std::string trial = readFile(dir.file("ondrix_tuner_1.log"));
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(summary);
  EXPECT_TRUE(csv);
  EXPECT_NE(trial.find("Solving with Tuner option settings 1 <tuner>.\n\n"), std::string::npos) << trial;
}
