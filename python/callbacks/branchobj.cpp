// veltra.branchobj: a branching object of the library, made from a problem
// and branches written as modelling constraints, or handed to a
// chgbranchobject callback.
#include "basics/problem_object.h"

#include <cstring>
#include <initializer_list>

namespace {

// Wraps a library branching object as a Python type, with constructor, methods and garbage
// collection support. The constructor creates the handle for a problem and walks the given
// branches: a linear constraint on one variable becomes bounds, other linear ones become rows, and
// nonlinear ones are refused. The methods turn Python sequences into C arrays, call the library,
// free the arrays and turn a nonzero code into an exception. They share the handle, the owning
// problem and the isoriginal flag, which sets how columns are read. Storing gives the handle away,
// after which methods raise or return an empty answer.
BranchObject *as_bo(PyObject *o) { return reinterpret_cast<BranchObject *>(o); }

const char *const kBadCreation =
    "Incorrect creation of branching object: must provide a problem and, optionally, a list of branches and a "
    "True/False flag. The flag must be True if the list of branches is provided";

// Column arguments: the problem's columns (indices, names, variables) for an
// original object, plain integers otherwise.
int column_kind(BranchObject *b) { return b->isoriginal ? CK_COL : CK_INT; }

// A method on an object without a handle (after store) uses no handle.
bool has_handle(BranchObject *b) {
  // Callers return null at once on false, as the exception is already set.
  if (b->bo != nullptr) return true;
  raise_runtime("The branching object has no library object (it was stored or handed over)");
  return false;
}

// The code may come from a failed array conversion as well as from the library, so the methods run
// both through here as their last step.
PyObject *bo_result(PyObject *self, int rc) {
  if (rc != 0) return setVltrErrIfNull(self, nullptr);
  Py_RETURN_NONE;
}

// Entries may be null, since callers list every array they might have filled, even when an earlier
// step failed. The free call wants the address of a pointer, so a local copy is passed; the
// caller's own pointers are left dangling and must not be used afterwards.
void free_arrays(std::initializer_list<void *> arrays) {
  for (void *a : arrays) {
    void *buffer = a;
    vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
  }
}

// Takes a buffer of count elements of width bytes (at least one); null with MemoryError.
void *take(Py_ssize_t count, size_t width) {
  void *buffer = nullptr;
  // A count of zero still asks for one element, so null can only mean failure and never an empty
  // array.
  if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, (count > 0 ? count : 1) * width, &buffer) != 0) {
    PyErr_NoMemory();
    return nullptr;
  }
  memset(buffer, 0, (count > 0 ? count : 1) * width);
  return buffer;
}

// ---- building from modelling constraints --------------------------------

bool linear_single(PyObject *body, PyObject **var, double *coef, double *constant) {
  *constant = 0.0;
  // Splits the body into coef * var + constant: 2x + 3 gives coefficient 2 and constant 3. False
  // means it has no such form, as with x + y, which has two live terms, or an expression with
  // none; the caller then makes a row of it.
  switch (getExprType(body)) {
    // No reference is taken here or for a linear term, so var is good only while the constraint's
    // body lives.
    case EK_VAR: *var = body, *coef = 1.0; return true;
    case EK_LINTERM: *var = as_lin(body)->var, *coef = as_lin(body)->coef; return true;
    case EK_EXPRESSION: {
      ExpressionObject *e = as_expr(body);
      if (e->lin.live != 1) return false;
      Py_ssize_t pos = 0;
      if (!lin_next(&e->lin, &pos, var, coef)) return false;
      *constant = e->constant;
      return true;
    }
    default: return false;
  }
}

// An expression whose quadratic dictionary exists but is empty still counts as linear.
bool has_nonlinear_part(PyObject *body) {
  int kind = getExprType(body);
  if (kind == EK_QUADTERM || kind == EK_NONLINEAR) return true;
  if (kind == EK_EXPRESSION) {
    ExpressionObject *e = as_expr(body);
    return e->quadratic != nullptr && PyDict_GET_SIZE(e->quadratic) > 0;
  }
  return false;
}

