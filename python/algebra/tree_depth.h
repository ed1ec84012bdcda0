// Depth guard of the walks over expression trees that recurse once per
// level (copies of nodes, the conversion to formula tokens).  Trees come
// from user code and may be nested far deeper than the C stack allows; such
// a walk stops with a RecursionError instead of overflowing the stack.
#pragma once

#include <Python.h>

// Levels a recursive walk may go down.  Each level takes a few hundred bytes
// of stack at most (Debug builds), well inside the 8 MB of a thread's stack.
constexpr int kMaxTreeDepth = 10000;

inline thread_local int tree_walk_depth = 0;

// One level of a walk: ok is false (and a RecursionError set) past the limit.
struct TreeLevel {
  bool ok;
  TreeLevel() : ok(++tree_walk_depth <= kMaxTreeDepth) {
    if (!ok && !PyErr_Occurred())
      PyErr_Format(PyExc_RecursionError, "The expression is nested too deeply: more than %d levels", kMaxTreeDepth);
  }
  ~TreeLevel() { --tree_walk_depth; }
  TreeLevel(const TreeLevel &) = delete;
  TreeLevel &operator=(const TreeLevel &) = delete;
};

// Whether the pending error is that of a tree too deep, which the rules that
// name their own failure pass on unchanged.
inline bool tree_too_deep_pending() { return PyErr_ExceptionMatches(PyExc_RecursionError) != 0; }
