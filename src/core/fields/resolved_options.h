// ResolvedOptions: option values in force for the running solve after
// every AUTO choice has been resolved.
// Owning floor: core.
#pragma once

// Values of the resolved algorithm.
enum ResolvedAlgorithm {
  ALGORITHM_BAR_DIRECT = 1,
  ALGORITHM_BAR_CG = 2,
  ALGORITHM_ACTIVE_SET = 3,
  ALGORITHM_SQP = 4,
  ALGORITHM_MULTI = 5,
};

// Resolved bar_initpt of the start-point strategy whose first update sets
// mu from the residuals.
constexpr int INITPT_SHIFT = 1;

struct ResolvedOptions {
  int algorithm;  // 1 Interior/Direct, 2 Interior/CG, 3 Active Set, 4 SQP, 5 multiple
  int honorbnds;
  int maxit;
  int bar_murule;
  int bar_initpt;
  int bar_penaltyrule;
  int bar_penaltycons;
  int linsolver;
  int bar_switchrule;
  int act_qpalg;
  int linesearch;
  double nu;
};
