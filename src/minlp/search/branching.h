// Branching: what a fractional (or untrusted) node is split on, and the
// two children that split creates in the tree.
#pragma once

#include "minlp/basics/mip_node.h"

struct MINLPdriver;

// x holds the node's point.  Appends zero or two children to the active
// list: the rules are a GUB split (mip_gub_branch 1), the application's
// priorities, then the pseudo-cost score (mip_branchrule 2), then the most
// fractional variable.
void BRANCHselect(MINLPdriver *drv, const double *x, MINLPnode *node);
// The down child [lo, floor(x_i)] and the up child [ceil(x_i), up] of
// variable i; nothing when i is fixed at the node.
void BRANCHonVariable(MINLPdriver *drv, int var, const double *x, MINLPnode *node);
