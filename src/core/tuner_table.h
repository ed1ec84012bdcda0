// TunerTable: the Tuner's option lists and per-value statistics.
#pragma once

#include "core/shared_value.h"

struct TunerTable {
  SharedInt tunerFeasibleFound;  // a Tuner solve was feasible; read by its time test on every thread
  int numOptions;
  int *optionIds;
  int *numValues;
  double **values;
};

// Frees the option lists and every per-option value list, and sets the
// option count to 0.
void releaseTunerTable(TunerTable &table);
