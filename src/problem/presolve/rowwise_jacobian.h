// The row-wise copy of the user's Jacobian kept in PresolveInfo: compressed
// rows, the entries of one row in the user's entry order.
#pragma once

#include "core/context.h"

// Allocates and fills the copy (starts, counts, variables and values).
// The caller marks PresolveInfo::presolveBuilt once its records exist.
void buildRowwiseJacobian(ODX_context *ctx);
// Refreshes the values from the user's Jacobian, into the same slots.
void refreshRowwiseJacobian(ODX_context *ctx);
// Keeps the entries of the rows flagged in keep (one flag per user row)
// and drops the others' entries: a dropped row reads as empty, and a
// refresh passes it by.  With no row kept the copy goes whole (rowStart
// null): nothing reads a dropped row.
void keepRowwiseRows(ODX_context *ctx, const int *keep);