// A one-variable constraint a x + c in [lb, ub] as bounds on x: the constant
// moves to the bounds, as it does for a row.
int add_bound(BranchObject *b, ProblemObject *p, int branch, ConstraintObject *c, PyObject *var, double a,
              double constant) {
  if (var == nullptr) return raise_runtime("Invalid constraint in addbounds"), -1;
  // Both ends are divided by the coefficient below, so zero has to be stopped here.
  if (a == 0.0) return raise_runtime("Coefficient zero in branch"), -1;
  long long col = map_lookup(p->varmap, var_serial(var));
  // The value -2 means the lookup itself failed and is passed on without a new message; any other
  // negative value means the variable is not in the problem.
  if (col == -2) return -1;
  if (col < 0) return raise_runtime("Variable in branching object has not been added to problem yet"), -1;
  // Ends at or beyond 5e19 in size count as infinite and are set to exactly 1e20 or -1e20, without
  // shifting by the constant, so the comparisons below can recognise them. For 2x + 3 in [1, 9]
  // the shifted ends are -2 and 6, and x lies in [-1, 3].
  const double lb = c->lb > -5e19 ? c->lb - constant : -1e20, ub = c->ub < 5e19 ? c->ub - constant : 1e20;
  double lower, upper;
  if (a > 0) {
    lower = lb > -1e20 ? lb / a : -1e20;
    upper = ub < 1e20 ? ub / a : 1e20;
  } else {
    // Dividing by a negative coefficient swaps the ends, and an infinite end changes sides too.
    // For -2x + 3 in [1, 9] the shifted ends are again -2 and 6, so lower is 6 / -2 = -3 and upper
    // is -2 / -2 = 1.
    lower = ub < 1e20 ? ub / a : -1e20;
    upper = lb > -1e20 ? lb / a : 1e20;
  }
  char types[2];
  int cols[2];
  double values[2];
  int n = 0;
  // An infinite side gets no entry. The index moves on only in the last assignment, so the three
  // arrays stay in step; an equality fills both slots with the same value.
  if (lower > -1e20) types[n] = 'L', cols[n] = static_cast<int>(col), values[n++] = lower;
  if (upper < 1e20) types[n] = 'U', cols[n] = static_cast<int>(col), values[n++] = upper;
  if (VLTR_bo_addbounds(b->bo, branch, n, types, cols, values) != 0) {
    setVltrErrIfNullKind(OWNER_BRANCHOBJ, reinterpret_cast<PyObject *>(b), nullptr);
    return -1;
  }
  return 0;
}

// Adds a constraint that is not a plain bound as one row, or as two when it is bounded on both
// sides. The converted arrays are owned here and freed on each path out.
int add_row(BranchObject *b, ProblemObject *p, int branch, ConstraintObject *c) {
  ConvArrays a{};
  int rc = convertExpr(p, c->body, &a, 0, 1, false);
  if (rc != 0) {
    conv_arrays_free(&a);
    // Returning -1 without an exception would confuse the interpreter, so a conversion that failed
    // silently is reported as lack of memory.
    if (!PyErr_Occurred()) PyErr_NoMemory();
    return -1;
  }
  char type;
  // The body's constant moves to the right-hand side: rhs enters getRhsSense already holding it
  // negated.
  double rhs = -a.constant, range = 0.0;
  getRhsSense(c, &type, &rhs, &range);
  // There is a single row, so its coefficients start at position 0.
  const int count = static_cast<int>(a.nlin), start[1] = {0};
  if (type == 'N') rc = (raise_runtime("Branch cannot have a free row"), -1);
  if (rc == 0 && type == 'R') {
    // A range is split into a G row at the low end and an L row at the high end: rhs 5 with range
    // 3 gives G 2 and L 5. If the second call fails, the first row stays in the branch.
    double lower = rhs - range;
    rc = VLTR_bo_addrows(b->bo, branch, 1, count, "G", &lower, start, a.linidx, a.lincoef);
    if (rc == 0) rc = VLTR_bo_addrows(b->bo, branch, 1, count, "L", &rhs, start, a.linidx, a.lincoef);
  } else if (rc == 0) {
    rc = VLTR_bo_addrows(b->bo, branch, 1, count, &type, &rhs, start, a.linidx, a.lincoef);
  }
  conv_arrays_free(&a);
  if (rc != 0) {
    setVltrErrIfNullKind(OWNER_BRANCHOBJ, reinterpret_cast<PyObject *>(b), nullptr);
    return -1;
  }
  return 0;
}

