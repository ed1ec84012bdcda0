// Problem methods for use inside callbacks: cuts and the cut pool of the
// node the search works on, stored bounds, strong branching with a Python
// solve callback, and the copy of every registration of another problem.
#include "basics/problem_object.h"

#include <climits>
#include <cstring>

namespace {

// Library arrays of one call, released together on every path.
struct Arrays {
  // next() hands out slots without counting against the array's size, so one call may take at most
  // ten. The largest users here, storecuts and getcpcuts, take seven each.
  void *items[10] = {};
  int used = 0;
  void *&next() { return items[used++]; }
  // Runs on each return once the object exists, which is why the methods below can leave early
  // without freeing. The pointers from take() and convert() end with it, so results have to be
  // turned into Python objects before the method returns.
  ~Arrays() {
    for (int i = 0; i < used; ++i) vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &items[i]);
  }
};

// Gives zeroed library memory for count elements of width bytes. At least one element is
// allocated, so a count of 0 still yields a usable pointer and null stands for failure alone, with
// MemoryError set.
void *take(Arrays &a, Py_ssize_t count, size_t width) {
  void *&slot = a.next();
  if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, (count > 0 ? count : 1) * width, &slot) != 0) {
    PyErr_NoMemory();
    return nullptr;
  }
  memset(slot, 0, (count > 0 ? count : 1) * width);
  return slot;
}

// Converts a list; length -1 takes the list's, else it must match.
int convert(PyObject *self, Arrays &a, Py_ssize_t *length, PyObject *list, int kind, void **out) {
  // The slot is reserved before the conversion runs, so an array stored there is released by
  // Arrays even when a later argument fails.
  void *&slot = a.next();
  int rc = conv_obj2arr(self, length, list, &slot, kind);
  *out = slot;
  return rc;
}

// Ends a method that has no result of its own: a nonzero library code becomes an exception through
// setVltrErrIfNull, zero becomes None.
PyObject *done(PyObject *self, int rc) {
  if (rc != 0) return setVltrErrIfNull(self, nullptr);
  Py_RETURN_NONE;
}

VLTRprob handle(PyObject *self) { return as_problem(self)->prob; }

// Items of a cut list must be poolcuts: anything else is refused before the library is called.
int cut_list(PyObject *self, Arrays &a, Py_ssize_t *n, PyObject *list, VLTRcut **cuts) {
  void *out = nullptr;
  if (convert(self, a, n, list, CK_CUT, &out) != 0) return -1;
  *cuts = static_cast<VLTRcut *>(out);
  return 0;
}

