// ContextHeader: validity marker, role flags and API state flags of a context.
#pragma once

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
  int problemLoaded;
  int isLeastSquares;
  int noUserStartPoint;
  int noUserMultipliers;
  int solving;
  int internalProblemReady;
  int scalingComputed;
  int setupStage;  // 0 none, 2 evaluating for presolve, 4 before presolve, 5 presolved, 6 start point, 7 ready
  int compConsAdded;
  int errorLatched;
  int quietSetup;
  int startPointEvalState;  // 0 nothing, 1 f and c evaluated, 3 first derivatives too
  int restartPending;       // 0 none, 1 full restart, 2 bounds-only refresh
  int hasIntegerVars;
  int tunerFileLoaded;
  int fstopvalReached;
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
