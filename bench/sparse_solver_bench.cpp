// The sparse LDL^T engine against raw MUMPS calls with the same settings:
// analysis, factorization and solve of KKT matrices [H A^T; A -D], H the
// 5-point Laplacian of a g x g grid and one constraint row per grid row
// (order g^2 + g: about 1e4, 4e4 and 2.5e5).  The difference is the
// engine's overhead.
//   cmake -B build-bench -DCMAKE_BUILD_TYPE=Release -DONDRIX_BENCH=ON
//   build-bench/bench/sparse_solver_bench
#include <benchmark/benchmark.h>
#include <dmumps_c.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "linalg/blas_threads.h"
#include "linalg/mumps_kit.h"

namespace {

struct Kkt {
  int n = 0;
  std::vector<int> rows, cols;
  std::vector<double> vals;
  std::vector<double> rhs;
};

Kkt laplacianKkt(int g) {
  Kkt k;
  const int nv = g * g;
  k.n = nv + g;
  auto add = [&](int r, int c, double v) {
    k.rows.push_back(r);
    k.cols.push_back(c);
    k.vals.push_back(v);
  };
  for (int i = 0; i < g; i++)
    for (int j = 0; j < g; j++) {
      const int v = i * g + j + 1;
      add(v, v, 4.0);
      if (j > 0) add(v, v - 1, -1.0);
      if (i > 0) add(v, v - g, -1.0);
      add(nv + i + 1, v, 1.0);  // constraint row i sums grid row i
    }
  for (int i = 0; i < g; i++) add(nv + i + 1, nv + i + 1, -1e-8);
  k.rhs.assign(k.n, 1.0);
  return k;
}

const Kkt &kktOfGrid(int g) {
  static Kkt cache[3];
  static int grids[3] = {0, 0, 0};
  const int slot = g <= 100 ? 0 : g <= 200 ? 1 : 2;
  if (grids[slot] != g) {
    cache[slot] = laplacianKkt(g);
    grids[slot] = g;
  }
  return cache[slot];
}

// Grid sizes: 99 x 99 + 99 = 9900, 200 x 200 + 200 = 40200, 500 x 500 + 500 = 250500.
const int GRID_SIZES[] = {99, 200, 500};

// --- through the engine ---------------------------------------------------

// A silent context, and an engine instance on it.
struct EngineRun {
  ODX_context *ctx = ODX_new();
  MumpsEngine *engine = nullptr;
  EngineControls controls = defaultEngineControls();
  EngineReport report{};
  EngineRun() { ctx->options.outlev = 0; }
  ~EngineRun() {
    engineRelease(&engine);
    ODX_free(&ctx);
  }
  void analyse(const Kkt &k) {
    if (engine == nullptr) engine = engineCreate(ctx, &report);
    engineAnalyse(ctx, engine, k.n, (int64_t)k.vals.size(), k.rows.data(), k.cols.data(), &controls, &report);
  }
};

// Each pass starts a fresh instance (as the raw side does): an unchanged
// pattern would otherwise be reused.
void engineAnalyseBench(benchmark::State &state) {
  const Kkt &k = kktOfGrid((int)state.range(0));
  EngineRun run;
  for (auto _ : state) {
    run.analyse(k);
    if (run.report.status != ENGINE_OK) state.SkipWithError("analysis failed");
    engineRelease(&run.engine);
  }
}

void engineFactorBench(benchmark::State &state) {
  const Kkt &k = kktOfGrid((int)state.range(0));
  EngineRun run;
  run.analyse(k);
  for (auto _ : state) {
    engineFactor(run.ctx, run.engine, k.vals.data(), &run.controls, &run.report);
    if (run.report.status != ENGINE_OK) state.SkipWithError("factorization failed");
  }
  state.counters["negative"] = (double)run.report.negativePivots;
}

void engineSolveBench(benchmark::State &state) {
  const Kkt &k = kktOfGrid((int)state.range(0));
  EngineRun run;
  run.analyse(k);
  engineFactor(run.ctx, run.engine, k.vals.data(), &run.controls, &run.report);
  std::vector<double> x(k.n);
  for (auto _ : state) {
    x = k.rhs;
    engineSolve(run.ctx, run.engine, x.data(), 0, &run.report);
  }
}

// --- raw MUMPS with the same settings --------------------------------------

struct RawRun {
  DMUMPS_STRUC_C id;
  RawRun(const Kkt &k) {
    memset(&id, 0, sizeof id);
    id.comm_fortran = -987654;
    id.par = 1;
    id.sym = 2;
    id.job = -1;
    dmumps_c(&id);
    id.icntl[0] = id.icntl[1] = id.icntl[2] = -1;
    id.icntl[3] = 0;
    id.icntl[5] = 0;
    id.icntl[6] = 0;
    id.icntl[7] = 0;
    id.icntl[11] = 1;
    id.icntl[12] = 1;
    id.icntl[23] = 1;
    id.icntl[27] = 1;
    id.cntl[0] = 0.01;
    id.n = k.n;
    id.nnz = (int64_t)k.vals.size();
    id.irn = const_cast<int *>(k.rows.data());
    id.jcn = const_cast<int *>(k.cols.data());
    id.a = const_cast<double *>(k.vals.data());
  }
  ~RawRun() {
    id.job = -2;
    dmumps_c(&id);
  }
  int run(int job) {
    id.job = job;
    dmumps_c(&id);
    return id.infog[0];
  }
};

void rawAnalyseBench(benchmark::State &state) {
  const Kkt &k = kktOfGrid((int)state.range(0));
  for (auto _ : state) {
    RawRun raw(k);
    if (raw.run(1) < 0) state.SkipWithError("analysis failed");
  }
}

void rawFactorBench(benchmark::State &state) {
  const Kkt &k = kktOfGrid((int)state.range(0));
  RawRun raw(k);
  raw.run(1);
  for (auto _ : state)
    if (raw.run(2) < 0) state.SkipWithError("factorization failed");
  state.counters["negative"] = raw.id.infog[11];
}

void rawSolveBench(benchmark::State &state) {
  const Kkt &k = kktOfGrid((int)state.range(0));
  RawRun raw(k);
  raw.run(1);
  raw.run(2);
  std::vector<double> x(k.n);
  raw.id.nrhs = 1;
  raw.id.lrhs = k.n;
  for (auto _ : state) {
    x = k.rhs;
    raw.id.rhs = x.data();
    raw.run(3);
  }
}

}  // namespace

// Both sides run the BLAS on one thread, as the engine does around its
// calls.  Each engine run is followed by the raw run of the same size, so
// that a change of machine load shows in both.
int main(int argc, char **argv) {
  BlasSingleThread oneThread;
  {
    // Warm-up, so that the first benchmark does not pay the first-use costs.
    RawRun warm(kktOfGrid(GRID_SIZES[0]));
    warm.run(1);
  }
  using BenchFn = void (*)(benchmark::State &);
  const struct {
    const char *phase;
    BenchFn engine, raw;
  } phases[] = {{"analyse", engineAnalyseBench, rawAnalyseBench},
                {"factor", engineFactorBench, rawFactorBench},
                {"solve", engineSolveBench, rawSolveBench}};
  for (const auto &p : phases)
    for (int g : GRID_SIZES) {
      benchmark::RegisterBenchmark((std::string("engine/") + p.phase).c_str(), p.engine)
          ->Arg(g)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("raw/") + p.phase).c_str(), p.raw)
          ->Arg(g)->Unit(benchmark::kMillisecond);
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