int add_constraint(BranchObject *b, ProblemObject *p, int branch, PyObject *item) {
  ConstraintObject *c = reinterpret_cast<ConstraintObject *>(item);
  // This test must come before linear_single, which looks only at the linear terms: an expression
  // with one linear term and a quadratic part would otherwise be taken for a bound and lose the
  // quadratic part.
  if (has_nonlinear_part(c->body)) {
    PyErr_Format(PyExc_RuntimeError, "Branch %i contains a quadratic or nonlinear constraint, invalid", branch);
    return -1;
  }
  PyObject *var = nullptr;
  double coef = 0.0, constant = 0.0;
  if (linear_single(c->body, &var, &coef, &constant)) {
    // A coefficient of -1 is legitimate, as in -x <= 3, but may also be the mark of a failed read;
    // only a pending exception tells the two apart.
    if (coef == -1.0 && PyErr_Occurred()) return -1;
    return add_bound(b, p, branch, c, var, coef, constant);
  }
  return add_row(b, p, branch, c);
}

// Takes either one constraint or a list or tuple of them, and goes no deeper: a list inside that
// list is refused. An empty list leaves the branch without bounds or rows.
int add_branch(BranchObject *b, ProblemObject *p, int branch, PyObject *element) {
  if (PyObject_TypeCheck(element, &constraint_type)) return add_constraint(b, p, branch, element);
  if (!PyList_Check(element) && !PyTuple_Check(element)) {
    PyErr_Format(PyExc_RuntimeError, "Branch %i is invalid: %s", branch,
                 "element of branch not of the valid type (constraint)");
    return -1;
  }
  for (Py_ssize_t k = 0; k < PySequence_Size(element); ++k) {
    PyObject *item = PySequence_GetItem(element, k);
    if (item == nullptr) {
      // Python's own error is dropped in favour of one that names the branch.
      PyErr_Clear();
      PyErr_Format(PyExc_RuntimeError, "Branch %i is invalid: %s", branch, "could not get element of branch");
      return -1;
    }
    int rc = PyObject_TypeCheck(item, &constraint_type)
                 ? add_constraint(b, p, branch, item)
                 : (PyErr_Format(PyExc_RuntimeError, "Branch %i is invalid: %s", branch,
                                 "element of branch not of the valid type (constraint)"),
                    -1);
    // The item is a new reference, so it is released before the result is looked at, on success
    // and failure alike.
    Py_DECREF(item);
    if (rc != 0) return -1;
  }
  return 0;
}

