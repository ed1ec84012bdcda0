// The hand-off of a node's nested solve in reverse communication.  The
// continuous solvers evaluate only through callbacks and run to their end
// in one call, so a nested solve whose MIP context has no callbacks runs
// on a stack of its own: a relay whose user callback is missing hands its
// request to the MIP solve's side and waits for the answer.  A nested
// solve that evaluates on one thread runs on a second stack of the
// caller's thread (a hand-off is a switch of stacks); one that may
// evaluate on several threads runs on a thread of its own.  Exactly one
// side runs at any time, and requests are handed out one at a time,
// whichever threads of the nested solve make them.  The calls of one
// reverse-communication solve are made on one thread.
#pragma once

#include <mutex>

#include "minlp/basics/mip_node.h"
#include "minlp/basics/node_subproblem.h"
#include "problem/evaluation/eval_exchange.h"

struct NodeHandoff;

// Whether the node's nested solve runs on a hand-off thread: an NLP
// subproblem of a MIP context that lacks an evaluation callback.
bool NODEneedsHandoff(const MINLPnode *node);

// The work of the hand-off thread, given the node, the first step's
// evalStatus and where the final objective goes: by default the node's
// nested solve.  Returns the final code.
using NodeHandoffBody = int (*)(MINLPnode *node, int evalStatus, double *obj);
// Gives the descriptor a hand-off with the given body (tests run their own
// evaluations on it); false when memory runs out.
bool NODEcreateHandoff(NODEsubproblem *d, NodeHandoffBody body);

// Caller side: one step of the node's nested solve.  The answer to the
// pending request (evalStatus and the values in the problem's dimension)
// goes to the waiting relay, then the nested solve runs until its next
// request or its end.  A request: x, lambda (when given) and, for a
// Hessian-vector product, hessVector hold what the caller evaluates at,
// and the code is returned.  The end: *obj is the nested objective and the
// nested solve's code is returned (-503 when no thread can be had).
int NODEhandoffStep(MINLPnode *node, const EvalExchange &ex);

// Relay side: hands the request (its code as evalStatus, the mapped point
// in the problem's dimension, the relay's own result arrays) to the caller
// and waits.  The answer lands in the result arrays (their first m, n,
// nnzJ, nnzH or n entries).  0 when answered, HANDOFF_FAILED when the
// caller's evaluation failed, -504 when the solve is abandoned.
constexpr int HANDOFF_FAILED = 1;
int NODEhandoffRequest(const NODEsubproblem *d, const EvalExchange &request);

// Held by a relay of a hand-off solve around its mapping and request, so
// that relays on several threads are served one after another.
std::mutex &NODEhandoffSlot(NodeHandoff *h);

// Joins and frees the MIP context's idle hand-off threads; after every
// nested solve of the MIP solve has ended.
void NODEreleaseHandoffPool(ODX_context *ctx);

// Ends a suspended nested solve (its relay returns -504), joins its thread
// and frees the hand-off; nothing for a descriptor without one.
void NODEendHandoff(NODEsubproblem *d);
