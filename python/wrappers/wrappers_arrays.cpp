// The array interface that creates modelling objects: addcols, addrows,
// addqmatrix and loadproblem, and the object creation they share.
#include "wrappers.h"

#include <cstring>

// The name and signature must agree with the declarations made in wrappers.h through
// VELTRA_WRAPPER_NAMES.
#define WRAPPER(NAME) PyObject *VLTR_PY_##NAME(PyObject *self, PyObject *args, PyObject *kwds)

namespace {

// The codes go straight into a variable's vartype field. An unknown letter raises and leaves
// *vartype as it was.
int vartype_of_letter(char letter, int *vartype) {
  switch (letter) {
    case 'B': *vartype = 1; return 0;
    case 'C': *vartype = 0; return 0;
    case 'I': *vartype = 2; return 0;
    case 'P': *vartype = 5; return 0;
    case 'R': *vartype = 4; return 0;
    case 'S': *vartype = 3; return 0;
    default: raise_runtime("Incorrect variable type"); return -1;
  }
}

// The type letter of item j of a types list.
int letter_of_item(PyObject *types, Py_ssize_t j, char *letter) {
  // A new reference, dropped on both paths below. Only str and bytes are accepted, and an error
  // from the lookup itself gives way to the message with the index.
  PyObject *item = PySequence_GetItem(types, j);
  if (item == nullptr || (!PyUnicode_Check(item) && !PyBytes_Check(item))) {
    Py_XDECREF(item);
    PyErr_Clear();
    PyErr_Format(PyExc_RuntimeError, "Cannot get variable type with index %d", static_cast<int>(j));
    return -1;
  }
  char *text = pyStrToStr(item);
  Py_DECREF(item);
  if (text == nullptr) return -1;
  *letter = text[0];
  // The allocator's free takes the address of an untyped pointer, hence the copy into a void
  // pointer.
  void *buffer = text;
  vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
  return 0;
}

// The map is made when the first batch needs it; an existing one is kept with its entries.
int ensure_map(PyObject **map) {
  if (*map == nullptr) *map = serial_map_new();
  return *map == nullptr ? -1 : 0;
}

// The name of a new object: item i of names itself, or the generated one.
// A name holding a NUL is refused before any object or column is made.
PyObject *object_name(PyObject *names, Py_ssize_t i, const char *prefix, int64_t serial, const char *missing) {
  // Without names, the serial makes the name: prefix "C" and serial 7 give "C7". The number is the
  // object's serial, not its column or row index.
  if (names == nullptr || names == Py_None)
    return PyUnicode_FromFormat("%s%lld", prefix, static_cast<long long>(serial));
  PyObject *item = PySequence_GetItem(names, i);
  if (item == nullptr) {
    PyErr_Clear();
    // missing is a format with one %d for the position in names. The caller gets a new reference,
    // or null with an exception set.
    PyErr_Format(PyExc_RuntimeError, missing, static_cast<int>(i));
  } else if (refuse_nul_name(item) < 0) {
    Py_CLEAR(item);
  }
  return item;
}

bool given(PyObject *o) { return o != nullptr && o != Py_None; }

// The cycle collector paused while a batch of objects is made: the new
// objects form no garbage, and collections over a growing list of them
// would cost time in proportion to the batch at every collection.
class CollectorPause {
 public:
  // PyGC_Disable returns whether the collector was on, so a pause inside another one, or under a
  // caller that had switched it off, does not switch it on again.
  CollectorPause() : was_enabled_(PyGC_Disable()) {}
  ~CollectorPause() {
    if (was_enabled_) PyGC_Enable();
  }
  // A copy would run the destructor twice and could end the pause early.
  CollectorPause(const CollectorPause &) = delete;
  CollectorPause &operator=(const CollectorPause &) = delete;

