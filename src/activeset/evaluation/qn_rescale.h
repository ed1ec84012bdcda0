// Rescaling the dense quasi-Newton matrix of the active-set method when its
// entries have grown far beyond the gradient's scale.
#pragma once

#include "core/context.h"

// With a dense symmetric n-by-n quasi-Newton matrix h (hessopt 2 or 3, else
// 0 at once): when its largest |entry| a exceeds t = s/n and t > 1e-8,
// every entry is multiplied by t/a and 1 is returned, else 0.
int rescaleDenseHessian(int hessopt, int n, double *h, double s);
