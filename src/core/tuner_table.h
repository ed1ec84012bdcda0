// TunerTable: the Tuner's option lists and per-value statistics.
#pragma once

struct TunerTable {
  int numOptions;
  int *optionIds;
  int *numValues;
  double **values;
};