// The order of the conversions matters: rtype fixes the number of cuts n, mstart must then hold n
// + 1 offsets, and its last offset fixes the number of coefficients m. For two cuts with 3 and 2
// coefficients, rtype has 2 entries, mstart is [0, 3, 5], and mcols and dmatval need 5 entries
// each.
PyObject *storeaddcuts(PyObject *self, PyObject *args, PyObject *kwds, bool store) {
  static const char *add_kw[] = {"mtype", "rtype", "rhs", "mstart", "mcols", "dmatval", nullptr};
  static const char *store_kw[] = {"nodupl", "mtype", "rtype", "rhs", "mstart", "mindex", "mcols", "dmatval", nullptr};
  int nodupl = 0;
  PyObject *mtype = nullptr, *rtype = nullptr, *rhs = nullptr, *mstart = nullptr, *mindex = nullptr, *mcols = nullptr,
           *dmatval = nullptr;
  // The argument lists differ: storecuts takes nodupl first and mindex before mcols. addcuts has
  // neither, so there nodupl stays 0 and mindex stays null.
  if (store ? !PyArg_ParseTupleAndKeywords(args, kwds, "iOOOOOOO", const_cast<char **>(store_kw), &nodupl, &mtype,
                                           &rtype, &rhs, &mstart, &mindex, &mcols, &dmatval)
            : !PyArg_ParseTupleAndKeywords(args, kwds, "OOOOOO", const_cast<char **>(add_kw), &mtype, &rtype, &rhs,
                                           &mstart, &mcols, &dmatval))
    return nullptr;
  Arrays a;
  void *types = nullptr, *rows = nullptr, *rights = nullptr, *starts = nullptr, *cols = nullptr, *values = nullptr;
  Py_ssize_t n = -1;
  if (convert(self, a, &n, rtype, CK_CHAR, &rows) != 0) return nullptr;
  // Without cuts mstart is not converted and starts stays null, so it may be read only under the n
  // > 0 test further down.
  if (n != 0) {
    Py_ssize_t n1 = n + 1;
    if (convert(self, a, &n1, mstart, CK_INT64, &starts) != 0) return nullptr;
  }
  if (convert(self, a, &n, rhs, CK_DOUBLE, &rights) != 0) return nullptr;
  Py_ssize_t m = -1;
  if (n > 0) {
    m = static_cast<Py_ssize_t>(static_cast<int64_t *>(starts)[n]);
    // When m is 0 the cuts have no coefficients: mcols is left unconverted, but dmatval is still
    // checked against m and must be empty.
    if (m > 0 && convert(self, a, &m, mcols, CK_COL, &cols) != 0) return nullptr;
    if (convert(self, a, &m, dmatval, CK_DOUBLE, &values) != 0) return nullptr;
  } else {
    // With no cuts there is no m to compare with, so dmatval is accepted at whatever length it
    // has.
    Py_ssize_t any = -1;
    if (convert(self, a, &any, dmatval, CK_DOUBLE, &values) != 0) return nullptr;
  }
  if (convert(self, a, &n, mtype, CK_INT, &types) != 0) return nullptr;
  int count = static_cast<int>(n);
  if (!store)
    return done(self, VLTRaddcuts64(handle(self), count, static_cast<int *>(types), static_cast<char *>(rows),
                                    static_cast<double *>(rights), static_cast<int64_t *>(starts),
                                    static_cast<int *>(cols), static_cast<double *>(values)));
  // The library writes one handle per stored cut into this array. They are wrapped into the
  // caller's mindex list before Arrays frees the array.
  VLTRcut *made = static_cast<VLTRcut *>(take(a, n, sizeof(VLTRcut)));
  if (made == nullptr) return nullptr;
  if (VLTRstorecuts64(handle(self), count, nodupl, static_cast<int *>(types), static_cast<char *>(rows),
                      static_cast<double *>(rights), static_cast<int64_t *>(starts), made, static_cast<int *>(cols),
                      static_cast<double *>(values)) != 0)
    return setVltrErrIfNull(self, nullptr);
  if (conv_arr2obj(self, n, made, &mindex, CK_CUT) != 0) return nullptr;
  Py_RETURN_NONE;
}

// The three methods over (itype, interp, cuts).
PyObject *cut_selection(PyObject *self, PyObject *args, PyObject *kwds, int which) {
  static const char *kw3[] = {"itype", "interp", "cutind", nullptr};
  static const char *kw5[] = {"ibasis", "itype", "interp", "delta", "cutind", nullptr};
  int ibasis = 0, itype = 0, interp = 0;
  double delta = 0.0;
  PyObject *list = nullptr;
  // ibasis and delta belong to delcuts (which 2) alone. For the other two methods they keep their
  // zeros and are not passed on.
  bool ok = which == 2 ? PyArg_ParseTupleAndKeywords(args, kwds, "iiidO", const_cast<char **>(kw5), &ibasis, &itype,
                                                     &interp, &delta, &list)
                       : PyArg_ParseTupleAndKeywords(args, kwds, "iiO", const_cast<char **>(kw3), &itype, &interp, &list);
  if (!ok) return nullptr;
  Arrays a;
  Py_ssize_t n = -1;
  VLTRcut *cuts = nullptr;
  if (cut_list(self, a, &n, list, &cuts) != 0) return nullptr;
  // No list selects by type (count -1).
  const int count = list == Py_None ? -1 : static_cast<int>(n);
  switch (which) {
    case 0: return done(self, VLTRloadcuts(handle(self), itype, interp, count, cuts));
    case 1: return done(self, VLTRdelcpcuts(handle(self), itype, interp, count, cuts));
    default: return done(self, VLTRdelcuts(handle(self), ibasis, itype, interp, delta, count, cuts));
  }
}

}  // namespace