 private:
  int was_enabled_;
};

// Gives item k of names to row or column (type 1 or 2) first + k, one
// library call per name; an item that is no text raises failure (formatted
// with k).
int name_each(ProblemObject *p, PyObject *names, int type, int first, int count, const char *failure) {
  for (int k = 0; k < count; ++k) {
    PyObject *item = PySequence_GetItem(names, k);
    // The type test comes first so that name_to_str sees only str or bytes; anything else leaves
    // text null and takes the error path.
    char *text = item != nullptr && (PyUnicode_Check(item) || PyBytes_Check(item)) ? name_to_str(item) : nullptr;
    Py_XDECREF(item);
    if (text == nullptr) {
      // A name holding a NUL is refused as such.
      if (PyErr_ExceptionMatches(PyExc_ValueError)) return -1;
      PyErr_Clear();
      PyErr_Format(PyExc_RuntimeError, failure, k);
      return -1;
    }
    // The range from first + k to first + k covers one row or column. If a later name fails, the
    // names given before it stay in the library.
    int rc = VLTRaddnames(p->prob, type, text, first + k, first + k);
    void *buffer = text;
    vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
    if (rc != 0) return -1;
  }
  return 0;
}

}  // namespace

ObjectMark object_mark(ProblemObject *p) {
  // A list that does not exist yet counts as length 0.
  return {p->variables != nullptr ? PyList_GET_SIZE(p->variables) : 0,
          p->constraints != nullptr ? PyList_GET_SIZE(p->constraints) : 0};
}

// Takes the objects behind the mark out of the lists and their maps; the
// error pending (or the library's) stays the one reported.
void object_rollback(ProblemObject *p, ObjectMark mark) {
  PyObject *type, *value, *traceback;
  // The pending exception is set aside because the map and list calls below may raise or clear
  // errors of their own; it is put back at the end.
  PyErr_Fetch(&type, &value, &traceback);
  struct {
    PyObject *list;
    PyObject *map;
    Py_ssize_t keep;
    bool var;
  } kinds[2] = {{p->variables, p->varmap, mark.variables, true}, {p->constraints, p->conmap, mark.constraints, false}};
  for (auto &k : kinds) {
    if (k.list == nullptr) continue;
    // The map entries go first, while the list still holds the objects whose serials are needed to
    // find them. With 5 kept out of 8, the objects at 7, 6 and 5 lose their entries.
    for (Py_ssize_t i = PyList_GET_SIZE(k.list) - 1; i >= k.keep; --i) {
      PyObject *obj = PyList_GET_ITEM(k.list, i);
      int64_t serial = k.var ? reinterpret_cast<VarObject *>(obj)->serial : reinterpret_cast<ConstraintObject *>(obj)->serial;
      if (k.map != nullptr && map_remove(k.map, serial) < 0) PyErr_Clear();
    }
    // Cutting the tail off in one step drops the list's references; objects before keep are not
    // touched.
    if (PyList_GET_SIZE(k.list) > k.keep) PyList_SetSlice(k.list, k.keep, PyList_GET_SIZE(k.list), nullptr);
  }
  PyErr_Restore(type, value, traceback);
}

int addColsAsVariables(ProblemObject *p, PyObject *names, PyObject *types, int ntypes, const int *typecols,
                       const char *letters, const double *limits, int first, int count) {
  // PySequence_Size gives -1 for something that is no sequence, so that case ends here as well,
  // and its own error is cleared in favour of the length message.
  if (given(names) && PySequence_Size(names) != count) {
    PyErr_Clear();
    raise_runtime("Incorrect length of variable name list");
    return -1;
  }
  if (given(types) && PySequence_Size(types) != count) {
    PyErr_Clear();
    raise_runtime("Incorrect length of variable type list");
    return -1;
  }
  // The letters of the new columns when they come as positions and letters.
  char *column_letters = nullptr;
  // A types list takes precedence: positions and letters are used only when no list was given.
  if (!given(types) && letters != nullptr) {
    void *buffer = nullptr;
    if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, count > 0 ? count : 1, &buffer) != 0) {
      PyErr_NoMemory();
      return -1;
    }
    column_letters = static_cast<char *>(buffer);
    // Columns that typecols does not mention stay 'C', and positions outside the batch are
    // ignored. With count 4, typecols {2} and letters "I" the result is "CCIC".
    memset(column_letters, 'C', count > 0 ? count : 1);
    for (int i = 0; i < ntypes; ++i)
      if (typecols[i] >= 0 && typecols[i] < count) column_letters[typecols[i]] = letters[i];
  }
  // Declared after the length checks and the allocation, so it covers the loop and ends on return.
  CollectorPause pause;
  int rc = ensure_map(&p->varmap);
  // The loop stops at the first failure but does not undo the objects already added; the caller
  // takes them back with object_rollback and a mark made before this call.
  for (int j = 0; rc == 0 && j < count; ++j) {
    VarObject *x = var_new();
    if (x == nullptr) {
      rc = -1;
      break;
    }
    x->name = object_name(names, j, "C", x->serial, "Cannot get variable name indexed by %d");
    char letter = 0;
    if (x->name == nullptr) {
      rc = -1;
    } else if (given(types)) {
      rc = letter_of_item(types, j, &letter);
    } else if (column_letters != nullptr) {
      letter = column_letters[j];
    }
    // Without a types list or letters the variable keeps the type that var_new gave it.
    if (rc == 0 && letter != 0) rc = vartype_of_letter(letter, &x->vartype);
    // Each limit goes to the column at the same position in typecols; if a column appears twice,
    // the last limit wins.
    if (rc == 0 && column_letters != nullptr && limits != nullptr)
      for (int i = 0; i < ntypes; ++i)
        if (typecols[i] == j) x->threshold = limits[i];
    if (rc == 0 && PyList_Append(p->variables, reinterpret_cast<PyObject *>(x)) < 0) {
      PyErr_Clear();
      raise_runtime("Cannot add variable to problem's variable set");
      rc = -1;
    }
    // The map ties the variable's serial to its column index, so first has to be the index the
    // library will give the batch's first column.
    if (rc == 0 && map_store(p->varmap, x->serial, first + j) < 0) {
      PyErr_Clear();
      raise_runtime("Could not amend variable map");
      rc = -1;
    }
    // The list holds its own reference by now. If the append failed, this one is the last and the
    // variable goes away here.
    Py_DECREF(x);
  }
  void *buffer = column_letters;
  vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
  return rc;
}

