// Wrappers that read the problem's data, basis, solutions and presolve
// state, or compute values from vectors the caller gives.
#include "wrappers.h"

// The wrappers below mostly follow one path: resolve indices or a range, take C buffers from the
// WrapperCall, let the library fill them, and copy them into the caller's lists with c.out. The
// results arrive through those lists, so the return value is often None; a nullptr from a body
// stands for an error.
#define WRAPPER(NAME) PyObject *VLTR_PY_##NAME(PyObject *self, PyObject *args, PyObject *kwds)

namespace {

// The order in which a definition lists these is the order in c.attr, and the shared helpers
// depend on it: getlpsol expects columns then rows, getbasis rows then columns.
constexpr int ATTR_ROWS = 1001, ATTR_COLS = 1018, ATTR_ORIGINALROWS = 1124, ATTR_ORIGINALCOLS = 1214;
constexpr int ATTR_SETMEMBERS = 1005;

// Arguments first and last (positions kf, kf + 1) as a range of rows or
// columns: 1 for a range, 0 for an empty one with its text raised when
// empty_text is given, -1 with an error.
int range_of(WrapperCall &c, int kf, int kind, int *first, int *last, const char *empty_text) {
  // An argument that cannot be resolved gives -1 before the two ends are compared, so callers that
  // treat an empty range as harmless can still tell it from an error.
  if (c.index(kf, kind, first) != 0 || c.index(kf + 1, kind, last) != 0) return -1;
  // Both ends are included, so first equal to last is a range of one entry, and callers size their
  // buffers as last - first + 1: from 2 to 4 makes 3 entries.
  if (*last >= *first) return 1;
  if (empty_text != nullptr) raise_runtime(empty_text);
  return 0;
}

// Texts used by several getters; range_doubles and sparse_get choose between them by the kind of
// the range.
const char *const EMPTY_COLUMNS = "Empty range of columns requested";
const char *const EMPTY_ROWS = "Empty range of rows requested";

// A double vector over a range: getobj, getrhs, getrhsrange.
PyObject *range_doubles(WrapperCall &c, int kind, int (*fn)(VLTRprob, double *, int, int)) {
  int first = 0, last = 0;
  // The <= 0 covers both an error and an empty range, for which range_of has raised the text. The
  // range sits at positions 1 and 2, since the list to fill is argument 0.
  if (range_of(c, 1, kind, &first, &last, kind == CK_ROW ? EMPTY_ROWS : EMPTY_COLUMNS) <= 0) return nullptr;
  double *values = c.buffer<double>(last - first + 1);
  // The caller's list is written only after the library call has succeeded, so a failed call
  // leaves it as it was.
  if (values == nullptr || fn(c.p->prob, values, first, last) != 0) return nullptr;
  if (c.out(0, last - first + 1, values, CK_DOUBLE) != 0) return nullptr;
  Py_RETURN_NONE;
}

// getlb (selector 0) and getub (1): first and last default to all columns,
// an empty range gives None.
PyObject *getbndvec(WrapperCall &c, int selector) {
  // The default end is the last column, so a problem with no columns has last = -1, falls under
  // the empty test and returns None without asking for a buffer.
  int first = 0, last = static_cast<int>(c.attr[0]) - 1;
  // A null object means the argument was left out, and the default stands. The two ends are
  // independent: giving only last = 4 reads columns 0 to 4.
  if (c.obj(1) != nullptr && c.index(1, CK_COL, &first) != 0) return nullptr;
  if (c.obj(2) != nullptr && c.index(2, CK_COL, &last) != 0) return nullptr;
  if (last < first) Py_RETURN_NONE;
  double *values = c.buffer<double>(last - first + 1);
  if (values == nullptr) return nullptr;
  int rc = selector == 0 ? VLTRgetlb(c.p->prob, values, first, last) : VLTRgetub(c.p->prob, values, first, last);
  if (rc != 0 || c.out(0, last - first + 1, values, CK_DOUBLE) != 0) return nullptr;
  Py_RETURN_NONE;
}

// getcoltype and getrowtype: the list is tested before the range.
PyObject *range_chars(WrapperCall &c, int kind, const char *must, const char *empty,
                      int (*fn)(VLTRprob, char *, int, int)) {
  // The definitions of getcoltype and getrowtype have no mask for a missing list, so the test is
  // made here, and with both a missing list and an empty range this text is the one raised.
  if (c.none(0)) return raise_runtime(must);
  int first = 0, last = 0;
  if (range_of(c, 1, kind, &first, &last, empty) <= 0) return nullptr;
  char *values = c.buffer<char>(last - first + 1);
  if (values == nullptr || fn(c.p->prob, values, first, last) != 0) return nullptr;
  if (c.out(0, last - first + 1, values, CK_CHAR) != 0) return nullptr;
  Py_RETURN_NONE;
}

// getlpsol and getpresolvesol (selector 0, 1): a buffer for each argument
// given, None included; an omitted one gives the library a null array.
PyObject *getlpsol(WrapperCall &c, int selector) {
  // The lengths for x, slack, dual and dj. Since the attributes come as columns and rows, 3
  // columns and 2 rows give 3, 2, 2, 3; a definition that listed them the other way round would
  // size the buffers wrongly.
  const long long counts[4] = {c.attr[0], c.attr[1], c.attr[1], c.attr[0]};
  double *arrays[4] = {nullptr, nullptr, nullptr, nullptr};
  // The test is for an omitted argument, not for None, so an explicit None still has its array
  // filled by the library. A null from c.buffer is an error only for an argument that was given.
  for (int k = 0; k < 4; ++k)
    if (c.obj(k) != nullptr && (arrays[k] = c.buffer<double>(counts[k])) == nullptr) return nullptr;
  int rc = selector == 0 ? VLTRgetlpsol(c.p->prob, arrays[0], arrays[1], arrays[2], arrays[3])
                         : VLTRgetpresolvesol(c.p->prob, arrays[0], arrays[1], arrays[2], arrays[3]);
  if (rc != 0) return nullptr;
  // Nothing is copied out until the library call has succeeded. The loop also reaches omitted
  // arguments, for which it passes a null array.
  for (int k = 0; k < 4; ++k)
    if (c.out(k, counts[k], arrays[k], CK_DOUBLE) != 0) return nullptr;
  Py_RETURN_NONE;
}

// getbasis and getpresolvebasis (selector 0, 1).
PyObject *getbasis(WrapperCall &c, int selector) {
  // The library gets no lengths, so the buffers must have exactly the row and column counts that
  // go with the selector: original counts for getbasis, presolved ones for getpresolvebasis. The
  // definitions supply them.
  int *rstatus = c.buffer<int>(c.attr[0]), *cstatus = c.buffer<int>(c.attr[1]);
  if (rstatus == nullptr || cstatus == nullptr) return nullptr;
  int rc = selector == 0 ? VLTRgetbasis(c.p->prob, rstatus, cstatus) : VLTRgetpresolvebasis(c.p->prob, rstatus, cstatus);
  if (rc != 0 || c.out(0, c.attr[0], rstatus, CK_INT) != 0 || c.out(1, c.attr[1], cstatus, CK_INT) != 0) return nullptr;
  Py_RETURN_NONE;
}

// The sparse getters: a counting call, then the lists given filled with at
// most size entries.  getcols and getmqobj take column ranges, getrows row
// ranges; result_count returns the count of the filling call.
typedef int (*SparseFn)(VLTRprob, int64_t *, int *, double *, int64_t, int64_t *, int, int);
// The range stands at positions 4 and 5, size at 3 and the three lists at 0 to 2, so each
// definition using this helper must keep that layout. range_kind tells what the range runs over,
// index_kind what the entries of the index list refer to: for getcols, a column range with row
// entries.
PyObject *sparse_get(WrapperCall &c, SparseFn fn, int range_kind, int index_kind, bool empty_returns, bool count_result) {
  int first = 0, last = 0;
  if (range_of(c, 4, range_kind, &first, &last, range_kind == CK_ROW ? EMPTY_ROWS : EMPTY_COLUMNS) <= 0)
    return nullptr;
  long long size = c.slot[3].L;
  int64_t nels = 0;
  // With null arrays and a size of 0 this call only reports in nels how many entries the range
  // holds, which sets the buffer sizes below.
  if (fn(c.p->prob, nullptr, nullptr, nullptr, 0, &nels, first, last) != 0) return nullptr;
  // The lists are left untouched in this case. The None is written as a comma expression because
  // Py_RETURN_NONE is a statement and cannot stand inside a conditional; the reference still has
  // to be taken by hand. getrows passes false and goes on to the filling call.
  if (nels <= 0 && empty_returns) return count_result ? PyLong_FromLong(0) : (Py_INCREF(Py_None), Py_None);
  // The size the caller asked for is brought into the range 0 to nels. With 6 entries, a size of
  // 10 becomes 6, 4 stays 4 and -1 becomes 0.
  if (size > nels) size = nels;
  if (size < 0) size = 0;
  const int n = last - first + 1;
  // One start more than the range has rows or columns, so that the last entry marks the end of the
  // last one. A list given as None gets a null array and is skipped by the library call.
  int64_t *mstart = c.none(0) ? nullptr : c.buffer<int64_t>(n + 1);
  int *mind = c.none(1) ? nullptr : c.buffer<int>(nels);
  double *dval = c.none(2) ? nullptr : c.buffer<double>(nels);
  // A null pointer has two meanings here, a list not wanted and a failed allocation, and only the
  // second, where the argument is not None, is an error.
  if ((!c.none(0) && mstart == nullptr) || (!c.none(1) && mind == nullptr) || (!c.none(2) && dval == nullptr))
    return nullptr;
  // The filling call writes nels again, so the number of entries to copy is worked out afterwards
  // from size and the new nels.
  if (fn(c.p->prob, mstart, mind, dval, size, &nels, first, last) != 0) return nullptr;
  // Entries copied are at most the size passed in, while the starts are copied in full, all n + 1
  // of them. With a size of 4 and 6 entries in the range, the index and value lists get 4 each.
  long long k = size < nels ? size : nels;
  if (c.out(0, n + 1, mstart, CK_INT64) != 0 || c.out(1, k, mind, index_kind) != 0 ||
      c.out(2, k, dval, CK_DOUBLE) != 0)
    return nullptr;
  // The library's count is returned, not the number copied, so a caller who gave too small a size
  // can see how many entries there are.
  if (count_result) return PyLong_FromLongLong(nels);
  Py_RETURN_NONE;
}

}  // namespace

