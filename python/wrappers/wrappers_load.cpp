// loadproblem: a whole problem from column-wise lists, loaded by the one of
// the six library loads that fits the components given, with one var and
// one constraint object per new column and row.
#include "wrappers.h"

namespace {

// Positions of the keywords.
enum {
  // The values index the keyword slots of the call, so their order must match the argument list in
  // VLTR_PY_loadproblem entry for entry; a keyword inserted in one place only shifts every later
  // one.
  K_PROBNAME, K_QRTYPES, K_RHS, K_RANGE, K_OBJ, K_MSTART, K_MNEL, K_MRWIND, K_DMATVAL, K_DLB, K_DUB, K_MQCOL1,
  K_MQCOL2, K_DQE, K_QCROWS, K_QCNQUADS, K_QCMQCOL1, K_QCMQCOL2, K_QCDQVAL, K_QGTYPE, K_MGCOLS, K_DLIM, K_QSTYPE,
  K_MSSTART, K_MSCOLS, K_DREF, K_COLNAMES, K_ROWNAMES
};

// A pointer stays null when its list was not converted, and load hands that null on to the library
// as it is.
struct LoadArrays {
  char *qrtypes = nullptr, *qgtype = nullptr, *qstype = nullptr;
  double *rhs = nullptr, *range = nullptr, *obj = nullptr, *dmatval = nullptr, *dlb = nullptr, *dub = nullptr;
  double *dqe = nullptr, *qcdqval = nullptr, *dlim = nullptr, *dref = nullptr;
  long long *mstart = nullptr, *qcnquads = nullptr, *msstart = nullptr;
  int *mnel = nullptr, *mrwind = nullptr, *mqcol1 = nullptr, *mqcol2 = nullptr, *qcrows = nullptr;
  int *qcmqcol1 = nullptr, *qcmqcol2 = nullptr, *mgcols = nullptr, *mscols = nullptr;
  // -1 marks a length not known yet. Lists of the same dimension share one count by address, so
  // the first one converted settles it; load turns a count still at -1 into 0.
  Py_ssize_t nrows = -1, ncols = -1, nnz = -1, nqtr = -1, nqrows = -1, nqcelem = -1, ngents = -1, nsets = -1,
             nmembers = -1;
};

// A component is given whole or not at all; -1 with its text otherwise.
int component_check(WrapperCall &c, bool *qobj, bool *qrows, bool *global) {
  // Counts how many of a group's keywords are not None, which lets each group be tested as all or
  // nothing. With mqcol1 and dqe given but no mqcol2, the count is 2, neither 0 nor 3, and the
  // call is refused.
  auto count_given = [&c](std::initializer_list<int> keys) {
    int n = 0;
    for (int k : keys) n += c.none(k) ? 0 : 1;
    return n;
  };
  int n = count_given({K_MQCOL1, K_MQCOL2, K_DQE});
  if (n != 0 && n != 3) return raise_runtime("Incomplete list of parameters specified for the quadratic objective component"), -1;
  *qobj = n == 3;
  n = count_given({K_QCROWS, K_QCNQUADS, K_QCMQCOL1, K_QCMQCOL2, K_QCDQVAL});
  if (n != 0 && n != 5) return raise_runtime("Incomplete list of parameters specified for the quadratic rows component"), -1;
  *qrows = n == 5;
  // dlim is optional beside qgtype and mgcols, but is refused without them.
  n = count_given({K_QGTYPE, K_MGCOLS});
  if (n == 1 || (n == 0 && !c.none(K_DLIM)))
    return raise_runtime("Incomplete list of parameters specified for the global entities"), -1;
  // Kept aside because n is reused for the SOS count; either kind alone is enough to make the
  // problem global.
  bool entities = n == 2;
  n = count_given({K_QSTYPE, K_MSSTART, K_MSCOLS, K_DREF});
  if (n != 0 && n != 4) return raise_runtime("Incomplete list of parameters specified for the SOS"), -1;
  *global = entities || n == 4;
  return 0;
}

// The order of conversion matters: counts found in earlier lists size the later ones. The first
// failure returns -1, and the problem has not been touched by then.
int convert_all(WrapperCall &c, LoadArrays &a) {
  if (c.in(K_QRTYPES, CK_CHAR, &a.nrows, &a.qrtypes) || c.in(K_RHS, CK_DOUBLE, &a.nrows, &a.rhs) ||
      c.in(K_RANGE, CK_DOUBLE, &a.nrows, &a.range) || c.in(K_OBJ, CK_DOUBLE, &a.ncols, &a.obj))
    return -1;
  const bool with_mnel = !c.none(K_MNEL);
  // Without mnel, mstart needs one extra entry that closes the last column, so 3 columns take 4
  // starts. With mnel there is one start per column, and an unknown column count stays -1 for
  // mstart to settle.
  Py_ssize_t nstart = with_mnel ? a.ncols : (a.ncols >= 0 ? a.ncols + 1 : -1);
  if ((a.ncols >= 0 || with_mnel) && c.in(K_MSTART, CK_INT64, &nstart, &a.mstart)) return -1;
  if (with_mnel && a.ncols < 0) a.ncols = nstart;
  if (c.in(K_MNEL, CK_INT, &a.ncols, &a.mnel)) return -1;
  a.nnz = 0;
  // The element count is where the last column ends. For 3 columns, mstart 0, 2, 3, 5 gives 5
  // directly; with mnel 2, 1, 2 and mstart 0, 2, 3 it is 3 + 2 = 5. Gaps left between columns are
  // part of the count.
  if (a.mstart != nullptr && a.ncols > 0)
    a.nnz = with_mnel ? (a.mnel != nullptr ? a.mstart[a.ncols - 1] + a.mnel[a.ncols - 1] : 0) : a.mstart[a.ncols];
  if ((a.nnz != 0 && c.in(K_MRWIND, CK_INT, &a.nnz, &a.mrwind)) || c.in(K_DMATVAL, CK_DOUBLE, &a.nnz, &a.dmatval) ||
      c.in(K_DLB, CK_DOUBLE, &a.ncols, &a.dlb) || c.in(K_DUB, CK_DOUBLE, &a.ncols, &a.dub) ||
      c.in(K_MQCOL1, CK_INT, &a.nqtr, &a.mqcol1) || c.in(K_MQCOL2, CK_INT, &a.nqtr, &a.mqcol2) ||
      c.in(K_DQE, CK_DOUBLE, &a.nqtr, &a.dqe) || c.in(K_QCROWS, CK_INT, &a.nqrows, &a.qcrows) ||
      c.in(K_QCNQUADS, CK_INT64, &a.nqrows, &a.qcnquads))
    return -1;
  a.nqcelem = 0;
  // Each quadratic row states its own number of elements and the lists hold them all end to end,
  // so counts 2 and 3 ask for 5 entries in each.
  for (Py_ssize_t k = 0; a.qcnquads != nullptr && k < a.nqrows; ++k) a.nqcelem += a.qcnquads[k];
  if ((a.qcnquads != nullptr && a.nqrows > 0 && c.in(K_QCMQCOL1, CK_INT, &a.nqcelem, &a.qcmqcol1)) ||
      c.in(K_QCMQCOL2, CK_INT, &a.nqcelem, &a.qcmqcol2) || c.in(K_QCDQVAL, CK_DOUBLE, &a.nqcelem, &a.qcdqval) ||
      c.in(K_QGTYPE, CK_CHAR, &a.ngents, &a.qgtype) || c.in(K_MGCOLS, CK_INT, &a.ngents, &a.mgcols) ||
      c.in(K_DLIM, CK_DOUBLE, &a.ngents, &a.dlim) || c.in(K_QSTYPE, CK_CHAR, &a.nsets, &a.qstype))
    return -1;
  // The set starts carry a closing entry too: 2 sets with starts 0, 3, 5 have 5 members. With no
  // sets given, nsets is still -1 and the starts are not read.
  Py_ssize_t nsetstart = a.nsets + 1;
  if (a.nsets >= 0 && c.in(K_MSSTART, CK_INT64, &nsetstart, &a.msstart)) return -1;
  a.nmembers = a.msstart != nullptr ? a.msstart[a.nsets] : 0;
  if ((a.nmembers != 0 && c.in(K_MSCOLS, CK_INT, &a.nmembers, &a.mscols)) || c.in(K_DREF, CK_DOUBLE, &a.nmembers, &a.dref))
    return -1;
  return 0;
}

// Picks the narrowest library call that carries all the given components and returns its status.
int load(WrapperCall &c, const LoadArrays &a, bool qobj, bool qrows, bool global) {
  VLTRprob prob = c.p->prob;
  const char *name = c.slot[K_PROBNAME].s;
  const int ncols = a.ncols > 0 ? static_cast<int>(a.ncols) : 0, nrows = a.nrows > 0 ? static_cast<int>(a.nrows) : 0;
  // Stays 0 without a quadratic objective, since the calls for quadratic rows take those arguments
  // either way.
  const int64_t nqtr = qobj && a.nqtr > 0 ? a.nqtr : 0;
  const int nqrows = qrows && a.nqrows > 0 ? static_cast<int>(a.nqrows) : 0;
  const int ngents = a.ngents > 0 ? static_cast<int>(a.ngents) : 0, nsets = a.nsets > 0 ? static_cast<int>(a.nsets) : 0;
  // int64_t may be a plain long, a distinct type from long long even at equal size, hence the
  // casts.
  const int64_t *mstart = reinterpret_cast<const int64_t *>(a.mstart);
  const int64_t *qcnquads = reinterpret_cast<const int64_t *>(a.qcnquads);
  const int64_t *msstart = reinterpret_cast<const int64_t *>(a.msstart);
  // The tests run from the widest combination down. Quadratic rows must come before the quadratic
  // objective: a problem with both would otherwise go to a call that has no place for its rows.
  if (qrows && global)
    return VLTRloadqcqpglobal64(prob, name, ncols, nrows, a.qrtypes, a.rhs, a.range, a.obj, mstart, a.mnel, a.mrwind,
                                a.dmatval, a.dlb, a.dub, nqtr, a.mqcol1, a.mqcol2, a.dqe, nqrows, a.qcrows, qcnquads,
                                a.qcmqcol1, a.qcmqcol2, a.qcdqval, ngents, nsets, a.qgtype, a.mgcols, a.dlim,
                                a.qstype, msstart, a.mscols, a.dref);
  if (qobj && global)
    return VLTRloadqglobal64(prob, name, ncols, nrows, a.qrtypes, a.rhs, a.range, a.obj, mstart, a.mnel, a.mrwind,
                             a.dmatval, a.dlb, a.dub, nqtr, a.mqcol1, a.mqcol2, a.dqe, ngents, nsets, a.qgtype,
                             a.mgcols, a.dlim, a.qstype, msstart, a.mscols, a.dref);
  if (qrows)
    return VLTRloadqcqp64(prob, name, ncols, nrows, a.qrtypes, a.rhs, a.range, a.obj, mstart, a.mnel, a.mrwind,
                          a.dmatval, a.dlb, a.dub, nqtr, a.mqcol1, a.mqcol2, a.dqe, nqrows, a.qcrows, qcnquads,
                          a.qcmqcol1, a.qcmqcol2, a.qcdqval);
  if (qobj)
    return VLTRloadqp64(prob, name, ncols, nrows, a.qrtypes, a.rhs, a.range, a.obj, mstart, a.mnel, a.mrwind,
                        a.dmatval, a.dlb, a.dub, nqtr, a.mqcol1, a.mqcol2, a.dqe);
  if (global)
    return VLTRloadglobal64(prob, name, ncols, nrows, a.qrtypes, a.rhs, a.range, a.obj, mstart, a.mnel, a.mrwind,
                            a.dmatval, a.dlb, a.dub, ngents, nsets, a.qgtype, a.mgcols, a.dlim, a.qstype, msstart,
                            a.mscols, a.dref);
  return VLTRloadlp64(prob, name, ncols, nrows, a.qrtypes, a.rhs, a.range, a.obj, mstart, a.mnel, a.mrwind, a.dmatval,
                      a.dlb, a.dub);
}

// The object lists and maps of the problem, kept aside while the load runs
// on fresh ones, so that a failed load puts them back.
struct SavedObjects {
  PyObject *slots[6];
};
// Returns the address of the field inside the problem, so the same index serves to read a slot and
// to replace it.
PyObject **object_slot(ProblemObject *p, int k) {
  PyObject **slots[6] = {&p->variables, &p->constraints, &p->soslist, &p->varmap, &p->conmap, &p->sosmap};
  return slots[k];
}

PyObject *loadproblem(WrapperCall &c) {
  bool qobj = false, qrows = false, global = false;
  LoadArrays a;
  // Checks and conversions finish before any object is cleared, so bad input leaves the problem as
  // it was.
  if (component_check(c, &qobj, &qrows, &global) != 0 || convert_all(c, a) != 0) return nullptr;
  int ncols = 0, nrows = 0;
  if (wcount(a.ncols, &ncols) != 0 || wcount(a.nrows, &nrows) != 0) return nullptr;
  // A load replaces the problem: its old objects go, as a read does.
  SavedObjects saved;
  for (int k = 0; k < 6; ++k) {
    saved.slots[k] = *object_slot(c.p, k);
    // The extra reference keeps the old object alive once the problem lets go of it; a slot may be
    // null.
    Py_XINCREF(saved.slots[k]);
  }
  int rc = problem_clear_objects(c.p);
  // The Python objects are made before the library is called, so a failure among them ends the
  // attempt without a load.
  if (rc == 0)
    rc = addColsAsVariables(c.p, c.obj(K_COLNAMES), nullptr, a.ngents > 0 ? static_cast<int>(a.ngents) : 0, a.mgcols,
                            a.qgtype, a.dlim, 0, ncols);
  if (rc == 0) rc = addRowsAsConstraints(c.p, c.obj(K_ROWNAMES), 0, nrows);
  if (rc == 0) rc = load(c, a, qobj, qrows, global);
  if (rc != 0) {
    PyObject *type, *value, *traceback;
    // Dropping the new objects below can run other Python code, so the pending error is set aside
    // and put back afterwards.
    PyErr_Fetch(&type, &value, &traceback);
    // The saved reference passes to the slot here, which is why this path does not release it
    // again.
    for (int k = 0; k < 6; ++k) Py_XSETREF(*object_slot(c.p, k), saved.slots[k]);
    PyErr_Restore(type, value, traceback);
    return nullptr;
  }
  // The load succeeded, so the references held for a rollback are released.
  for (int k = 0; k < 6; ++k) Py_XDECREF(saved.slots[k]);
  reset_nonlinear_bookkeeping(c.p);
  // Names are applied last, once the new columns and rows exist in the loaded problem.
  if (setColNamesTypes(c.p, c.obj(K_COLNAMES), nullptr, 0, ncols) != 0 ||
      setRowNames(c.p, c.obj(K_ROWNAMES), 0, nrows) != 0)
    return nullptr;
  Py_RETURN_NONE;
}

}  // namespace

PyObject *VLTR_PY_loadproblem(PyObject *self, PyObject *args, PyObject *kwds) {
  // Being static, the definition is built on the first call and reused by later ones.
  static const WrapperDef def({warg("probname", 's'), warg("qrtypes"), warg("rhs"), warg("range"), warg("obj"),
                               warg("mstart"), warg("mnel"), warg("mrwind"), warg("dmatval"), warg("dlb"), warg("dub"),
                               wopt("mqcol1"), wopt("mqcol2"), wopt("dqe"), wopt("qcrows"), wopt("qcnquads"),
                               wopt("qcmqcol1"), wopt("qcmqcol2"), wopt("qcdqval"), wopt("qgtype"), wopt("mgcols"),
                               wopt("dlim"), wopt("qstype"), wopt("msstart"), wopt("mscols"), wopt("dref"),
                               wopt("colnames"), wopt("rownames")});
  return run_wrapper(self, args, kwds, def, loadproblem);
}
