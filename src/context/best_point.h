// BestPoint: a saved point and its errors.
#pragma once

struct BestPoint {
  double *x;
  double *lambda;
  double *c;
  double obj;
  double feasError;
  double optError;
};