WRAPPER(getlb) {
  // attrs32 is not a constructor argument, so the definition is completed in a lambda before the
  // static is set.
  static const WrapperDef def = [] {
    WrapperDef d({warg("lb"), wopt("first"), wopt("last")}, nullptr, 0, {ATTR_COLS}, true);
    d.attrs32 = true;
    return d;
  }();
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getbndvec(c, 0); });
}

WRAPPER(getub) {
  static const WrapperDef def = [] {
    WrapperDef d({warg("ub"), wopt("first"), wopt("last")}, nullptr, 0, {ATTR_COLS}, true);
    d.attrs32 = true;
    return d;
  }();
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getbndvec(c, 1); });
}

WRAPPER(getobj) {
  static const WrapperDef def({warg("obj"), warg("first"), warg("last")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int first = 0, last = 0;
    // The range is tested before the list, the reverse of range_chars: with an empty range and obj
    // given as None, the range error is raised. range_doubles resolves the same range again, which
    // costs little and keeps that helper usable on its own.
    if (range_of(c, 1, CK_COL, &first, &last, EMPTY_COLUMNS) <= 0) return nullptr;
    if (c.none(0)) return raise_runtime("Must provide argument obj");
    return range_doubles(c, CK_COL, VLTRgetobj);
  });
}

