// A benchmark's solve in a forked child: its peak memory is its own, and a
// crash or a hang stays in the child.  The child writes a plain-data record
// back through a pipe.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>

// Peak resident size of this process in KiB (VmHWM), or -1.
long peakResidentKiB();

// Runs job(record) in a child stopped after alarmSeconds; the child's
// record (size bytes) is copied into record.  Empty on success, else why
// there is no result.  With silence the child's stdout and stderr go to
// /dev/null.
std::string runInChild(void *record, size_t size, unsigned alarmSeconds, bool silence,
                       const std::function<void(void *)> &job);
