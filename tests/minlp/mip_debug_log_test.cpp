// The MIP debug log odbg_mip.log (mip_debug 1): what a solve writes into
// it, when it is appended to or not written at all, the dumps of the MIP
// records, and the strong-branching trials it shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "minlp/basics/cut_rows.h"
#include "minlp/basics/gub_sets.h"
#include "minlp/gub_models.h"
#include "minlp/mip_models.h"
#include "minlp/basics/mip_node.h"
#include "minlp/mip_problem.h"
#include "minlp/tree/search_tree.h"

namespace {
// Absolute tolerance for every objective check here. The optimum of P3 is given to six decimals
// only, so a tighter check would test the rounding of that constant as well as the solve.
constexpr double OPT_TOL = 1e-4;
// The leading newline belongs to the rule: a file that starts with it has an empty first line, and
// find(RULE) still gives 0.
const std::string RULE = "\n" + std::string(70, '=') + "\n";
// Looked for as a part of a line, because such lines can carry a prefix like the "[    1] " of the
// root's line. It ends in a newline, so text read line by line needs the newline put back before
// comparing.
const char *const TRIAL_LINE = "Initializing new Ondrix to solve BB strong branching MINLP(y_k)\n";

// A solve of model with mip_debug 1 writing into a fresh directory.
struct DebugRun {
  // Declared before r, so the run and its context are destroyed first and the directory object
  // last.
  TempDir dir;
  MipRun r;
  // Only sets parameters; the log must not be opened before solve().
  // FileThatCannotBeOpenedSwitchesTheLogOff relies on this when it puts a directory at the log's
  // path after construction.
  explicit DebugRun(MipModel model) : r(std::move(model)) {
    r.set("mip_debug", 1);
    // EXPECT, not ASSERT: a fatal assertion returns from the enclosing function, which a
    // constructor does not allow.
    EXPECT_EQ(ODX_set_char_param_by_name(r.ctx(), "outdir", dir.path.c_str()), 0);
  }
  // Reads the file afresh on each call while the context is still alive, so it sees just what the
  // solver has already passed on to the file.
  std::string file() const { return readFile(dir.file("odbg_mip.log")); }
};

// Counts matches that don't overlap: in "aaaa" the part "aa" is found at 0, then the search
// resumes at 2 and finds the second, giving 2. The part must not be empty, since the search would
// then never advance.
size_t countOf(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) count++;
  return count;
}

TEST(DebugLog, P8SolveWritesItsRecord) {
  DebugRun d(modelP8());
  // Asks for the knapsack step whose result is expected below under the title "Cuts after
  // knapsack".
  d.r.set("mip_knapsack", 1);
  const int rc = d.r.solve();
  ASSERT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << d.r.log();
  EXPECT_NEAR(d.r.obj, 3.56, OPT_TOL);
  // One copy serves all the checks. Each part is searched on its own, so the order of the parts is
  // not tested, but a part spanning several lines also fixes that those lines follow each other
  // directly.
  const std::string log = d.file();
  for (const char *part : {
           "\n[    1] Initializing new Ondrix to solve Root MINLP-R\n",
           "--- BEGIN DUMP of MINLP GUB -------------------------\n"
           "GUBs in the application\n"
           "  Number of GUB constraints = 1\n"
           "  [ 0] (ordered as [ 0]) is constraint 0, EQ\n"
           "    num vars = 6, stored internally from 0 thru 5\n"
           "    [ 0] contains var    0\n",
           "--- BEGIN DUMP of MINLP linear constraints -----------\nCuts after knapsack\n",
           "Ondrix finished with status 0\n  Final objective = ",
           "  # of iterations      = ",
           "Making this integer feasible point the new incumbent.\n",
           "Selected the next node for MINLP BB to be (",
           "--- BEGIN DUMP of MINLP node -------------------------\nNext selected node\n",
           "   Node    Left    Iinf     Objective         Best relaxatn  Best incumbent\n",
           "--- BEGIN DUMP of MINLP tree -------------------------\nFinished optimizing\n"
           "  Select rule: BEST BOUND (2)\n  Objective: MINIMIZE.\n",
           "\nTiming information for MINLP\n----------------------------\nTotal program time (secs)           =  ",
           "\nTime spent in all node subproblems  =  ",
           "\n  Relaxed subproblems               =  ",
           "\nTime spent in strong branching      =  ",
       })
    EXPECT_TRUE(contains(log, part)) << part << "\n---\n" << log;
  // The timing block closes the file.
  EXPECT_EQ(log.rfind("Time spent in strong branching"), log.rfind('\n', log.size() - 3) + 1);
  // Branch and bound's own timers ran.
  EXPECT_FALSE(contains(log, "Time spent in all node subproblems  =       0.00000 (  0.0% )")) << log;
}