WRAPPER(getrhs) {
  // The list is covered by the mask, so unlike getobj no test for it is needed in the body.
  static const WrapperDef def({warg("rhs"), warg("first"), warg("last")}, "Must provide argument: rhs or range",
                              wbits(0));
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return range_doubles(c, CK_ROW, VLTRgetrhs); });
}

WRAPPER(getrhsrange) {
  static const WrapperDef def({warg("range"), warg("first"), warg("last")}, "Must provide argument: rhs or range",
                              wbits(0));
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return range_doubles(c, CK_ROW, VLTRgetrhsrange); });
}

WRAPPER(getcoltype) {
  static const WrapperDef def({warg("coltype"), warg("first"), warg("last")});
  // No return type is written, since the single return statement gives the lambda its type from
  // range_chars.
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) {
    return range_chars(c, CK_COL, "Must provide argument coltype", "Empty or invalid range of columns requested",
                       VLTRgetcoltype);
  });
}

WRAPPER(getrowtype) {
  static const WrapperDef def({warg("qrtype"), warg("first"), warg("last")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) {
    return range_chars(c, CK_ROW, "Must provide argument qrtype", EMPTY_ROWS, VLTRgetrowtype);
  });
}

WRAPPER(getcoef) {
  static const WrapperDef def({warg("irow"), warg("icol")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0, col = 0;
    double value = 0.0;
    if (c.index(0, CK_ROW, &row) != 0 || c.index(1, CK_COL, &col) != 0) return nullptr;
    // The value travels through an output argument because the return value is the error code; a
    // coefficient of 0.0 is therefore an ordinary result and not a failure.
    if (VLTRgetcoef(c.p->prob, row, col, &value) != 0) return nullptr;
    return PyFloat_FromDouble(value);
  });
}

WRAPPER(getqobj) {
  static const WrapperDef def({warg("icol"), warg("jcol")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int i = 0, j = 0;
    double value = 0.0;
    if (c.index(0, CK_COL, &i) != 0 || c.index(1, CK_COL, &j) != 0) return nullptr;
    // The order of the two columns is passed on as the caller gave it; no swapping or sorting
    // happens here.
    if (VLTRgetqobj(c.p->prob, i, j, &value) != 0) return nullptr;
    return PyFloat_FromDouble(value);
  });
}

WRAPPER(getqrowcoeff) {
  static const WrapperDef def({warg("irow"), warg("icol"), warg("jcol")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0, i = 0, j = 0;
    double value = 0.0;
    // One row and two columns are resolved in argument order, so with several bad arguments the
    // first one gives the error.
    if (c.index(0, CK_ROW, &row) != 0 || c.index(1, CK_COL, &i) != 0 || c.index(2, CK_COL, &j) != 0) return nullptr;
    if (VLTRgetqrowcoeff(c.p->prob, row, i, j, &value) != 0) return nullptr;
    return PyFloat_FromDouble(value);
  });
}

WRAPPER(getlpsol) {
  // Columns first, then rows, as getlpsol expects. There is no mask, as each of the four vectors
  // may be left out.
  static const WrapperDef def({wopt("x"), wopt("slack"), wopt("dual"), wopt("dj")}, nullptr, 0,
                              {ATTR_ORIGINALCOLS, ATTR_ORIGINALROWS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getlpsol(c, 0); });
}

WRAPPER(getpresolvesol) {
  // The same layout as in getlpsol but with the plain counts, because the vectors belong to the
  // presolved problem, whose size can differ from the original.
  static const WrapperDef def({wopt("x"), wopt("slack"), wopt("dual"), wopt("dj")}, nullptr, 0,
                              {ATTR_COLS, ATTR_ROWS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getlpsol(c, 1); });
}

WRAPPER(getmipsol) {
  static const WrapperDef def({wopt("x"), wopt("slack")}, nullptr, 0, {ATTR_ORIGINALCOLS, ATTR_ORIGINALROWS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // As in getlpsol, only an omitted argument gives a null array; None still gets a buffer. x is
    // as long as the original columns, slack as the original rows.
    double *x = c.obj(0) == nullptr ? nullptr : c.buffer<double>(c.attr[0]);
    double *slack = c.obj(1) == nullptr ? nullptr : c.buffer<double>(c.attr[1]);
    if ((c.obj(0) != nullptr && x == nullptr) || (c.obj(1) != nullptr && slack == nullptr)) return nullptr;
    if (VLTRgetmipsol(c.p->prob, x, slack) != 0) return nullptr;
    if (c.out(0, c.attr[0], x, CK_DOUBLE) != 0 || c.out(1, c.attr[1], slack, CK_DOUBLE) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(getbasis) {
  // The mask makes both lists compulsory, which is why getbasis can allocate both buffers without
  // looking at the arguments.
  static const WrapperDef def({warg("rstatus"), warg("cstatus")}, "Must provide arguments (as lists) of get[presolve]basis",
                              wbits(0, 1), {ATTR_ORIGINALROWS, ATTR_ORIGINALCOLS}, true);
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getbasis(c, 0); });
}

WRAPPER(getpresolvebasis) {
  static const WrapperDef def({warg("rstatus"), warg("cstatus")}, "Must provide arguments (as lists) of get[presolve]basis",
                              wbits(0, 1), {ATTR_ROWS, ATTR_COLS}, true);
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getbasis(c, 1); });
}

