// Calling the functions added for an event, in order of decreasing priority.
#pragma once

#include "records/problem_record.h"

namespace vltr {

void fireMessage(vltr_problem_s &prob, const char *text, int len, int type);
// These return non-zero when a function asked the optimization to stop.
int fireLplog(vltr_problem_s &prob);
int fireGloballog(vltr_problem_s &prob);
void fireIntsol(vltr_problem_s &prob);
void firePreintsol(vltr_problem_s &prob, int soltype, int *reject, double *cutoff);

// The node functions of the branch-and-bound search.
void firePrenode(vltr_problem_s &prob, int *infeasible);
void fireOptnode(vltr_problem_s &prob, int *infeasible);
int fireCutlog(vltr_problem_s &prob);
// targets: relative gap, absolute gap, objective and bound targets.
void fireGapnotify(vltr_problem_s &prob, double *targets);
void fireNewnode(vltr_problem_s &prob, int parent, int node, int branch);
void fireInfnode(vltr_problem_s &prob);
void fireNodecutoff(vltr_problem_s &prob, int node);
void fireUsersolnotify(vltr_problem_s &prob, const char *name, int status);
// Each function gets the object chosen so far and may give another; every
// object given is appended to given (the caller owns them).
void fireChgbranchobject(vltr_problem_s &prob, VLTRbranchobject *chosen, std::vector<VLTRbranchobject> *given);

}  // namespace vltr
