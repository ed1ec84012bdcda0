// Rules shared by every path that sets options (by id, by name, from a
// file): the state checks, the string copies and the side effects of
// particular options.
#pragma once

#include <stddef.h>

#include "options/option_table.h"

// The worker contexts of the parallel drivers (multistart, multiple
// algorithms, Tuner), which the by-id setters serve even while solving.
bool isParallelWorker(const ODX_context *ctx);

// 0 when a setter may go on; -515 when errorLatched is set (silently) or the
// context is solving (after the warning naming funcName).  With
// workersMaySet the solving check spares the parallel workers.
int refuseSetter(ODX_context *ctx, const char *funcName, bool workersMaySet);

// The by-id row of an option of that type with a value field; null for
// unknown ids, the option reached by name only and the rows without field.
const OptionDef *findSettableOption(int id, OptionType type);

// Replaces a string option with a context-owned copy of text[0..length).
// The old text is released only once the copy exists, so an exhausted
// allocator (which unwinds) leaves the option as it was.
void storeOptionText(ODX_context *ctx, char **slot, const char *text, size_t length);

// After a string option was stored: a new BLAS library name makes the next
// solve load the library again; a new outdir is checked.
void afterStringOptionSet(ODX_context *ctx, const OptionDef &row);

// gradopt and hessopt are fixed once a problem is loaded (by id, worker
// contexts excepted).  Returns true, after the warning, when the change is
// refused.
bool refuseDerivativeOptionChange(ODX_context *ctx, const OptionDef &row, bool workersMayChange);

// A NaN is no value of any double option: every ordered test of it fails,
// so a tolerance or a limit set to NaN would end a solve of a sound problem
// with a failure.  True (after the warning, naming the line when it is not
// negative) when the value is NaN and is to be refused.
bool refuseNanValue(ODX_context *ctx, const char *name, double value, int line);

// outlev and outmode open ondrix.log when they make it needed.
void storeOutlev(ODX_context *ctx, int value);
void storeOutmode(ODX_context *ctx, int value);
