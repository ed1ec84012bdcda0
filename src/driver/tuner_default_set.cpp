// The Tuner's default tuning set, chosen from the current algorithm and a
// few options still at their defaults.
#include "core/tuner_table.h"
#include "driver/tuner_driver.h"

namespace {
// Defaults that mark an option as left to the Tuner.
constexpr int DIRECTINTERVAL_DEFAULT = 10;
constexpr int HONORBNDS_DEFAULT = 2;

template <int N>
void add(TunerTable &table, const char *name, const double (&values)[N]) {
  appendTunedOption(table, name, TUNER_VALUE_INT, values, N);
}
}  // namespace

void buildDefaultTuningSet(ODX_context *ctx) {
  const OptionFields &o = ctx->options;
  TunerTable &table = ctx->tunerTable;
  clearTunerTable(ctx, table);
  const int a = o.algorithm;
  const bool directFamily = a == 0 || a == 1 || a == 5;  // the Direct interior-point method may run
  const bool barrierOnly = a == 1 || a == 2;

  if (o.bar_directinterval == DIRECTINTERVAL_DEFAULT && directFamily) add(table, "bar_directinterval", {0, 10});
  if (o.bar_murule == 0 && directFamily) add(table, "bar_murule", {1, 4, 5});
  if (o.bar_murule == 0 && a == 2) add(table, "bar_murule", {1, 2});
  if (o.bar_feasible == 0 && barrierOnly) add(table, "bar_feasible", {0, 1, 2});
  if (o.bar_penaltycons == 0 && barrierOnly) add(table, "bar_penaltycons", {1, 2});
  if (o.bar_switchrule == 0 && barrierOnly) add(table, "bar_switchrule", {1, 2});
  if (o.linsolver == 0 || o.linsolver == 1) add(table, "linsolver", {2, 4, 5, 6});
  if (o.honorbnds == HONORBNDS_DEFAULT && barrierOnly) add(table, "honorbnds", {0, 1, 2});
  if (a == 0 || a == 5) {
    add(table, "algorithm", {1, 2, 3, 4});
  } else {
    const double only[] = {(double)a};
    add(table, "algorithm", only);
  }
  table.algorithmTuned = 1;
}
