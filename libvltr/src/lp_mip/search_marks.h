// Directives and the other marks the caller puts on rows and columns, as
// the branch and bound takes them.
#pragma once

#include "records/problem_record.h"

class CbcModel;

namespace vltr {

// Gives the directives of prob to the integer and set objects of model
// (priorities and preferred branches); entries that name no object of the
// model are passed over.
void applyDirectives(CbcModel &model, const vltr_problem_s &prob);

}  // namespace vltr