TEST(DebugLog, TimingBlockAlsoWithoutOutput) {
  DebugRun d(modelP8());
  // Silences the ordinary output. The two checks below belong together: the final statistics are
  // absent there, while the debug log still gets its timing block.
  d.r.set("outlev", 0);
  ASSERT_GE(d.r.solve(), ODX_RC_MIP_EXH_FEAS);
  EXPECT_FALSE(contains(d.r.log(), "Final Statistics for MIP")) << d.r.log();
  EXPECT_TRUE(contains(d.file(), "Timing information for MINLP\n"));
}

// Each solve with outappend 1 continues the file after a rule; with 0 the
// second solve starts it afresh.
// The Hybrid QG method writes the same record: its master dumps in the cut
// layout, the selected nodes, the final tree and its own timing lines.
TEST(DebugLog, HybridQGOnP6) {
  DebugRun d(modelP6());
  d.r.set("mip_method", 2);
  const int rc = d.r.solve();
  ASSERT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << d.r.log();
  EXPECT_NEAR(d.r.obj, 9.0, OPT_TOL);
  const std::string log = d.file();
  const std::string begin = "--- BEGIN DUMP of MINLP linear constraints -----------\n";
  const std::string end = "---   END DUMP of MINLP linear constraints -----------\n";
  const size_t at = log.find(begin + "TBD here is the initial HQG master LP\n");
  // Must be fatal: substr with npos as its start would throw.
  ASSERT_NE(at, std::string::npos) << log;
  // Cuts out the first master's dump alone, so that the checks below cannot be met by a row of a
  // later dump. Its 13 nonzeros are four in the objective row (5, 4, 3 and -1 for eta) and nine in
  // three rows over three variables.
  const std::string master = log.substr(at, log.find(end, at) - at);
  // eta <= 5x1 + 4x2 + 3x3 as the objective row, then the three rows.
  for (const char *part : {"  Number of variables   = 4\n", "  Number of constraints = 4\n",
                           "  Number of nonzeroes = 13\n",
                           "  jac[   0,   0] =   5.0000000000000000e+00\n",
                           "  jac[   0,   1] =   4.0000000000000000e+00\n",
                           "  jac[   0,   2] =   3.0000000000000000e+00\n",
                           "  jac[   0,   3] =  -1.0000000000000000e+00\n"})
    EXPECT_TRUE(contains(master, part)) << part << "\n---\n" << master;
  // Row 0: a lower bound of 0 (up to rounding of the moved constant), no upper.
  const size_t row0 = master.find(" <= c[   0]\n");
  // The newline directly after "c[   0]" in the searched text is what shows that the row has no
  // upper bound; a bound would follow as " <= " and a number.
  ASSERT_NE(row0, std::string::npos) << master;
  // The lower bound is the text between the start of this line and " <= c[   0]"; stod skips the
  // blanks before the number. It is compared as a number because rounding may leave a tiny value
  // in place of zero.
  const size_t lineStart = master.rfind('\n', row0) + 1;
  EXPECT_NEAR(std::stod(master.substr(lineStart, row0 - lineStart)), 0.0, 1e-12) << master;
  // A linear program has no root cuts to add.
  EXPECT_FALSE(contains(log, "TBD updated HQG master with MINLP-R 0")) << log;
  for (const char *part : {
           "Selected the next node for MINLP HQG to be (",
           "--- BEGIN DUMP of MINLP node -------------------------\nNext selected node\n",
           "--- BEGIN DUMP of MINLP tree -------------------------\nFinished optimizing\n",
           "\nTiming information for MINLP\n----------------------------\n",
           "\n  Root node subproblem              =  ",
           "\n  HQG master subproblems            =  ",
           "\n  HQG fixed int subproblems         =  ",
           "\n  HQG feasibility subproblems       =  ",
           "\nTime spent in heuristic search      =  ",
       })
    EXPECT_TRUE(contains(log, part)) << part << "\n---\n" << log;
  // Every selection has to come with one dump of the selected node.
  EXPECT_EQ(countOf(log, "Selected the next node for MINLP HQG to be ("), countOf(log, "\nNext selected node\n"));
  // These two lines belong to branch and bound's timing block. The search is case sensitive, so
  // "HQG fixed int subproblems" does not count as a match for the second.
  EXPECT_FALSE(contains(log, "  Relaxed subproblems")) << log;
  EXPECT_FALSE(contains(log, "  Fixed int subproblems ")) << log;
  // The masters ran under their own timer.
  EXPECT_FALSE(contains(log, "  HQG master subproblems            =       0.00000 (  0.0% )")) << log;
}

