// Values no option can take: NaN for a double option, by every setter and
// file loader, and Tuner options file values beyond the int range for an
// int option, by every way a Tuner file is loaded.  Each is refused where
// it is given, with its message, and the option (or the Tuner's table)
// keeps what it had.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "core/tuner_table.h"
#include "test_support.h"

namespace {
// Both refusal overloads start with this line, so the tests that compare a whole log check it each
// time.
const std::string ILLEGAL = "WARNING:  Detected an illegal value for a user option.\n";

// The form for the setters: they read no file, so the message names the option without a line
// number.
std::string refusal(const std::string &name) { return ILLEGAL + "          Refusing NaN for '" + name + "'; it keeps its value.\n"; }

std::string refusal(const std::string &name, int line) {
  return ILLEGAL + "          Refusing NaN for '" + name + "', line " + std::to_string(line) + "; it keeps its value.\n";
}

// A file loader adds this after the refusal and goes on to the next line, so the load as a whole
// still returns 0.
std::string ignoring(const std::string &name) {
  return "WARNING:  Ondrix ignoring option " + name + ", which was not set correctly.\n";
}

// Starts from -1, a value none of the callers expects, so a failed read also shows in the caller's
// comparison. EXPECT rather than ASSERT, because a fatal gtest assertion needs a function that
// returns void.
double doubleOption(ODX_context *ctx, int id) {
  double value = -1;
  EXPECT_EQ(ODX_get_double_param(ctx, id, &value), 0);
  return value;
}

// Lists the names in table order, which the callers compare too; only the first tunedOptionCount
// entries of the table are read.
std::vector<std::string> tunedNames(ODX_context *ctx) {
  std::vector<std::string> names;
  for (int i = 0; i < ctx->tunerTable.tunedOptionCount; i++) names.push_back(ctx->tunerTable.tuned[i].optionName);
  return names;
}

// minimize (x - 1)^2 over 0 <= x <= 3 from x = 2.5: f* = 0 at x = 1.
int func(int, int, int, int, int, const double *x, const double *, double *obj, double *, double *, double *,
         double *, double *, void *) {
  *obj = (x[0] - 1) * (x[0] - 1);
  return 0;
}
// The derivative of func: at the start point x = 2.5 it gives 3, and 0 at the minimum.
int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *objGrad, double *,
         double *, double *, void *) {
  objGrad[0] = 2 * (x[0] - 1);
  return 0;
}
}  // namespace

TEST(NanOptionValue, RefusedBySetterAndFileLoaderWithTheIllegalValueMessage) {
  TempDir dir;
  struct Case {
    const char *what;
    std::function<int(ODX_context *)> set;
    int expectedRc;
    std::string log;
  };
  // The returned function runs after fromFile has returned, so it holds its own copy of text. It
  // refers to dir, which lives until the test ends.
  const auto fromFile = [&](const std::string &text) {
    return [&dir, text](ODX_context *ctx) {
      writeFile(dir.file("nan.opt"), text);
      return ODX_load_param_file(ctx, dir.file("nan.opt").c_str());
    };
  };
  // The result code depends on the way in: ODX_RC_BAD_PARAMINPUT for a NaN given as a double, 1
  // for the text "nan", and 0 for a file, where only the log tells of the refusal.
  const Case cases[] = {
      {"by id", [](ODX_context *ctx) { return ODX_set_double_param(ctx, ODX_PARAM_FEASTOL, NAN); },
       ODX_RC_BAD_PARAMINPUT, refusal("feastol")},
      {"by id, negative NaN", [](ODX_context *ctx) { return ODX_set_double_param(ctx, ODX_PARAM_FEASTOL, -NAN); },
       ODX_RC_BAD_PARAMINPUT, refusal("feastol")},
      {"by name", [](ODX_context *ctx) { return ODX_set_double_param_by_name(ctx, "feastol", NAN); },
       ODX_RC_BAD_PARAMINPUT, refusal("feastol")},
      {"by name as text", [](ODX_context *ctx) { return ODX_set_char_param_by_name(ctx, "feastol", "nan"); }, 1,
       refusal("feastol")},
      {"options file", fromFile("opttol 1e-7\nfeastol NaN\n"), 0, refusal("feastol", 2) + ignoring("feastol")},
      {"options file, negative NaN", fromFile("\n\nfeastol -nan\n"), 0, refusal("feastol", 3) + ignoring("feastol")},
  };
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.what);
    CapturedContext c;
    // Not the 1e-6 that an untouched context reports, so a refusal that reset the option to its
    // default would fail the check below.
    ASSERT_EQ(ODX_set_double_param(c.ctx, ODX_PARAM_FEASTOL, 2.5e-7), 0);
    EXPECT_EQ(tc.set(c.ctx), tc.expectedRc);
    EXPECT_EQ(doubleOption(c.ctx, ODX_PARAM_FEASTOL), 2.5e-7);
    // The whole log is compared: the setter above and the good opttol line of the file case must
    // add nothing to it.
    EXPECT_EQ(c.log.all(), tc.log);
  }
}

