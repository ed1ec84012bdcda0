// Controls and attributes by id: defaults, settings, ranges and types.
#include <math.h>

#include "vltr_test_support.h"

namespace {

using ParametersTest = VltrTest;

// Each control goes through read, write, read, so the default is checked before the setting can
// hide it. The settings probe ranges too: VLTR_MAXTIME takes -3, whereas VLTR_LPITERLIMIT refuses
// -1 in RefusedSettingsAndReads.
TEST_F(ParametersTest, IntegerControlDefaultsAndSettings) {
  struct Case {
    int id, byDefault, setTo;
  } cases[] = {
      {VLTR_LPITERLIMIT, 2147483647, 50}, {VLTR_PRESOLVE, 1, 0},   {VLTR_MAXTIME, 0, -3},
      {VLTR_LPALGORITHM, 1, 2},           {VLTR_OUTPUTLOG, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    // -99 is neither a default nor a setting in the table, so a getter that returns 0 without
    // writing its result is caught.
    int v = -99;
    ASSERT_EQ(0, VLTRgetintcontrol(prob, c.id, &v));
    EXPECT_EQ(c.byDefault, v);
    ASSERT_EQ(0, VLTRsetintcontrol(prob, c.id, c.setTo)) << lastError(prob);
    ASSERT_EQ(0, VLTRgetintcontrol(prob, c.id, &v));
    EXPECT_EQ(c.setTo, v);
  }
}

TEST_F(ParametersTest, DoubleControlDefaultsAndSettings) {
  for (int id : {VLTR_FEASTOL, VLTR_OPTIMALITYTOL}) {
    double v = 0;
    ASSERT_EQ(0, VLTRgetdblcontrol(prob, id, &v));
    // Exact comparison is right here: a stored control should come back as the same double, with
    // no arithmetic in between to round it.
    EXPECT_EQ(1e-6, v);
    ASSERT_EQ(0, VLTRsetdblcontrol(prob, id, 1e-8));
    ASSERT_EQ(0, VLTRgetdblcontrol(prob, id, &v));
    EXPECT_EQ(1e-8, v);
  }
}

// Controls belong to their problem: a new problem has the defaults.
TEST_F(ParametersTest, ControlsArePerProblem) {
  // The change comes before the second problem is created. Were the value shared or copied from
  // prob, other would report 0 instead of the default 1.
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_PRESOLVE, 0));
  VLTRprob other = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&other));
  int v = -1;
  ASSERT_EQ(0, VLTRgetintcontrol(other, VLTR_PRESOLVE, &v));
  EXPECT_EQ(1, v);
  EXPECT_EQ(0, VLTRdestroyprob(other));
}

