// One optimization of a problem record by the Clp simplex code.
#pragma once

#include "records/problem_record.h"

namespace vltr {

// Builds a simplex model from the record, starts it from the record's basis
// when there is one, solves with algorithm (kAlgorithm*; a QP always by the
// primal code) and stores the outcome and the final basis in the record.
// Returns 0, or the code of a failure recorded on prob.
int runOptimization(vltr_problem_s &prob, int algorithm, const char *function);

}  // namespace vltr

class ClpSimplex;

namespace vltr {

// The record's problem as a simplex model for the analysis functions: the
// problem's controls applied (silent), a maximized objective negated, started
// from the record's basis when it holds one.  The matrix must be settled.
void loadRecordModel(ClpSimplex &model, const vltr_problem_s &prob);
// The problem's objective at x, its constant and quadratic part included.
double objectiveAt(const ProblemData &d, const std::vector<double> &x);
// The VLTR_LP_* status of a model after a solve.
int lpStatusOfModel(const ClpSimplex &model);
// An optimum of the scaled problem that leaves the problem itself with
// infeasibilities is not one (the dual code has ended so at 1e21 on an
// unbounded LP with free columns): the primal code goes on from its basis.
// Returns the iterations that took.
int settleUnscaledOptimum(ClpSimplex &model);
// A column of model with no entries whose cost improves toward an infinite
// bound, or -1.  The engine declares an LP with one primal infeasible,
// whether or not its rows can be met; the LP is unbounded where they can.
int unboundedEmptyColumn(const ClpSimplex &model);
// Whether model's rows and bounds can be met, by the primal code on a copy
// without objective; where they can, model gets that point and its basis.
// Adds the copy's iterations to *iterations (may be null).
bool meetRows(ClpSimplex &model, int *iterations);

}  // namespace vltr