TEST(NanOptionValue, RefusedInATunerFileByTheDoubleOptionsLine) {
  TempDir dir;
  CapturedContext c;
  // One NaN refuses its whole line, whether it comes last (feastol) or first (opttol); the good
  // value beside it is dropped too.
  writeFile(dir.file("tune.opt"), "bar_murule 1 4\nfeastol 1e-6 nan\nopttol nan 1e-8\n");
  ASSERT_EQ(ODX_load_tuner_file(c.ctx, dir.file("tune.opt").c_str()), 0);
  EXPECT_EQ(tunedNames(c.ctx), std::vector<std::string>{"bar_murule"});
  // Only the two values of bar_murule count; a kept feastol or opttol line would multiply this.
  EXPECT_EQ(c.ctx->tunerTable.combinationCount, 2);
  EXPECT_EQ(c.log.all(), refusal("feastol", 2) + ignoring("feastol") + refusal("opttol", 3) + ignoring("opttol"));
  EXPECT_EQ(doubleOption(c.ctx, ODX_PARAM_FEASTOL), 1e-6);
  // The 1e-8 from the refused line did not reach the option either.
  EXPECT_EQ(doubleOption(c.ctx, ODX_PARAM_OPTTOL), 1e-6);
}

TEST(NanOptionValue, RefusedToleranceLeavesTheSolveOptimal) {
  // A NaN stored would fail every ordered test: -201 for feastol, -100 for
  // opttol, -202 for bar_initmu on this sound problem.
  for (int id : {ODX_PARAM_FEASTOL, ODX_PARAM_OPTTOL, ODX_PARAM_BAR_INITMU}) {
    SCOPED_TRACE(id);
    CapturedContext c;
    const double lo[] = {0}, up[] = {3}, x0[] = {2.5};
    ODX_set_int_param(c.ctx, ODX_PARAM_OUTLEV, 0);
    ODX_set_int_param(c.ctx, ODX_PARAM_HESSOPT, 2);
    ASSERT_EQ(ODX_init_problem(c.ctx, 1, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, lo, up, 0, nullptr, nullptr,
                               nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, x0, nullptr),
              0);
    ODX_set_func_callback(c.ctx, func);
    ODX_set_grad_callback(c.ctx, grad);
    // The refusal comes after the problem is set up and just before the solve, so a NaN that
    // slipped through would go straight into the stopping tests.
    EXPECT_EQ(ODX_set_double_param(c.ctx, id, NAN), ODX_RC_BAD_PARAMINPUT);
    double x[1], lambda[2], obj;
    EXPECT_EQ(ODX_solve(c.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &c.log), 0)
        << c.log.all();
    // The two tolerances agree: the objective is the square of the error in x, and (1e-4)^2 =
    // 1e-8.
    EXPECT_NEAR(x[0], 1.0, 1e-4);
    EXPECT_NEAR(obj, 0.0, 1e-8);
  }
}

// The lines that cannot hold ints for the options a trial sets by their
// int setter.  The interpreter converts only the first value, and leaves
// the others to the Tuner's lists.
struct RangeCase {
  const char *line;
  const char *name;
};
// The bad value stands first on some lines and after a good one on others, as the two are read in
// different places. 2147483648 and -2147483649 are one step beyond either end of the int range.
const RangeCase INT_RANGE_CASES[] = {
    {"bar_murule 1e300", "bar_murule"},        {"bar_murule 1 -1e300", "bar_murule"},
    {"algorithm 3 1e300", "algorithm"},        {"linsolver 2 inf", "linsolver"},
    {"bar_directinterval 0 2147483648", "bar_directinterval"},
    {"bar_maxrefactor -2147483649", "bar_maxrefactor"},
    {"honorbnds 0 nan", "honorbnds"},
};

