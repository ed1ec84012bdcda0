// Thread set-up fields of a context.
#pragma once

struct ThreadFields {
  int teamSize;
  int threadSetupDone;
};