int setColNamesTypes(ProblemObject *p, PyObject *names, const char *letters, int first, int count) {
  // Names are given by index, so the columns must already exist in the library. The 2 selects
  // columns in name_each.
  if (given(names) && name_each(p, names, 2, first, count, "Erroneous name for variable %d") != 0) return -1;
  // Without letters there is no type to change; the count test also avoids asking for an empty
  // array.
  if (letters == nullptr || count == 0) return 0;
  void *buffer = nullptr;
  if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, sizeof(int) * count, &buffer) != 0) {
    PyErr_Format(PyExc_RuntimeError, "Cannot allocate %d columns", count);
    return -1;
  }
  int *columns = static_cast<int *>(buffer);
  // With first 5 and count 3 the indices are 5, 6, 7, matching letters[0] to letters[2].
  for (int j = 0; j < count; ++j) columns[j] = first + j;
  int rc = VLTRchgcoltype(p->prob, count, columns, letters);
  vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
  return rc == 0 ? 0 : -1;
}

// Works as addColsAsVariables does for columns, without types. After a failure the constraints
// added so far remain until the caller rolls back to its mark.
int addRowsAsConstraints(ProblemObject *p, PyObject *names, int first, int count) {
  if (ensure_map(&p->conmap) != 0) return -1;
  CollectorPause pause;
  for (int i = 0; i < count; ++i) {
    ConstraintObject *c = constraint_new();
    if (c == nullptr) return -1;
    c->name = object_name(names, i, "R", c->serial, "Cannot get row name indexed by %d");
    int rc = c->name == nullptr ? -1 : 0;
    if (rc == 0 && PyList_Append(p->constraints, reinterpret_cast<PyObject *>(c)) < 0) {
      PyErr_Clear();
      PyErr_Format(PyExc_RuntimeError, "Cannot add row %d to problem's list of constraints",
                   static_cast<int>(c->serial));
      rc = -1;
    }
    // The row index is stored under the serial, so the rows must be appended to the library in the
    // same order, starting at first.
    if (rc == 0 && map_store(p->conmap, c->serial, first + i) < 0) {
      PyErr_Clear();
      raise_runtime("Could not amend constraint map");
      rc = -1;
    }
    Py_DECREF(c);
    if (rc != 0) return -1;
  }
  return 0;
}

int setRowNames(ProblemObject *p, PyObject *names, int first, int count) {
  // Generated names such as "R12" stay on the Python objects; only names the caller passed are
  // sent to the library.
  if (!given(names) || count == 0) return 0;
  return name_each(p, names, 1, first, count, "Cannot convert constraint name");
}

