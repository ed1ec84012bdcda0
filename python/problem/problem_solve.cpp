// Solving a problem and reading its results back by modelling object, name
// or index.  A problem with integer columns or sets is solved as a MIP.
#include "basics/problem_object.h"

#include <algorithm>

namespace {

// Turns a Python request for results into one library read plus a selection. The kind says whether
// a vector runs over columns or rows, and the fetch says which of the four result vectors is
// wanted. A getter passes both to problem_getResult, which sizes a buffer, fills it through
// fetch_vector, closes the gap an auxiliary entry leaves and lets problem_getVector pick the
// values. Each read first settles whether the problem is nonlinear, MIP or LP, since each class
// has its own library call.
enum VectorKind { VK_COLUMNS = 0, VK_ROWS = 1 };
enum Fetch { F_SOLUTION, F_SLACK, F_DUAL, F_RCOST };

// The length counts every library entry, an auxiliary column or row included, because the library
// fills the whole vector. problem_getResult shortens it afterwards.
int result_length(ProblemObject *p, int kind, int *n) {
  if (problem_is_nonlinear(p)) {
    if (VSLPgetintattrib(p->slpprob, kind == VK_COLUMNS ? 12000 : 11999, n) == 0) return 0;
    setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
  }
  return problem_int_attrib(p, kind == VK_COLUMNS ? 1214 : 1124, n);
}

// One vector of the last solve into values; -1 with an error.
int fetch_vector(ProblemObject *p, int fetch, double *values) {
  if (problem_is_nonlinear(p)) {
    // One call serves all four vectors: the requested slot gets the buffer and the other three get
    // null. Unlike the linear branch below, this one does not refuse duals or reduced costs.
    int rc = VSLPgetslpsol(p->slpprob, fetch == F_SOLUTION ? values : nullptr, fetch == F_SLACK ? values : nullptr,
                           fetch == F_DUAL ? values : nullptr, fetch == F_RCOST ? values : nullptr);
    if (rc != 0) setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return rc != 0 ? -1 : 0;
  }
  int mip = problem_is_mip(p);
  // A negative answer means the class could not be determined; treating it as true would pick the
  // MIP calls.
  if (mip < 0) return -1;
  int rc = 0;
  switch (fetch) {
    case F_SOLUTION:
      rc = mip ? VLTRgetmipsol(p->prob, values, nullptr) : VLTRgetlpsol(p->prob, values, nullptr, nullptr, nullptr);
      if (rc != 0) raise_runtime("Could not get solution");
      break;
    case F_SLACK:
      rc = mip ? VLTRgetmipsol(p->prob, nullptr, values) : VLTRgetlpsol(p->prob, nullptr, values, nullptr, nullptr);
      if (rc != 0) raise_runtime("Could not get constraints' slack");
      break;
    case F_DUAL:
      // Duals and reduced costs are refused before the library is asked, because the MIP call used
      // here has slots for the solution and the slack only.
      if (mip) return raise_runtime("Cannot retrieve dual variables in a MIP"), -1;
      if ((rc = VLTRgetlpsol(p->prob, nullptr, nullptr, values, nullptr)) != 0) raise_runtime("Could not get dual solution");
      break;
    default:
      if (mip) return raise_runtime("Cannot retrieve reduced cost in a MIP"), -1;
      if ((rc = VLTRgetlpsol(p->prob, nullptr, nullptr, nullptr, values)) != 0)
        raise_runtime("Could not retrieve reduced costs");
  }
  return rc != 0 ? -1 : 0;
}

// The library position of a nonlinear objective's auxiliary column or row in
// a vector of this kind, -1 when there is none.  It stands for no modelling
// object, so the results leave it out.
int auxiliary_position(const ProblemObject *p, int kind) {
  if (!p->nl_objective) return -1;
  return kind == VK_COLUMNS ? p->objcol : p->objrow;
}

// What the walk hands to problem_get_vector_item for each leaf. The values are borrowed from
// problem_getResult's buffer and must outlive the walk; n already excludes an auxiliary entry.
struct VectorData {
  int kind;
  int n;
  const double *values;
  PyObject *result;
};

// The position of one item in a result vector; -1 with an error.
int problem_result_index(ProblemObject *p, PyObject *item, int kind, int n) {
  // Starts at -1 so that an item without a position ends in the range error below.
  long long index = -1;
  // Maps and names give library positions, integers result positions.
  bool library_position = true;
  if (kind == VK_COLUMNS && PyObject_TypeCheck(item, &var_type)) {
    // A lookup result of -2 means an exception is already set, so it is passed on. Other negative
    // results fall through to the range check.
    if ((index = map_lookup(p->varmap, var_serial(item))) == -2) return -1;
  } else if (kind == VK_ROWS && PyObject_TypeCheck(item, &constraint_type)) {
    if ((index = map_lookup(p->conmap, reinterpret_cast<ConstraintObject *>(item)->serial)) == -2) return -1;
  } else if (PyUnicode_Check(item) || PyBytes_Check(item)) {
    char *name = name_to_str(item);
    if (name == nullptr) {
      if (!PyErr_Occurred()) raise_runtime("Invalid name");
      return -1;
    }
    // If the lookup succeeds without finding a position, the -1 stays and the name is reported as
    // out of range.
    int found = -1;
    int rc = VLTRgetindex(p->prob, kind == VK_ROWS ? 1 : 2, name, &found);
    void *buffer = name;
    // The name buffer is owned here and freed before the code is checked, so the error path does
    // not leak it.
    vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
    if (rc != 0) {
      setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
      return -1;
    }
    index = found;
  } else if (is_integer_like(item)) {
    library_position = false;
    index = PyLong_AsLongLong(item);
    if (index == -1 && PyErr_Occurred()) {
      // An integer too large for long long would raise an overflow error; it is dropped so that
      // the caller sees the same range error as for any other bad index.
      PyErr_Clear();
      index = -1;
    }
  } else {
    // A set is no row: its index would point at an unrelated row.
    raise_runtime("Incorrect object(s) passed: need index, variable, constraint, or SOS");
    return -1;
  }
  int aux = auxiliary_position(p, kind);
  // Shifts library positions past the removed entry. With the auxiliary column at 3, position 2
  // stays 2, position 4 becomes 3, and 3 itself becomes -1 and is refused. Integers skip this, as
  // they already count result positions.
  if (library_position && aux >= 0 && index >= aux) index = index == aux ? -1 : index - 1;
  // Negative integers are errors too; they do not count from the end as in Python lists.
  if (index < 0 || index >= n) return raise_runtime("Index out of range"), -1;
  return static_cast<int>(index);
}

PyObject *problem_get_vector_item(ProblemObject *p, PyObject *leaf, void *data) {
  VectorData *d = static_cast<VectorData *>(data);
  int i = problem_result_index(p, leaf, d->kind, d->n);
  if (i < 0) return nullptr;
  PyObject *value = PyFloat_FromDouble(d->values[i]);
  if (value == nullptr) return nullptr;
  // PyList_Append takes its own reference, so the one from PyFloat_FromDouble has to be released
  // on success and on failure.
  int rc = PyList_Append(d->result, value);
  Py_DECREF(value);
  if (rc < 0) return nullptr;
  // Null would stop the walk as an error, so None serves as the mark for success. No reference is
  // taken for it, unlike in no_arguments.
  return Py_None;
}

// Without arguments the whole vector comes back as a list. A single argument that is no container
// gives a bare float, and everything else is walked into one flat list. A name counts as a
// sequence to Python and so takes the walk.
PyObject *problem_getVector(ProblemObject *p, PyObject *items, int n, const double *values, int kind) {
  Py_ssize_t count = PyTuple_GET_SIZE(items);
  if (count == 0) {
    PyObject *list = PyList_New(n);
    for (int i = 0; list != nullptr && i < n; ++i) {
      PyObject *value = PyFloat_FromDouble(values[i]);
      // Clearing the list also ends the loop through its condition, so a failed float returns
      // null. PyList_SET_ITEM takes over the reference to the value.
      if (value == nullptr) Py_CLEAR(list);
      else PyList_SET_ITEM(list, i, value);
    }
    return list;
  }
  PyObject *first = PyTuple_GET_ITEM(items, 0);
  if (count == 1 && !PyList_Check(first) && !PyTuple_Check(first) && !PySequence_Check(first) &&
      !PyIter_Check(first) && !PyAnySet_Check(first) && !PyDict_Check(first)) {
    int i = problem_result_index(p, first, kind, n);
    return i < 0 ? nullptr : PyFloat_FromDouble(values[i]);
  }
  VectorData d{kind, n, values, PyList_New(0)};
  if (d.result == nullptr) return nullptr;
  // A failing leaf discards the values gathered so far; a partial list is not returned.
  if (walk_nested_objects(p, items, problem_get_vector_item, &d, WALK_BUDGET) == nullptr) Py_CLEAR(d.result);
  return d.result;
}

PyObject *problem_getResult(PyObject *self, PyObject *items, int kind, int fetch) {
  ProblemObject *p = as_problem(self);
  int n = 0;
  if (result_length(p, kind, &n) < 0) return nullptr;
  void *buffer = nullptr;
  // At least one element is requested, so an empty problem does not ask for zero bytes.
  if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, static_cast<size_t>(n > 0 ? n : 1) *
                                                                           sizeof(double),
                                       &buffer) != 0)
    return PyErr_NoMemory();
  double *values = static_cast<double *>(buffer);
  PyObject *result = nullptr;
  if (fetch_vector(p, fetch, values) == 0) {
    int aux = auxiliary_position(p, kind);
    if (aux >= 0 && aux < n) {
      // Moves the tail one place down over the auxiliary entry: a, b, X, c with the auxiliary at 2
      // becomes a, b, c and n drops from 4 to 3. The ranges overlap, which std::copy allows
      // because the destination starts before the source.
      std::copy(values + aux + 1, values + n, values + aux);
      --n;
    }
    result = problem_getVector(p, items, n, values, kind);
  }
  // The results hold Python floats of their own, so the buffer can go before they are returned.
  vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
  return setVltrErrIfNull(self, result);
}

