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
  freeBlock(reinterpret_cast<void **>(&table.tuned));
  table.tunedOptionCount = 0;
  table.combinationCount = 1;
  table.algorithmTuned = 0;
}
