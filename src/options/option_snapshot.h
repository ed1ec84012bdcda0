// OptionSnapshot: a copy of every option value of a context, string options
// included (as copies of their own).
#pragma once

#include "core/context.h"

struct OptionDef;

struct OptionSnapshot {
  OptionFields options;
  LateOptionFields late;
};

// Copies every option of the context into the snapshot, replacing (and
// releasing) what the snapshot held.  The snapshot must start zero-filled.
void saveOptionSnapshot(ODX_context *ctx, OptionSnapshot *snapshot);

// Copies every value of the snapshot back into the context's options.
void restoreOptionSnapshot(ODX_context *ctx, const OptionSnapshot *snapshot);

// Releases the snapshot's string copies.
void freeOptionSnapshotStrings(OptionSnapshot *snapshot);

// Where the snapshot holds the value of an option row that has a field.
const void *snapshotValue(const OptionSnapshot *snapshot, const OptionDef &row);