// Arguments are checked first, then the handle is created, then the branches are filled. A failure
// while filling leaves the new handle in place with the branches added so far; it is destroyed on
// deallocation or by another initialisation.
int branchobj_init(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"prob", "branches", "isoriginal", nullptr};
  BranchObject *b = as_bo(self);
  PyObject *prob = nullptr, *branches = nullptr, *flag = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|OO", const_cast<char **>(keywords), &prob, &branches, &flag) ||
      !PyObject_TypeCheck(prob, &problem_type)) {
    // Bad arguments and a first argument that is not a problem end in the same message, so the
    // parser's own error is cleared.
    PyErr_Clear();
    return raise_runtime(kBadCreation), -1;
  }
  int isoriginal = 1;
  if (flag != nullptr && flag != Py_True) {
    int value = 0;
    // Omitted or True means original columns, as does an integer-like 1; other values count as
    // false. A conversion error also counts as false, hence the clearing on the next line.
    isoriginal = is_integer_like(flag) && integer_like_to_int(flag, &value) == 0 && value == 1 ? 1 : 0;
    PyErr_Clear();
  }
  // An explicit None counts as no branches, so it is accepted with either flag.
  if (branches != nullptr && branches != Py_None && isoriginal == 0)
    return raise_runtime("Cannot define the branches of a branching object if the isoriginal flag is false"), -1;
  ProblemObject *p = as_problem(prob);
  // The last check before the old state is touched: a call refused up to here leaves an earlier
  // branching object usable.
  if (p->prob == nullptr) return raise_runtime("The problem has no library problem"), -1;
  // A second initialisation lets go of the first object.
  if (b->bo != nullptr) VLTR_bo_destroy(b->bo);
  // Cleared before the create call, so that if creation fails, deallocation does not destroy the
  // old handle a second time.
  b->bo = nullptr;
  // The new reference is taken before the old one is dropped, which keeps the problem alive when
  // both are the same object.
  Py_INCREF(prob);
  Py_XSETREF(b->owner, prob);
  b->isoriginal = isoriginal;
  // The error is raised without self, which has no library object to ask at this point.
  if (VLTR_bo_create(&b->bo, p->prob, isoriginal) != 0) return setVltrErrIfNull(nullptr, nullptr), -1;
  if (branches == nullptr || branches == Py_None) return 0;
  if (!PyList_Check(branches) && !PyTuple_Check(branches))
    return raise_runtime(
               "The branches parameter must be a list or a tuple of elements. Each element of the list/tuple must be a "
               "constraint, a variable bound, or a list/tuple thereof."),
           -1;
  const Py_ssize_t n = PySequence_Size(branches);
  // All branches are made empty in one call, so index i exists when it is filled. For [x <= 3, [x
  // >= 4, x + y <= 7]], branch 0 gets an upper bound of 3, and branch 1 a lower bound of 4 and an
  // L row with right-hand side 7.
  if (VLTR_bo_addbranches(b->bo, static_cast<int>(n)) != 0)
    return setVltrErrIfNullKind(OWNER_BRANCHOBJ, self, nullptr), -1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *element = PySequence_GetItem(branches, i);
    // The length was read once before the loop, so a list that shrinks meanwhile ends up here.
    if (element == nullptr) {
      PyErr_Clear();
      PyErr_Format(PyExc_RuntimeError, "Branch %i is invalid: %s", static_cast<int>(i), "could not get element of branch");
      return -1;
    }
    int rc = add_branch(b, p, static_cast<int>(i), element);
    Py_DECREF(element);
    if (rc != 0) return -1;
  }
  return 0;
}

// An object kept by a callable that its problem holds forms a cycle
// through owner: the collector may break it.
int branchobj_traverse(PyObject *self, visitproc visit, void *arg) {
  // Only the problem is reported; the library handle is no Python object and means nothing to the
  // collector.
  Py_VISIT(as_bo(self)->owner);
  return 0;
}

int branchobj_clear(PyObject *self) {
  Py_CLEAR(as_bo(self)->owner);
  return 0;
}

void branchobj_dealloc(PyObject *self) {
  // Untracking comes first, so the collector cannot visit an object that is half taken apart.
  PyObject_GC_UnTrack(self);
  BranchObject *b = as_bo(self);
  // The handle goes before the owner, so a reference to the problem that is still held outlasts
  // it. After a store the handle is null and nothing is destroyed.
  if (b->bo != nullptr) VLTR_bo_destroy(b->bo);
  Py_CLEAR(b->owner);
  // Subclasses are allowed, so the free function is taken from the actual type.
  Py_TYPE(self)->tp_free(self);
}

// ---- methods -------------------------------------------------------------

