// The options of the nested solver context that solves an SQP step's QP:
// what it inherits from the SQP context, the time left to the SQP solve,
// and the settings every QP solve forces.
#pragma once

#include "core/context.h"

// Nested MIP node limit: a QP of one MISQP iteration gets no more nodes.
constexpr int QP_MIP_MAX_NODES = 10000;

// Time limits of a nested QP solve, in seconds.
struct QPTimeLimits {
  double cpu;
  double mipCpu;
  double real;
  double mipReal;
};

// What is left of the SQP solve's limits after cpuUsed and wallUsed
// seconds (never below 0: an exhausted limit stops the nested solve at
// once), and the MIP limits capped by it.
QPTimeLimits qpTimeLimits(const OptionFields &outer, double cpuUsed, double wallUsed);

// The nested context's time limits: what is left of outer's (qpTimeLimits
// at outer's clocks now).
void setQPTimeLimits(ODX_context *outer, ODX_context *nested);

// Sets the nested context's options from the SQP context outer: the linear
// algebra and thread options copied; with misqp the branch-and-bound
// options; the time left to outer's solve; then the forced settings of a
// QP solve (quiet, no checks, exact or product Hessian, at most 100
// iterations, new-point callback on).  Values a setter refuses leave the
// nested default.
void setQPSubsolverOptions(ODX_context *outer, ODX_context *nested, bool misqp);
