// Column-ordered storage of the constraint matrix from entry lists.
#pragma once

#include <vector>

#include "problem_record.h"

namespace vltr {

enum class Repeats { kSum, kLastWins };

// Replaces the matrix of data (data.ncols columns) by entries: sorted by
// column and row, repeated positions summed or the last one kept, zeros left
// out.
void assembleColumns(ProblemData &data, std::vector<MatrixEntry> &entries, Repeats repeats);

// The matrix of data as an entry list, column by column.
std::vector<MatrixEntry> matrixEntries(const ProblemData &data);

}  // namespace vltr
