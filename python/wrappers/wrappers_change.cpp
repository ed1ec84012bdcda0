// Wrappers that change coefficients, bounds, types and the objective sense,
// and that load bases, solutions and indicator rows.
#include "wrappers.h"

// Gives a wrapper the signature CPython calls for a method with keyword arguments. The bodies
// below keep their argument definition in a static, built at the first call, and hand run_wrapper
// a lambda that reads the arguments by position and calls the library. Where the library gives
// back only a return code, wdone turns it into the Python result.
#define WRAPPER(NAME) PyObject *VLTR_PY_##NAME(PyObject *self, PyObject *args, PyObject *kwds)

namespace {

// A definition lists these numbers to have their values ready in c.attr, in the order listed:
// loadbasis lists rows first and loadlpsol columns first, so c.attr[0] is a different count in
// each. The ORIGINAL pair sizes the vectors of loadbasis, loadlpsol, loadmipsol and scale, the
// plain pair those of loadpresolvebasis.
constexpr int ATTR_ROWS = 1001, ATTR_COLS = 1018, ATTR_ORIGINALROWS = 1124, ATTR_ORIGINALCOLS = 1214;

// The shape most changes share: an index list of one kind and a value list
// of another under one count.
template <class T>
PyObject *indexed_change(WrapperCall &c, int index_kind, int value_kind,
                         int (*fn)(VLTRprob, int, const int *, const T *), bool unconstruct = false) {
  // -1 stands for a length not known yet. Both reads share this n, so that the two lists come in
  // under one count; the library is told a single count for two arrays and would run past the end
  // of a shorter one.
  Py_ssize_t n = -1;
  int *index = nullptr, count = 0;
  T *values = nullptr;
  // The narrowing to the library's int count has to follow the reads, which settle n. A failure in
  // this chain returns before the library is called, so the model stays as it was.
  if (c.in(0, index_kind, &n, &index) != 0 || c.in(1, value_kind, &n, &values) != 0 || wcount(n, &count) != 0)
    return nullptr;
  // A solved nonlinear problem is taken back to a state whose model may change.
  if (unconstruct && check_nl_unconstruct(c.p) != 0) return nullptr;
  return wdone(fn(c.p->prob, count, index, values));
}

// loadbasis (selector 0) and loadpresolvebasis (1): statuses as row and
// column entries (integers pass unchanged) of the counts read first.
PyObject *loadbasis(WrapperCall &c, int selector) {
  // Here the lengths are fixed beforehand instead of starting at -1: the library call takes no
  // counts, so the arrays must match the numbers of rows and columns it goes by.
  Py_ssize_t nrows = c.attr[0], ncols = c.attr[1];
  int *rstatus = nullptr, *cstatus = nullptr;
  if (c.in(0, CK_ROW, &nrows, &rstatus) != 0 || c.in(1, CK_COL, &ncols, &cstatus) != 0) return nullptr;
  return wdone(selector == 0 ? VLTRloadbasis(c.p->prob, rstatus, cstatus)
                             : VLTRloadpresolvebasis(c.p->prob, rstatus, cstatus));
}

}  // namespace

WRAPPER(chgbounds) {
  // wbits names, by position, the arguments that must be given, and the text is the error raised
  // when one of them is not. The positions follow the order of the warg list, so reordering the
  // list means changing the mask and the numbers used in the body too.
  static const WrapperDef def({warg("mindex"), warg("qbtype"), warg("bnd")}, "Must provide arguments mindex, qbtype, bnd",
                              wbits(0, 1, 2));
  // The return type has to be spelled out: the body returns both nullptr and a PyObject *, and a
  // lambda cannot deduce one type from the two.
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    int *mindex = nullptr, count = 0;
    char *qbtype = nullptr;
    double *bnd = nullptr;
    // The three lists share n, giving one bound type and one value for each column index. With
    // mindex of length 2, qbtype and bnd are read for 2 entries as well.
    if (c.in(0, CK_COL, &n, &mindex) != 0 || c.in(1, CK_CHAR, &n, &qbtype) != 0 || c.in(2, CK_DOUBLE, &n, &bnd) != 0 ||
        wcount(n, &count) != 0)
      return nullptr;
    return wdone(VLTRchgbounds(c.p->prob, count, mindex, qbtype, bnd));
  });
}

WRAPPER(chgcoef) {
  // The 'd' has the argument parsed straight into a C double, which the body finds in c.slot[2].d;
  // row and column stay Python objects until c.index resolves them.
  static const WrapperDef def({warg("irow"), warg("icol"), warg("dval", 'd')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0, col = 0;
    // Both positions are resolved before anything is changed, so a bad column cannot leave a
    // half-made change behind a good row.
    if (c.index(0, CK_ROW, &row) != 0 || c.index(1, CK_COL, &col) != 0) return nullptr;
    return wdone(VLTRchgcoef(c.p->prob, row, col, c.slot[2].d));
  });
}

