// The LP and QP engines' own objects: the Clp models or the optimizer
// library with its problems, the nested context of the QPs, and what the
// engines remember between solves.  The
// method that drives the engine holds one record and hands it to every
// engine call; the engine reads and writes nothing else of the method.
// Owning floor: lpengine.
#pragma once

#include <stdio.h>

#include "core/fields/veltra_library.h"

// Clp's model handle (its flat interface's record of the ClpSimplex model
// and a message handler); opaque outside the Clp wrappers.
struct ClpModelHandle;
struct ODX_context;
struct QPSubproblemData;

struct LpEngineState {
  ClpModelHandle *clpModel;     // main LP
  ClpModelHandle *clpModelLP2;  // the final multipliers' LP
  void *cplexEntry;             // CPLEX slots: never filled on this platform
  void *cplexEnv;
  void *cplexProb;
  VeltraLibrary veltra;         // filled once per context
  VltrProblem veltraProb;       // main LP
  VltrProblem veltraProbLP2;
  int *veltraIndex;             // 0, 1, 2, ...: max(numLpCols, numLpRows)
  char *veltraRowSense;         // numLpRows
  char *veltraBoundType;        // n'
  FILE *summaryLog;             // the method's summary debug file, or null
  int lpReload;                 // the next LP is loaded whole (mode 0)
  int lpUnbounded;              // an LP problem found unbounded
  // The nested context of the QPs and its user-data record: kept from one
  // QP of the solve to the next while the QP keeps its shape, ended with
  // the solve (nested_qp.h).
  ODX_context *qpNested;
  QPSubproblemData *qpNestedData;
};
