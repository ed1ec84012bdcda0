// The system's entry points over Clp: each runs a Clp operation under a
// guard, so that no Clp exception leaves it.
#pragma once

#include "core/fields/lp_engine_state.h"
#include "lpengine/clp_results.h"
#include "lpengine/lp_problem.h"

// A new model, log level -1; null on any failure inside Clp.
ClpModelHandle *clpNewModel();
// Deletes the model with its handler and clears the slot; null-safe.
void clpDeleteModel(ClpModelHandle **model);

// 0, or CLP_OUT_OF_MEMORY / CLP_FAILURE.
int clpLoadProblem(ClpModelHandle *model, const LpData &lp);
int clpReplaceMatrix(ClpModelHandle *model, const LpData &lp);

// Clp's return value, or CLP_OUT_OF_MEMORY / CLP_FAILURE.
int clpDual(ClpModelHandle *model, int valuesPass);
int clpInitialDualSolve(ClpModelHandle *model);
int clpPrimal(ClpModelHandle *model);
