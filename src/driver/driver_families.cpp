/*
 * Lets the three drivers share one set of time tests and options code. Each table row picks its
 * driver's limits through member pointers and its clocks by slot number. When a limit is reached,
 * checkFamilyTime raises the parent's stop flag, which the forwarders on other threads read, and
 * its code tells whether a feasible trial exists.
 */
#include "driver/driver_families.h"

namespace {
// In DriverFamilyId order.
const DriverFamily FAMILIES[] = {
    {FAMILY_TUNER, SUBSOLVER_TUNER, CPU_TIMER_TUNER, TIMER_TUNER, &OptionFields::tuner_maxtime_cpu,
     &OptionFields::tuner_maxtime_real, &OptionFields::tuner_outsub, true, "ondrix_tuner_",
     "*** Could not open 'ondrix_tuner.log' for output.\n"},
    {FAMILY_MULTI_ALG, SUBSOLVER_MULTIALG, CPU_TIMER_MULTIALG, TIMER_MULTIALG, &OptionFields::ma_maxtime_cpu,
     &OptionFields::ma_maxtime_real, &OptionFields::ma_outsub, false, "ondrix_ma_",
     "*** Could not open 'ondrix_ma.log' for output.\n"},
    {FAMILY_MULTISTART, SUBSOLVER_MULTISTART, CPU_TIMER_MULTISTART, TIMER_MULTISTART,
     &OptionFields::ms_maxtime_cpu, &OptionFields::ms_maxtime_real, &OptionFields::ms_outsub, false, "ondrix_ms_",
     "*** Could not open 'ondrix_ms.log' for output.\n"},
};
}  // namespace

// The id is used as the index with no range test.
const DriverFamily &driverFamily(DriverFamilyId id) { return FAMILIES[id]; }

// The flags live in different records, so no single member pointer in the table could reach them.
int familyFeasibleFound(ODX_context *ctx, DriverFamilyId id) {
  switch (id) {
    case FAMILY_TUNER: return ctx->tunerTable.tunerFeasibleFound;
    case FAMILY_MULTI_ALG: return ctx->driverResults.maFeasibleFound;
    case FAMILY_MULTISTART: return ctx->driverResults.msFeasibleFound;
  }
  return 0;
}

bool familyTimeUp(ODX_context *parent, const DriverFamily &family) {
  const OptionFields &o = parent->options;
  // Either clock is enough, and a limit of 0 is reached at once.
  return readCpuTimer(parent->timers, family.cpuSlot) >= o.*family.cpuLimit ||
         readWallTimer(parent->timers, family.wallSlot) >= o.*family.wallLimit;
}

int checkFamilyTime(ODX_context *parent, const DriverFamily &family) {
  if (!familyTimeUp(parent, family)) return 0;
  // Raised before returning, so trials on other threads end too.
  requestRunStop(parent);
  return familyFeasibleFound(parent, family.id) ? ODX_RC_TIME_LIMIT_FEAS : ODX_RC_TIME_LIMIT_INFEAS;
}

int tunerCheckTime(ODX_context *parent) { return checkFamilyTime(parent, driverFamily(FAMILY_TUNER)); }
int maCheckTime(ODX_context *parent) { return checkFamilyTime(parent, driverFamily(FAMILY_MULTI_ALG)); }
int msCheckTime(ODX_context *parent) { return checkFamilyTime(parent, driverFamily(FAMILY_MULTISTART)); }

int loadOutsub(ODX_context *ctx, const DriverFamily &family) {
  // Relaxed order gives an untorn value but orders no other data.
  return __atomic_load_n(&(ctx->options.*family.outsub), __ATOMIC_RELAXED);
}
