#pragma once

// Where a wrapper called by a forwarding callback of a parallel driver
// reports its failure.  Such a call runs on a worker thread against the
// driver's context, which every worker shares: the code comes back here, by
// value, and the shared returnCode and solveStatus are left alone.  Without
// it (null) a failure is recorded in the context, as for its own solve.
struct EvalFailure {
  int code;  // 0, or the code the failure would have recorded
};
