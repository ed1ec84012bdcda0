// Reading ranges of the column and row data.
#include "records/api_guard.h"
#include "records/argument_checks.h"

using namespace vltr;

namespace {

// Shared body of the getters below. rows chooses the count that first and last are checked
// against, so it must agree with the vector source returns: true for one entry per row, false for
// one per column. Otherwise the loop could read past the vector's end.
template <typename T>
int copyRange(vltr_problem_s *prob, const char *fn, T *out, int first, int last, bool rows,
              const std::vector<T> &(*source)(const ProblemData &)) {
  return problemCall(prob, fn, [&] {
    const ProblemData &d = prob->data;
    if (int rc = requireRange(prob, fn, first, last, rows ? d.nrows : d.ncols, rows ? "rows" : "columns")) return rc;
    if (!out) return fail(prob, kErrArgument, "%s: null result array", fn);
    // Held by reference, so even a short range does not copy the whole vector.
    const std::vector<T> &values = source(d);
    // The output is numbered from 0 whatever first is: a range 3..5 fills out[0] to out[2].
    for (int k = first; k <= last; ++k) out[k - first] = values[static_cast<size_t>(k)];
    return 0;
  });
}

}  // namespace

extern "C" {

int VLTRgetlb(VLTRprob prob, double lb[], int first, int last) {
  // The unary plus turns the lambda into a plain function pointer, which T can be deduced from; a
  // bare lambda would not match the parameter. The explicit return type keeps the result a
  // reference.
  return copyRange(prob, "VLTRgetlb", lb, first, last, false,
                   +[](const ProblemData &d) -> const std::vector<double> & { return d.colLower; });
}

int VLTRgetub(VLTRprob prob, double ub[], int first, int last) {
  return copyRange(prob, "VLTRgetub", ub, first, last, false,
                   +[](const ProblemData &d) -> const std::vector<double> & { return d.colUpper; });
}

int VLTRgetcoltype(VLTRprob prob, char coltype[], int first, int last) {
  return copyRange(prob, "VLTRgetcoltype", coltype, first, last, false,
                   +[](const ProblemData &d) -> const std::vector<char> & { return d.colType; });
}

int VLTRgetrhs(VLTRprob prob, double rhs[], int first, int last) {
  return copyRange(prob, "VLTRgetrhs", rhs, first, last, true,
                   +[](const ProblemData &d) -> const std::vector<double> & { return d.rhs; });
}

int VLTRgetrhsrange(VLTRprob prob, double range[], int first, int last) {
  return copyRange(prob, "VLTRgetrhsrange", range, first, last, true,
                   +[](const ProblemData &d) -> const std::vector<double> & { return d.range; });
}

int VLTRgetrowtype(VLTRprob prob, char rowtype[], int first, int last) {
  return copyRange(prob, "VLTRgetrowtype", rowtype, first, last, true,
                   +[](const ProblemData &d) -> const std::vector<char> & { return d.rowType; });
}

}  // extern "C"
