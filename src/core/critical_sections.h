// The named OpenMP critical sections of the library.  Every use goes
// through these macros, so one list names them all.
//
//   evals              user callbacks when par_concurrent_evals is 0
//   best               the best point met during finite differences
//   counts_and_timer   evaluation counts of a shared context
//   tunercount, tunerprint, tunersol   the Tuner's record
//   macount, masol     the multiple-algorithm record
//   maprint            the multiple-algorithm result rows
//   mscount, mssol, msstartpt, trialctr   the multistart record
//   msprint            the multistart result rows
//   evalsminlp, evalsminlpmod   the mixed-integer forwarding callbacks
//   mumps              every call of the sparse direct solver library
//   parentstate        a parallel driver's worker writing into the driver's
//                      context (codes, flags, options)
#pragma once

#define ODX_CRITICAL_STRING(text) #text
#if defined(ODX_TSAN)
#include "core/race_detector.h"
// The race detector learns of the section's hand-offs from a scope around
// the body.
#define ODX_CRITICAL(name)                                      \
  _Pragma(ODX_CRITICAL_STRING(omp critical(name))) if (RaceCriticalScope odxRaceScope{#name}; true)
#else
#define ODX_CRITICAL(name) _Pragma(ODX_CRITICAL_STRING(omp critical(name)))
#endif
