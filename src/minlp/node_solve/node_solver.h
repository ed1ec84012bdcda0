// The nested solver instance of a node subproblem: the descriptor that
// links it to its node and to the MIP problem, its creation and options,
// the routing of its output and its release.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "minlp/basics/mip_node.h"
#include "minlp/basics/node_subproblem.h"

// 1 on success, 0 when a relay cannot be installed; memory running out,
// for the instance too, unwinds the MIP solve with -503.
int NODEcreateSolver(ODX_context *ctx, int nSub, int mSub, int nnzJSub, int nnzHSub, int rootSolve, MINLPnode *node);
// Output callback of the nested instance; the text goes on verbatim.
int nodeForwardPuts(const char *text, void *descriptor);
void NODEfreeSolver(MINLPnode *node);

// The node's life cycle with its nested instance: freeSolver frees the
// instance first (NODEfreeSolver), else the instance stays with the node
// (NODEclear).  NODEfree then frees the node itself; null-safe.
void NODEreset(MINLPnode *node, int freeSolver);
void NODEfree(MINLPnode *node, int freeSolver);
