// The three families of parallel drivers (the Tuner, several algorithms at
// once, multistart): what differs between their workers, forwarders and
// per-trial files, the stop flag of a run and the families' time tests.
#pragma once

#include "core/context.h"
#include "core/stop_request.h"

enum DriverFamilyId { FAMILY_TUNER = 0, FAMILY_MULTI_ALG = 1, FAMILY_MULTISTART = 2 };

// What differs between the drivers' workers, forwarders and per-trial files.
struct DriverFamily {
  DriverFamilyId id;
  int subsolverKind;  // SubsolverKind of the workers' contexts
  int cpuSlot;        // run clocks of the driver
  int wallSlot;
  double OptionFields::*cpuLimit;
  double OptionFields::*wallLimit;
  int OptionFields::*outsub;    // the option asking for per-trial logs
  bool trialLogNeedsOutsub2;    // the Tuner wants them at outsub 2 only
  const char *trialLogPrefix;   // the trial's number and ".log" follow
  const char *openFailure;      // logged once when a per-trial log cannot be opened
};

const DriverFamily &driverFamily(DriverFamilyId id);

// The stop flag of a driver's run, read by every forwarder on every thread.
inline bool runStopRequested(const ODX_context *ctx) { return stopFlagSet(ctx); }
inline void requestRunStop(ODX_context *ctx) { __atomic_store_n(&ctx->progress.stopRequested, 1, __ATOMIC_SEQ_CST); }
inline void clearRunStop(ODX_context *ctx) { __atomic_store_n(&ctx->progress.stopRequested, 0, __ATOMIC_SEQ_CST); }

// The family's outsub option of ctx; workers read it while another may turn
// it off.
int loadOutsub(ODX_context *ctx, const DriverFamily &family);

// 1 once a trial of the family's run was feasible.
int familyFeasibleFound(ODX_context *ctx, DriverFamilyId id);

// Whether the family's CPU or wall clock (32-bit seconds) has reached its
// limit.
bool familyTimeUp(ODX_context *parent, const DriverFamily &family);

// The family's time test: when its CPU or wall clock has reached its
// limit, requests the stop and returns -401 (a feasible trial was found)
// or -411; otherwise 0.
int checkFamilyTime(ODX_context *parent, const DriverFamily &family);
int tunerCheckTime(ODX_context *parent);
int maCheckTime(ODX_context *parent);
int msCheckTime(ODX_context *parent);
