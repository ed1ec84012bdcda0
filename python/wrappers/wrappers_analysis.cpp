// Wrappers of the analysis functions: irreducible infeasible sets, repair of
// infeasible problems, sensitivity ranges, strong branching and the
// refinement of MIP solutions.
#include "wrappers.h"

// The signature has to match what VELTRA_DECLARE_WRAPPER declares in wrappers.h for the same NAME.
#define WRAPPER(NAME) PyObject *VLTR_PY_##NAME(PyObject *self, PyObject *args, PyObject *kwds)

namespace {

// The weighted repairs list these in this order, so attr[0] holds the row count and attr[1] the
// column count.
constexpr int ATTR_ORIGINALROWS = 1124, ATTR_ORIGINALCOLS = 1214;

// Call the library before this: the status is read after the call.
PyObject *status_result(int rc, int status) {
  // No Python exception is set here; run_wrapper turns the null into the library's last error.
  if (rc != 0) return nullptr;
  return PyLong_FromLong(status);
}

// A character argument as the library's one byte; any other character
// becomes '?', which no flag test accepts and which its message can show.
char flag(const WrapperCall &c, int k) {
  // The 'C' format stores the character's code point as an int, hence the read through i. Code 112
  // comes back as 'p', while 233 or 0 becomes '?'.
  const int code = c.slot[k].i;
  return code > 0 && code < 128 ? static_cast<char>(code) : '?';
}

// objsa (selector 0: columns) and rhssa (1: rows).
PyObject *objrhs_sa(WrapperCall &c, int selector) {
  // With n at -1 the index list itself determines the count, which then sizes both result buffers.
  Py_ssize_t n = -1;
  int *mindex = nullptr, count = 0;
  if (c.in(0, selector == 0 ? CK_COL : CK_ROW, &n, &mindex) != 0 || wcount(n, &count) != 0) return nullptr;
  // An empty index list still gets buffers of one element, so null here means only that no buffer
  // could be had.
  double *lower = c.buffer<double>(count), *upper = c.buffer<double>(count);
  if (lower == nullptr || upper == nullptr) return nullptr;
  int rc = selector == 0 ? VLTRobjsa(c.p->prob, count, mindex, lower, upper)
                         : VLTRrhssa(c.p->prob, count, mindex, lower, upper);
  // The output lists are touched only once the library call has succeeded. If the second write
  // fails, the first list has already been filled.
  if (rc != 0 || c.out(1, count, lower, CK_DOUBLE) != 0 || c.out(2, count, upper, CK_DOUBLE) != 0) return nullptr;
  Py_RETURN_NONE;
}

// The weighted repairs: preferences (and with bounds the largest
// violations) per original row and column, each list optional; the
// trailing phase2, delta and optflags follow at position narrays.
PyObject *weighted_repair(WrapperCall &c, int narrays) {
  const Py_ssize_t lengths[2] = {static_cast<Py_ssize_t>(c.attr[0]), static_cast<Py_ssize_t>(c.attr[1])};
  // Entries start null and stay null for a list given as None, which is how the library is told
  // that it has no preferences.
  double *arrays[8] = {};
  // The index (k / 2) % 2 gives 0, 0, 1, 1 for k = 0 to 3 and the same again for 4 to 7. n is a
  // fresh copy on each pass, so one conversion cannot change the length the next list is held to.
  for (int k = 0; k < narrays; ++k) {
    // Rows, rows, columns, columns, and again for the bounds.
    Py_ssize_t n = lengths[(k / 2) % 2];
    if (c.in(k, CK_DOUBLE, &n, &arrays[k]) != 0) return nullptr;
  }
  int status = 0, rc;
  // With four lists, phase2, delta and optflags are arguments 4, 5 and 6; with eight they are 8, 9
  // and 10. A change to the keyword rows has to keep them directly behind the lists.
  const char phase2 = flag(c, narrays);
  const double delta = c.slot[narrays + 1].d;
  const char *optflags = c.slot[narrays + 2].s;
  if (narrays == 4)
    rc = VLTRrepairweightedinfeas(c.p->prob, &status, arrays[0], arrays[1], arrays[2], arrays[3], phase2, delta,
                                  optflags);
  else
    rc = VLTRrepairweightedinfeasbounds(c.p->prob, &status, arrays[0], arrays[1], arrays[2], arrays[3], arrays[4],
                                        arrays[5], arrays[6], arrays[7], phase2, delta, optflags);
  return status_result(rc, status);
}

// Shared by the two checks in estimaterowdualranges, which raise it from the body instead of
// through must_text.
const char *const DUAL_RANGES_MUST = "Must provide arguments minDualActivity, maxDualActivity";

}  // namespace

