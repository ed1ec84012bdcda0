// Judging a trial point of the active-set method: the ratio of actual to
// predicted merit reduction with its tiny-model and small-step exceptions,
// the acceptance decision, the penalty counters kept at an accepted point
// and the choice of what to try after a rejection.
#pragma once

#include "core/context.h"

// A trial point is accepted when ared / pred reaches this.
constexpr double AS_ACCEPT_RATIO = 1e-8;
// pred and ared both below this: the model cannot tell, the step counts
// as a full success (at most MAX_TINY_MODEL_ACCEPTS times per solve).
constexpr double TINY_MODEL_REDUCTION = 2.220446049250313e-15;
constexpr int MAX_TINY_MODEL_ACCEPTS = 5;
// A step shorter than 2^-51 cannot change the point measurably.
constexpr double NEGLIGIBLE_STEP = 4.440892098500626e-16;

struct RatioTestInput {
  double pred;
  double ared;
  double feasError;   // the feasibility and optimality errors of the current point
  double optError;
  double optScale;
  double stepNorm;    // ||d||2
  double xNorm;       // ||xCur||2
  double meritCur;
  double meritTrial;
};

struct RatioTestResult {
  double rho;
  int smallStep;  // the small-step rule lets the point pass
};

// rho and the small-step flag; counts the tiny-model and small-step
// acceptances in progress.
RatioTestResult meritRatioTest(const RatioTestInput &in, SolveProgress &progress);

struct AcceptanceInput {
  int usable;            // the trial evaluation gave finite values
  double rho;
  int smallStep;
  int misqpRestart;      // a MISQP restart from a better or relaxed point
  double stepNorm;       // ||d||2
  int lpWholeStep;       // an LP problem taking its LP step
  int crossoverNoTest;   // a crossover with bar_maxcrossit <= 1
};

bool trialAcceptable(const AcceptanceInput &in);

// What the iteration tries after a rejected trial point, in this order.
enum class RejectionRemedy {
  EvaluationLimit,        // the function-evaluation limit ends the solve
  QpFallback,             // drop the EQP part of a QP step
  SecondOrderCorrection,  // correct the trial point
  Backtrack,              // shorten the SQP step
  Reject,                 // keep the current point
};

struct RejectionInput {
  int maxfevals;           // 0: no limit
  int fcEvals;
  int qpMode;
  int eqpUsable;
  double dLPNorm;          // ||dLP||2
  int usable;              // the trial evaluation gave finite values
  double ared;
  double fCur;
  double fTrial;
  int backtrackCount;
  int maxBacktracks;       // linesearch_maxtrials
  int algorithm;
  int misqpMode;
  int directEqp;
};

// The first remedy that applies.  *socAllowed (the iteration's flag) is
// cleared when a correction is allowed but not called for; the caller
// clears it when a correction cannot be computed and asks again.
RejectionRemedy chooseRejectionRemedy(const RejectionInput &in, int *socAllowed);
