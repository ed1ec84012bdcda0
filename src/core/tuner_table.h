// The TunerTable's upkeep: release, clearing, appending a tuned option and
// the digit of an option in a combination.
#pragma once

#include "core/fields/tuner_table.h"

struct ODX_context;
// Frees the option slots and empties the table.
void releaseTunerTable(TunerTable &table);

// Empties the table (no option, one combination, algorithm not tuned),
// allocating its option slots on first use.
void clearTunerTable(ODX_context *ctx, TunerTable &table);

// Appends a tuned option: its place value is the current combination
// count, which is then multiplied by the value count (checked: a product
// beyond the signed 64-bit range leaves TUNER_COUNT_OVERFLOWED).  count is
// at most TUNER_MAX_VALUES.  False when the table is full.
bool appendTunedOption(TunerTable &table, const char *name, int64_t kind, const double *values, int count);

// Digit of option i in combination j (0-based): option 0 varies fastest.
int64_t combinationDigit(const TunedOption &option, int64_t j);
