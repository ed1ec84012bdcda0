// TunerTable: the Tuner's option lists and per-value statistics.
#pragma once

struct TunerTable {
  int numOptions;
  int *optionIds;
  int *numValues;
  double **values;
};

// Frees the option lists and every per-option value list, and sets the
// option count to 0.
void releaseTunerTable(TunerTable &table);
