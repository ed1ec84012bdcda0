// Thread set-up fields of a context.
// Owning floor: core.
#pragma once

struct ThreadFields {
  int teamSize;
  int threadSetupDone;
};