// A refused call must return 1 and leave a message that names the function and the reason. The
// cases cover wrong ids, wrong types, values out of range and a null result pointer.
TEST_F(ParametersTest, RefusedSettingsAndReads) {
  int iv = 0;
  double dv = 0;
  struct Case {
    const char *what;
    // One signature serves getters and setters of both types, so each lambda uses the arguments it
    // needs and ignores the rest. The lambdas capture nothing, which is what lets them convert to
    // a plain function pointer.
    int (*call)(VLTRprob, int *, double *);
    const char *text;
  } cases[] = {
      {"unknown id", [](VLTRprob p, int *v, double *) { return VLTRgetintcontrol(p, 9999, v); },
       "VLTRgetintcontrol: unknown id 9999"},
      {"attribute as control", [](VLTRprob p, int *, double *) { return VLTRsetintcontrol(p, VLTR_LPSTATUS, 1); },
       "VLTRsetintcontrol: id 1010 (lpstatus) is an integer attribute"},
      {"double control as integer", [](VLTRprob p, int *, double *) { return VLTRsetintcontrol(p, VLTR_FEASTOL, 1); },
       "VLTRsetintcontrol: id 7003 (feastol) is a double control"},
      {"integer control as double", [](VLTRprob p, int *, double *d) { return VLTRgetdblcontrol(p, VLTR_PRESOLVE, d); },
       "VLTRgetdblcontrol: id 8011 (presolve) is an integer control"},
      {"double attribute as integer", [](VLTRprob p, int *v, double *) { return VLTRgetintattrib(p, VLTR_LPOBJVAL, v); },
       "VLTRgetintattrib: id 2001 (lpobjval) is a double attribute"},
      {"control as attribute", [](VLTRprob p, int *v, double *) { return VLTRgetintattrib(p, VLTR_PRESOLVE, v); },
       "VLTRgetintattrib: id 8011 (presolve) is an integer control"},
      {"integer out of range", [](VLTRprob p, int *, double *) { return VLTRsetintcontrol(p, VLTR_LPALGORITHM, 4); },
       "VLTRsetintcontrol: value 4 of lpalgorithm (8023) outside 1..3"},
      {"negative limit", [](VLTRprob p, int *, double *) { return VLTRsetintcontrol(p, VLTR_LPITERLIMIT, -1); },
       "VLTRsetintcontrol: value -1 of lpiterlimit (8007) outside 0..2147483647"},
      {"double out of range", [](VLTRprob p, int *, double *) { return VLTRsetdblcontrol(p, VLTR_FEASTOL, 0.0); },
       "VLTRsetdblcontrol: value 0 of feastol (7003) outside 1e-12..0.1"},
      {"double not a number",
       [](VLTRprob p, int *, double *) { return VLTRsetdblcontrol(p, VLTR_OPTIMALITYTOL, NAN); },
       "VLTRsetdblcontrol: value nan of optimalitytol (7006) outside 1e-12..0.1"},
      {"null result", [](VLTRprob p, int *, double *) { return VLTRgetdblattrib(p, VLTR_LPOBJVAL, nullptr); },
       "VLTRgetdblattrib: null result pointer"},
  };
  // The checks inside are EXPECTs, so one wrong message does not keep the later cases from
  // running; the trace tells which case failed.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(1, c.call(prob, &iv, &dv));
    // The whole text is compared, so rewording a message or renumbering an id in the library means
    // changing the table as well.
    EXPECT_EQ(c.text, lastError(prob));
  }
  // Refused settings changed nothing.
  ASSERT_EQ(0, VLTRgetintcontrol(prob, VLTR_LPALGORITHM, &iv));
  // The table tried to set lpalgorithm to 4, outside 1..3; reading 1 shows that the default
  // survived the refusal.
  EXPECT_EQ(1, iv);
}

// The counts are read before the solve, while the status and the iteration count are still 0.
// VLTR_NAMELENGTH gives 4 for "qp1": three characters and the terminating null.
TEST_F(ParametersTest, AttributesOfALoadedProblem) {
  ASSERT_EQ(0, load(projectionQp(), "qp1"));
  struct Case {
    int id, value;
  } before[] = {{VLTR_ROWS, 1},      {VLTR_COLS, 2},        {VLTR_ORIGINALROWS, 1}, {VLTR_ORIGINALCOLS, 2},
                {VLTR_QELEMS, 2},    {VLTR_NAMELENGTH, 4},  {VLTR_LPSTATUS, 0},     {VLTR_MIPENTS, 0},
                {VLTR_ORIGINALMIPENTS, 0}, {VLTR_SETS, 0},  {VLTR_SETMEMBERS, 0},   {VLTR_SPAREROWS, 0},
                {VLTR_MIPSTATUS, 0}, {VLTR_SIMPLEXITER, 0}};
  for (const Case &c : before) EXPECT_EQ(c.value, intAttrib(c.id)) << c.id;
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  EXPECT_EQ(VLTR_LP_OPTIMAL, status());
  // The optimum is x = 0.5, y = 1.5: x^2 + y^2 - 2x - 4y = 0.25 + 2.25 - 1 - 6 = -4.5.
  EXPECT_NEAR(-4.5, objective(), kSolutionTol);
}

}  // namespace