WRAPPER(iisfirst) {
  // The row is built on the first call and reused by later ones. The lambda captures nothing,
  // which lets it convert to the plain function pointer WrapperBody; whatever a body needs has to
  // come through c.
  static const WrapperDef def({warg("iismode", 'i')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) {
    int status = 0;
    const int rc = VLTRiisfirst(c.p->prob, c.slot[0].i, &status);
    return status_result(rc, status);
  });
}

WRAPPER(iisnext) {
  // An empty row gives an empty format, so the parser refuses a call that passes any argument.
  static const WrapperDef def({});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) {
    int status = 0;
    const int rc = VLTRiisnext(c.p->prob, &status);
    return status_result(rc, status);
  });
}

WRAPPER(iisall) {
  static const WrapperDef def({});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return wdone(VLTRiisall(c.p->prob)); });
}

WRAPPER(iisclear) {
  static const WrapperDef def({});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return wdone(VLTRiisclear(c.p->prob)); });
}

WRAPPER(iisisolations) {
  static const WrapperDef def({warg("num", 'i')});
  return run_wrapper(self, args, kwds, def,
                     [](WrapperCall &c) { return wdone(VLTRiisisolations(c.p->prob, c.slot[0].i)); });
}

WRAPPER(iiswrite) {
  static const WrapperDef def({warg("num", 'i'), warg("fn", 's'), warg("type", 'i'), warg("typeflags", 's')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) {
    // The two strings point into the caller's str objects, which the argument tuple or keyword
    // dict keeps alive during the call; they are not owned arrays and must not be freed.
    return wdone(VLTRiiswrite(c.p->prob, c.slot[0].i, c.slot[1].s, c.slot[2].i, c.slot[3].s));
  });
}

WRAPPER(iisstatus) {
  static const WrapperDef def({warg("rowsizes"), warg("colsizes"), warg("suminfeas"), warg("numinfeas")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int count = 0;
    // With null arrays this call only fetches the number of sets, which sizes the buffers below.
    if (VLTRiisstatus(c.p->prob, &count, nullptr, nullptr, nullptr, nullptr) != 0) return nullptr;
    // Without any set the caller's four lists are left as they were and None is returned instead
    // of a number.
    if (count <= 0) Py_RETURN_NONE;
    // Entry 0 is the initial infeasible subset, so the sets take count + 1
    // entries.  All four buffers are passed: with none the library would
    // only count again.
    int entries = count + 1;
    int *rowsizes = c.buffer<int>(entries), *colsizes = c.buffer<int>(entries), *numinfeas = c.buffer<int>(entries);
    double *suminfeas = c.buffer<double>(entries);
    if (rowsizes == nullptr || colsizes == nullptr || numinfeas == nullptr || suminfeas == nullptr) return nullptr;
    if (VLTRiisstatus(c.p->prob, &entries, rowsizes, colsizes, suminfeas, numinfeas) != 0) return nullptr;
    // The library may change entries, and the value then drives the copies into the lists. Held to
    // 0..count + 1 it cannot run past the buffers: with count 2 there is room for 3 entries, and a
    // returned 5 would be cut to 3.
    if (entries < 0) entries = 0;
    if (entries > count + 1) entries = count + 1;
    if (c.out(0, entries, rowsizes, CK_INT) != 0 || c.out(1, entries, colsizes, CK_INT) != 0 ||
        c.out(2, entries, suminfeas, CK_DOUBLE) != 0 || c.out(3, entries, numinfeas, CK_INT) != 0)
      return nullptr;
    // Entry 0 is not counted as a set, so 3 entries return 2.
    return PyLong_FromLong(entries > 0 ? entries - 1 : 0);
  });
}

