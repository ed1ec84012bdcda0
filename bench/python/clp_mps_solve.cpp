// The baseline of the Python benchmark: Clp called directly on the MPS file
// the module wrote, with the options the stand-in library's LP solve uses
// (presolve, automatic choice of simplex).  Prints the solve's wall time and
// the objective.
#include <chrono>
#include <cstdio>

#include <coin/ClpSimplex.hpp>
#include <coin/ClpSolve.hpp>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clp_mps_solve FILE.mps\n");
    return 2;
  }
  ClpSimplex model;
  model.setLogLevel(0);
  if (model.readMps(argv[1], true) != 0) {
    std::fprintf(stderr, "clp_mps_solve: cannot read %s\n", argv[1]);
    return 1;
  }
  ClpSolve options;
  options.setPresolveType(ClpSolve::presolveOn);
  options.setSolveType(ClpSolve::automatic);
  auto start = std::chrono::steady_clock::now();
  model.initialSolve(options);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("clp_solve_seconds %.6f objective %.10g status %d\n", seconds, model.objectiveValue(), model.status());
  return model.status() == 0 ? 0 : 1;
}
