// The record of veltra.problem, as far as the conversions and the control
// and attribute objects read it; the problem type itself grows it.
#ifndef VELTRA_PROBLEM_OBJECT_H
#define VELTRA_PROBLEM_OBJECT_H

#include "veltra.h"

struct ProblemObject {
  PyObject_HEAD
  VLTRprob prob;
  VSLPprob slpprob;
  PyObject *variables;    // list: column index -> veltra.var
  PyObject *constraints;  // list: row index -> veltra.constraint
  PyObject *soslist;      // list: set index -> veltra.SOS
  PyObject *controls;
  PyObject *attributes;
  PyObject *varmap;       // dict: variable serial -> column index
  PyObject *conmap;       // dict: constraint serial -> row index
  PyObject *sosmap;       // dict: set serial -> set index
};

// The record of veltra.branchobj as far as the error convention reads it.
struct BranchObject {
  PyObject_HEAD
  void *bo;
};

#endif