WRAPPER(getiisdata) {
  static const WrapperDef def({warg("num", 'i'), wopt("miisrow"), wopt("miiscol"), wopt("constrainttype"),
                               wopt("colbndtype"), wopt("duals"), wopt("rdcs"), wopt("isolationrows"),
                               wopt("isolationcols")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    const int num = c.slot[0].i;
    int nrows = 0, ncols = 0;
    // The first call passes no arrays and only learns the sizes of set num.
    if (VLTRgetiisdata(c.p->prob, num, &nrows, &ncols, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr) != 0)
      return nullptr;
    // An empty set leaves the output lists untouched.
    if (nrows <= 0 && ncols <= 0) Py_RETURN_NONE;
    // Lists 1..8 alternate rows and columns; each kind is its element kind.
    static const int kinds[8] = {CK_ROW, CK_COL, CK_CHAR, CK_CHAR, CK_DOUBLE, CK_DOUBLE, CK_BYTE, CK_BYTE};
    void *buffers[8] = {};
    for (int k = 0; k < 8; ++k) {
      // A list that was omitted keeps a null buffer, which is passed on as such and skipped again
      // when the results are written. Argument k + 1 belongs to buffer k because argument 0 is
      // num.
      if (c.none(k + 1)) continue;
      // Even k are row lists and odd k column lists. With 3 rows and 2 columns, miisrow (k = 0)
      // gets 3 elements and miiscol (k = 1) gets 2.
      const long long n = k % 2 == 0 ? nrows : ncols;
      buffers[k] = kinds[k] == CK_DOUBLE ? static_cast<void *>(c.buffer<double>(n))
                   : kinds[k] == CK_CHAR || kinds[k] == CK_BYTE ? static_cast<void *>(c.buffer<char>(n))
                                                                : static_cast<void *>(c.buffer<int>(n));
      if (buffers[k] == nullptr) return nullptr;
    }
    // The library gets copies of the sizes, so nrows and ncols still describe the allocated
    // buffers when the lists are written.
    int nr = nrows, nc = ncols;
    if (VLTRgetiisdata(c.p->prob, num, &nr, &nc, static_cast<int *>(buffers[0]), static_cast<int *>(buffers[1]),
                       static_cast<char *>(buffers[2]), static_cast<char *>(buffers[3]),
                       static_cast<double *>(buffers[4]), static_cast<double *>(buffers[5]),
                       static_cast<char *>(buffers[6]), static_cast<char *>(buffers[7])) != 0)
      return nullptr;
    for (int k = 0; k < 8; ++k)
      if (buffers[k] != nullptr && c.out(k + 1, k % 2 == 0 ? nrows : ncols, buffers[k], kinds[k]) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(repairinfeas) {
  static const WrapperDef def({warg("pflags", 'C'), warg("oflags", 'C'), warg("gflags", 'C'), warg("lrp", 'd'),
                               warg("grp", 'd'), warg("lbp", 'd'), warg("ubp", 'd'), warg("delta", 'd')});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) {
    int status = 0;
    // The three flags go through flag(), so a character outside ASCII reaches the library as '?'
    // and is not cut down to some other byte.
    int rc = VLTRrepairinfeas(c.p->prob, &status, flag(c, 0), flag(c, 1), flag(c, 2), c.slot[3].d, c.slot[4].d,
                              c.slot[5].d, c.slot[6].d, c.slot[7].d);
    return status_result(rc, status);
  });
}

WRAPPER(repairweightedinfeas) {
  // The last argument makes the row read its attributes before parsing. The counts are what
  // weighted_repair holds the four lists to: the first two per row, the next two per column.
  static const WrapperDef def({warg("lrp_array"), warg("grp_array"), warg("lbp_array"), warg("ubp_array"),
                               warg("phase2", 'C'), warg("delta", 'd'), warg("optflags", 's')},
                              nullptr, 0, {ATTR_ORIGINALROWS, ATTR_ORIGINALCOLS}, true);
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return weighted_repair(c, 4); });
}

WRAPPER(repairweightedinfeasbounds) {
  // The four bound lists follow the preferences in the same order of rows, rows, columns, columns,
  // which is what lets weighted_repair use one index rule for all eight.
  static const WrapperDef def({warg("lrp_array"), warg("grp_array"), warg("lbp_array"), warg("ubp_array"),
                               warg("lrb_array"), warg("grb_array"), warg("lbb_array"), warg("ubb_array"),
                               warg("phase2", 'C'), warg("delta", 'd'), warg("optflags", 's')},
                              nullptr, 0, {ATTR_ORIGINALROWS, ATTR_ORIGINALCOLS}, true);
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return weighted_repair(c, 8); });
}