WRAPPER(chgcoltype) {
  static const WrapperDef def({warg("mindex"), warg("qctype")}, "Must provide arguments mindex, qctype", wbits(0, 1));
  // The element type and the kind constant must be changed together: the type picks the library
  // signature and the array's element, while c.in learns from the constant how to convert the
  // Python values.
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return indexed_change<char>(c, CK_COL, CK_CHAR, VLTRchgcoltype); });
}

WRAPPER(chgglblimit) {
  static const WrapperDef def({warg("mindex"), warg("dlimit")}, "Must provide arguments mindex, dlimit", wbits(0, 1));
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return indexed_change<double>(c, CK_COL, CK_DOUBLE, VLTRchgglblimit); });
}

WRAPPER(chgmcoef) {
  // The flag is not among the constructor's arguments, so a lambda builds the definition and sets
  // it before the static is initialized; after that the definition is const.
  static const WrapperDef def = [] {
    WrapperDef d({warg("mrow"), warg("mcol"), warg("dval")}, "Must provide arguments mrow, mcol, dval", wbits(0, 1, 2));
    d.parse_replaced = true;
    return d;
  }();
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    int *mrow = nullptr, *mcol = nullptr, count = 0;
    double *dval = nullptr;
    if (c.in(0, CK_ROW, &n, &mrow) != 0 || c.in(1, CK_COL, &n, &mcol) != 0 || c.in(2, CK_DOUBLE, &n, &dval) != 0 ||
        wcount(n, &count) != 0)
      return nullptr;
    return wdone(VLTRchgmcoef(c.p->prob, count, mrow, mcol, dval));
  });
}

WRAPPER(chgmqobj) {
  static const WrapperDef def({warg("mqcol1"), warg("mqcol2"), warg("dval")}, "Must provide arguments mqcol1, mqcol2, dval",
                              wbits(0, 1, 2));
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    int *q1 = nullptr, *q2 = nullptr;
    double *dval = nullptr;
    if (c.in(0, CK_COL, &n, &q1) != 0 || c.in(1, CK_COL, &n, &q2) != 0 || c.in(2, CK_DOUBLE, &n, &dval) != 0)
      return nullptr;
    // The count stays 64 bits wide for this call, so wcount is not needed. An n still at -1 after
    // the reads is turned into 0 rather than passed on as a negative count.
    return wdone(VLTRchgmqobj64(c.p->prob, n < 0 ? 0 : n, q1, q2, dval));
  });
}

WRAPPER(chgobj) {
  static const WrapperDef def({warg("mindex"), warg("obj")}, "Must provide arguments mindex, obj", wbits(0, 1));
  // The final true makes this the one user of indexed_change that runs check_nl_unconstruct first.
  // That happens after the lists have been read, so bad arguments leave a solved nonlinear problem
  // in its state.
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return indexed_change<double>(c, CK_COL, CK_DOUBLE, VLTRchgobj, true); });
}

WRAPPER(chgobjsense) {
  static const WrapperDef def({warg("sense", 'i')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // Only 1 minimizes; every other value maximizes.
    const bool minimize = c.slot[0].i == 1;
    // A nonlinear problem takes its sense through a control of the SLP problem, so that object
    // must exist; without it an error is raised instead of changing the linear problem alone.
    if (problem_is_nonlinear(c.p)) {
      if (c.p->slpprob == nullptr) return raise_no_slp();
      // The control holds a double, hence 1.0 and -1.0 where the linear call below takes the
      // integers 1 and -1. A sense of 0 or 5 ends up as -1.0 here.
      return wdone(VSLPsetdblcontrol(c.p->slpprob, 12146, minimize ? 1.0 : -1.0));
    }
    return wdone(VLTRchgobjsense(c.p->prob, minimize ? 1 : -1));
  });
}

WRAPPER(chgqobj) {
  static const WrapperDef def({warg("icol"), warg("jcol"), warg("dval", 'd')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int i = 0, j = 0;
    // Both positions are columns, as the pair names a quadratic term of the objective; the same
    // column twice is the squared term.
    if (c.index(0, CK_COL, &i) != 0 || c.index(1, CK_COL, &j) != 0) return nullptr;
    return wdone(VLTRchgqobj(c.p->prob, i, j, c.slot[2].d));
  });
}

