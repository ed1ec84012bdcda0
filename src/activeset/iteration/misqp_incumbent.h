// The incumbent of mixed-integer SQP (the best integer-feasible point met
// so far, kept in the user's space) and the MISQP iteration line.
#pragma once

#include "core/context.h"

// misqpBestObj while no incumbent exists: +NO_INCUMBENT_OBJ when
// minimizing, -NO_INCUMBENT_OBJ when maximizing.
constexpr double NO_INCUMBENT_OBJ = 1e20;

bool misqpIncumbentExists(const AsMisqp &misqp, bool maximize);

// With f the internal objective at the internal point x and constraint
// values c: a feasible point better than the incumbent becomes the
// incumbent and the best point; an existing incumbent is published in the
// MIP results.
void updateMISQPIncumbent(ODX_context *ctx, double f, const double *x, const double *c);

// The line of an accepted step when mip_outlevel asks for it (every
// mip_outinterval-th iteration, at a feasible point and at the end).
void printMISQPIterLine(ODX_context *ctx);
