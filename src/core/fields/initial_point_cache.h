// InitialPointCache: the start point and its evaluation, kept to choose
// between the user's start point and a computed one.
// Owning floor: core.
#pragma once

struct InitialPointCache {
  double *x0Copy;
  double *c0Copy;
  double obj0;
  double feasError0;
  int evalResult0;
  int evalResult1;
};
