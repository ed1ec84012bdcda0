// Running out of memory inside every public call that arms the recovery
// point: the k-th allocation of the call fails, for k = 1, 2, ... until the
// call gets through.  Each time the call returns -503, the lock is free for
// another thread, nothing leaks (the suite runs under LeakSanitizer), and
// the context is left usable, latched or finished as its kind of call says.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "driver/fake_algorithm.h"
#include "problem/model_fixture.h"
#include "watchdog.h"

namespace {
// What a call that ran out of memory leaves behind.
enum class After {
  USABLE,    // a setter or an option file: everything works on
  LATCHED,   // a load cut short: the context refuses all but getters
  FINISHED,  // a solve: ODX_solve returns 5 until ODX_restart
};

struct Fixture {
  ModelContext m;
  TempDir dir;
  std::string optionsFile = dir.file("in.opt");
  ODX_context *ctx() { return m.ctx(); }
};

void loadBox(Fixture &f) { ASSERT_EQ(loadBoxWithRow(f.m), 0); }

int solve(Fixture &f) {
  f.m.x.assign(2, 0.0);
  f.m.lambda.assign(3, 0.0);
  return ODX_solve(f.ctx(), f.m.x.data(), f.m.lambda.data(), 0, &f.m.obj, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &f.m.model);
}

struct Case {
  const char *name;
  std::function<void(Fixture &)> before;  // run with every allocation granted
  std::function<int(Fixture &)> call;
  After after;
  bool allocates;  // the call allocates: k = 1 must fail
};

char *const VAR_NAMES[2] = {const_cast<char *>("left"), const_cast<char *>("right")};
char *const CON_NAMES[1] = {const_cast<char *>("row")};
const double TWO[2] = {1.0, 2.0}, ONE[1] = {1e-3};
const int FLAGS[2] = {1, 0};

const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      {"ODX_init_problem", [](Fixture &) {}, [](Fixture &f) { return loadProblem(f.ctx(), boxWithRow()); },
       After::LATCHED, true},
      {"ODX_lsq_init_problem", [](Fixture &) {},
       [](Fixture &f) {
         return ODX_lsq_init_problem(f.ctx(), 2, nullptr, nullptr, 3, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
       },
       After::LATCHED, true},
      {"ODX_mip_init_problem", [](Fixture &) {},
       [](Fixture &f) {
         const ProblemDef s = boxWithRow();
         const int xType[2] = {ODX_VARTYPE_INTEGER, 0};
         return ODX_mip_init_problem(f.ctx(), s.n, 0, 0, 0, xType, s.xLo.data(), s.xUp.data(), s.m(),
                                     s.cType.data(), nullptr, s.cLo.data(), s.cUp.data(), 2, s.jacVars.data(),
                                     s.jacCons.data(), 0, nullptr, nullptr, s.x0.data(), nullptr);
       },
       After::LATCHED, true},
      {"ODX_load_param_file",
       [](Fixture &f) { writeFile(f.optionsFile, "maxit 40\nblasoptionlib libsomething.so\noutlev 2\n"); },
       [](Fixture &f) { return ODX_load_param_file(f.ctx(), f.optionsFile.c_str()); }, After::USABLE, true},
      {"ODX_save_param_file", [](Fixture &) {},
       [](Fixture &f) { return ODX_save_param_file(f.ctx(), f.dir.file("out.opt").c_str()); }, After::USABLE,
       false},
      {"ODX_set_char_param", [](Fixture &) {},
       [](Fixture &f) { return ODX_set_char_param(f.ctx(), ODX_PARAM_BLASOPTIONLIB, "libsomething.so"); },
       After::USABLE, true},
      {"ODX_set_char_param_by_name", [](Fixture &) {},
       [](Fixture &f) { return ODX_set_char_param_by_name(f.ctx(), "blasoptionlib", "libsomething.so"); },
       After::USABLE, true},
      {"ODX_set_int_param", [](Fixture &) {},
       [](Fixture &f) { return ODX_set_int_param(f.ctx(), ODX_PARAM_MAXIT, 40); }, After::USABLE, false},
      {"ODX_set_int_param_by_name", [](Fixture &) {},
       [](Fixture &f) { return ODX_set_int_param_by_name(f.ctx(), "maxit", 40); }, After::USABLE, false},
      {"ODX_set_names", loadBox,
       [](Fixture &f) { return ODX_set_names(f.ctx(), "cost", VAR_NAMES, CON_NAMES); }, After::USABLE, true},
      {"ODX_set_feastols", loadBox, [](Fixture &f) { return ODX_set_feastols(f.ctx(), ONE, TWO, nullptr); },
       After::USABLE, true},
      {"ODX_set_var_scalings", loadBox, [](Fixture &f) { return ODX_set_var_scalings(f.ctx(), TWO, TWO); },
       After::USABLE, true},
      {"ODX_set_con_scalings", loadBox, [](Fixture &f) { return ODX_set_con_scalings(f.ctx(), ONE, nullptr); },
       After::USABLE, true},
      {"ODX_set_honorbnds", loadBox, [](Fixture &f) { return ODX_set_honorbnds(f.ctx(), FLAGS); }, After::USABLE,
       true},
      {"ODX_set_linearvars", loadBox, [](Fixture &f) { return ODX_set_linearvars(f.ctx(), FLAGS); },
       After::USABLE, true},
      {"ODX_chgvarbnds", loadBox, [](Fixture &f) { return ODX_chgvarbnds(f.ctx(), nullptr, TWO); }, After::USABLE,
       false},
      {"ODX_solve", loadBox, solve, After::FINISHED, true},
      {"ODX_restart",
       [](Fixture &f) {
         loadBox(f);
         ASSERT_EQ(solve(f), 0);
       },
       [](Fixture &f) { return ODX_restart(f.ctx(), TWO, nullptr); }, After::USABLE, false},
  };
  return table;
}