WRAPPER(addcols) {
  static const WrapperDef def({warg("objx"), warg("mstart"), warg("mrwind"), warg("dmatval"), warg("bdl"), warg("bdu"),
                               wopt("names"), wopt("types")},
                              "Must provide arguments objx, mstart, mrwind, dmatval, bdl, bdu", wbits(0, 1, 2, 3, 4, 5),
                              {1214});
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1, k = -1;
    double *objx = nullptr, *dmatval = nullptr, *bdl = nullptr, *bdu = nullptr;
    long long *mstart = nullptr;
    int *mrwind = nullptr, ncols = 0;
    char *letters = nullptr;
    // objx is converted first because it sets n, the number of columns the lists below are
    // measured against.
    if (c.in(0, CK_DOUBLE, &n, &objx) != 0) return nullptr;
    // The starts take one entry more than there are columns, the last marking the end of the final
    // column: 3 columns need 4 starts.
    Py_ssize_t nstart = n + 1;
    // With no columns mstart is not converted and stays null. Here the coefficient count k comes
    // from the length of mrwind, and dmatval has to match it.
    if ((n > 0 && c.in(1, CK_INT64, &nstart, &mstart) != 0) || c.in(2, CK_ROW, &k, &mrwind) != 0 ||
        c.in(3, CK_DOUBLE, &k, &dmatval) != 0 || c.in(4, CK_DOUBLE, &n, &bdl) != 0 ||
        c.in(5, CK_DOUBLE, &n, &bdu) != 0 || wcount(n, &ncols) != 0)
      return nullptr;
    // A types list of the wrong length is refused by the object creation,
    // with its own message, as a names list is.
    PyObject *types = c.obj(7);
    bool types_fit = !given(types) || !PySequence_Check(types) || PySequence_Size(types) == n;
    if (types_fit && c.in(7, CK_CHAR, &n, &letters) != 0) return nullptr;
    // The columns go before a nonlinear objective's auxiliary column.
    KeptObjective kept;
    // From here on each path must reach put_objective_pair, so the steps below record failure in
    // ok and do not return early.
    if (take_objective_pair(c.p, &kept) != 0) return nullptr;
    // The attribute was read before the pair was taken out and still counts the auxiliary column.
    // With 10 columns and a held pair the new ones start at 9.
    const int first = static_cast<int>(c.attr[0]) - (kept.held ? 1 : 0);
    ObjectMark mark = object_mark(c.p);
    bool ok = true;
    // The objects are made before the library call, so a bad name or type is refused while the
    // problem still has its old columns. The call itself carries no types; setColNamesTypes sets
    // them afterwards.
    if (addColsAsVariables(c.p, c.obj(6), c.obj(7), 0, nullptr, nullptr, nullptr, first, ncols) != 0 ||
        VLTRaddcols64(c.p->prob, ncols, k < 0 ? 0 : k, objx, reinterpret_cast<int64_t *>(mstart), mrwind, dmatval, bdl,
                      bdu) != 0) {
      // No Python exception means that the library call failed. Its message is turned into one
      // now, before later steps can replace the library's last error, and the rollback keeps it.
      if (!PyErr_Occurred()) setVltrErrIfNull(c.self, nullptr);
      object_rollback(c.p, mark);
      ok = false;
    }
    // The library has the columns by now, so a failure here reports the error but leaves the
    // objects, which still match those columns.
    if (ok && setColNamesTypes(c.p, c.obj(6), letters, first, ncols) != 0) ok = false;
    if (put_objective_pair(c.p, &kept) != 0) ok = false;
    if (!ok) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(addrows) {
  // Built in a lambda because the constructor has no parameter for parse_replaced. With it set, a
  // call that does not parse raises the Must-provide text in place of the TypeError.
  static const WrapperDef def = [] {
    WrapperDef d({warg("qrtype"), warg("rhs"), warg("mstart"), warg("mclind"), warg("dmatval"), wopt("range"),
                  wopt("names")},
                 "Must provide arguments qrtype, rhs, mstart, mclind, dmatval", wbits(0, 1, 2, 3, 4), {1124});
    d.parse_replaced = true;
    return d;
  }();
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t m = -1, k = -1;
    char *qrtype = nullptr;
    long long *mstart = nullptr;
    double *rhs = nullptr, *range = nullptr, *dmatval = nullptr;
    int *mclind = nullptr, nrows = 0;
    // The row types set m, which the right-hand sides and ranges are then held to.
    if (c.in(0, CK_CHAR, &m, &qrtype) != 0) return nullptr;
    Py_ssize_t nstart = m + 1;
    if ((m > 0 && c.in(2, CK_INT64, &nstart, &mstart) != 0) || c.in(1, CK_DOUBLE, &m, &rhs) != 0 ||
        c.in(5, CK_DOUBLE, &m, &range) != 0 || wcount(m, &nrows) != 0)
      return nullptr;
    if (m <= 0) return nullptr;
    // The last start is the coefficient count: for 2 rows with starts 0, 3, 5 it is 5, and mclind
    // and dmatval are held to that length. This differs from addcols, which counts mrwind.
    k = mstart[m];
    // When all rows are empty the column indices are not converted and stay null.
    if ((k > 0 && c.in(3, CK_COL, &k, &mclind) != 0) || c.in(4, CK_DOUBLE, &k, &dmatval) != 0) return nullptr;
    // The rows go before a nonlinear objective's auxiliary row.
    KeptObjective kept;
    if (take_objective_pair(c.p, &kept) != 0) return nullptr;
    // As in addcols, a held pair's auxiliary row is still in the attribute and is taken off, so
    // the constraints map to the rows the library is about to add.
    const int first = static_cast<int>(c.attr[0]) - (kept.held ? 1 : 0);
    ObjectMark mark = object_mark(c.p);
    bool ok = true;
    if (addRowsAsConstraints(c.p, c.obj(6), first, nrows) != 0 ||
        VLTRaddrows64(c.p->prob, nrows, k < 0 ? 0 : k, qrtype, rhs, range, reinterpret_cast<int64_t *>(mstart), mclind,
                      dmatval) != 0) {
      if (!PyErr_Occurred()) setVltrErrIfNull(c.self, nullptr);
      object_rollback(c.p, mark);
      ok = false;
    }
    // The constraints have their names already; this passes them to the library, which can take
    // them only once the rows are there.
    if (ok && setRowNames(c.p, c.obj(6), first, nrows) != 0) ok = false;
    // Runs after a failure too, as the pair would otherwise stay out of the problem.
    if (put_objective_pair(c.p, &kept) != 0) ok = false;
    if (!ok) return nullptr;
    Py_RETURN_NONE;
  });
}

