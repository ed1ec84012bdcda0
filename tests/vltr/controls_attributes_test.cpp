// The published table of controls and attributes, string controls, lookups
// by name, defaults, messages and the problem's copy and name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "vltr_test_support.h"

namespace {

using ControlsTest = VltrTest;

TEST_F(ControlsTest, TableListsEveryParameterWithItsFlags) {
  const int *ids = nullptr, *flags = nullptr;
  const char **names = nullptr;
  ASSERT_EQ(0, VLTRgetcalist_c(prob, &ids, &names, &flags));
  std::map<int, std::pair<std::string, int>> table;
  int k = 0;
  // The three arrays run in parallel and end together: a zero id closes the list, and the name at
  // that same index has to be null.
  for (; ids[k] != 0; ++k) table[ids[k]] = {names[k], flags[k]};
  EXPECT_EQ(nullptr, names[k]);
  const struct {
    int id;
    const char *name;
    // Flags are the type, 0 for string, 1 for integer and 2 for double, plus 32 for a control. So
    // outputlog is 32 + 1 = 33, feastol is 32 + 2 = 34, and the attribute rows is plain 1.
    int flags;
  } expected[] = {
      {7003, "feastol", 34},       {7006, "optimalitytol", 34}, {7020, "miprelgap", 34},
      {8007, "lpiterlimit", 33},   {8011, "presolve", 33},      {8020, "maxtime", 33},
      {8023, "lpalgorithm", 33},   {8035, "outputlog", 33},     {8040, "maxmipnodes", 33},
      {8300, "maxiis", 33},
      {6001, "mpsrhsname", 32},    {1001, "rows", 1},           {1004, "mipents", 1},
      {1005, "setmembers", 1},     {1009, "simplexiter", 1},    {1010, "lpstatus", 1},
      {1011, "mipstatus", 1},      {1018, "cols", 1},           {1019, "sparerows", 1},
      {1028, "namelengthunits", 1}, {1032, "originalmipents", 1}, {1036, "qelems", 1},
      {1040, "mipnodes", 1},       {1041, "mipsols", 1},        {1124, "originalrows", 1},
      {1158, "namelength", 1},     {1194, "sets", 1},           {1214, "originalcols", 1},
      {2001, "lpobjval", 2},       {2002, "mipbestbound", 2},   {2003, "mipobjval", 2},
      {3001, "probname", 0},
  };
  // Equal sizes plus the lookups below make the two sets of ids the same, so a parameter added to
  // the library needs a row here too.
  EXPECT_EQ(sizeof expected / sizeof expected[0], table.size());
  for (const auto &e : expected) {
    // This has to stop the test on a missing id, because operator[] below would quietly insert an
    // empty entry for it.
    ASSERT_EQ(1u, table.count(e.id)) << e.id;
    EXPECT_EQ(e.name, table[e.id].first) << e.id;
    EXPECT_EQ(e.flags, table[e.id].second) << e.id;
  }
  EXPECT_EQ(0u, table.count(12013));
  EXPECT_EQ(0u, table.count(22013));
  // Each type reads through its own getter; the defaults are the published ones.
  double gap = 0;
  ASSERT_EQ(0, VLTRgetdblcontrol(prob, 7020, &gap));
  EXPECT_EQ(1e-4, gap);
  // Starting at -1 tells a zero written by the getter from a variable it never touched.
  int64_t rows = -1;
  ASSERT_EQ(0, VLTRgetintattrib64(prob, 1001, &rows));
  EXPECT_EQ(0, rows);
}

TEST_F(ControlsTest, IntegerAndStringControlsRoundTrip) {
  int log = -1;
  ASSERT_EQ(0, VLTRgetintcontrol(prob, VLTR_OUTPUTLOG, &log));
  EXPECT_EQ(0, log);
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_OUTPUTLOG, 1));
  ASSERT_EQ(0, VLTRgetintcontrol(prob, VLTR_OUTPUTLOG, &log));
  EXPECT_EQ(1, log);

  char text[64];
  int len = 0;
  ASSERT_EQ(0, VLTRgetstringcontrol(prob, VLTR_MPSRHSNAME, text, sizeof text, &len));
  EXPECT_STREQ("RHS", text);
  // The length counts the terminating null: three letters and the null make 4.
  EXPECT_EQ(4, len);
  ASSERT_EQ(0, VLTRsetstrcontrol(prob, VLTR_MPSRHSNAME, "B_VECTOR"));
  // A buffer of 4 takes three characters and the null, while the length still reports the full
  // need, 8 + 1 = 9. A caller can spot a cut text by a length above its buffer size.
  ASSERT_EQ(0, VLTRgetstringcontrol(prob, VLTR_MPSRHSNAME, text, 4, &len));
  EXPECT_STREQ("B_V", text);  // cut to the buffer
  EXPECT_EQ(9, len);
  // A setter of the wrong type returns 1 and names the real type in the problem's error text. The
  // refused calls change nothing: the copy made below still finds 1 and B_VECTOR.
  EXPECT_EQ(1, VLTRsetstrcontrol(prob, VLTR_OUTPUTLOG, "x"));
  EXPECT_EQ("VLTRsetstrcontrol: id 8035 (outputlog) is an integer control", lastError(prob));
  EXPECT_EQ(1, VLTRsetintcontrol(prob, VLTR_MPSRHSNAME, 1));
  EXPECT_EQ("VLTRsetintcontrol: id 6001 (mpsrhsname) is a string control", lastError(prob));

  // Copies, single defaults and all defaults.
  VLTRprob other = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&other));
  // The destination comes first, the source second. Both controls differ from their defaults by
  // now, so values that failed to arrive would show.
  ASSERT_EQ(0, VLTRcopycontrols(other, prob));
  ASSERT_EQ(0, VLTRgetintcontrol(other, VLTR_OUTPUTLOG, &log));
  EXPECT_EQ(1, log);
  // Only this one control goes back to its default; the string control keeps its copied value
  // until VLTRsetdefaults resets everything.
  ASSERT_EQ(0, VLTRsetdefaultcontrol(other, VLTR_OUTPUTLOG));
  ASSERT_EQ(0, VLTRgetintcontrol(other, VLTR_OUTPUTLOG, &log));
  EXPECT_EQ(0, log);
  ASSERT_EQ(0, VLTRgetstringcontrol(other, VLTR_MPSRHSNAME, text, sizeof text, nullptr));
  EXPECT_STREQ("B_VECTOR", text);
  ASSERT_EQ(0, VLTRsetdefaults(other));
  ASSERT_EQ(0, VLTRgetstringcontrol(other, VLTR_MPSRHSNAME, text, sizeof text, nullptr));
  EXPECT_STREQ("RHS", text);
  EXPECT_EQ(0, VLTRdestroyprob(other));
}

