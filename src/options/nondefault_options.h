// The options a user changed: listed at the start of a run's log, and
// copied into the internal contexts that must behave like their parent.
#pragma once

#include "core/context.h"
#include "options/option_snapshot.h"
#include "options/option_table.h"

// Whether an option value (at the address of its row's value) differs from
// the default: ints exactly, doubles beyond a relative 2^-52, strings when
// set.
bool optionDiffersFromDefault(const OptionDef &row, const void *value);

// One line "name:" padded to the field, then the value; no heading.
void printNondefaultOptions(ODX_context *ctx);
void printNondefaultMipOptions(ODX_context *ctx);
// The general listing over a snapshot's values, printed through ctx.
void printSnapshotOptions(ODX_context *ctx, const OptionSnapshot *snapshot);

// Gives the destination every changed option of the source through the
// public setters, in an order that respects their side effects.  The
// parallel options are not copied.  A refused value is left out; memory
// running out in the destination (logged there) ends the copy with -503,
// which its caller must pass on.  0 otherwise.
int copyNondefaultOptions(ODX_context *source, ODX_context *destination);

// Copies one option when the source's value differs from its default.
void copyOptionIfChanged(ODX_context *source, ODX_context *destination, int id);
