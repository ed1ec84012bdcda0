// A benchmark's solve in a forked child: its peak memory is its own, and a
// crash or a hang stays in the child.  The child writes a plain-data record
// back through a pipe.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>

// Starts the benchmark again with OPENBLAS_NUM_THREADS=1 when the variable
// is unset: a benchmark that links a peer loads OpenBLAS from its own
// executable, before the library can hold its thread count, and the pool it
// starts (one worker per core) would come back in every forked child at the
// first thread-count call and spin beside the solve.  Both sides then run
// the BLAS on one thread, as the library does.  Returns only when the
// variable was set already (or the restart failed).
void runWithOneBlasThread(char **argv);

// Peak resident size of this process in KiB (VmHWM), or -1.
long peakResidentKiB();

// Runs job(record) in a child stopped after alarmSeconds; the child's
// record (size bytes) is copied into record.  Empty on success, else why
// there is no result.  With silence the child's stdout and stderr go to
// /dev/null.
std::string runInChild(void *record, size_t size, unsigned alarmSeconds, bool silence,
                       const std::function<void(void *)> &job);