TEST_F(ControlsTest, InfoByNameIgnoresCase) {
  const struct {
    const char *name;
    bool control;
    int id, type;
  } cases[] = {
      {"FeasTol", true, 7003, VLTR_TYPE_DOUBLE},    {"outputlog", true, 8035, VLTR_TYPE_INT},
      {"MPSRHSNAME", true, 6001, VLTR_TYPE_STRING}, {"rows", false, 1001, VLTR_TYPE_INT},
      {"probname", false, 3001, VLTR_TYPE_STRING},  {"rows", true, 0, VLTR_TYPE_NOTDEFINED},
      {"nosuch", false, 0, VLTR_TYPE_NOTDEFINED},
  };
  // An unknown name is not an error: the call returns 0 and gives id 0 with the not-defined type.
  // Controls and attributes are looked up separately, so rows is unknown when asked for as a
  // control.
  for (const auto &c : cases) {
    int id = -1, type = -1;
    ASSERT_EQ(0, c.control ? VLTRgetcontrolinfo(prob, c.name, &id, &type) : VLTRgetattribinfo(prob, c.name, &id, &type));
    EXPECT_EQ(c.id, id) << c.name;
    EXPECT_EQ(c.type, type) << c.name;
  }
}

TEST_F(ControlsTest, ProblemNameAndCopy) {
  ASSERT_EQ(0, load(twoVariableLp(), "first"));
  EXPECT_EQ(6, intAttrib(VLTR_NAMELENGTH));
  char name[VLTR_NAMELENGTH + 1024];
  ASSERT_EQ(0, VLTRgetprobname(prob, name));
  EXPECT_STREQ("first", name);
  char attr[16];
  int len = 0;
  ASSERT_EQ(0, VLTRgetstringattrib(prob, VLTR_PROBNAME, attr, sizeof attr, &len));
  EXPECT_STREQ("first", attr);
  EXPECT_EQ(6, len);
  ASSERT_EQ(0, VLTRsetprobname(prob, ""));
  // An empty name still counts its terminating null, hence 1; "first" gave 5 + 1 = 6 above.
  EXPECT_EQ(1, intAttrib(VLTR_NAMELENGTH));
  EXPECT_EQ(1, VLTRsetprobname(prob, std::string(300, 'n').c_str()));

  VLTRprob copy = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&copy));
  ASSERT_EQ(0, VLTRcopyprob(copy, prob, "second"));
  ASSERT_EQ(0, VLTRgetprobname(copy, name));
  EXPECT_STREQ("second", name);
  ASSERT_EQ(0, VLTRlpoptimize(copy, ""));
  double f = 0;
  ASSERT_EQ(0, VLTRgetdblattrib(copy, VLTR_LPOBJVAL, &f));
  EXPECT_NEAR(-11, f, kSolutionTol);
  // The copy is independent of its source.
  const int col[] = {0};
  const double obj[] = {0};
  // Without the cost on x the optimum would move to (0, 3) with objective -6, so a change that
  // leaked into the source could not go unnoticed.
  ASSERT_EQ(0, VLTRchgobj(copy, 1, col, obj));
  expectOptimum({3, 1}, -11);
  EXPECT_EQ(0, VLTRdestroyprob(copy));
}

