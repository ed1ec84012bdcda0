// A silent working copy of a problem's data and controls, for analysis
// functions that must leave the caller's problem as it was.
#pragma once

#include "records/problem_record.h"

namespace vltr {

inline void makeScratch(const vltr_problem_s &prob, vltr_problem_s &scratch) {
  scratch.data = prob.data;
  scratch.controls = prob.controls;
  scratch.controls.ints[kOutputLog] = 0;
}

}  // namespace vltr