TEST(DebugLog, AppendedAfterARule) {
  for (int append : {0, 1}) {
    // A new directory for each value of outappend, shared by the two solves under it. Each solve
    // has its own context, destroyed before the next pass, so only the file carries over.
    TempDir dir;
    for (int solve = 0; solve < 2; solve++) {
      MipRun r(modelP8());
      r.set("mip_debug", 1);
      r.set("outappend", append);
      ASSERT_EQ(ODX_set_char_param_by_name(r.ctx(), "outdir", dir.path.c_str()), 0);
      ASSERT_GE(r.solve(), ODX_RC_MIP_EXH_FEAS) << r.log();
    }
    const std::string log = readFile(dir.file("odbg_mip.log"));
    // Appending keeps both records, each with a rule: 2 and 2. Starting afresh leaves only the
    // second solve's record and writes no rule: 1 and 0.
    EXPECT_EQ(countOf(log, "Initializing new Ondrix to solve Root MINLP-R\n"), append == 1 ? 2u : 1u) << append;
    EXPECT_EQ(countOf(log, RULE), append == 1 ? 2u : 0u) << append;
    if (append == 1) {
      // Even the first solve, which finds no file to continue, begins with the rule.
      EXPECT_EQ(log.find(RULE), 0u);
      // The last rule precedes the last record, so a rule opens a solve's section and does not
      // close it.
      EXPECT_LT(log.rfind(RULE), log.rfind("Initializing new Ondrix to solve Root MINLP-R\n"));
    }
  }
}

TEST(DebugLog, SwitchedOffWritesNoFile) {
  TempDir dir;
  MipRun r(modelP8());
  r.set("mip_debug", 0);
  // The directory is set even with the log off, so that a file written by mistake would land where
  // the check looks.
  ASSERT_EQ(ODX_set_char_param_by_name(r.ctx(), "outdir", dir.path.c_str()), 0);
  ASSERT_GE(r.solve(), ODX_RC_MIP_EXH_FEAS);
  EXPECT_FALSE(fileExists(dir.file("odbg_mip.log")));
}

// A directory in the file's place: the message, and the solve goes on
// without the debug log.
TEST(DebugLog, FileThatCannotBeOpenedSwitchesTheLogOff) {
  DebugRun d(modelP8());
  ASSERT_EQ(mkdir(d.dir.file("odbg_mip.log").c_str(), 0755), 0);
  const int rc = d.r.solve();
  ASSERT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << d.r.log();
  EXPECT_NEAR(d.r.obj, 3.56, OPT_TOL);
  // The message goes to the solver's ordinary output, as the debug log has nowhere to put it.
  EXPECT_TRUE(contains(d.r.log(), "*** Could not open 'odbg_mip.log' for output.\n")) << d.r.log();
}