// Entries at the same index belong to the same message, as long as both vectors are cleared
// together.
struct Lines {
  std::vector<std::string> text;
  std::vector<int> types;
};

// Copies the text by its length, which leaves out the terminating null. The data pointer is the
// one given to VLTRaddcbmessage, so the Lines object must live until the callback is removed.
void collect(VLTRprob, void *data, const char *msg, int len, int type) {
  auto *lines = static_cast<Lines *>(data);
  lines->text.emplace_back(msg, len);
  lines->types.push_back(type);
}

TEST_F(ControlsTest, MessagesGoToCallbacksAndLogFileUnlessSuppressed) {
  Lines lines;
  ASSERT_EQ(0, VLTRaddcbmessage(prob, collect, &lines, 0));
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_LPITERLIMIT, 50));
  // outputlog 0 keeps standard output quiet, but the message callback asked
  // for the messages and gets them.
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, VLTRdumpcontrols(prob));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  ASSERT_EQ(1u, lines.text.size());
  EXPECT_EQ("lpiterlimit = 50", lines.text[0]);
  // Assigning an empty value keeps the object's address, which is the one registered with the
  // callback.
  lines = Lines();
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_OUTPUTLOG, 1));
  ASSERT_EQ(0, VLTRdumpcontrols(prob));
  // The dump lists just the controls that differ from their defaults, so turning outputlog on adds
  // a second line.
  ASSERT_EQ(2u, lines.text.size());
  EXPECT_EQ("lpiterlimit = 50", lines.text[0]);
  EXPECT_EQ("outputlog = 1", lines.text[1]);
  EXPECT_EQ(VLTR_MSG_INFO, lines.types[0]);

  const std::string path = ::testing::TempDir() + "vltr_messages.log";
  // Drops a log left by an earlier run, so that the text found below was written by this one.
  std::remove(path.c_str());
  ASSERT_EQ(0, VLTRsetlogfile(prob, path.c_str()));
  ASSERT_EQ(0, load(twoVariableLp()));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  // The two lines of the dump are still there, so more than two means that loading or solving
  // added messages.
  EXPECT_GT(lines.text.size(), 2u);
  EXPECT_EQ(0u, lines.text.back().find("LP status 1, objective -11, ")) << lines.text.back();
  ASSERT_EQ(0, VLTRsetlogfile(prob, nullptr));
  FILE *file = std::fopen(path.c_str(), "r");
  ASSERT_NE(nullptr, file);
  char buffer[4096];
  // One byte is held back for the null that strstr needs.
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  buffer[n] = '\0';
  std::fclose(file);
  EXPECT_NE(nullptr, std::strstr(buffer, "LP status 1, objective -11"));

  int status = -1;
  // Switches off the single message that carries the LP status line; other messages may still
  // arrive.
  ASSERT_EQ(0, VLTRsetmessagestatus(prob, 900002, 0));
  ASSERT_EQ(0, VLTRgetmessagestatus(prob, 900002, &status));
  EXPECT_EQ(0, status);
  // The types keep their old entries, so the two vectors no longer match; from here on only the
  // text is read.
  lines.text.clear();
  ASSERT_EQ(0, load(twoVariableLp()));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  for (const std::string &line : lines.text) EXPECT_EQ(std::string::npos, line.find("LP status")) << line;
  EXPECT_EQ(1, VLTRsetmessagestatus(prob, 0, 0));
  EXPECT_EQ("VLTRsetmessagestatus: message number 0 is not 1 to 999999", lastError(prob));
  // Removal names both the function and its data. It has to happen before lines goes out of scope,
  // since prob still holds that address.
  ASSERT_EQ(0, VLTRremovecbmessage(prob, collect, &lines));
  std::remove(path.c_str());
}

int countIterations(VLTRprob, void *data) {
  ++*static_cast<int *>(data);
  return 0;
}

// A nonzero return asks the solver to stop.
int stopNow(VLTRprob, void *) { return 1; }

struct Order {
  std::string calls;
};
// Each letter yields a function with its own address, so the callbacks can be added and removed
// one by one while sharing one Order.
template <char Letter>
int record(VLTRprob, void *data) {
  static_cast<Order *>(data)->calls += Letter;
  return 0;
}

