// Filling the Tuner's option table: shared by the Tuner options-file loader
// and the Tuner's default tuning set.
#include "core/tuner_table.h"

#include <stdio.h>
#include <string.h>

#include "core/memory.h"

// The slots are allocated once at full size and kept; later calls only reset the counters, and old
// entries stay until overwritten.
void clearTunerTable(ODX_context *ctx, TunerTable &table) {
  if (table.tuned == nullptr)
    resizeBlock(ctx, reinterpret_cast<void **>(&table.tuned), sizeof(TunedOption) * TUNER_MAX_OPTIONS);
  table.tunedOptionCount = 0;
  // The empty product, which gives the first appended option place value 1.
  table.combinationCount = 1;
  table.algorithmTuned = 0;
  table.heldAlgorithmCount = 0;
}

bool appendTunedOption(TunerTable &table, const char *name, int64_t kind, const double *values, int count) {
  if (table.tuned == nullptr || table.tunedOptionCount >= TUNER_MAX_OPTIONS) return false;
  if (count > TUNER_MAX_VALUES) count = TUNER_MAX_VALUES;
  TunedOption &option = table.tuned[table.tunedOptionCount];
  memset(&option, 0, sizeof option);
  snprintf(option.optionName, sizeof option.optionName, "%s", name);
  option.valueCount = count;
  // Options form a mixed-radix number. With 3 values and then 2, the place values are 1 and 3 and
  // the count is 6; combination 4 has the digits 1 and 1.
  option.placeValue = table.combinationCount;
  option.valueKind = kind;
  memcpy(option.values, values, (size_t)count * sizeof(double));
  int64_t product;
  // The checked multiply avoids signed overflow, which is undefined behaviour.
  if (table.combinationCount <= 0 || __builtin_mul_overflow(table.combinationCount, (int64_t)count, &product))
    table.combinationCount = TUNER_COUNT_OVERFLOWED;
  else
    table.combinationCount = product;
  table.tunedOptionCount++;
  return true;
}

int64_t combinationDigit(const TunedOption &option, int64_t j) {
  // The guards prevent a division by zero; such an option yields digit 0.
  return option.placeValue > 0 && option.valueCount > 0 ? (j / option.placeValue) % option.valueCount : 0;
}
