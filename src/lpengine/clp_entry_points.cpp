#include "lpengine/clp_entry_points.h"

#include <memory>

#include "lpengine/clp_model.h"

namespace {

// Clp's solve-options record as the initial solves use it.
constexpr int PRESOLVE_PASSES = 5;
constexpr int SPECIAL_OPTIONS[7] = {0, 0, 1, 1, 0, 0, 0};  // the third: no SIGINT handler
constexpr int INDEPENDENT_OPTIONS[3] = {0, 512, 3};
// Clp's messages stay off: the system writes its own log.
constexpr int CLP_SILENT = -1;

int initialSolve(ClpModelHandle *model, ClpSolve::SolveType type) {
  return clpGuarded([&] {
    ClpSolve options = initialSolveOptions(type);
    return flatModel(model)->model_->initialSolve(options);
  });
}

}  // namespace

ClpSolve initialSolveOptions(ClpSolve::SolveType type) {
  ClpSolve options;
  options.setSolveType(type);
  options.setPresolveType(ClpSolve::presolveOff, PRESOLVE_PASSES);
  for (int i = 0; i < 7; i++) options.setSpecialOption(i, SPECIAL_OPTIONS[i], -1);
  for (int i = 0; i < 3; i++) options.setIndependentOption(i, INDEPENDENT_OPTIONS[i]);
  return options;
}

void replaceMatrix(ClpSimplex *model, int numCols, int numRows, const int *colStart, const int *entryRow,
                   const double *values) {
  const int changes = model->whatsChanged();
  auto matrix = std::make_unique<CoinPackedMatrix>(true, numRows, numCols, colStart[numCols], values, entryRow,
                                                   colStart, nullptr);
  auto packed = std::make_unique<ClpPackedMatrix>(matrix.get());
  matrix.release();  // now the packed matrix's
  model->replaceMatrix(packed.release(), true);
  model->setWhatsChanged(changes);
}

ClpModelHandle *clpNewModel() {
  Clp_Simplex *made = nullptr;
  int result = clpGuarded([&] {
    made = Clp_newModel();
    Clp_setLogLevel(made, CLP_SILENT);
    return 0;
  });
  if (result != 0) {
    if (made != nullptr) Clp_deleteModel(made);
    return nullptr;
  }
  return reinterpret_cast<ClpModelHandle *>(made);
}

void clpDeleteModel(ClpModelHandle **model) {
  if (model == nullptr || *model == nullptr) return;
  Clp_deleteModel(flatModel(*model));
  *model = nullptr;
}

int clpLoadProblem(ClpModelHandle *model, const LpData &lp) {
  return clpGuarded([&] {
    Clp_loadProblem(flatModel(model), lp.numCols, lp.numRows, lp.colStart, lp.entryRow, lp.values, lp.colLower,
                    lp.colUpper, lp.objective, lp.rowLower, lp.rowUpper);
    return 0;
  });
}

int clpReplaceMatrix(ClpModelHandle *model, const LpData &lp) {
  return clpGuarded([&] {
    replaceMatrix(flatModel(model)->model_, lp.numCols, lp.numRows, lp.colStart, lp.entryRow, lp.values);
    return 0;
  });
}

int clpDual(ClpModelHandle *model, int valuesPass) {
  return clpGuarded([&] { return Clp_dual(flatModel(model), valuesPass); });
}

int clpInitialDualSolve(ClpModelHandle *model) { return initialSolve(model, ClpSolve::useDual); }

// The plain primal simplex: Clp's initial solve with the primal method
// reports an unbounded LP optimal at a finite point after the dual found it
// dual infeasible.
int clpPrimal(ClpModelHandle *model) {
  return clpGuarded([&] { return Clp_primal(flatModel(model), 0); });
}