// The nested solvers' own output reaches the debug log with mip_outsub on.
TEST(DebugLog, NestedOutputWithOutsub) {
  for (int outsub : {0, 2}) {
    DebugRun d(modelP8());
    d.r.set("mip_outsub", outsub);
    ASSERT_GE(d.r.solve(), ODX_RC_MIP_EXH_FEAS);
    // One comparison covers both passes: the nested solver's text must be there with 2 and must be
    // missing with 0.
    EXPECT_EQ(contains(d.file(), "**  Beginning solve of a continuous subproblem\n"), outsub == 2) << outsub;
  }
}

// The strong-branching trials in the log of P3 under mip_branchrule 3,
// grouped by the node selected before them (the root before any
// selection): the level of each group's node and its number of trials.
struct TrialGroup {
  // Zero for the root's group; -1 for a later group until the dump of its node has been read.
  int level;
  int trials;
};

// Goes through the log once. A selection line opens a group, the dump titled "Next selected node"
// gives its level, and each trial line counts for the group opened last. The selection line
// therefore has to come before its node's dump, or the level would go to the preceding group.
std::vector<TrialGroup> trialGroups(const std::string &log) {
  std::vector<TrialGroup> groups{{0, 0}};
  std::istringstream in(log);
  std::string line;
  bool levelPending = false;
  while (std::getline(in, line)) {
    // getline drops the newline that the title and TRIAL_LINE comparisons need.
    line += "\n";
    if (line.rfind("Selected the next node for MINLP BB to be", 0) == 0) groups.push_back({-1, 0});
    if (line == "Next selected node\n") levelPending = true;
    // Node dumps under other titles have a level line too; the flag lets only the first one after
    // the expected title set the level.
    if (levelPending && line.rfind("  Node level = ", 0) == 0) {
      // The prefix "  Node level = " is 15 characters long, so the number starts at index 15.
      groups.back().level = std::stoi(line.substr(15));
      levelPending = false;
    }
    if (contains(line, TRIAL_LINE)) groups.back().trials++;
  }
  return groups;
}

int totalTrials(const std::vector<TrialGroup> &groups) {
  int total = 0;
  for (const TrialGroup &g : groups) total += g.trials;
  return total;
}

// Solves P3 with strong branching and one further option, and returns the trials parsed from its
// log. The optimum is checked on each run, since these options may change the search but not the
// answer. The checks are EXPECTs because a fatal assertion cannot be used in a function that
// returns a value.
std::vector<TrialGroup> strongRun(const char *option, int value) {
  DebugRun d(modelP3());
  d.r.set("mip_branchrule", 3);
  d.r.set(option, value);
  const int rc = d.r.solve();
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << d.r.log();
  EXPECT_NEAR(d.r.obj, 6.009759, OPT_TOL);
  return trialGroups(d.file());
}

TEST(StrongBranchingLog, NoCandidatesNoTrials) {
  // Zero would also result if TRIAL_LINE no longer matched the log; the tests below guard against
  // that by requiring more than zero from the same parser.
  EXPECT_EQ(totalTrials(strongRun("mip_strong_candlim", 0)), 0);
}

TEST(StrongBranchingLog, OneCandidateAtMostTwoTrialsPerNode) {
  const std::vector<TrialGroup> groups = strongRun("mip_strong_candlim", 1);
  EXPECT_GT(totalTrials(groups), 0);
  // One candidate has two branches to try, hence at most two. The limit holds per group, that is,
  // from one node selection to the next.
  for (const TrialGroup &g : groups) EXPECT_LE(g.trials, 2);
}

TEST(StrongBranchingLog, LevelZeroTrialsOnlyAtTheRoot) {
  const std::vector<TrialGroup> groups = strongRun("mip_strong_level", 0);
  EXPECT_GT(totalTrials(groups), 0);
  // Groups without trials are skipped. A group whose level was never read keeps -1 and fails here
  // if it has trials.
  for (const TrialGroup &g : groups)
    if (g.trials > 0) EXPECT_EQ(g.level, 0);
  // Deeper levels allowed, deeper nodes get trials too.
  bool deeper = false;
  // Asking for a level above 0 also keeps groups with an unread level from counting as deeper
  // nodes.
  for (const TrialGroup &g : strongRun("mip_strong_level", 10)) deeper = deeper || (g.trials > 0 && g.level > 0);
  EXPECT_TRUE(deeper);
}