PyObject *problem_addcuts(PyObject *self, PyObject *args, PyObject *kwds) { return storeaddcuts(self, args, kwds, false); }
PyObject *problem_storecuts(PyObject *self, PyObject *args, PyObject *kwds) { return storeaddcuts(self, args, kwds, true); }
PyObject *problem_loadcuts(PyObject *self, PyObject *args, PyObject *kwds) { return cut_selection(self, args, kwds, 0); }
PyObject *problem_delcpcuts(PyObject *self, PyObject *args, PyObject *kwds) { return cut_selection(self, args, kwds, 1); }
PyObject *problem_delcuts(PyObject *self, PyObject *args, PyObject *kwds) { return cut_selection(self, args, kwds, 2); }

PyObject *problem_setbranchcuts(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"mindex", nullptr};
  PyObject *list = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char **>(keywords), &list)) return nullptr;
  Arrays a;
  Py_ssize_t n = -1;
  VLTRcut *cuts = nullptr;
  if (cut_list(self, a, &n, list, &cuts) != 0) return nullptr;
  // The list's own count is passed here; there is no selection by type as in cut_selection.
  return done(self, VLTRsetbranchcuts(handle(self), static_cast<int>(n), cuts));
}

PyObject *problem_storebounds(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"mcols", "type", "bds", nullptr};
  PyObject *mcols = nullptr, *types = nullptr, *bds = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OOO", const_cast<char **>(keywords), &mcols, &types, &bds))
    return nullptr;
  Arrays a;
  Py_ssize_t n = -1;
  void *c = nullptr, *t = nullptr, *v = nullptr;
  // mcols fixes the number of bounds, and types and bds must then have the same length. The chain
  // stops at the first conversion that fails.
  if (convert(self, a, &n, mcols, CK_COL, &c) != 0 || convert(self, a, &n, types, CK_CHAR, &t) != 0 ||
      convert(self, a, &n, bds, CK_DOUBLE, &v) != 0)
    return nullptr;
  void *stored = nullptr;
  if (VLTRstorebounds(handle(self), static_cast<int>(n), static_cast<int *>(c), static_cast<char *>(t),
                      static_cast<double *>(v), &stored) != 0)
    return setVltrErrIfNull(self, nullptr);
  // The library's pointer travels through Python inside a generic handle, and setbranchbounds
  // takes it out again.
  return handle_new(&generic_type, stored);
}

PyObject *problem_setbranchbounds(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"mindex", nullptr};
  PyObject *bounds = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char **>(keywords), &bounds)) return nullptr;
  // The type test has to come before the cast below, because ptr can be read only from a
  // HandleObject.
  if (!PyObject_TypeCheck(bounds, &generic_type))
    return raise_runtime("setbranchbounds must be given the object that storebounds returned");
  void *stored = reinterpret_cast<HandleObject *>(bounds)->ptr;
  // A handle that carries no pointer is turned away here, so the library is not called with null.
  if (stored == nullptr) return setVltrErrIfNull(self, nullptr);
  return done(self, VLTRsetbranchbounds(handle(self), stored));
}

PyObject *problem_getcutslack(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"cut", nullptr};
  PyObject *cut = nullptr;
  // When parsing fails, the type test is skipped while cut is still null. Both failures end in the
  // same message, so the parser's own exception is cleared first.
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char **>(keywords), &cut) ||
      !PyObject_TypeCheck(cut, &poolcut_type)) {
    PyErr_Clear();
    return raise_runtime("getcutslack must be provided a single cut as the only argument");
  }
  double slack = 0.0;
  if (VLTRgetcutslack(handle(self), static_cast<VLTRcut>(reinterpret_cast<HandleObject *>(cut)->ptr), &slack) != 0)
    return setVltrErrIfNull(self, nullptr);
  return PyFloat_FromDouble(slack);
}