PyObject *bo_addbounds(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"ibranch", "bndtype", "bndcol", "bndval", nullptr};
  BranchObject *b = as_bo(self);
  long ibranch = 0;
  PyObject *types = nullptr, *cols = nullptr, *values = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "lOOO", const_cast<char **>(keywords), &ibranch, &types, &cols, &values))
    return nullptr;
  if (!has_handle(b)) return nullptr;
  // The length starts as unknown (-1) and is shared by the three conversions, then serves as the
  // count for the library.
  Py_ssize_t n = -1;
  void *t = nullptr, *c = nullptr, *v = nullptr;
  int rc = conv_obj2arr(b->owner, &n, types, &t, CK_CHAR);
  if (rc == 0) rc = conv_obj2arr(b->owner, &n, cols, &c, column_kind(b));
  if (rc == 0) rc = conv_obj2arr(b->owner, &n, values, &v, CK_DOUBLE);
  if (rc == 0)
    rc = VLTR_bo_addbounds(b->bo, static_cast<int>(ibranch), static_cast<int>(n), static_cast<char *>(t),
                           static_cast<int *>(c), static_cast<double *>(v));
  // Runs whether or not the conversions succeeded; arrays not reached are still null.
  free_arrays({t, c, v});
  return bo_result(self, rc);
}

PyObject *bo_addbranches(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"nbranches", nullptr};
  long n = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "l", const_cast<char **>(keywords), &n)) return nullptr;
  if (!has_handle(as_bo(self))) return nullptr;
  return bo_result(self, VLTR_bo_addbranches(as_bo(self)->bo, static_cast<int>(n)));
}

PyObject *bo_addrows(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"ibranch", "rtype", "rhs", "beg", "mcol", "val", nullptr};
  BranchObject *b = as_bo(self);
  long ibranch = 0;
  PyObject *rtype = nullptr, *rhs = nullptr, *beg = nullptr, *mcol = nullptr, *val = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "lOOOOO", const_cast<char **>(keywords), &ibranch, &rtype, &rhs, &beg,
                                   &mcol, &val))
    return nullptr;
  if (!has_handle(b)) return nullptr;
  // Three lengths are kept: m for the rows, m1 for the row starts and k for the coefficients,
  // shared by mcol and val.
  Py_ssize_t m = -1, m1 = -1, k = -1;
  void *t = nullptr, *r = nullptr, *s = nullptr, *c = nullptr, *v = nullptr;
  int rc = conv_obj2arr(b->owner, &m, rtype, &t, CK_CHAR);
  if (rc == 0) rc = conv_obj2arr(b->owner, &m, rhs, &r, CK_DOUBLE);
  if (rc == 0 && m > 0) {
    // One more start than there are rows is asked for: two rows with 3 and 2 coefficients take [0,
    // 3, 5]. Without rows, beg is not read and its array stays null.
    m1 = m + 1;
    rc = conv_obj2arr(b->owner, &m1, beg, &s, CK_INT);
  }
  if (rc == 0) rc = conv_obj2arr(b->owner, &k, mcol, &c, column_kind(b));
  if (rc == 0) rc = conv_obj2arr(b->owner, &k, val, &v, CK_DOUBLE);
  if (rc == 0)
    rc = VLTR_bo_addrows(b->bo, static_cast<int>(ibranch), static_cast<int>(m), static_cast<int>(k),
                         static_cast<char *>(t), static_cast<double *>(r), static_cast<int *>(s),
                         static_cast<int *>(c), static_cast<double *>(v));
  free_arrays({t, r, s, c, v});
  return bo_result(self, rc);
}

