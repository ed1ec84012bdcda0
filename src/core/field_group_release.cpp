// Release functions of the plain core field groups whose arrays are filled
// by higher floors (the loaders, the solve entry, the Tuner).
#include "core/initial_point_cache.h"
#include "core/memory.h"
#include "core/mip_results.h"
#include "core/tuner_table.h"

void releaseInitialPointCache(InitialPointCache &cache) {
  freeDoubles(&cache.x0Copy);
  freeDoubles(&cache.c0Copy);
}

void releaseDriverResults(DriverResults &results) { freeDoubles(&results.mipIncumbentX); }

void releaseTunerTable(TunerTable &table) {
  if (table.values != nullptr)
    for (int i = 0; i < table.numOptions; i++) freeDoubles(&table.values[i]);
  freeBlock(reinterpret_cast<void **>(&table.values));
  freeInts(&table.optionIds);
  freeInts(&table.numValues);
  table.numOptions = 0;
}
