// An LP as the active-set method hands it to an LP engine, the engine's
// results, and the codes in which the results come back.
#pragma once

// The system's basis code, in the LP basis and in the problem's status
// arrays.  Rows use only NONBASIC_LOWER (active) and BASIC.
enum BasisStatus {
  BASIS_AT_LOWER = 0,
  BASIS_AT_UPPER = 1,
  BASIS_SUPERBASIC = 2,
  BASIS_BASIC = 3,
};

// The system's LP result; the method tests only 0 against non-zero.
enum LpStatus {
  LP_OPTIMAL = 0,
  LP_UNBOUNDED = 1,
  LP_LIMIT_REACHED = 2,
  LP_ERROR = 3,
  LP_INFEASIBLE = 4,
  LP_UNBOUNDED_VLTR = 5,  // unbounded as the optimizer library reports it
};

// What the engine is told before a solve.
enum LpWarmStartMode {
  LP_LOAD = 0,                 // load the whole LP
  LP_CHANGE_OBJ_COLBOUNDS = 1,  // objective and column bounds
  LP_CHANGE_OBJ = 2,           // objective only
  LP_CHANGE_ALL = 3,           // objective, row and column bounds, matrix values
};

// Which LP of the penalty loop is solved (lpPhase).
enum LpPhase {
  LP_PHASE_PENALTY = 1,      // the gradient and nu on the elastic columns
  LP_PHASE_FEASIBILITY = 2,  // the elastic columns alone
};

// The LP engine chosen by act_lpsolver.
enum LpEngine {
  LP_ENGINE_CLP = 1,
  LP_ENGINE_CPLEX = 2,
  LP_ENGINE_VELTRA = 3,
};

// minimize objective^T d subject to rowLower <= A d <= rowUpper and
// colLower <= d <= colUpper, A by columns with 0-based indices.  Rows
// 0 .. numEqRows - 1 are equalities, the others greater-or-equal rows
// (the optimizer library is given row senses, Clp only bounds).  The
// engines clean the values in place before they load them.
struct LpData {
  int numCols;
  int numRows;
  int numEntries;
  int numEqRows;
  int *colStart;   // numCols + 1
  int *colCount;   // entries per column
  int *entryRow;   // numEntries
  int *entryCol;   // numEntries
  double *values;  // numEntries
  double *objective;
  double *colLower;
  double *colUpper;
  double *rowLower;
  double *rowUpper;
};

// What an LP solve leaves behind.
struct LpSolution {
  double *primal;        // numCols written; the caller zeroes its spare entries
  double *rowDuals;      // numRows
  double *reducedCosts;  // numCols
  int *basis;            // columns then rows, BasisStatus codes; read for a crossover load
  int status;            // LpStatus
  double objective;
  int iterations;
};