WRAPPER(addqmatrix) {
  // The mask is 14, for arguments 1 to 3. The row is not covered by it; index() converts it and
  // reports its own error.
  static const WrapperDef def({warg("irow"), warg("mqc1"), warg("mqc2"), warg("dqe")},
                              "Must provide arguments mqc1, mqc2, dqe", wbits(1, 2, 3));
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    int row = 0;
    Py_ssize_t t = -1;
    int *q1 = nullptr, *q2 = nullptr;
    double *dqe = nullptr;
    // The three triplet lists share t, so entry i of each belongs to the same term.
    if (c.index(0, CK_ROW, &row) != 0 || c.in(1, CK_COL, &t, &q1) != 0 || c.in(2, CK_COL, &t, &q2) != 0 ||
        c.in(3, CK_DOUBLE, &t, &dqe) != 0)
      return nullptr;
    return wdone(VLTRaddqmatrix64(c.p->prob, row, t < 0 ? 0 : t, q1, q2, dqe));
  });
}

WRAPPER(addmipsol) {
  // solname may be omitted (or None): the library then names the solution.
  static const WrapperDef def({warg("mipsolval"), wopt("mipsolcol"), wopt("solname", 'z')},
                              "Must provide argument mipsolval", wbits(0));
  return run_wrapper(self, args, kwds, def, [](WrapperCall &c) -> PyObject * {
    Py_ssize_t n = -1;
    // Without column indices the values are dense and must number one per column, so n is preset
    // to the column count. With indices n stays -1 and the two lists only have to agree with each
    // other.
    if (c.none(1)) {
      int64_t ncols = 0;
      if (VLTRgetintattrib64(c.p->prob, 1214, &ncols) != 0) return nullptr;
      n = static_cast<Py_ssize_t>(ncols);
    }
    double *values = nullptr;
    int *cols = nullptr, count = 0;
    if (c.in(0, CK_DOUBLE, &n, &values) != 0 || c.in(1, CK_COL, &n, &cols) != 0 || wcount(n, &count) != 0)
      return nullptr;
    // cols is null for a dense solution, and the name is null when omitted because only 's' slots
    // are preset to "", not this 'z' one.
    return wdone(VLTRaddmipsol(c.p->prob, count, values, cols, c.slot[2].s));
  });
}
