// The retry counters, flags and shifts of the sparse linear systems, kept
// for the whole solve: the factorization retries and the regularization
// rules read and advance them.
// Owning floor: core.
#pragma once

struct RetryState {
  int augRetries;     // singular-AUG regularizations so far (regularize_aug)
  int kktRetries;     // first KKT counter (regularize_kkt)
  int kktRetries2;    // second KKT counter, advanced on alternate retries
  int augRegularize;  // set only around the re-assembly of a retry
  int kktRegularize;
  int kktSingularSeen;  // a KKT factorization of this solve was singular
  double pertH;         // Hessian shift of the KKT assembly
  double workingDelta;  // out: regularization of inequality, bound and fixed-variable rows
};