// What a dump writes, read back from a scratch file.
template <typename Dump>
std::string dumpText(Dump dump) {
  // tmpfile opens for both writing and reading and removes the file when it is closed. The dump
  // must leave f open, as it is read back and closed here.
  FILE *f = tmpfile();
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return "";
  dump(f);
  std::string text;
  // Switching a stream from writing to reading needs a reposition or flush in between; this also
  // goes back to the start.
  rewind(f);
  for (int ch = fgetc(f); ch != EOF; ch = fgetc(f)) text += (char)ch;
  fclose(f);
  return text;
}

TEST(Dumps, CutSetRowsOfEachBoundKind) {
  P1Context p;
  MINLPlinearCons *cuts = CUTScreate(2, p.ctx());
  // With an empty title the dump has no title line at all, not a blank one.
  EXPECT_EQ(dumpText([&](FILE *f) { CUTSdump(f, cuts, ""); }),
            "--- BEGIN DUMP of MINLP linear constraints -----------\n"
            "  Number of variables   = 2\n"
            "  Number of constraints = 0\n"
            "  Number of nonzeroes = 0\n"
            "---   END DUMP of MINLP linear constraints -----------\n");
  // Row 0 has both bounds and row 1 only a lower one, its 1e20 being left out of the dump. Row 2
  // has neither: the dump leaves the lower side blank and prints the upper 1e20.
  const double lo[3] = {1, 2, -1e20}, up[3] = {4, 1e20, 1e20};
  // The nonzeros are given as triplets: (0, 1) = 1.5 and (2, 0) = -1. Row 1 has none and still
  // counts as a row.
  const int rows[2] = {0, 2}, cols[2] = {1, 0};
  const double values[2] = {1.5, -1};
  CUTSaddRows(3, lo, up, 2, rows, cols, values, cuts);
  EXPECT_EQ(dumpText([&](FILE *f) { CUTSdump(f, cuts, "Cuts"); }),
            "--- BEGIN DUMP of MINLP linear constraints -----------\n"
            "Cuts\n"
            "  Number of variables   = 2\n"
            "  Number of constraints = 3\n"
            "    1.0000000000000000e+00 <= c[   0] <=   4.0000000000000000e+00\n"
            "    2.0000000000000000e+00 <= c[   1]\n"
            "                              c[   2] <=   1.0000000000000000e+20\n"
            "  Number of nonzeroes = 2\n"
            "  jac[   0,   1] =   1.5000000000000000e+00\n"
            "  jac[   2,   0] =  -1.0000000000000000e+00\n"
            "---   END DUMP of MINLP linear constraints -----------\n");
  CUTSfree(cuts);
}