PyObject *problem_getcutmap(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"cuts", "cutmap", nullptr};
  PyObject *list = nullptr, *cutmap = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO", const_cast<char **>(keywords), &list, &cutmap)) return nullptr;
  Arrays a;
  Py_ssize_t n = -1;
  VLTRcut *cuts = nullptr;
  if (cut_list(self, a, &n, list, &cuts) != 0) return nullptr;
  // One int for each cut of the list, filled by the library and then copied into cutmap.
  int *rows = static_cast<int *>(take(a, n, sizeof(int)));
  if (rows == nullptr) return nullptr;
  if (VLTRgetcutmap(handle(self), static_cast<int>(n), cuts, rows) != 0) return setVltrErrIfNull(self, nullptr);
  if (conv_arr2obj(self, n, rows, &cutmap, CK_INT) != 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject *problem_getcutlist(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"itype", "interp", "size", "cutind", nullptr};
  int itype = 0, interp = 0, size = 0;
  PyObject *cutind = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "iiiO", const_cast<char **>(keywords), &itype, &interp, &size, &cutind))
    return nullptr;
  int count = 0;
  // Asking with room for 0 entries fetches just the count, and size is then lowered to it. With 4
  // matching cuts, a size of 10 becomes 4 and a size of 3 stays 3.
  if (VLTRgetcutlist(handle(self), itype, interp, &count, 0, nullptr) != 0) return setVltrErrIfNull(self, nullptr);
  if (size > count) size = count;
  Arrays a;
  VLTRcut *cuts = static_cast<VLTRcut *>(take(a, count, sizeof(VLTRcut)));
  if (cuts == nullptr) return nullptr;
  if (VLTRgetcutlist(handle(self), itype, interp, &count, size, cuts) != 0) return setVltrErrIfNull(self, nullptr);
  if (conv_arr2obj(self, size > 0 ? size : 0, cuts, &cutind, CK_CUT) != 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject *problem_getcpcutlist(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"itype", "interp", "delta", "size", "cutind", "viol", nullptr};
  int itype = 0, interp = 0, size = 0;
  double delta = 0.0;
  PyObject *cutind = nullptr, *viol = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "iidiOO", const_cast<char **>(keywords), &itype, &interp, &delta, &size,
                                   &cutind, &viol))
    return nullptr;
  int count = 0;
  if (VLTRgetcpcutlist(handle(self), itype, interp, delta, &count, 0, nullptr, nullptr) != 0)
    return setVltrErrIfNull(self, nullptr);
  if (size > count) size = count;
  // A negative size counts as 0, so the second call then has no room for entries and brings back
  // just the count.
  if (size < 0) size = 0;
  Arrays a;
  // None for cutind or viol means that array is not wanted, and the library gets null in its
  // place.
  VLTRcut *cuts = cutind != Py_None ? static_cast<VLTRcut *>(take(a, size, sizeof(VLTRcut))) : nullptr;
  double *v = viol != Py_None ? static_cast<double *>(take(a, size, sizeof(double))) : nullptr;
  // A null pointer may simply mean that None was passed, so a failed allocation is recognized by
  // the pending MemoryError and not by the pointers.
  if (PyErr_Occurred()) return nullptr;
  if (VLTRgetcpcutlist(handle(self), itype, interp, delta, &count, size, cuts, v) != 0)
    return setVltrErrIfNull(self, nullptr);
  // The second call writes count again, so the number of entries to convert is taken as the
  // smaller of the two values.
  const Py_ssize_t filled = size < count ? size : count;
  if (conv_arr2obj(self, filled, cuts, &cutind, CK_CUT) != 0 || conv_arr2obj(self, filled, v, &viol, CK_DOUBLE) != 0)
    return nullptr;
  // The library's count is returned, not the length of the lists. With 8 matching cuts and a size
  // of 3 the lists get 3 entries, and the 8 tells the caller that there are more.
  return PyLong_FromLong(count);
}

