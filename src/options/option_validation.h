// Validation and reconciliation of the options before they are used.
#pragma once

#include "core/context.h"

// The clamps: replace a value beyond the bound with the replacement and log
// the two-line warning.  The double forms compare in order, so a NaN is
// never replaced; the maximum clamp of maxtime_cpu and maxtime_real is
// silent.
void clampIntOptionMin(ODX_context *ctx, const char *name, int minimum, int replacement, int *field);
void clampIntOptionMax(ODX_context *ctx, const char *name, int maximum, int replacement, int *field);
void clampDoubleOptionMin(ODX_context *ctx, const char *name, double *field, double minimum, double replacement);
void clampDoubleOptionMax(ODX_context *ctx, const char *name, double *field, double maximum, double replacement);

// Moves every out-of-range option to a legal value, with a warning.
void validateOptions(ODX_context *ctx);
// The same for the one option id (its clamp steps only): for an option set
// after the load that a solve is about to use.
void validateOption(ODX_context *ctx, int id);

// Resolves combinations of options that cannot work together.
void checkOptionCompatibility(ODX_context *ctx);

// Raises negative lower bounds of complementarity pairs to 0.  Returns 1
// when the pairs are consistent, 0 (after the error lines) when both
// variables of a pair are bounded away from 0.
int checkCompBounds(ODX_context *ctx, double *xLo);

// Gives the target the source's parallel options that are not at their
// defaults.
void copyParallelOptions(ODX_context *source, ODX_context *target);
