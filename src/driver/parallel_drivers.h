// The parallel drivers of a solve: multistart, several algorithms at once,
// and the Tuner.  Each returns the return code of its run; ODX_solve copies
// the results out of the context afterwards.
#pragma once

#include "core/context.h"

int parallelMultiStart(ODX_context *ctx, MultiStartRecord **record, TimerBlock *timers, SolveStatistics *stats,
                       double *x, double *lambda, int evalStatus, double *obj);
int multiAlgSolve(ODX_context *ctx, MultiAlgRecord **record, TimerBlock *timers, SolveStatistics *stats, double *x,
                  double *lambda, int evalStatus, double *obj);
int tunerSolve(ODX_context *ctx, TunerRecord **record, TimerBlock *timers, SolveStatistics *stats, double *x,
               double *lambda, int evalStatus, double *obj);