// Every way a Tuner file is loaded, each given the file's path.
struct TunerLoad {
  const char *how;
  // Each function checks its own result for 0, since a refused line does not fail the load.
  std::function<void(ODX_context *, const std::string &)> load;
};
const TunerLoad TUNER_LOADS[] = {
    {"ODX_load_tuner_file", [](ODX_context *ctx, const std::string &path) {
       EXPECT_EQ(ODX_load_tuner_file(ctx, path.c_str()), 0);
     }},
    {"ODX_set_char_param", [](ODX_context *ctx, const std::string &path) {
       EXPECT_EQ(ODX_set_char_param(ctx, ODX_PARAM_TUNER_OPTIONSFILE, path.c_str()), 0);
     }},
    {"ODX_set_char_param_by_name", [](ODX_context *ctx, const std::string &path) {
       EXPECT_EQ(ODX_set_char_param_by_name(ctx, "tuner_optionsfile", path.c_str()), 0);
     }},
    {"ODX_load_param_file", [](ODX_context *ctx, const std::string &path) {
       // Here the Tuner file is loaded from within another file. The line number expected in the
       // log is still that of the Tuner file.
       const std::string options = path + ".options";
       writeFile(options, "tuner on\ntuner_optionsfile " + path + "\n");
       EXPECT_EQ(ODX_load_param_file(ctx, options.c_str()), 0);
     }},
};

TEST(TunerFileIntRange, ValuesBeyondTheIntRangeAreRefusedNamingTheLine) {
  TempDir dir;
  const std::string path = dir.file("tune.opt");
  for (const TunerLoad &how : TUNER_LOADS) {
    for (const RangeCase &tc : INT_RANGE_CASES) {
      SCOPED_TRACE(std::string(how.how) + ": " + tc.line);
      writeFile(path, std::string("# tuned\nfeastol 1e-6 1e-8\n") + tc.line + "\nbar_feasible 0 2147483647\n");
      CapturedContext c;
      how.load(c.ctx, path);
      const std::string log = c.log.all();
      EXPECT_EQ(log, std::string("Required numerical parameter not understood for ") + tc.name + ", line 3\n" +
                         ignoring(tc.name));
      const TunerTable &t = c.ctx->tunerTable;
      EXPECT_EQ(c.ctx->header.tunerFileLoaded, 1);
      EXPECT_EQ(tunedNames(c.ctx), (std::vector<std::string>{"feastol", "bar_feasible"}));
      // Two feastol values times two bar_feasible values; the refused line adds no factor.
      EXPECT_EQ(t.combinationCount, 4);
      // Holds for "algorithm 3 1e300" too: its good first value does not mark the algorithm as
      // tuned.
      EXPECT_EQ(t.algorithmTuned, 0);
    }
  }
}

TEST(TunerFileIntRange, TheIntRangeItselfIsKept) {
  TempDir dir;
  CapturedContext c;
  // The fractions lie past the ends, yet lose only their fraction when cut to an int, so they are
  // accepted, while 2147483648 is refused in the test above.
  writeFile(dir.file("tune.opt"), "bar_directinterval -2147483648 2147483647 2147483647.5 -2147483648.5\n");
  ASSERT_EQ(ODX_load_tuner_file(c.ctx, dir.file("tune.opt").c_str()), 0);
  EXPECT_EQ(c.log.all(), "");
  ASSERT_EQ(c.ctx->tunerTable.tunedOptionCount, 1);
  const TunedOption &o = c.ctx->tunerTable.tuned[0];
  ASSERT_EQ(o.valueCount, 4);
  // A double holds each 32-bit integer exactly, so exact comparison is right here.
  EXPECT_EQ(o.values[0], -2147483648.0);
  EXPECT_EQ(o.values[1], 2147483647.0);
  // Truncated to INT_MAX and INT_MIN when applied.
  EXPECT_EQ(o.values[2], 2147483647.5);
  EXPECT_EQ(o.values[3], -2147483648.5);
}