PyObject *bo_getbounds(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"ibranch", "nbounds_size", "bndtype", "bndcol", "bndval", nullptr};
  BranchObject *b = as_bo(self);
  long ibranch = 0, size = 0;
  PyObject *types = nullptr, *cols = nullptr, *values = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "llOOO", const_cast<char **>(keywords), &ibranch, &size, &types, &cols,
                                   &values))
    return nullptr;
  if (types == Py_None || cols == Py_None || values == Py_None)
    return raise_runtime("getbounds needs three lists for the bound types, columns and values");
  if (!has_handle(b)) return nullptr;
  // A size of zero or less gives None, not a number, and leaves the lists as they were.
  if (size <= 0) Py_RETURN_NONE;
  int n = 0;
  // The first call passes no arrays and only asks for the number; the second, below, fills buffers
  // of the right size.
  if (VLTR_bo_getbounds(b->bo, static_cast<int>(ibranch), &n, 0, nullptr, nullptr, nullptr) != 0)
    return setVltrErrIfNull(self, nullptr);
  if (n == 0) Py_RETURN_NONE;
  // With 5 bounds and a size of 3, only three are copied.
  const int count = n < size ? n : static_cast<int>(size);
  char *t = static_cast<char *>(take(count, 1));
  int *c = static_cast<int *>(take(count, sizeof(int)));
  double *v = static_cast<double *>(take(count, sizeof(double)));
  // A failed allocation has already set MemoryError, so only the code is needed.
  int rc = t != nullptr && c != nullptr && v != nullptr ? 0 : -1;
  if (rc == 0 && VLTR_bo_getbounds(b->bo, static_cast<int>(ibranch), &n, count, t, c, v) != 0)
    rc = (setVltrErrIfNull(self, nullptr), -1);
  if (rc == 0) rc = conv_arr2obj(b->owner, count, t, &types, CK_CHAR);
  if (rc == 0) rc = conv_arr2obj(b->owner, count, c, &cols, column_kind(b));
  if (rc == 0) rc = conv_arr2obj(b->owner, count, v, &values, CK_DOUBLE);
  free_arrays({t, c, v});
  if (rc != 0) return nullptr;
  // The number reported by the library is returned rather than count, the number of entries
  // copied.
  return PyLong_FromLong(n);
}

PyObject *bo_getbranches(PyObject *self, PyObject *) {
  BranchObject *b = as_bo(self);
  // After a store this answers 0 instead of raising, unlike the methods that go through
  // has_handle.
  if (b->bo == nullptr) return PyLong_FromLong(0);
  int n = 0;
  if (VLTR_bo_getbranches(b->bo, &n) != 0) return setVltrErrIfNull(self, nullptr);
  return PyLong_FromLong(n);
}

PyObject *bo_getid(PyObject *self, PyObject *) {
  BranchObject *b = as_bo(self);
  if (b->bo == nullptr) Py_RETURN_NONE;
  int id = 0;
  if (VLTR_bo_getid(b->bo, &id) != 0) return setVltrErrIfNull(self, nullptr);
  return PyLong_FromLong(id);
}

PyObject *bo_getlasterror(PyObject *self, PyObject *) {
  char text[2048];
  // The buffer is zeroed and the library is told one byte less than its size, so the text stays
  // terminated.
  memset(text, 0, sizeof text);
  int code = 0, length = 0;
  VLTR_bo_getlasterror(as_bo(self)->bo, &code, text, 2047, &length);
  return Py_BuildValue("(is)", code, text);
}