TEST(Dumps, FreshTreeAndItsRoot) {
  P1Context p;
  MINLPtree *tree = TREEcreate(p.ctx(), 3, 0, nullptr, ODX_OBJGOAL_MAXIMIZE, 0, 0, 0);
  // The root is counted apart, so a new tree reports 0 allocated nodes.
  EXPECT_EQ(dumpText([&](FILE *f) { TREEdump(f, tree, "T"); }),
            "--- BEGIN DUMP of MINLP tree -------------------------\n"
            "T\n"
            "  Select rule: COMBINATION_1 (3)\n"
            "  Objective: MAXIMIZE.\n"
            "  Number of allocated nodes = 0 + root\n"
            "    Number allocated still in use = 0 + root\n"
            "  Number active nodes = 0\n"
            "  Depth-first active list:\n"
            "    Number slots allocated = 0\n"
            "    Next free slot         = 0\n"
            "---   END DUMP of MINLP tree -------------------------\n");
  MINLPnode *root = TREEgetRoot(tree);
  const std::string rootText = dumpText([&](FILE *f) { NODEdump(f, root, ""); });
  for (const char *part : {"  Parent node is NULL (must be root node).\n",
                           "    Child 1 is NULL, status =  NONE (not defined yet)\n",
                           "  Node status = NONE (not finished yet)\n  Node level = 0\n  Objective: MAXIMIZE.\n",
                           "  Is current subproblem NLP (vs HQG LP) = -1.\n",
                           "  Relaxed subproblem solution not found yet.\n  No relaxation bound yet.\n",
                           "  No branching decision defined.\n---   END DUMP of MINLP node"})
    EXPECT_TRUE(contains(rootText, part)) << part << "\n---\n" << rootText;
  // A child: its GUB decision, the bounds added to it and the pool count.
  MINLPnode *child = TREEnewNode(tree, root);
  // Set after the child was made, yet the child's dump must show 2.5 as its parent's bound.
  NODEsetBound(root, 2.5);
  const int zero[2] = {3, 12}, one[1] = {5};
  // GUB 1 is constraint 7; variables 3 and 12 form the side that sums to zero, variable 5 the side
  // that sums to one.
  NODEsetGubBranch(child, p.ctx(), 1, 7, 2, zero, 1, one);
  NODEaddBound(child, p.ctx(), 1, 2, 4.0);
  NODEsetChild1(child, root);
  const std::string childText = dumpText([&](FILE *f) { NODEdump(f, child, "New child 1"); });
  for (const char *part : {"--- BEGIN DUMP of MINLP node -------------------------\nNew child 1\n",
                           "  No relaxation bound yet, parent bound =   2.5000000000000000e+00\n",
                           "  Branching on GUB 1 (constraint 7)\n"
                           "    Vars that sum to zero:   3 12\n"
                           "    Vars that sum to one:    5\n",
                           "  Additional variable bounds: (allocated space for 8)\n     0.  xUpBnd[1] =    4.0\n"})
    EXPECT_TRUE(contains(childText, part)) << part << "\n---\n" << childText;
  // Linking the child replaces the "Child 1 is NULL" line of the earlier root dump by an address.
  EXPECT_TRUE(contains(dumpText([&](FILE *f) { NODEdump(f, root, ""); }), "    Child 1 address = "));
  // Making one child allocated 100 nodes at once, of which 1 is in use.
  const std::string treeText = dumpText([&](FILE *f) { TREEdump(f, tree, ""); });
  EXPECT_TRUE(contains(treeText, "  Number of allocated nodes = 100 + root\n"
                                 "    Number allocated still in use = 1 + root\n"))
      << treeText;
  TREEfree(tree);
}

TEST(Dumps, GubSetOfTwoRows) {
  MipRun r(modelGubRows({2, 3}, {false, true}));
  // One coefficient for each nonzero: rows of 2 and 3 variables make 5, all ones.
  const std::vector<double> jac(5, 1.0);
  MINLPgubSet *set = GUBcreate(r.ctx(), jac.data());
  // Storage runs on from row to row, 0 to 1 and then 2 to 4, while the order is a separate
  // permutation: the equality, row 1, is ordered first and row 0 second.
  EXPECT_EQ(dumpText([&](FILE *f) { GUBdump(f, set, ""); }),
            "--- BEGIN DUMP of MINLP GUB -------------------------\n"
            "  Number of GUB constraints = 2\n"
            "  [ 0] (ordered as [ 1]) is constraint 0, INEQ\n"
            "    num vars = 2, stored internally from 0 thru 1\n"
            "    [ 0] contains var    0\n"
            "    [ 1] contains var    1\n"
            "  [ 1] (ordered as [ 0]) is constraint 1, EQ\n"
            "    num vars = 3, stored internally from 2 thru 4\n"
            "    [ 2] contains var    2\n"
            "    [ 3] contains var    3\n"
            "    [ 4] contains var    4\n"
            "---   END DUMP of MINLP GUB -------------------------\n");
  GUBfree(set);
}
}  // namespace