// The raw status of the last solve; -1 with an error.
int read_status(ProblemObject *p, int *status, int *family) {
  if (problem_is_nonlinear(p)) {
    *family = 0;
    if (VSLPgetintattrib(p->slpprob, 12044, status) == 0) return 0;
    setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
  }
  int mip = problem_is_mip(p);
  if (mip < 0) return -1;
  *family = mip ? 1 : 2;
  return problem_int_attrib(p, mip ? 1011 : 1010, status);
}

// Rejects any argument and returns a new reference to None, which the caller has to release.
PyObject *no_arguments(PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {nullptr};
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "", const_cast<char **>(keywords))) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace

PyObject *problem_solve(PyObject *self, PyObject *args, PyObject *kwds) {
  ProblemObject *p = as_problem(self);
  static const char *keywords[] = {"flags", nullptr};
  PyObject *flags = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O", const_cast<char **>(keywords), &flags)) return nullptr;
  // Flags that are no text count as none.
  char *text = nullptr;
  if (flags != nullptr && (PyUnicode_Check(flags) || PyBytes_Check(flags))) {
    // The converted text is owned by this function and must stay allocated until the solve has
    // returned.
    text = pyStrToStr(flags);
    if (text == nullptr) return nullptr;
  }
  bool nonlinear = problem_is_nonlinear(p);
  int rc = 0, original = 0, current = 0;
  // Registers the problem for Ctrl-C while the interpreter lock is still held. The nonlinear
  // handle is null for a linear solve, so only the linear one is interrupted.
  SolveInterrupts interrupts(p->prob, nonlinear ? p->slpprob : nullptr);
  // No Python call and no return may occur until the lock is taken back. The macros open a block,
  // so rc and the two counters are declared outside it.
  Py_BEGIN_ALLOW_THREADS
  if (nonlinear) {
    rc = VSLPnlpoptimize(p->slpprob, text);
  } else if ((rc = VLTRgetintattrib(p->prob, 1032, &original)) == 0 &&
             (rc = VLTRgetintattrib(p->prob, 1004, &current)) == 0) {
    // One nonzero attribute is enough for the MIP solver. If either read fails, the chain stops
    // with its code in rc and nothing is solved.
    rc = original != 0 || current != 0 ? VLTRmipoptimize(p->prob, text) : VLTRlpoptimize(p->prob, text);
  }
  Py_END_ALLOW_THREADS
  void *buffer = text;
  vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
  // A Ctrl-C, or an error a callback raised during the solve, is the answer.
  if (interrupts.end(p)) return nullptr;
  if (rc != 0) return nonlinear ? setVltrErrIfNullSlp(self, nullptr) : setVltrErrIfNull(self, nullptr);
  // Returning None with an exception set would make the interpreter raise a SystemError, so an
  // error left behind after a successful solve is passed on here.
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

PyObject *problem_getObjVal(PyObject *self, PyObject *) {
  ProblemObject *p = as_problem(self);
  double value = 0.0;
  int rc;
  if (problem_is_nonlinear(p)) {
    rc = VSLPgetdblattrib(p->slpprob, 12179, &value);
  } else {
    // The class picks the attribute; the MIP and LP objective values are stored apart.
    int mip = problem_is_mip(p);
    if (mip < 0) return nullptr;
    rc = VLTRgetdblattrib(p->prob, mip ? 2003 : 2001, &value);
  }
  if (rc != 0) return setVltrErrIfNull(self, nullptr);
  return PyFloat_FromDouble(value);
}

// Gives library positions without the shift problem_result_index applies. Sets are accepted here,
// though they are refused as result items.
PyObject *problem_getIndex(PyObject *self, PyObject *obj) {
  ProblemObject *p = as_problem(self);
  long long index = -1;
  if (PyObject_TypeCheck(obj, &var_type)) index = map_lookup(p->varmap, var_serial(obj));
  else if (PyObject_TypeCheck(obj, &constraint_type))
    index = map_lookup(p->conmap, reinterpret_cast<ConstraintObject *>(obj)->serial);
  else if (PyObject_TypeCheck(obj, &sos_type))
    index = map_lookup(p->sosmap, reinterpret_cast<SosObject *>(obj)->serial);
  if (index == -2) return nullptr;
  // Reached both by an object of another type, which leaves the initial -1, and by one the map
  // does not contain.
  if (index < 0) return raise_runtime("Incorrect object(s) passed: need variable, constraint, or SOS");
  return PyLong_FromLongLong(index);
}

PyObject *problem_getSolution(PyObject *self, PyObject *args) {
  return problem_getResult(self, args, VK_COLUMNS, F_SOLUTION);
}
PyObject *problem_getRCost(PyObject *self, PyObject *args) { return problem_getResult(self, args, VK_COLUMNS, F_RCOST); }
PyObject *problem_getSlack(PyObject *self, PyObject *args) { return problem_getResult(self, args, VK_ROWS, F_SLACK); }
PyObject *problem_getDual(PyObject *self, PyObject *args) { return problem_getResult(self, args, VK_ROWS, F_DUAL); }

PyObject *problem_getProbStatus(PyObject *self, PyObject *args, PyObject *kwds) {
  PyObject *ok = no_arguments(args, kwds);
  if (ok == nullptr) return nullptr;
  Py_DECREF(ok);
  int status = 0, family = 0;
  if (read_status(as_problem(self), &status, &family) < 0) return nullptr;
  return PyLong_FromLong(status);
}

PyObject *problem_getProbStatusString(PyObject *self, PyObject *args, PyObject *kwds) {
  // In all three tables the status value is the index, so the order must follow the library's
  // numbering.
  static const char *const nlp_names[] = {"nlp_unstarted",          "nlp_solution",   "nlp_globally_optimal",
                                          "nlp_locally_infeasible", "nlp_infeasible", "nlp_unbounded",
                                          "nlp_unfinished"};
  static const char *const mip_names[] = {"mip_not_loaded", "mip_lp_not_optimal", "mip_lp_optimal",
                                          "mip_no_sol_found", "mip_solution", "mip_infeas", "mip_optimal",
                                          "mip_unbounded"};
  static const char *const lp_names[] = {"lp_unstarted", "lp_optimal",  "lp_infeas",         "lp_cutoff",
                                         "lp_unfinished", "lp_unbounded", "lp_cutoff_in_dual", "lp_unsolved",
                                         "lp_nonconvex"};
  PyObject *ok = no_arguments(args, kwds);
  if (ok == nullptr) return nullptr;
  Py_DECREF(ok);
  int status = 0, family = 0;
  if (read_status(as_problem(self), &status, &family) < 0) return nullptr;
  const char *const *names = family == 0 ? nlp_names : family == 1 ? mip_names : lp_names;
  // The counts repeat the table sizes by hand and must change with them. MIP status 6 gives
  // mip_optimal, while 8 is past the eight entries and gives mip_unknown.
  int count = family == 0 ? 7 : family == 1 ? 8 : 9;
  const char *unknown = family == 0 ? "nlp_unknown" : family == 1 ? "mip_unknown" : "lp_unknown";
  return PyUnicode_FromString(status >= 0 && status < count ? names[status] : unknown);
}

// Undoes the construction and then the presolve of a nonlinear problem, as far as its state bits
// ask for it. The state is read once, so with 0x20000001 both steps run, and a failure of the
// first skips the second.
int check_nl_unconstruct(ProblemObject *p) {
  if (!problem_is_nonlinear(p)) return 0;
  int state = 0;
  int rc = VSLPgetintattrib(p->slpprob, 12062, &state);
  if (rc == 0 && (state & 1) != 0) rc = VSLPunconstruct(p->slpprob);
  if (rc == 0 && (state & 0x20000000) != 0) rc = VSLPpostsolve(p->slpprob);
  if (rc != 0) {
    setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
  }
  return 0;
}
