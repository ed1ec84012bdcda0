// The collector's view of nonlinear nodes.  A model holds several nodes and
// argument lists per term, and the cyclic collector scans every tracked
// object at each of its passes: that scan was half the time of building a
// nonlinear model.  A node over numbers, strings, variables with text names,
// their terms and other such nodes can never lie on a reference cycle, so it
// leaves the collector's lists together with its argument container.
//
// What keeps that safe: a node leaves only while each argument is
// cycle-free; an in-place change that stores an argument that is not puts the
// node back, and when the node may sit below other untracked nodes (someone
// besides the changing code holds it), every untracked node goes back.  A
// variable name set to a container does the same.  The untracked nodes are
// kept in a list so that they can be found again.
#include "basics/veltra.h"

#include <deque>

namespace {

// Untracked nodes; a node knows its place (untracked_at - 1).  A deque grows
// by blocks, without the copies and the idle half of a growing vector: fresh
// memory is costly.  Never freed: nodes may be released late in the
// interpreter's shutdown.
using NodeList = std::deque<NonlinearObject *>;

NodeList &untracked_nodes() {
  static NodeList *nodes = new NodeList();
  return *nodes;
}

bool var_cycle_free(PyObject *x) {
  if (Py_TYPE(x) != &var_type) return false;  // a subclass instance may carry a dict
  PyObject *name = reinterpret_cast<VarObject *>(x)->name;
  return name == nullptr || !PyObject_IS_GC(name);
}

// True when nothing reachable from obj can lead back to a node.
bool cycle_free(PyObject *obj) {
  if (!PyObject_IS_GC(obj)) return true;  // numbers, strings
  PyTypeObject *type = Py_TYPE(obj);
  if (type == &nonlinear_type) return as_nl(obj)->untracked_at != 0;
  if (type == &var_type) return var_cycle_free(obj);
  if (type == &linterm_type) return var_cycle_free(as_lin(obj)->var);
  if (type == &quadterm_type) return var_cycle_free(as_quad(obj)->low_var) && var_cycle_free(as_quad(obj)->high_var);
  return false;  // callables, expressions (they change in place), anything else
}

// The argument container when it is the node's alone or immutable; null
// when the node must stay with the collector.
bool container_cycle_free(PyObject *args) {
  if (PyList_Check(args)) {
    // A list someone else holds may change behind the node's back.
    if (!PyList_CheckExact(args) || Py_REFCNT(args) != 1) return false;
  } else if (!PyTuple_CheckExact(args)) {
    return cycle_free(args);
  }
  Py_ssize_t n = PySequence_Fast_GET_SIZE(args);
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!cycle_free(PySequence_Fast_GET_ITEM(args, i))) return false;
  return true;
}

void untrack(NonlinearObject *n) {
  NodeList &nodes = untracked_nodes();
  nodes.push_back(n);
  n->untracked_at = static_cast<int>(nodes.size());
  PyObject_GC_UnTrack(n);
  if ((PyList_Check(n->args) || PyTuple_Check(n->args)) && PyObject_GC_IsTracked(n->args))
    PyObject_GC_UnTrack(n->args);
}

// Back to the collector, with the container.
void track(NonlinearObject *n) {
  n->untracked_at = 0;
  if (n->args != nullptr && (PyList_Check(n->args) || PyTuple_Check(n->args)) && !PyObject_GC_IsTracked(n->args))
    PyObject_GC_Track(n->args);
  PyObject_GC_Track(n);
}

// Takes the node out of the list of untracked ones (the last fills its place).
void unregister(NonlinearObject *n) {
  NodeList &nodes = untracked_nodes();
  size_t at = static_cast<size_t>(n->untracked_at - 1);
  NonlinearObject *last = nodes.back();
  nodes[at] = last;
  last->untracked_at = static_cast<int>(at + 1);
  nodes.pop_back();
  n->untracked_at = 0;
}

}  // namespace

void node_settle_tracking(PyObject *node) {
  NonlinearObject *n = as_nl(node);
  if (n->untracked_at != 0 || n->args == nullptr || Py_TYPE(node) != &nonlinear_type) return;
  if (untracked_nodes().size() >= static_cast<size_t>(INT32_MAX - 1)) return;
  if (container_cycle_free(n->args)) untrack(n);
}

void node_took(PyObject *node, PyObject *item) {
  NonlinearObject *n = as_nl(node);
  if (n->untracked_at == 0 || cycle_free(item)) return;
  if (Py_REFCNT(node) > 1) {
    // Other untracked nodes may hold this one: all of them go back.
    nodes_may_cycle();
    return;
  }
  unregister(n);
  track(n);
}

void node_forget(PyObject *node) {
  if (as_nl(node)->untracked_at != 0) unregister(as_nl(node));
}

void nodes_may_cycle() {
  NodeList &nodes = untracked_nodes();
  for (NonlinearObject *n : nodes) track(n);
  nodes.clear();
}