TEST_F(ControlsTest, LplogRunsByPriorityAndStops) {
  ASSERT_EQ(0, load(transportation(6)));
  Order order;
  ASSERT_EQ(0, VLTRaddcblplog(prob, record<'a'>, &order, 0));
  ASSERT_EQ(0, VLTRaddcblplog(prob, record<'b'>, &order, 5));
  ASSERT_EQ(0, VLTRaddcblplog(prob, record<'c'>, &order, 0));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  ASSERT_EQ(VLTR_LP_OPTIMAL, status());
  ASSERT_GE(order.calls.size(), 3u);
  // Higher priority runs first, and equal priorities run in the order they were added: b with 5,
  // then a and c with 0. The solver may call the log again, so only the first round is compared.
  EXPECT_EQ("bac", order.calls.substr(0, 3));
  ASSERT_EQ(0, VLTRremovecblplog(prob, record<'a'>, &order));
  ASSERT_EQ(0, VLTRremovecblplog(prob, record<'b'>, &order));
  ASSERT_EQ(0, VLTRremovecblplog(prob, record<'c'>, &order));

  ASSERT_EQ(0, load(transportation(6)));
  ASSERT_EQ(0, VLTRaddcblplog(prob, stopNow, nullptr, 0));
  // A stop by callback is not an error: the call returns 0 and the LP status tells that the solve
  // did not finish.
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  EXPECT_EQ(VLTR_LP_UNFINISHED, status());
}

// Returns 0, so the stop comes from VLTRinterrupt alone and not from the return value as in
// stopNow.
int interruptLp(VLTRprob prob, void *data) {
  ++*static_cast<int *>(data);
  EXPECT_EQ(0, VLTRinterrupt(prob, VLTR_STOP_USER));
  return 0;
}

TEST_F(ControlsTest, InterruptEndsTheLpUnfinished) {
  ASSERT_EQ(0, load(transportation(6)));
  int calls = 0;
  ASSERT_EQ(0, VLTRaddcblplog(prob, interruptLp, &calls, 0));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  EXPECT_EQ(VLTR_LP_UNFINISHED, status());
  EXPECT_EQ(1, calls);
  EXPECT_EQ(1, VLTRinterrupt(prob, 10));
  EXPECT_EQ("VLTRinterrupt: reason 10 is not 1 to 9", globalError());
  // Left in place, the callback would interrupt the next solve as well.
  ASSERT_EQ(0, VLTRremovecblplog(prob, interruptLp, &calls));
  // The next solve starts afresh.
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  EXPECT_EQ(VLTR_LP_OPTIMAL, status());
}

// min -3x - 2y  s.t.  x + y <= 4,  x + 3y + q x^2 <= 9,  0 <= x <= 3, y >= 0.
// With q = 1 the second row is convex and binds: x = 7/4, y = 67/48,
// objective -193/24.  With q = -1 the row is concave: a local solution with
// the status that says the problem is not convex.
TEST_F(ControlsTest, QuadraticRowsAreSolvedByTheNonlinearSolver) {
  const struct {
    double q;
    int status;
  } cases[] = {{1.0, VLTR_LP_OPTIMAL}, {-1.0, VLTR_LP_NONCONVEX}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.q);
    // Loading again for each q keeps the quadratic term of one round out of the next.
    ASSERT_EQ(0, load(twoVariableLp()));
    const int col[] = {0};
    const double q[] = {c.q};
    // Row index 1 is the second row, and using col for both factors makes the term q times x
    // squared.
    ASSERT_EQ(0, VLTRaddqmatrix64(prob, 1, 1, col, col, q));
    ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
    EXPECT_EQ(c.status, status());
    const std::vector<double> x = primal();
    std::vector<double> slack(2);
    ASSERT_EQ(0, VLTRgetlpsol(prob, nullptr, slack.data(), nullptr, nullptr));
    // Both rows hold at the point reported.
    EXPECT_LE(x[0] + x[1], 4 + 1e-6);
    EXPECT_LE(x[0] + 3 * x[1] + c.q * x[0] * x[0], 9 + 1e-6);
    EXPECT_NEAR(9 - (x[0] + 3 * x[1] + c.q * x[0] * x[0]), slack[1], 1e-9);
    EXPECT_NEAR(-3 * x[0] - 2 * x[1], objective(), 1e-9);
    if (c.q > 0) {
      // On the binding row y = (9 - x - x^2) / 3, which turns the objective into -6 - 7x/3 +
      // 2x^2/3. Its slope is zero at x = 7/4. The concave case promises only a local solution, so
      // no point is fixed for it.
      EXPECT_NEAR(1.75, x[0], 1e-5);
      EXPECT_NEAR(67.0 / 48, x[1], 1e-5);
      EXPECT_NEAR(-193.0 / 24, objective(), 1e-6);
    }
  }
}

}  // namespace