// The context after a call that ran out of memory, probed from another
// thread so that a lock left held shows as a deadlock, not as a refusal.
void checkStateAfterFailure(Fixture &f, After after, const std::string &where) {
  runWithWatchdog(where.c_str(), [&] {
    ODX_context *ctx = f.ctx();
    switch (after) {
      case After::USABLE:
        EXPECT_EQ(ODX_set_int_param(ctx, ODX_PARAM_MAXIT, 40), 0) << where;
        EXPECT_EQ(ctx->header.errorLatched, 0) << where;
        if (ctx->header.problemLoaded == 1) {
          // A failed setter is no solve: the next solve runs.
          EXPECT_EQ(solve(f), 0) << where;
        }
        break;
      case After::LATCHED:
        EXPECT_EQ(ODX_reset_params_to_defaults(ctx), 0) << where;  // locks: the lock is free
        EXPECT_EQ(ODX_set_int_param(ctx, ODX_PARAM_MAXIT, 40), ODX_RC_ILLEGAL_CALL) << where;
        EXPECT_EQ(solve(f), ODX_RC_ILLEGAL_CALL) << where;
        break;
      case After::FINISHED:
        EXPECT_EQ(ctx->header.solving, 0) << where;
        EXPECT_EQ(ODX_set_int_param(ctx, ODX_PARAM_MAXIT, 40), 0) << where;
        EXPECT_EQ(solve(f), SOLVE_STATUS_DONE) << where;
        EXPECT_EQ(ODX_restart(ctx, TWO, nullptr), 0) << where;
        EXPECT_EQ(solve(f), 0) << where;
        break;
    }
    EXPECT_EQ(ctx->lockState.holder, 0u) << where;
    EXPECT_EQ(ctx->recoveryPoint.armedDepth, 0) << where;
  });
}
}  // namespace

class EntryOutOfMemory : public testing::TestWithParam<Case> {};

TEST_P(EntryOutOfMemory, EveryAllocationFailsOnceAndIsSurvived) {
  const Case &tc = GetParam();
  const long LIMIT = 500;  // far more allocations than any of these calls makes
  long k = 1;
  for (; k <= LIMIT; k++) {
    FakeAlgorithms fakes;  // a solve that gets through ends with 0
    Fixture f;
    tc.before(f);
    f.m.model.log.lines.clear();
    setAllocationFailureCountdown(k);
    const int rc = tc.call(f);
    setAllocationFailureCountdown(0);
    const std::string where = std::string(tc.name) + ", allocation " + std::to_string(k);
    if (rc != ODX_RC_OUT_OF_MEMORY) {
      EXPECT_EQ(rc, 0) << where;
      break;
    }
    EXPECT_EQ(f.ctx()->returnCode, ODX_RC_OUT_OF_MEMORY) << where;
    EXPECT_NE(f.m.model.log.all().find("ERROR: Not enough memory.\n"), std::string::npos) << where;
    checkStateAfterFailure(f, tc.after, where);
  }
  EXPECT_LE(k, LIMIT) << tc.name;
  if (tc.allocates) EXPECT_GT(k, 1) << tc.name << " never reached an allocation";
}

INSTANTIATE_TEST_SUITE_P(PublicCalls, EntryOutOfMemory, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
