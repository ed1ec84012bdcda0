// TunerTable: the Tuner's option lists and per-value statistics.
// Owning floor: core.
#pragma once

#include <stdint.h>

#include "core/fields/shared_value.h"

// Sizes of the table: options tuned at once, values per option, and the
// length of an option name with its terminator.
constexpr int TUNER_MAX_OPTIONS = 150;
constexpr int TUNER_MAX_VALUES = 100;
constexpr int TUNER_NAME_SIZE = 50;
// Values a Tuner options file may list on one line.
constexpr int TUNER_FILE_MAX_VALUES = 10;
// combinationCount once the product of the value counts left the signed
// 64-bit range; it stays there.
constexpr int64_t TUNER_COUNT_OVERFLOWED = -1;

// Kinds of a tuned option's values.
constexpr int64_t TUNER_VALUE_INT = 1;
constexpr int64_t TUNER_VALUE_DOUBLE = 2;

// One tuned option with its values and how each value fared.
struct TunedOption {
  int64_t valueCount;
  int64_t placeValue;  // product of the value counts of the options before it
  int64_t valueKind;
  char optionName[TUNER_NAME_SIZE];
  double values[TUNER_MAX_VALUES];
  double timeSum[TUNER_MAX_VALUES];       // wall seconds of optimal solves
  double evalSum[TUNER_MAX_VALUES];       // function evaluations of optimal solves
  double optimalCount[TUNER_MAX_VALUES];  // optimal solves
  int runCount[TUNER_MAX_VALUES];         // completed solves
};

struct TunerTable {
  int tunedOptionCount;
  int algorithmTuned;  // algorithm is tuned, and is then the last option
  SharedInt tunerFeasibleFound;  // a Tuner solve was feasible; read by its time test on every thread
  int64_t combinationCount;
  TunedOption *tuned;  // TUNER_MAX_OPTIONS slots, allocated at the first fill
  // The algorithm line of a Tuner options file, entered at its end.
  int heldAlgorithmCount;
  double heldAlgorithmValues[TUNER_FILE_MAX_VALUES];
};