PyObject *problem_getcpcuts(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"index", "size", "type", "rtype", "mstart", "mcols", "dmatval", "drhs", nullptr};
  PyObject *index = nullptr, *type = nullptr, *rtype = nullptr, *mstart = nullptr, *mcols = nullptr, *dmatval = nullptr,
           *drhs = nullptr;
  long long size = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "OLOOOOOO", const_cast<char **>(keywords), &index, &size, &type, &rtype,
                                   &mstart, &mcols, &dmatval, &drhs))
    return nullptr;
  Arrays a;
  Py_ssize_t n = -1;
  VLTRcut *cuts = nullptr;
  if (cut_list(self, a, &n, index, &cuts) != 0) return nullptr;
  // One offset more than there are cuts: starts[n] is the end of the last cut and therefore the
  // total number of coefficients.
  int64_t *starts = static_cast<int64_t *>(take(a, n + 1, sizeof(int64_t)));
  if (starts == nullptr) return nullptr;
  // A first pass with size 0 and null arrays fetches the offsets alone. The arrays for the second
  // pass can be sized only once they are known.
  if (VLTRgetcpcuts64(handle(self), cuts, static_cast<int>(n), 0, nullptr, nullptr, starts, nullptr, nullptr,
                      nullptr) != 0)
    return setVltrErrIfNull(self, nullptr);
  const long long m = starts[n];
  // Brings size into the range 0 to m: with 5 coefficients, 100 becomes 5 and -1 becomes 0. Just
  // cols and values depend on it; the arrays with one entry per cut keep their full length.
  if (size > m) size = m;
  if (size < 0) size = 0;
  int *types = static_cast<int *>(take(a, n, sizeof(int)));
  char *rows = static_cast<char *>(take(a, n, 1));
  int *cols = static_cast<int *>(take(a, size, sizeof(int)));
  double *values = static_cast<double *>(take(a, size, sizeof(double)));
  double *rights = static_cast<double *>(take(a, n, sizeof(double)));
  // Tests the five allocations above at once, since take() leaves MemoryError pending when one of
  // them fails.
  if (PyErr_Occurred()) return nullptr;
  if (VLTRgetcpcuts64(handle(self), cuts, static_cast<int>(n), size, types, rows, starts, cols, values, rights) != 0)
    return setVltrErrIfNull(self, nullptr);
  // The lists are converted one after the other, so a failure part of the way may leave the
  // earlier ones already filled.
  if (conv_arr2obj(self, n, types, &type, CK_INT) != 0 || conv_arr2obj(self, n, rows, &rtype, CK_CHAR) != 0 ||
      conv_arr2obj(self, n + 1, starts, &mstart, CK_INT64) != 0 || conv_arr2obj(self, size, cols, &mcols, CK_COL) != 0 ||
      conv_arr2obj(self, size, values, &dmatval, CK_DOUBLE) != 0 || conv_arr2obj(self, n, rights, &drhs, CK_DOUBLE) != 0)
    return nullptr;
  Py_RETURN_NONE;
}

PyObject *problem_interrupt(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"reason", nullptr};
  long reason = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "l", const_cast<char **>(keywords), &reason)) return nullptr;
  // A C long has 64 bits on some platforms while the library takes an int. Without this test the
  // cast below could turn 4294967296 into a reason of 0.
  if (reason < INT_MIN || reason > INT_MAX) return raise_runtime("The reason of an interrupt must be a 32-bit integer");
  return done(self, VLTRinterrupt(handle(self), static_cast<int>(reason)));
}

PyObject *problem_copycallbacks(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"src", nullptr};
  PyObject *src = nullptr;
  // The tests run from left to right, so src is read as a problem only after parsing and the type
  // test have passed. Both problems must already have their library problem.
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O", const_cast<char **>(keywords), &src) ||
      !PyObject_TypeCheck(src, &problem_type) || as_problem(src)->prob == nullptr || handle(self) == nullptr) {
    PyErr_Clear();
    return raise_runtime("copycallbacks() must be called with the source problem as argument");
  }
  // The copied registrations are added to those self already has; none of its own are replaced.
  if (callbacks_copy(as_problem(self), as_problem(src)) < 0) return setVltrErrIfNull(self, nullptr);
  Py_RETURN_NONE;
}
