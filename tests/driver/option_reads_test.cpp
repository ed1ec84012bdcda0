// Option reads from an application thread while a solve runs on the
// context: they wait for the solve as the setters do, and read the values
// it resolved.  Under ThreadSanitizer this is the race test of the reads
// against the solve's resolution of AUTO values.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "problem/model_fixture.h"
#include "test_support.h"
#include "watchdog.h"

namespace {
// The flags pass no memory order on purpose (relaxed): what orders the
// reads after the solve's writes must be the library's own lock.
struct ReadsDuringSolve : QuadModel {
  ODX_context *ctx = nullptr;
  std::string savedFile;
  std::atomic<bool> solveRunning{false}, readerGoing{false};
  int byId = -1, byName = -1, idCode = 1, nameCode = 1, saveCode = 1, doubleCode = 1;
  double feastol = -1.0;

  static int func(int req, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda, double *obj,
                  double *c, double *g, double *jac, double *h, double *hv, void *userParams) {
    auto *self = static_cast<ReadsDuringSolve *>(userParams);
    if (!self->solveRunning.load(std::memory_order_relaxed)) {
      self->solveRunning.store(true, std::memory_order_relaxed);
      // The reader is on its way before the solve goes on.
      while (!self->readerGoing.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    return QuadModel::func(req, n, m, nnzJ, nnzH, x, lambda, obj, c, g, jac, h, hv, userParams);
  }

  void read() {
    while (!solveRunning.load(std::memory_order_relaxed)) std::this_thread::yield();
    readerGoing.store(true, std::memory_order_relaxed);
    idCode = ODX_get_int_param(ctx, ODX_PARAM_XTOL_ITERS, &byId);
    nameCode = ODX_get_int_param_by_name(ctx, "xtol_iters", &byName);
    doubleCode = ODX_get_double_param(ctx, ODX_PARAM_FEASTOL, &feastol);
    saveCode = ODX_save_param_file(ctx, savedFile.c_str());
  }
};

std::string fileText(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OptionReads, FromAnotherThreadWaitForTheSolveAndSeeItsResolvedValues) {
  TempDir dir;
  ReadsDuringSolve probe;
  probe.savedFile = dir.file("during.opt");
  probe.ctx = ODX_new_puts(CapturedLog::collect, &probe.log);
  probe.g = {1, 1};
  probe.coef = {1, 1};
  ASSERT_EQ(probe.load(probe.ctx, boxWithRow()), 0);
  ODX_set_func_callback(probe.ctx, ReadsDuringSolve::func);
  int before = -1;
  ASSERT_EQ(ODX_get_int_param(probe.ctx, ODX_PARAM_XTOL_ITERS, &before), 0);
  ASSERT_EQ(before, 0);  // AUTO: the solve resolves it

  std::thread reader([&] { probe.read(); });
  double x[2], lambda[3], obj = 0.0;
  int rc = 1;
  runWithWatchdog("a solve read from another thread", [&] {
    rc = ODX_solve(probe.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &probe);
  });
  reader.join();

  EXPECT_EQ(rc, 0) << probe.log.all();
  EXPECT_NEAR(obj, 1.0, 1e-6);
  EXPECT_EQ(probe.idCode, 0);
  EXPECT_EQ(probe.nameCode, 0);
  EXPECT_EQ(probe.doubleCode, 0);
  EXPECT_EQ(probe.saveCode, 0);
  int after = -1;
  ASSERT_EQ(ODX_get_int_param(probe.ctx, ODX_PARAM_XTOL_ITERS, &after), 0);
  EXPECT_GT(after, 0);
  EXPECT_EQ(probe.byId, after);
  EXPECT_EQ(probe.byName, after);
  EXPECT_DOUBLE_EQ(probe.feastol, probe.ctx->options.feastol);
  // The file written during the solve is the one written after it.
  const std::string afterFile = dir.file("after.opt");
  ASSERT_EQ(ODX_save_param_file(probe.ctx, afterFile.c_str()), 0);
  EXPECT_EQ(fileText(probe.savedFile), fileText(afterFile));
  EXPECT_EQ(ODX_free(&probe.ctx), 0);
}
}  // namespace