WRAPPER(chgqrowcoeff) {
  static const WrapperDef def({warg("irow"), warg("icol"), warg("jcol"), warg("dval", 'd')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0, i = 0, j = 0;
    // The row comes first and the two columns of the quadratic term after it, which moves the
    // value to slot 3, one further than in chgqobj.
    if (c.index(0, CK_ROW, &row) != 0 || c.index(1, CK_COL, &i) != 0 || c.index(2, CK_COL, &j) != 0) return nullptr;
    return wdone(VLTRchgqrowcoeff(c.p->prob, row, i, j, c.slot[3].d));
  });
}

WRAPPER(chgrhs) {
  static const WrapperDef def({warg("mindex"), warg("rhs")}, "Must provide arguments mindex, rhs", wbits(0, 1));
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return indexed_change<double>(c, CK_ROW, CK_DOUBLE, VLTRchgrhs); });
}

WRAPPER(chgrhsrange) {
  static const WrapperDef def({warg("mindex"), warg("rng")}, "Must provide arguments mindex, rng", wbits(0, 1));
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return indexed_change<double>(c, CK_ROW, CK_DOUBLE, VLTRchgrhsrange); });
}

WRAPPER(chgrowtype) {
  static const WrapperDef def({warg("mindex"), warg("qrtype")}, "Must provide arguments mindex and qrtype", wbits(0, 1));
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return indexed_change<char>(c, CK_ROW, CK_CHAR, VLTRchgrowtype); });
}

WRAPPER(delqmatrix) {
  static const WrapperDef def({warg("row")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0;
    // An integer -1 passes through ObjInt2int unchanged: the objective.
    if (c.index(0, CK_ROW, &row) != 0) return nullptr;
    return wdone(VLTRdelqmatrix(c.p->prob, row));
  });
}

WRAPPER(fixglobals) {
  static const WrapperDef def({warg("ifround")});
  // The comparison is by identity with the True object: an argument of 1 or a non-empty string
  // passes 0, not 1.
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return wdone(VLTRfixglobals(c.p->prob, c.obj(0) == Py_True ? 1 : 0)); });
}

WRAPPER(loadbasis) {
  // Rows are listed before columns, and loadbasis relies on that order when it takes c.attr[0] as
  // the length of rstatus.
  static const WrapperDef def({warg("rstatus"), warg("cstatus")}, "Must provide argument rstatus, cstatus", wbits(0, 1),
                              {ATTR_ORIGINALROWS, ATTR_ORIGINALCOLS}, true);
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return loadbasis(c, 0); });
}

WRAPPER(loadpresolvebasis) {
  static const WrapperDef def({warg("rstatus"), warg("cstatus")}, "Must provide argument rstatus, cstatus", wbits(0, 1),
                              {ATTR_ROWS, ATTR_COLS}, true);
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return loadbasis(c, 1); });
}

WRAPPER(loadlpsol) {
  static const WrapperDef def({wopt("x"), wopt("slack"), wopt("dual"), wopt("dj")}, nullptr, 0,
                              {ATTR_ORIGINALCOLS, ATTR_ORIGINALROWS}, true);
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // The order is x, slack, dual, dj, so the lengths run columns, rows, rows, columns. With 3
    // columns and 2 rows the counts are 3, 2, 2, 3.
    Py_ssize_t counts[4] = {c.attr[0], c.attr[1], c.attr[1], c.attr[0]};
    double *arrays[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; k < 4; ++k)
      if (c.in(k, CK_DOUBLE, &counts[k], &arrays[k]) != 0) return nullptr;
    int status = 0;
    // Two results must be kept apart: the return code says whether the call failed and leads to an
    // exception, while status is the library's answer and goes back to the caller as an integer.
    if (VLTRloadlpsol(c.p->prob, arrays[0], arrays[1], arrays[2], arrays[3], &status) != 0) return nullptr;
    return PyLong_FromLong(status);
  });
}

WRAPPER(loadmipsol) {
  static const WrapperDef def({warg("dsol")}, "Must provide argument dsol", wbits(0), {ATTR_ORIGINALCOLS}, true);
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = c.attr[0];
    double *dsol = nullptr;
    int status = 0;
    // The || chain keeps the order: the library sees dsol only after the list has been read with
    // the length of the original columns.
    if (c.in(0, CK_DOUBLE, &n, &dsol) != 0 || VLTRloadmipsol(c.p->prob, dsol, &status) != 0) return nullptr;
    return PyLong_FromLong(status);
  });
}

WRAPPER(setindicators) {
  static const WrapperDef def({warg("mrows"), warg("inds"), warg("comps")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    int *rows = nullptr, *inds = nullptr, *comps = nullptr, count = 0;
    // Rows, indicator columns and complement values belong together entry by entry, so the three
    // lists are read under one n.
    if (c.in(0, CK_ROW, &n, &rows) != 0 || c.in(1, CK_COL, &n, &inds) != 0 || c.in(2, CK_INT, &n, &comps) != 0 ||
        wcount(n, &count) != 0)
      return nullptr;
    return wdone(VLTRsetindicators(c.p->prob, count, rows, inds, comps));
  });
}

