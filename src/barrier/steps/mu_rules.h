// The barrier-parameter rules: the floor every new mu passes through, the
// fraction-to-the-boundary parameter that follows mu, the complementarity
// statistics the rules measure, the adaptive and predictor (Mehrotra)
// formulas and the update the main loop runs when a barrier subproblem is
// solved.  bar_murule (resolved): 1 monotone, 2 adaptive, 3 probing,
// 4 damped predictor-corrector, 5 full predictor-corrector, 6 quality
// function; rules 3 to 6 act inside the Direct step.
#pragma once

#include "core/context.h"

// The smallest barrier parameter any rule sets, and muMin's start value.
constexpr double MU_LOWEST = 3e-16;
// The fraction to the boundary never drops below this (its start value).
constexpr double TAU_MIN = 0.995;
// Resolved values of bar_murule.
enum MuRule {
  MURULE_MONOTONE = 1,
  MURULE_ADAPTIVE = 2,
  MURULE_PROBING = 3,
  MURULE_DAMPMPC = 4,
  MURULE_FULLMPC = 5,
  MURULE_QUALITY = 6,
};

// What the floor rule reads outside the barrier state.
struct MuFloorTerms {
  double absOptError;    // the absolute optimality error the termination test keeps (progress.absOptError)
  bool quasiNewtonMpec;  // an MPEC solved with a quasi-Newton Hessian
};

// What differs from one rule to the next.  The rule in force is the entry
// of modes.muRule: set once when the barrier starts (from the resolved
// option) and changed only where the method really switches rules (the
// monotone fallback, the feasibility phase's save and restore).
struct MuRuleEntry {
  // mu falls by fixed cuts only: the floor stays at its lowest, the history
  // keeps one entry, each subproblem starts with an enlarged trust radius
  // and the termination test asks for the next subproblem.
  bool monotone;
  // The Direct step solves an affine-scaling predictor and a corrector
  // (rules 3 to 6) and sets mu itself.
  bool predictorCorrector;
  // The corrector aims at the average complementarity and a search along
  // the quality function picks mu (rule 6) instead of the Mehrotra
  // predictor value; the affine step is kept apart for the search.
  bool qualityFunction;
  // The corrector's slack entry from the target m, the second-order term q
  // of the affine step and the predictor's step lengths.
  double (*correctorEntry)(double target, double q, double alphaP, double alphaD);
  // The new mu once a barrier subproblem is solved (outside the safeguard
  // mode and the forced cuts); may record muPrev.
  double (*afterSubproblem)(BarrierState &b, const MuFloorTerms &t, double mu);
};

// The entry of a bar_murule value; values outside 1..6 (an unresolved 0)
// get a rule that leaves mu alone and solves no corrector.
const MuRuleEntry &muRuleEntry(int rule);

// The entry of the rule in force (modes.muRule).
const MuRuleEntry &muRuleInForce(const BarrierModes &modes);

// The floor rule's terms from the context, read at the time of the call.
MuFloorTerms muFloorTerms(const ODX_context *ctx);

// max(value, floor): the floor is 3e-16 under the monotone rule, after two
// forced decreases or for an MPEC with a quasi-Newton Hessian; otherwise
// it follows the larger of the absolute optimality error
// (absOptError) and feasError.
double muFloor(const BarrierState &b, const MuFloorTerms &t, double value);

// tau = max(0.995, min(1 - mu, 1 - kktError)).
double fracToBoundaryRule(const BarrierIterate &iterate, double mu);

struct ComplementarityStats {
  double sum;
  double min;
  double max;
  double average;
};

// Statistics of the slack-multiplier products of the inequality and pair
// rows at (primal, lambda); exact 0 replaces each product by min(p, s).
ComplementarityStats complementarityStats(const BarrierState &b, const double *primal, const double *lambda,
                                          int exact);

// The largest |entry| of a numRows vector (0 without rows).
double maxAbsMultiplier(ODX_context *ctx, const double *v);

// The adaptive formula at (primal, lambda) clipped around the reference
// value, then floored (muFloor, then at least muMin): the new mu.
double adaptiveMuRule(const BarrierState &b, const MuFloorTerms &t, const double *primal, const double *lambda,
                      double reference);

struct PredictorResult {
  double muCandidate;
  double alphaPrimal;
  double alphaDual;
};

// The predictor value of rules 3 to 5 from the affine-scaling step (dz,
// dlambda) with currentSum the complementarity sum of the current point;
// the step lengths are those of stepToBoundary with tau 1.  Sets
// muCandidate; the trial point goes through primalTrial and kktWork1 (the
// step solves' vectors hold nothing between the Direct step's solves).
PredictorResult mehrotraMuRule(BarrierState &b, const InternalProblem &ip, const MuFloorTerms &t, double currentSum,
                               const double *dz, const double *dlambda);

// The update of the main loop once a barrier subproblem is solved (or the
// start-point strategy's first update): mu, muPrev, muTarget, mu^0.4 and
// tau.  The start-point update forms barGrad - J^T lambda in primalWork1.
void updateBarrierParameter(ODX_context *ctx);

// Puts mu in force: mu = max(muFloor(mu), muMin), then muTarget = mu,
// muPow04 = mu^0.4 and fracToBoundary = fracToBoundaryRule(mu).
void applyBarrierParameter(BarrierState &b, const MuFloorTerms &t, double mu);
