// Calling the functions added for an event, in order of decreasing priority.
#pragma once

#include "problem_record.h"

namespace vltr {

void fireMessage(vltr_problem_s &prob, const char *text, int len, int type);
// These return non-zero when a function asked the optimization to stop.
int fireLplog(vltr_problem_s &prob);
int fireGloballog(vltr_problem_s &prob);
void fireIntsol(vltr_problem_s &prob);
void firePreintsol(vltr_problem_s &prob, int soltype, int *reject, double *cutoff);

}  // namespace vltr