namespace {

// loaddirs (selector 0) and loadpresolvedirs (1).  Without mcols nothing
// is called and the problem's last error is raised.
PyObject *loaddirs(WrapperCall &c, int selector) {
  if (c.none(0)) return nullptr;
  // mcols is read first and so sets the count for the four optional lists. Their pointers start as
  // null, so whatever c.in leaves unset reaches the library as a null array.
  Py_ssize_t n = -1;
  int *mcols = nullptr, *mpri = nullptr, count = 0;
  char *qbr = nullptr;
  double *dupc = nullptr, *ddpc = nullptr;
  if (c.in(0, CK_COL, &n, &mcols) != 0 || c.in(1, CK_INT, &n, &mpri) != 0 || c.in(2, CK_CHAR, &n, &qbr) != 0 ||
      c.in(3, CK_DOUBLE, &n, &dupc) != 0 || c.in(4, CK_DOUBLE, &n, &ddpc) != 0 || wcount(n, &count) != 0)
    return nullptr;
  return wdone(selector == 0 ? VLTRloaddirs(c.p->prob, count, mcols, mpri, qbr, dupc, ddpc)
                             : VLTRloadpresolvedirs(c.p->prob, count, mcols, mpri, qbr, dupc, ddpc));
}

// loaddelayedrows and loadmodelcuts: one list of rows.
PyObject *row_marks(WrapperCall &c, int (*fn)(VLTRprob, int, const int *)) {
  Py_ssize_t n = -1;
  int *rows = nullptr, count = 0;
  if (c.in(0, CK_ROW, &n, &rows) != 0 || wcount(n, &count) != 0) return nullptr;
  return wdone(fn(c.p->prob, count, rows));
}

}  // namespace

WRAPPER(loaddirs) {
  static const WrapperDef def({warg("mcols"), wopt("mpri"), wopt("qbr"), wopt("dupc"), wopt("ddpc")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return loaddirs(c, 0); });
}

WRAPPER(loadpresolvedirs) {
  static const WrapperDef def({warg("mcols"), wopt("mpri"), wopt("qbr"), wopt("dupc"), wopt("ddpc")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return loaddirs(c, 1); });
}

WRAPPER(loadbranchdirs) {
  // Only bit 0 is in the mask, since mbranch may be left out; c.in still gets its position from
  // indexed_change.
  static const WrapperDef def({warg("mcols"), wopt("mbranch")}, "Must provide argument mcols", wbits(0));
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) {
    return indexed_change<int>(c, CK_COL, CK_INT, VLTRloadbranchdirs);
  });
}

WRAPPER(loaddelayedrows) {
  static const WrapperDef def({warg("mrows")}, "Must provide argument mrows", wbits(0));
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return row_marks(c, VLTRloaddelayedrows); });
}

WRAPPER(loadmodelcuts) {
  static const WrapperDef def({warg("mrows")}, "Must provide argument", wbits(0));
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return row_marks(c, VLTRloadmodelcuts); });
}

WRAPPER(loadsecurevecs) {
  static const WrapperDef def({warg("mrow"), warg("mcol")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // A list given as None is an empty list of its kind.
    Py_ssize_t nrows = -1, ncols = -1;
    // Unlike the other lists here, the rows and columns are not paired, so each has its own length
    // and its own checked count: 3 rows and 1 column are a valid call.
    int *mrow = nullptr, *mcol = nullptr, nr = 0, nc = 0;
    if (c.in(0, CK_ROW, &nrows, &mrow) != 0 || c.in(1, CK_COL, &ncols, &mcol) != 0 || wcount(nrows, &nr) != 0 ||
        wcount(ncols, &nc) != 0)
      return nullptr;
    return wdone(VLTRloadsecurevecs(c.p->prob, nr, nc, mrow, mcol));
  });
}

WRAPPER(scale) {
  static const WrapperDef def({wopt("mrscal"), wopt("mcscal")}, nullptr, 0, {ATTR_ORIGINALROWS, ATTR_ORIGINALCOLS},
                              true);
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // The library call has no counts, so the lengths come from the attributes. The entries are
    // read as plain integers, one for each row or column, not as references to rows and columns.
    Py_ssize_t nrows = c.attr[0], ncols = c.attr[1];
    int *rows = nullptr, *cols = nullptr;
    if (c.in(0, CK_INT, &nrows, &rows) != 0 || c.in(1, CK_INT, &ncols, &cols) != 0) return nullptr;
    return wdone(VLTRscale(c.p->prob, rows, cols));
  });
}