WRAPPER(getpresolvemap) {
  // The maps are sized by the plain row and column counts, one entry for each row and column of
  // the presolved problem.
  static const WrapperDef def({warg("rowmap"), warg("colmap")}, "Must provide argument rowmap and colmap",
                              wbits(0, 1), {ATTR_ROWS, ATTR_COLS}, true);
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int *rowmap = c.buffer<int>(c.attr[0]), *colmap = c.buffer<int>(c.attr[1]);
    if (rowmap == nullptr || colmap == nullptr || VLTRgetpresolvemap(c.p->prob, rowmap, colmap) != 0) return nullptr;
    // The entries go out as plain integers, not as constraint and variable objects.
    if (c.out(0, c.attr[0], rowmap, CK_INT) != 0 || c.out(1, c.attr[1], colmap, CK_INT) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(getcols) {
  static const WrapperDef def({warg("mstart"), warg("mrwind"), warg("dmatval"), warg("size", 'L'), warg("first"),
                               warg("last")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // This test comes before the range is looked at, so a call with three None lists gets this
    // text even when its range is empty. Any one list is enough; the others may be None.
    if (c.none(0) && c.none(1) && c.none(2))
      return raise_runtime("Must provide at least one of arguments mstart, mrwind, dmatval");
    return sparse_get(c, VLTRgetcols64, CK_COL, CK_ROW, true, false);
  });
}

WRAPPER(getrows) {
  static const WrapperDef def({warg("mstart"), warg("mclind"), warg("dmatval"), warg("size", 'L'), warg("first"),
                               warg("last")});
  // With false for empty_returns, a range of rows that holds no entries still reaches the filling
  // call, where the starts are produced.
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return sparse_get(c, VLTRgetrows64, CK_ROW, CK_COL, false, false); });
}

WRAPPER(getmqobj) {
  static const WrapperDef def({warg("mstart"), warg("mclind"), warg("dobjval"), warg("size", 'L'), warg("first"),
                               warg("last")});
  // Both kinds are columns, as the objective's quadratic matrix has columns on either side. The
  // last true has the entry count returned, and an empty matrix gives 0.
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return sparse_get(c, VLTRgetmqobj64, CK_COL, CK_COL, true, true); });
}

WRAPPER(getqrowqmatrix) {
  // The row at position 0 moves everything else one place on from the layout of sparse_get: lists
  // at 1 to 3, size at 4, range from 5. The size is an int here because this library call counts
  // in int.
  static const WrapperDef def({warg("irow"), warg("mstart"), warg("mclind"), warg("dqe"), warg("size", 'i'),
                               warg("first"), warg("last")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0, first = 0, last = 0, nels = 0;
    if (c.index(0, CK_ROW, &row) != 0 || range_of(c, 5, CK_COL, &first, &last, EMPTY_COLUMNS) <= 0) return nullptr;
    // A counting call: null arrays and size 0, with the number of entries coming back in nels.
    if (VLTRgetqrowqmatrix(c.p->prob, row, nullptr, nullptr, nullptr, 0, &nels, first, last) != 0) return nullptr;
    // A row without quadratic entries in the range returns its count at once and leaves the three
    // lists as they were.
    if (nels < 1) return PyLong_FromLong(nels);
    // The size is held between 0 and nels, as in sparse_get: asked for 10 with 6 entries gives 6.
    int size = c.slot[4].i < nels ? c.slot[4].i : nels;
    if (size < 0) size = 0;
    const int n = last - first + 1;
    // Unlike in sparse_get, all three arrays are allocated whatever the arguments are, so the
    // library never gets a null one in the filling call.
    int *mstart = c.buffer<int>(n + 1), *mclind = c.buffer<int>(nels);
    double *dqe = c.buffer<double>(nels);
    if (mstart == nullptr || mclind == nullptr || dqe == nullptr) return nullptr;
    if (VLTRgetqrowqmatrix(c.p->prob, row, mstart, mclind, dqe, size, &nels, first, last) != 0) return nullptr;
    int k = size < nels ? size : nels;
    if (c.out(1, n + 1, mstart, CK_INT) != 0 || c.out(2, k, mclind, CK_COL) != 0 || c.out(3, k, dqe, CK_DOUBLE) != 0)
      return nullptr;
    // The full count and not k, so that a short size shows up as a result larger than the number
    // of entries in the lists.
    return PyLong_FromLong(nels);
  });
}