PyObject *bo_getrows(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"ibranch", "nrows_size", "nelems_size", "rtype", "rrhs", "rbeg", "mcol", "dval",
                                   nullptr};
  BranchObject *b = as_bo(self);
  long ibranch = 0, rsize = 0, esize = 0;
  PyObject *rtype = nullptr, *rrhs = nullptr, *rbeg = nullptr, *mcol = nullptr, *dval = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "lllOOOOO", const_cast<char **>(keywords), &ibranch, &rsize, &esize,
                                   &rtype, &rrhs, &rbeg, &mcol, &dval))
    return nullptr;
  if (b->bo == nullptr) Py_RETURN_NONE;
  int r = 0, e = 0;
  if (VLTR_bo_getrows(b->bo, static_cast<int>(ibranch), &r, 0, &e, 0, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
    return setVltrErrIfNull(self, nullptr);
  // Rows and coefficients are capped separately, each by the size the caller gave.
  const int rows = r < rsize ? r : static_cast<int>(rsize), elems = e < esize ? e : static_cast<int>(esize);
  // If either number is zero the lists are left alone, so a branch holding only rows without
  // coefficients also gives None.
  if (rows <= 0 || elems <= 0) Py_RETURN_NONE;
  // None for an argument means that part is not wanted: no buffer is taken and the library gets a
  // null pointer for it.
  char *t = rtype != Py_None ? static_cast<char *>(take(rows, 1)) : nullptr;
  double *h = rrhs != Py_None ? static_cast<double *>(take(rows, sizeof(double))) : nullptr;
  int *s = rbeg != Py_None ? static_cast<int *>(take(rows, sizeof(int))) : nullptr;
  int *c = mcol != Py_None ? static_cast<int *>(take(elems, sizeof(int))) : nullptr;
  double *v = dval != Py_None ? static_cast<double *>(take(elems, sizeof(double))) : nullptr;
  // A null buffer may be an unwanted part or a failed allocation, so the pending exception is
  // tested instead of the pointers.
  int rc = PyErr_Occurred() ? -1 : 0;
  if (rc == 0 && VLTR_bo_getrows(b->bo, static_cast<int>(ibranch), &r, rows, &e, elems, t, h, s, c, v) != 0)
    rc = (setVltrErrIfNull(self, nullptr), -1);
  if (rc == 0) rc = conv_arr2obj(b->owner, rows, t, &rtype, CK_CHAR);
  if (rc == 0) rc = conv_arr2obj(b->owner, rows, h, &rrhs, CK_DOUBLE);
  if (rc == 0) rc = conv_arr2obj(b->owner, rows, s, &rbeg, CK_INT);
  if (rc == 0) rc = conv_arr2obj(b->owner, elems, c, &mcol, column_kind(b));
  if (rc == 0) rc = conv_arr2obj(b->owner, elems, v, &dval, CK_DOUBLE);
  free_arrays({t, h, s, c, v});
  if (rc != 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject *bo_int_call(PyObject *self, PyObject *args, PyObject *kwds, const char *keyword,
                      int (*call)(VLTRbranchobject, int)) {
  // The keyword differs from one caller to the next, so this array cannot be static as in the
  // other methods.
  const char *keywords[] = {keyword, nullptr};
  long value = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "l", const_cast<char **>(keywords), &value)) return nullptr;
  if (!has_handle(as_bo(self))) return nullptr;
  return bo_result(self, call(as_bo(self)->bo, static_cast<int>(value)));
}

PyObject *bo_setpreferredbranch(PyObject *self, PyObject *args, PyObject *kwds) {
  return bo_int_call(self, args, kwds, "ibranch", VLTR_bo_setpreferredbranch);
}

PyObject *bo_setpriority(PyObject *self, PyObject *args, PyObject *kwds) {
  return bo_int_call(self, args, kwds, "priority", VLTR_bo_setpriority);
}

PyObject *bo_store(PyObject *self, PyObject *) {
  BranchObject *b = as_bo(self);
  if (!has_handle(b)) return nullptr;
  int status = 0;
  // A refusal is told by the owning problem.
  if (VLTR_bo_store(b->bo, &status) != 0) return setVltrErrIfNull(b->owner, nullptr);
  // The optimizer holds the object now. Forgetting the handle keeps deallocation from destroying
  // it, whatever the status says; on the failure path above the handle is kept and still belongs
  // to this object.
  b->bo = nullptr;
  return PyLong_FromLong(status);
}

// Unlike store, this keeps the handle, so the object can still be changed or stored afterwards.
PyObject *bo_validate(PyObject *self, PyObject *) {
  BranchObject *b = as_bo(self);
  if (!has_handle(b)) return nullptr;
  int status = 0;
  if (VLTR_bo_validate(b->bo, &status) != 0) return setVltrErrIfNull(self, nullptr);
  return PyLong_FromLong(status);
}

PyObject *bo_addcuts(PyObject *self, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"ibranch", "cutind", nullptr};
  BranchObject *b = as_bo(self);
  long ibranch = 0;
  PyObject *cuts = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "lO", const_cast<char **>(keywords), &ibranch, &cuts)) return nullptr;
  if (!has_handle(b)) return nullptr;
  Py_ssize_t n = -1;
  void *c = nullptr;
  int rc = conv_obj2arr(b->owner, &n, cuts, &c, CK_CUT);
  if (rc == 0)
    rc = VLTR_bo_addcuts(b->bo, static_cast<int>(ibranch), static_cast<int>(n), static_cast<const VLTRcut *>(c));
  // Frees the array of cut handles only, not the cuts they refer to.
  free_arrays({c});
  return bo_result(self, rc);
}

