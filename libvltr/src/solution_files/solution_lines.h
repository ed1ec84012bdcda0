// The comma-separated solution lines that VLTRwritesol and VSLPfilesol write.
#pragma once

#include <stdio.h>

#include "records/problem_record.h"

namespace vltr {

// "R",index,"name",activity,slack,dual per row, then "C",index,"name",value,
// reduced cost per column; null duals or reduced costs are written as 0.
void writeSolutionLines(FILE *file, const ProblemData &d, const double *x, const double *slack, const double *dual,
                        const double *dj);

}  // namespace vltr