WRAPPER(objsa) {
  // wbits(0, 1, 2) is 7: the two output lists are as mandatory as the indices, since without them
  // the results would have nowhere to go.
  static const WrapperDef def({warg("mindex"), warg("lower"), warg("upper")},
                              "Must provide arguments mindex, lower, and upper", wbits(0, 1, 2));
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return objrhs_sa(c, 0); });
}

WRAPPER(rhssa) {
  static const WrapperDef def({warg("mindex"), warg("lower"), warg("upper")},
                              "Must provide arguments mindex, lower, and upper", wbits(0, 1, 2));
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) { return objrhs_sa(c, 1); });
}

WRAPPER(estimaterowdualranges) {
  static const WrapperDef def(
      {warg("rowIndices"), warg("iterationLimit", 'i'), warg("minDualActivity"), warg("maxDualActivity")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    int *rows = nullptr, count = 0;
    // Whatever error the conversion raised is replaced by the Must-provide text, so an invalid row
    // in the list is reported with the same RuntimeError as a missing output list.
    if (c.in(0, CK_ROW, &n, &rows) != 0) {
      PyErr_Clear();
      return raise_runtime(DUAL_RANGES_MUST);
    }
    // Tested by hand because this row has no must_text; the check comes before the library call,
    // so no work is spent on results that cannot be returned.
    if (c.none(2) || c.none(3)) return raise_runtime(DUAL_RANGES_MUST);
    if (wcount(n, &count) != 0) return nullptr;
    double *mindual = c.buffer<double>(count), *maxdual = c.buffer<double>(count);
    if (mindual == nullptr || maxdual == nullptr) return nullptr;
    if (VLTRestimaterowdualranges(c.p->prob, count, rows, c.slot[1].i, mindual, maxdual) != 0) return nullptr;
    if (c.out(2, count, mindual, CK_DOUBLE) != 0 || c.out(3, count, maxdual, CK_DOUBLE) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(strongbranch) {
  static const WrapperDef def({warg("mbndind"), warg("cbndtype"), warg("dbndval"), warg("itrlimit", 'i'),
                               warg("dsbobjval"), warg("msbstatus")});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    int *cols = nullptr, count = 0;
    char *types = nullptr;
    double *values = nullptr;
    // The three lists share n: the first sets it and the other two are converted under that count,
    // so the library can read count entries from each.
    if (c.in(0, CK_COL, &n, &cols) != 0 || c.in(1, CK_CHAR, &n, &types) != 0 || c.in(2, CK_DOUBLE, &n, &values) != 0 ||
        wcount(n, &count) != 0)
      return nullptr;
    double *objectives = c.buffer<double>(count);
    int *statuses = c.buffer<int>(count);
    if (objectives == nullptr || statuses == nullptr) return nullptr;
    if (VLTRstrongbranch(c.p->prob, count, cols, types, values, c.slot[3].i, objectives, statuses) != 0) return nullptr;
    // Arguments 4 and 5 are the outputs; argument 3 is the iteration limit, which is why the
    // numbering skips it.
    if (c.out(4, count, objectives, CK_DOUBLE) != 0 || c.out(5, count, statuses, CK_INT) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(refinemipsol) {
  // The library reads and writes one entry per column, so the solution's
  // length is held to the column count.
  static const WrapperDef def({warg("options", 'i'), warg("flags", 's'), warg("solution"), warg("refined_solution")},
                              "Must provide arguments solution and refined_solution", wbits(2, 3),
                              {ATTR_ORIGINALCOLS});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    // n starts at the column count instead of -1, so the list is measured against the problem and
    // does not set the length itself.
    Py_ssize_t n = static_cast<Py_ssize_t>(c.attr[0]);
    double *solution = nullptr;
    if (c.in(2, CK_DOUBLE, &n, &solution) != 0) return nullptr;
    double *refined = c.buffer<double>(n);
    if (refined == nullptr) return nullptr;
    int status = 0;
    if (VLTRrefinemipsol(c.p->prob, c.slot[0].i, c.slot[1].s, solution, refined, &status) != 0) return nullptr;
    if (c.out(3, n, refined, CK_DOUBLE) != 0) return nullptr;
    // The status comes back as the method's result, while the refined values go into the caller's
    // list.
    return PyLong_FromLong(status);
  });
}