WRAPPER(getqrowqmatrixtriplets) {
  static const WrapperDef def({warg("irow"), wopt("mqcol1"), wopt("mqcol2"), wopt("dqe")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0, n = 0;
    if (c.index(0, CK_ROW, &row) != 0) return nullptr;
    // Null arrays make this a counting call; n is then used for the size of all three buffers and
    // passed again to the filling call.
    if (VLTRgetqrowqmatrixtriplets(c.p->prob, row, &n, nullptr, nullptr, nullptr) != 0) return nullptr;
    // Lists keep their old contents when there are no triplets; they are not emptied.
    if (n <= 0) Py_RETURN_NONE;
    int *q1 = c.buffer<int>(n), *q2 = c.buffer<int>(n);
    double *dqe = c.buffer<double>(n);
    if (q1 == nullptr || q2 == nullptr || dqe == nullptr) return nullptr;
    if (VLTRgetqrowqmatrixtriplets(c.p->prob, row, &n, q1, q2, dqe) != 0) return nullptr;
    // Entry i of the three lists forms one triplet: two columns and their coefficient. The lists
    // share n for that reason.
    if (c.out(1, n, q1, CK_COL) != 0 || c.out(2, n, q2, CK_COL) != 0 || c.out(3, n, dqe, CK_DOUBLE) != 0)
      return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(getqrows) {
  static const WrapperDef def({warg("qcrows")}, "Must provide argument qcrows", wbits(0));
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int n = 0;
    // The first call only counts. The row numbers of the second are turned into row entries of the
    // list by the CK_ROW in c.out.
    if (VLTRgetqrows(c.p->prob, &n, nullptr) != 0) return nullptr;
    int *rows = c.buffer<int>(n);
    if (rows == nullptr || VLTRgetqrows(c.p->prob, &n, rows) != 0) return nullptr;
    if (c.out(0, n, rows, CK_ROW) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(getindicators) {
  static const WrapperDef def({warg("inds"), warg("comps"), warg("first"), warg("last")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int first = 0, last = 0;
    // No text is passed for an empty range, so here it is no error: -1 returns nullptr and 0
    // returns None, with both lists untouched.
    int in_range = range_of(c, 2, CK_ROW, &first, &last, nullptr);
    if (in_range < 0) return nullptr;
    if (in_range == 0) Py_RETURN_NONE;
    const int n = last - first + 1;
    // Each list may be None, and the library then gets a null array for it. As in sparse_get, the
    // check below must tell that from a failed allocation.
    int *inds = c.none(0) ? nullptr : c.buffer<int>(n), *comps = c.none(1) ? nullptr : c.buffer<int>(n);
    if ((!c.none(0) && inds == nullptr) || (!c.none(1) && comps == nullptr)) return nullptr;
    if (VLTRgetindicators(c.p->prob, inds, comps, first, last) != 0) return nullptr;
    // The indicator entries are columns although the range runs over rows, while the complement
    // values are plain integers.
    if (c.out(0, n, inds, CK_COL) != 0 || c.out(1, n, comps, CK_INT) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(getglobal) {
  static const WrapperDef def({warg("qgtype"), warg("mgcols"), warg("dlim"), warg("qstype"), warg("msstart"),
                               warg("mscols"), warg("dref")});
  // The counts come before the arguments are looked at: a problem without
  // entities and sets answers None to any call.
  int ngents = 0, nsets = 0;
  int64_t members = 0;
  ProblemObject *p = as_problem(self);
  // Null arrays ask for the two counts only. This runs outside run_wrapper, so the library's error
  // has to be turned into a Python exception here by setVltrErrIfNull.
  if (VLTRgetglobal64(p->prob, &ngents, &nsets, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0 ||
      VLTRgetintattrib64(p->prob, ATTR_SETMEMBERS, &members) != 0)
    return setVltrErrIfNull(self, nullptr);
  if (ngents == 0 && nsets == 0) Py_RETURN_NONE;
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int ngents = 0, nsets = 0;
    int64_t members = 0;
    // The counts are asked for again because the lambda captures nothing, so the values read above
    // are out of its reach.
    if (VLTRgetglobal64(c.p->prob, &ngents, &nsets, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) !=
            0 ||
        VLTRgetintattrib64(c.p->prob, ATTR_SETMEMBERS, &members) != 0)
      return nullptr;
    // Three lengths are in play: ngents for the entity lists, nsets for the set types, and members
    // for the columns and reference values of all sets together.
    char *qgtype = c.buffer<char>(ngents), *qstype = c.buffer<char>(nsets);
    int *mgcols = c.buffer<int>(ngents), *mscols = c.buffer<int>(members);
    double *dlim = c.buffer<double>(ngents), *dref = c.buffer<double>(members);
    // One start more than there are sets, so that set i covers the entries from msstart[i] up to
    // msstart[i + 1]. Two sets with 3 and 2 members have the starts 0, 3, 5.
    int64_t *msstart = c.buffer<int64_t>(nsets + 1);
    if (!qgtype || !qstype || !mgcols || !mscols || !dlim || !dref || !msstart) return nullptr;
    if (VLTRgetglobal64(c.p->prob, &ngents, &nsets, qgtype, mgcols, dlim, qstype, msstart, mscols, dref) != 0)
      return nullptr;
    // Each group is written only when it has something in it: with entities but no sets, the four
    // set lists are not touched, and the other way round.
    if (ngents > 0 && (c.out(0, ngents, qgtype, CK_CHAR) != 0 || c.out(1, ngents, mgcols, CK_INT) != 0 ||
                       c.out(2, ngents, dlim, CK_DOUBLE) != 0))
      return nullptr;
    if (nsets > 0 && (c.out(3, nsets, qstype, CK_CHAR) != 0 || c.out(4, nsets + 1, msstart, CK_INT64) != 0 ||
                      c.out(5, members, mscols, CK_COL) != 0 || c.out(6, members, dref, CK_DOUBLE) != 0))
      return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(calcobjective) {
  static const WrapperDef def({warg("solution")}, "Must provide argument solution", wbits(0), {ATTR_ORIGINALCOLS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // The length is fixed to the original column count because VLTRcalcobjective is given no
    // length for x.
    Py_ssize_t n = c.attr[0];
    double *x = nullptr, value = 0.0;
    if (c.in(0, CK_DOUBLE, &n, &x) != 0 || VLTRcalcobjective(c.p->prob, x, &value) != 0) return nullptr;
    return PyFloat_FromDouble(value);
  });
}

WRAPPER(calcslacks) {
  static const WrapperDef def({warg("solution"), warg("calculatedslacks")},
                              "Must provide arguments solution and calculatedslacks", wbits(0, 1),
                              {ATTR_ORIGINALCOLS, ATTR_ORIGINALROWS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = c.attr[0];
    // The output buffer is taken before the solution is read, and its null test is joined to the
    // check of the read. The solution has one value for each column, the slacks one for each row.
    double *x = nullptr, *slacks = c.buffer<double>(c.attr[1]);
    if (c.in(0, CK_DOUBLE, &n, &x) != 0 || slacks == nullptr) return nullptr;
    if (VLTRcalcslacks(c.p->prob, x, slacks) != 0 || c.out(1, c.attr[1], slacks, CK_DOUBLE) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(calcreducedcosts) {
  // Positions 0 and 2 are in the mask but not 1, so the definition itself does not insist on a
  // solution, in line with the text, which names the other two.
  static const WrapperDef def({warg("duals"), warg("solution"), warg("calculateddjs")},
                              "Must provide arguments duals and calculateddjs", wbits(0, 2),
                              {ATTR_ORIGINALCOLS, ATTR_ORIGINALROWS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // Duals are read against the row count and the solution against the column count, the reverse
    // of the order in the argument list. The reduced costs come out one for each column.
    Py_ssize_t ncols = c.attr[0], nrows = c.attr[1];
    double *duals = nullptr, *x = nullptr, *djs = c.buffer<double>(c.attr[0]);
    if (c.in(0, CK_DOUBLE, &nrows, &duals) != 0 || c.in(1, CK_DOUBLE, &ncols, &x) != 0 || djs == nullptr)
      return nullptr;
    if (VLTRcalcreducedcosts(c.p->prob, duals, x, djs) != 0 || c.out(2, c.attr[0], djs, CK_DOUBLE) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(calcsolinfo) {
  static const WrapperDef def({warg("solution"), warg("dual"), warg("property", 'i')},
                              "Must provide arguments solution and dual", wbits(0, 1),
                              {ATTR_ORIGINALCOLS, ATTR_ORIGINALROWS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // Separate length variables, since the solution has one entry for each column and the duals
    // one for each row.
    Py_ssize_t ncols = c.attr[0], nrows = c.attr[1];
    double *x = nullptr, *dual = nullptr, value = 0.0;
    if (c.in(0, CK_DOUBLE, &ncols, &x) != 0 || c.in(1, CK_DOUBLE, &nrows, &dual) != 0) return nullptr;
    // The property number goes to the library as it is, without a check here; an unknown one is
    // for the library to refuse through its return code.
    if (VLTRcalcsolinfo(c.p->prob, x, dual, c.slot[2].i, &value) != 0) return nullptr;
    return PyFloat_FromDouble(value);
  });
}

WRAPPER(getdirs) {
  static const WrapperDef def({warg("mcols"), warg("mpri"), warg("qbr"), warg("dupc"), warg("ddpc")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int n = 0;
    if (VLTRgetdirs(c.p->prob, &n, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) return nullptr;
    // This comes before the lists are checked, so a problem without directives answers None even
    // when the arguments are None.
    if (n == 0) Py_RETURN_NONE;
    // Once there are directives, all five lists are needed; none of them can be skipped as in
    // sparse_get.
    for (int k = 0; k < 5; ++k)
      if (c.none(k)) return raise_runtime("Must provide arguments (as lists) to getdirs");
    int *mcols = c.buffer<int>(n), *mpri = c.buffer<int>(n);
    char *qbr = c.buffer<char>(n);
    double *dupc = c.buffer<double>(n), *ddpc = c.buffer<double>(n);
    // The filling call sits at the end of the || chain, so it is not made when one of the buffers
    // is missing.
    if (!mcols || !mpri || !qbr || !dupc || !ddpc || VLTRgetdirs(c.p->prob, &n, mcols, mpri, qbr, dupc, ddpc) != 0)
      return nullptr;
    if (c.out(0, n, mcols, CK_COL) != 0 || c.out(1, n, mpri, CK_INT) != 0 || c.out(2, n, qbr, CK_CHAR) != 0 ||
        c.out(3, n, dupc, CK_DOUBLE) != 0 || c.out(4, n, ddpc, CK_DOUBLE) != 0)
      return nullptr;
    Py_RETURN_NONE;
  });
}

namespace {

// btran (selector 0) and ftran (1): the list is transformed in place.
PyObject *fbtran(WrapperCall &c, int selector) {
  // The vector has one entry for each row. It is read into a C array, transformed there and copied
  // back, so the Python list changes only if the library call succeeds.
  Py_ssize_t n = c.attr[0];
  double *vec = nullptr;
  if (c.in(0, CK_DOUBLE, &n, &vec) != 0) return nullptr;
  if ((selector == 0 ? VLTRbtran(c.p->prob, vec) : VLTRftran(c.p->prob, vec)) != 0) return nullptr;
  if (c.out(0, c.attr[0], vec, CK_DOUBLE) != 0) return nullptr;
  Py_RETURN_NONE;
}

// getprimalray (selector 0) and getdualray (1).
PyObject *getray(WrapperCall &c, int selector) {
  // The definitions have no mask for the list, so it is tested here, before the library is asked
  // whether a ray exists.
  if (c.none(0)) return raise_runtime("Must provide argument to retrieve (primal or dual) ray");
  // Both functions share one signature, so the rest works for either ray. The length comes from
  // the definition: columns for the primal ray, rows for the dual one.
  int (*fn)(VLTRprob, double *, int *) = selector == 0 ? VLTRgetprimalray : VLTRgetdualray;
  int hasray = 0;
  // With a null vector the library only sets the flag that says whether a ray exists.
  if (fn(c.p->prob, nullptr, &hasray) != 0) return nullptr;
  // The list stays unchanged when there is no ray, and None is returned as on success;
  // hasprimalray and hasdualray let a caller tell the cases apart.
  if (hasray == 0 || c.attr[0] == 0) Py_RETURN_NONE;
  double *ray = c.buffer<double>(c.attr[0]);
  if (ray == nullptr || fn(c.p->prob, ray, &hasray) != 0 || c.out(0, c.attr[0], ray, CK_DOUBLE) != 0) return nullptr;
  Py_RETURN_NONE;
}

// Uses the same getter as getray but with a null vector, so no buffer is needed and only the flag
// comes back, as a Python bool.
PyObject *hasray(WrapperCall &c, int (*fn)(VLTRprob, double *, int *)) {
  int has = 0;
  if (fn(c.p->prob, nullptr, &has) != 0) return nullptr;
  return PyBool_FromLong(has != 0);
}

// getinfeas (selector 0) and getscaledinfeas (1).
PyObject *getinfeas(WrapperCall &c, int selector) {
  auto fn = selector == 0 ? VLTRgetinfeas : VLTRgetscaledinfeas;
  int counts[4] = {0, 0, 0, 0};
  // Null lists make this a counting call. The counts follow the argument order mx, mslack, mdual,
  // mdj.
  if (fn(c.p->prob, &counts[0], &counts[1], &counts[2], &counts[3], nullptr, nullptr, nullptr, nullptr) != 0)
    return nullptr;
  if (counts[0] + counts[1] + counts[2] + counts[3] == 0) Py_RETURN_NONE;
  // A list given as None keeps a null pointer and is passed to the library like that; a null from
  // c.buffer for another one ends the call.
  int *lists[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int k = 0; k < 4; ++k)
    if (!c.none(k) && (lists[k] = c.buffer<int>(counts[k])) == nullptr) return nullptr;
  if (fn(c.p->prob, &counts[0], &counts[1], &counts[2], &counts[3], lists[0], lists[1], lists[2], lists[3]) != 0)
    return nullptr;
  // What the entries of each list refer to: columns for mx and mdj, rows for mslack and mdual.
  static const int kinds[4] = {CK_COL, CK_ROW, CK_ROW, CK_COL};
  // A list with a count of 0 is skipped and keeps its old contents. With counts 2, 0, 1, 0 only mx
  // and mdual are written.
  for (int k = 0; k < 4; ++k)
    if (counts[k] > 0 && c.out(k, counts[k], lists[k], kinds[k]) != 0) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace

WRAPPER(btran) {
  // Sized by the plain row count, as the transformed vector has one entry for each row of the
  // current matrix.
  static const WrapperDef def({warg("vec")}, nullptr, 0, {ATTR_ROWS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return fbtran(c, 0); });
}

WRAPPER(ftran) {
  static const WrapperDef def({warg("vec")}, nullptr, 0, {ATTR_ROWS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return fbtran(c, 1); });
}

WRAPPER(getprimalray) {
  static const WrapperDef def({warg("ray")}, nullptr, 0, {ATTR_COLS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getray(c, 0); });
}

WRAPPER(getdualray) {
  static const WrapperDef def({warg("dray")}, nullptr, 0, {ATTR_ROWS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getray(c, 1); });
}

WRAPPER(hasprimalray) {
  // An empty definition: the call takes no arguments, and run_wrapper still supplies the problem
  // object and the error handling.
  static const WrapperDef def({});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return hasray(c, VLTRgetprimalray); });
}

WRAPPER(hasdualray) {
  static const WrapperDef def({});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return hasray(c, VLTRgetdualray); });
}

WRAPPER(getunbvec) {
  static const WrapperDef def({});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int index = 0;
    // The index is returned as the library numbers it, as a plain integer and not as a row or
    // column object.
    if (VLTRgetunbvec(c.p->prob, &index) != 0) return nullptr;
    return PyLong_FromLong(index);
  });
}

WRAPPER(getinfeas) {
  static const WrapperDef def({warg("mx"), warg("mslack"), warg("mdual"), warg("mdj")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getinfeas(c, 0); });
}

WRAPPER(getscaledinfeas) {
  static const WrapperDef def({warg("mx"), warg("mslack"), warg("mdual"), warg("mdj")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return getinfeas(c, 1); });
}

WRAPPER(basisstability) {
  static const WrapperDef def({warg("type", 'i'), warg("norm", 'i'), warg("ifscaled", 'i')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    double value = 0.0;
    // The three integers are passed on unchecked; only the return code decides between a value and
    // an error.
    if (VLTRbasisstability(c.p->prob, c.slot[0].i, c.slot[1].i, c.slot[2].i, &value) != 0) return nullptr;
    return PyFloat_FromDouble(value);
  });
}

namespace {

// Writes n variables numbered rows first (a row's slack by its row, a
// column after all rows) into output list k as their constraint and var
// objects.
int rows_first_out(WrapperCall &c, int k, const int *index, Py_ssize_t n, Py_ssize_t nrows) {
  // A list left out or given as None is not wanted, so there is nothing to do and that counts as
  // success.
  PyObject *target = c.obj(k);
  if (target == nullptr || target == Py_None) return 0;
  // The comma expression raises the error and then yields -1, since raise_runtime returns a
  // pointer and this function an int.
  if (!PyList_Check(target)) return raise_runtime("Argument of type List required"), -1;
  PyObject *objects = PyList_New(n);
  if (objects == nullptr) return -1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // With 3 rows, index 1 is the constraint at position 1 and index 5 the variable at 5 - 3 = 2.
    // A negative index falls on the row side and is refused by the range test.
    PyObject *list = index[i] < nrows ? c.p->constraints : c.p->variables;
    const Py_ssize_t position = index[i] < nrows ? index[i] : index[i] - nrows;
    if (list == nullptr || position < 0 || position >= PyList_GET_SIZE(list)) {
      // Releasing the new list also releases the items already placed in it; slots not yet filled
      // are null, which a list allows when it is freed.
      Py_DECREF(objects);
      PyErr_Format(PyExc_RuntimeError, "Wrong item returned from API call, type %d", CK_ROW);
      return -1;
    }
    PyObject *item = PyList_GET_ITEM(list, position);
    // PyList_GET_ITEM lends its reference while PyList_SET_ITEM takes one over, so without this
    // increment the problem's own constraint or variable would lose a reference.
    Py_INCREF(item);
    PyList_SET_ITEM(objects, i, item);
  }
  // Replacing the slice from 0 to the full size swaps the whole contents but keeps the caller's
  // list object, which may grow or shrink. The slice takes its own references, so objects is
  // released afterwards in either case.
  int rc = PyList_SetSlice(target, 0, PyList_GET_SIZE(target), objects);
  Py_DECREF(objects);
  if (rc < 0) return raise_runtime("Could not amend list of items"), -1;
  return 0;
}

}  // namespace

WRAPPER(getpivotorder) {
  static const WrapperDef def({warg("mpiv")}, "Must provide argument mpiv", wbits(0), {ATTR_ROWS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // The order has one entry for each row, but an entry may be a row or a column, so it goes
    // through rows_first_out and not c.out with a single kind.
    int *mpiv = c.buffer<int>(c.attr[0]);
    if (mpiv == nullptr || VLTRgetpivotorder(c.p->prob, mpiv) != 0) return nullptr;
    if (rows_first_out(c, 0, mpiv, c.attr[0], c.attr[0]) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(getpivots) {
  static const WrapperDef def({warg("in"), warg("outlist"), warg("x"), warg("maxpiv", 'i')}, nullptr, 0,
                              {ATTR_ROWS, 1019, ATTR_COLS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // The library numbers rows first: a column comes after all rows.
    int in = 0;
    // A name the rows lack comes back as -1: then it names a column.
    const bool name = PyUnicode_Check(c.obj(0)) || PyBytes_Check(c.obj(0));
    // An integer that c.index accepts is taken to be in the library's numbering already. The sign
    // is tested only for names, because for them -1 means not found among the rows.
    if (c.index(0, CK_ROW, &in) != 0 || (name && in < 0)) {
      // The failed row lookup may have left an exception, which must go before the argument is
      // tried as a column. With 5 rows, the column at position 2 becomes 2 + 5 = 7.
      PyErr_Clear();
      if (c.index(0, CK_COL, &in) != 0) return nullptr;
      in += static_cast<int>(c.attr[0]);
    }
    const int maxpiv = c.slot[3].i;
    // x covers all variables in the library's numbering, so its length is the sum of the three
    // attributes, not just the columns.
    const long long nvars = c.attr[0] + c.attr[1] + c.attr[2];
    // The outgoing list has room for maxpiv entries, and maxpiv is also passed to the library as
    // its limit.
    int *outlist = c.none(1) ? nullptr : c.buffer<int>(maxpiv);
    double *x = c.none(2) ? nullptr : c.buffer<double>(nvars);
    if ((!c.none(1) && outlist == nullptr) || (!c.none(2) && x == nullptr)) return nullptr;
    double objective = 0.0;
    int npiv = 0;
    if (VLTRgetpivots(c.p->prob, in, outlist, x, &objective, &npiv, maxpiv) != 0) return nullptr;
    // Only the entries the library set.
    const int written = npiv < maxpiv ? npiv : maxpiv;
    // With a maxpiv of 5 and an npiv of 8 only 5 entries are turned into objects, while a negative
    // count is taken as 0. The tuple below still reports npiv unchanged.
    if (outlist != nullptr && rows_first_out(c, 1, outlist, written > 0 ? written : 0, c.attr[0]) != 0) return nullptr;
    if (c.out(2, nvars, x, CK_DOUBLE) != 0) return nullptr;
    return Py_BuildValue("(di)", objective, npiv);
  });
}

WRAPPER(presolverow) {
  static const WrapperDef def({warg("qrtype", 'C'), warg("mcolso"), warg("dvalo"), warg("drhso", 'd'),
                               warg("maxcoeffs", 'i'), warg("mcolsp"), warg("dvalp")},
                              "Must provide arguments mcolso, dvalo, mcolsp, dvalp", wbits(1, 2, 5, 6));
  // Positions 1 and 2 are the row given, 5 and 6 the row produced; 0, 3 and 4 are parsed to C
  // values and read from c.slot.
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    int *mcolso = nullptr, count = 0;
    double *dvalo = nullptr;
    if (c.in(1, CK_COL, &n, &mcolso) != 0 || c.in(2, CK_DOUBLE, &n, &dvalo) != 0 || wcount(n, &count) != 0)
      return nullptr;
    int64_t ncols = 0;
    // The column count is fetched here and not through the definition, which lists no attributes.
    // It sizes both output buffers.
    if (VLTRgetintattrib64(c.p->prob, ATTR_COLS, &ncols) != 0) return nullptr;
    int *mcolsp = c.buffer<int>(ncols);
    double *dvalp = c.buffer<double>(ncols);
    if (mcolsp == nullptr || dvalp == nullptr) return nullptr;
    // The buffers hold one entry per column: no more can come back.
    const int maxcoeffs = c.slot[4].i < ncols ? c.slot[4].i : static_cast<int>(ncols);
    int np = 0, status = 0;
    double drhsp = 0.0;
    if (VLTRpresolverow(c.p->prob, static_cast<char>(c.slot[0].i), count, mcolso, dvalo, c.slot[3].d, maxcoeffs, &np,
                        mcolsp, dvalp, &drhsp, &status) != 0)
      return nullptr;
    // np may exceed the limit passed in, so the smaller of the two is copied: with maxcoeffs 4 and
    // np 6, 4 entries.
    const int k = np < maxcoeffs ? np : maxcoeffs;
    // The resulting columns are written as plain integers, although the given ones in mcolso were
    // read as columns.
    if (c.out(5, k, mcolsp, CK_INT) != 0 || c.out(6, k, dvalp, CK_DOUBLE) != 0) return nullptr;
    return Py_BuildValue("(di)", drhsp, status);
  });
}
