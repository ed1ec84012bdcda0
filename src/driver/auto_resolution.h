// Resolution of the options left on AUTO for one solve: the copy of the
// options into ResolvedOptions, the identification of the problem class,
// the AUTO tables by problem class and size with their messages, and the
// rules that correct combinations afterwards.
#pragma once

#include "core/context.h"

// Copies the options into ResolvedOptions (honorbnds excepted, which the
// solve entry resolved) and drops a bar_penaltycons that has nothing to
// relax.
void copyResolvedOptions(ODX_context *ctx);

// An LP runs with hessopt 1 and no Hessian entries; the class messages.
void identifyProblemClass(ODX_context *ctx);

// Fills every AUTO value of ResolvedOptions (and the option xtol_iters).
void resolveAutoOptions(ODX_context *ctx);

// "Ondrix changing ... from AUTO to ..." for each option the user left on
// AUTO (or linsolver on INTERNAL).
void printResolutionMessages(ODX_context *ctx);

// bar_murule without inequalities, the Interior/CG bar_murule limit and
// the honour-bounds rules.
void applyResolutionPostRules(ODX_context *ctx);
