// ContextHeader: validity marker, role flags and API state flags of a context.
// Owning floor: core.
#pragma once

#include "core/fields/shared_value.h"

// Marks a record as a context of this library; never shown to users.
constexpr int CONTEXT_MAGIC = 0x4f445843;  // "ODXC"

struct ContextHeader {
  int magic;
  int isMipProblem;
  int isNodeSubsolver;
  int nodeKindFlag;
  int isMultiStartWorker;
  int isMultiAlgWorker;
  int isTunerWorker;
  int isQpSubsolver;
  SharedInt problemLoaded;  // tested before locking, as errorLatched and solving
  int isLeastSquares;
  int noUserStartPoint;
  int noUserMultipliers;
  SharedInt solving;
  int internalProblemReady;
  int scalingComputed;
  int setupStage;           // SetupStage
  int compConsAdded;
  SharedInt errorLatched;
  int quietSetup;
  int startPointEvalState;  // StartPointEvalState
  int restartPending;       // 0 none, 1 full restart, 2 bounds-only refresh
  int hasIntegerVars;
  int tunerFileLoaded;
  int fstopvalReached;
  // 1: the context solves problem after problem of one shape (the nested
  // QPs of SQP), and its sparse-engine instances, with their analyses,
  // stay from one solve to the next; they end with the context.
  int keepEngines;
  // 1: the context's output callback discards every line (the nested QPs
  // of SQP): the log writer skips formatting them.
  int outputDiscarded;
  // 1: the running solve's set-up switched presolve off for itself (an
  // evaluation error at the start point; a mixed-integer tree whose node
  // subproblems presolve for themselves).  The user's option keeps its
  // value; presolveInForce reads both.
  int presolveOff;
  // While the mixed-integer SQP method's solve runs on this context: the
  // algorithm it runs (SQP, or the active-set method when the Hessian
  // option rules SQP out), whatever the option says; 0 otherwise.  That
  // solve runs no derivative check (algorithmInForce, derivcheckInForce).
  int misqpSolveAlgorithm;
};

// ContextHeader::setupStage: progress of the set-up in ODX_solve.
enum SetupStage {
  SETUP_NONE = 0,
  SETUP_EVALUATING_FOR_PRESOLVE = 2,
  SETUP_BEFORE_PRESOLVE = 4,
  SETUP_PRESOLVED = 5,
  SETUP_SECOND_START_POINT = 6,
  SETUP_READY = 7,
};

// ContextHeader::startPointEvalState: what is known at the current point.
enum StartPointEvalState {
  EVALUATED_NOTHING = 0,
  EVALUATED_FUNCTIONS = 1,
  EVALUATED_DERIVATIVES = 3,
};

// Kinds of internal solver contexts (createSubsolverContext).
enum SubsolverKind {
  SUBSOLVER_NODE = 1,
  SUBSOLVER_MULTISTART = 2,
  SUBSOLVER_MULTIALG = 3,
  SUBSOLVER_TUNER = 4,
  SUBSOLVER_QP = 5,
  SUBSOLVER_INTVAR_MODEL = 6,
};