// Parsing against an empty format makes any argument, positional or keyword, a TypeError. Being a
// template on the wrapped function, it gives each method its own address for the table.
template <PyObject *(*F)(PyObject *, PyObject *)> PyObject *no_args(PyObject *self, PyObject *args, PyObject *kwds) {
  static char *none[] = {nullptr};
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "", none)) return nullptr;
  return F(self, nullptr);
}

// The function really takes three arguments, so an entry made with this cast must carry the KW
// flags, which tell the interpreter to pass keywords.
PyCFunction kw(PyCFunctionWithKeywords f) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)); }
constexpr int KW = METH_VARARGS | METH_KEYWORDS;

// The null entry at the end stops the interpreter's scan of the table.
PyMethodDef branchobj_methods[] = {
    {"addbounds", kw(bo_addbounds), KW, "addbounds(ibranch, bndtype, bndcol, bndval): adds bounds to a branch"},
    {"addbranches", kw(bo_addbranches), KW, "addbranches(nbranches): adds empty branches"},
    {"addrows", kw(bo_addrows), KW, "addrows(ibranch, rtype, rhs, beg, mcol, val): adds rows to a branch"},
    {"getbounds", kw(bo_getbounds), KW,
     "getbounds(ibranch, nbounds_size, bndtype, bndcol, bndval): the bounds of a branch; returns their number"},
    {"getbranches", kw(no_args<bo_getbranches>), KW, "getbranches(): the number of branches"},
    {"getid", kw(no_args<bo_getid>), KW, "getid(): the object's number"},
    {"getlasterror", kw(no_args<bo_getlasterror>), KW, "getlasterror(): code and text of the last failure"},
    {"getrows", kw(bo_getrows), KW,
     "getrows(ibranch, nrows_size, nelems_size, rtype, rrhs, rbeg, mcol, dval): the rows of a branch"},
    {"setpreferredbranch", kw(bo_setpreferredbranch), KW, "setpreferredbranch(ibranch): the branch to explore first"},
    {"setpriority", kw(bo_setpriority), KW, "setpriority(priority): the object's priority"},
    {"store", kw(no_args<bo_store>), KW, "store(): hands the object to the optimizer; returns the status"},
    {"validate", kw(no_args<bo_validate>), KW, "validate(): 0 when the optimizer can apply the object"},
    {"addcuts", kw(bo_addcuts), KW, "addcuts(ibranch, cutind): adds pool cuts to a branch"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Takes over an existing handle without running the constructor: unless it is stored, the handle
// is destroyed along with the wrapper. When allocation fails, null is returned and the handle
// remains the caller's. The owner may be null, and columns are read as original ones.
PyObject *branchobj_wrap(VLTRbranchobject bo, PyObject *owner) {
  BranchObject *b = alloc_object<BranchObject>(&branchobj_type);
  if (b == nullptr) return nullptr;
  b->bo = bo;
  Py_XINCREF(owner);
  b->owner = owner;
  b->isoriginal = 1;
  return reinterpret_cast<PyObject *>(b);
}

PyTypeObject branchobj_type = [] {
  PyTypeObject t{PyVarObject_HEAD_INIT(nullptr, 0)};
  t.tp_name = "veltra.branchobj";
  t.tp_basicsize = sizeof(BranchObject);
  t.tp_dealloc = branchobj_dealloc;
  // The collector flag belongs with the traverse and clear slots below and with the untracking in
  // the deallocator; they must be changed together.
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
  t.tp_traverse = branchobj_traverse;
  t.tp_clear = branchobj_clear;
  t.tp_doc = "Branching objects, used in callback functions. See the reference manual for their methods";
  t.tp_methods = branchobj_methods;
  t.tp_init = branchobj_init;
  return t;
}();
