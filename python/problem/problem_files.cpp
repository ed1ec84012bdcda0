// Reading a problem file (with a fresh modelling object for every column,
// row and set read), writing one, and resetting a problem to empty.
#include "basics/problem_object.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Library-owned scratch arrays of one read.
struct Scratch {
  void *p = nullptr;
  ~Scratch() { vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &p); }
  template <class T> T *take(size_t count) {
    if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, (count > 0 ? count : 1) * sizeof(T), &p) !=
        0) {
      PyErr_NoMemory();
      return nullptr;
    }
    return static_cast<T *>(p);
  }
};

// Names of one kind, fetched 256 at a time into a buffer of 256 slots.
struct NameReader {
  ProblemObject *p;
  int type;
  int count;
  size_t slot;
  char *buffer;
  // The text of position i (its length in *length), or null with an error;
  // valid until the next call.
  const char *text(int i, size_t *length) {
    if (i % 256 == 0) {
      int last = i + 256 < count ? i + 255 : count - 1;
      memset(buffer, 0, 256 * slot);
      if (VLTRgetnames(p->prob, type, buffer, i, last) != 0) {
        setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
        return nullptr;
      }
    }
    const char *at = buffer + static_cast<size_t>(i % 256) * slot;
    *length = strnlen(at, slot);
    return at;
  }
  // The name of position i as a str, or null with an error.
  PyObject *name(int i) {
    size_t length = 0;
    const char *at = text(i, &length);
    return at == nullptr ? nullptr : PyUnicode_DecodeUTF8(at, static_cast<Py_ssize_t>(length), "replace");
  }
};

// The names of the problem's nc columns as one block for the variables of
// serials first_serial on; null with an error.  A file of a million columns
// then holds some 14 bytes a name until the names are read, against 64 for
// a text object each.
PyObject *column_name_block(ProblemObject *p, int nc, size_t slot, char *buffer, int64_t first_serial) {
  NameBlock *block = new (std::nothrow) NameBlock();
  if (block == nullptr) return PyErr_NoMemory();
  try {
    block->ends.reserve(static_cast<size_t>(nc));
    NameReader reader{p, 2, nc, slot, buffer};
    for (int j = 0; j < nc; ++j) {
      size_t length = 0;
      const char *at = reader.text(j, &length);
      if (at == nullptr || block->text.size() + length > UINT32_MAX) {
        if (at != nullptr) raise_runtime("Could not read problem");
        delete block;
        return nullptr;
      }
      block->text.append(at, length);
      block->ends.push_back(static_cast<uint32_t>(block->text.size()));
    }
    block->text.shrink_to_fit();
  } catch (const std::bad_alloc &) {
    delete block;
    return PyErr_NoMemory();
  }
  block->first_serial = first_serial;
  return name_block_wrap(block);
}

int store(PyObject *list, PyObject *map, PyObject *obj, int64_t serial, int index) {
  return PyList_Append(list, obj) < 0 || map_store(map, serial, index) < 0 ? -1 : 0;
}

// The nonlinear bookkeeping of a model just read: formulas make it nonlinear;
// a column "objtransfercol" and a row "objtransferrow" carry a nonlinear
// objective, and are moved behind the other columns and rows where the file
// had them elsewhere.  0, or -1 with an error.
int find_nonlinear_model(ProblemObject *p, bool *pair) {
  *pair = false;
  int n = 0;
  if (p->slpprob == nullptr || VSLPgetcoefs(p->slpprob, &n, nullptr, nullptr) != 0 || n == 0) return 0;
  std::vector<int> rows(static_cast<size_t>(n)), cols(rows.size());
  if (VSLPgetcoefs(p->slpprob, &n, rows.data(), cols.data()) != 0) {
    setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
  }
  p->nl_rows = 1;
  int col = -1, row = -1, nc = 0, nr = 0;
  if (problem_int_attrib(p, 1214, &nc) < 0 || problem_int_attrib(p, 1124, &nr) < 0) return -1;
  if (VLTRgetindex(p->prob, 2, "objtransfercol", &col) != 0 || VLTRgetindex(p->prob, 1, "objtransferrow", &row) != 0)
    return 0;
  if (col < 0 || row < 0) return 0;
  // Counted as rows only when some formula lies outside the objective's row.
  p->nl_rows = 0;
  for (int r : rows)
    if (r != row) p->nl_rows = 1;
  p->nl_objective = 1;
  p->objcol = col;
  p->objrow = row;
  if (col != nc - 1 || row != nr - 1) {
    KeptObjective kept;
    if (take_objective_pair(p, &kept) != 0 || put_objective_pair(p, &kept) != 0) return -1;
  }
  *pair = true;
  return 0;
}

// Objects for the rows and sets the library now holds, into the problem's
// (fresh) lists and maps; its columns pend, their serials mapped.
int describe_read_problem(ProblemObject *p) {
  int nc = 0, nr = 0, ns = 0, nl = 0;
  if (problem_int_attrib(p, 1214, &nc) < 0 || problem_int_attrib(p, 1124, &nr) < 0 ||
      problem_int_attrib(p, 1194, &ns) < 0 || problem_int_attrib(p, 1028, &nl) < 0)
    return -1;
  if (nc == 0 && nr == 0 && ns == 0) return 0;
  size_t slot = 8 * static_cast<size_t>(nl) + 1;
  Scratch names_buf, lb_buf, ub_buf, type_buf;
  char *names = names_buf.take<char>(256 * slot);
  if (names == nullptr) return -1;
  if (nc > 0) {
    double *lb = lb_buf.take<double>(nc), *ub = ub_buf.take<double>(nc);
    char *types = type_buf.take<char>(nc);
    if (lb == nullptr || ub == nullptr || types == nullptr) return -1;
    if (VLTRgetlb(p->prob, lb, 0, nc - 1) != 0 || VLTRgetub(p->prob, ub, 0, nc - 1) != 0 ||
        VLTRgetcoltype(p->prob, types, 0, nc - 1) != 0) {
      setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
      return -1;
    }
    PendingColumns *pending = new (std::nothrow) PendingColumns();
    if (pending == nullptr) return PyErr_NoMemory(), -1;
    try {
      pending->lb.assign(lb, lb + nc);
      pending->ub.assign(ub, ub + nc);
      pending->vartype.assign(static_cast<size_t>(nc), 0);
    } catch (const std::bad_alloc &) {
      delete pending;
      return PyErr_NoMemory(), -1;
    }
    const char *letters = "CBIPRS";
    const signed char kinds[] = {0, 1, 2, 5, 4, 3};
    for (int j = 0; j < nc; ++j) {
      const char *at = types[j] != '\0' ? strchr(letters, types[j]) : nullptr;
      if (at != nullptr) pending->vartype[static_cast<size_t>(j)] = kinds[at - letters];
    }
    // The columns' serials are taken now, in column order, as if their
    // variables were made here.
    pending->first_serial = vlt_py_env.next_var_serial;
    pending->names = column_name_block(p, nc, slot, names, pending->first_serial);
    if (pending->names == nullptr) {
      delete pending;
      return -1;
    }
    vlt_py_env.next_var_serial += nc;
    problem_drop_pending(p);
    p->pending_columns = pending;
    for (int j = 0; j < nc; ++j)
      if (map_store(p->varmap, pending->first_serial + j, j) < 0) return raise_runtime("Could not read problem"), -1;
  }
  if (nr > 0) {
    Scratch rhs_buf, range_buf, rtype_buf;
    double *rhs = rhs_buf.take<double>(nr), *range = range_buf.take<double>(nr);
    char *types = rtype_buf.take<char>(nr);
    if (rhs == nullptr || range == nullptr || types == nullptr) return -1;
    if (VLTRgetrhs(p->prob, rhs, 0, nr - 1) != 0 || VLTRgetrhsrange(p->prob, range, 0, nr - 1) != 0 ||
        VLTRgetrowtype(p->prob, types, 0, nr - 1) != 0) {
      setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
      return -1;
    }
    NameReader reader{p, 1, nr, slot, names};
    for (int i = 0; i < nr; ++i) {
      PyObject *name = reader.name(i);
      if (name == nullptr) return -1;
      ConstraintObject *c = constraint_new();
      if (c == nullptr) {
        Py_DECREF(name);
        return -1;
      }
      c->name = name;
      c->lb = -1e20;
      c->ub = 1e20;
      switch (types[i]) {
        case 'E': c->lb = c->ub = rhs[i]; break;
        case 'G': c->lb = rhs[i]; break;
        case 'L': c->ub = rhs[i]; break;
        case 'R':
          c->ub = rhs[i];
          c->lb = rhs[i] - range[i];
          break;
        default: break;
      }
      int rc = store(p->constraints, p->conmap, reinterpret_cast<PyObject *>(c), c->serial, i);
      Py_DECREF(c);
      if (rc < 0) return raise_runtime("Cannot read constraint from problem"), -1;
    }
  }
  NameReader reader{p, 3, ns, slot, names};
  for (int k = 0; k < ns; ++k) {
    PyObject *name = reader.name(k);
    if (name == nullptr) return -1;
    SosObject *s = sos_new();
    if (s == nullptr) {
      Py_DECREF(name);
      return -1;
    }
    s->name = name;
    int rc = store(p->soslist, p->sosmap, reinterpret_cast<PyObject *>(s), s->serial, k);
    Py_DECREF(s);
    if (rc < 0) return raise_runtime("Cannot read SOS from problem"), -1;
  }
  return 0;
}

// The nonlinear part of a problem while a file is read into it: a copy of
// its formulas and settings, with the user-function objects taken out of
// the library (the map keeps them), so that the part can be emptied for the
// file and put back when the read fails.
class NonlinearPartBackup {
 public:
  ~NonlinearPartBackup() { drop_handles(); }
  // Empties p's nonlinear part, keeping it here; 0, or -1 with an error.
  int empty_part(ProblemObject *p) {
    if (p->slpprob == nullptr) return 0;
    if (make_pair(&kept_prob_, &kept_) < 0 || VSLPcopyprob(kept_, p->slpprob, "") != 0 ||
        make_pair(&empty_prob_, &empty_) < 0) {
      setVltrErrIfNull(nullptr, nullptr);
      return -1;
    }
    // The library's pointers to the user-function objects go; the objects
    // stay in the problem's map until the read succeeded.
    int n = 0;
    bool ok = VSLPgetintattrib(p->slpprob, 12047, &n) == 0;
    for (int i = 1; ok && i <= n; ++i) {
      void *object = nullptr;
      ok = VSLPgetuserfuncobject(p->slpprob, i, &object) == 0;
      objects_.push_back(object);
    }
    if (!ok || VSLPcopyprob(p->slpprob, empty_, "") != 0) {
      setVltrErrIfNullSlp(reinterpret_cast<PyObject *>(p), nullptr);
      return -1;
    }
    held_ = true;
    return 0;
  }
  // Puts the kept part back after a failed read (the error pending stays).
  void restore(ProblemObject *p) {
    if (!held_) return;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (VSLPcopyprob(p->slpprob, kept_, "") == 0)
      for (size_t i = 0; i < objects_.size(); ++i)
        VSLPsetuserfuncobject(p->slpprob, static_cast<int>(i) + 1, objects_[i]);
    PyErr_Restore(type, value, traceback);
    held_ = false;
  }
  // After a successful read: the old user-function objects go.
  void release(ProblemObject *p) {
    if (held_) user_functions_release(p);
    held_ = false;
  }

 private:
  static int make_pair(VLTRprob *prob, VSLPprob *slp) {
    return VLTRcreateprob(prob) != 0 || VSLPcreateprob(slp, prob) != 0 ? -1 : 0;
  }
  void drop_handles() {
    if (kept_ != nullptr) VSLPdestroyprob(kept_);
    if (empty_ != nullptr) VSLPdestroyprob(empty_);
    if (kept_prob_ != nullptr) VLTRdestroyprob(kept_prob_);
    if (empty_prob_ != nullptr) VLTRdestroyprob(empty_prob_);
  }
  VLTRprob kept_prob_ = nullptr, empty_prob_ = nullptr;
  VSLPprob kept_ = nullptr, empty_ = nullptr;
  std::vector<void *> objects_;
  bool held_ = false;
};

PyObject *file_arguments(PyObject *args, PyObject *kwds, const char **filename, const char **options) {
  static const char *keywords[] = {"filename", "options", nullptr};
  *options = "";
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "s|s", const_cast<char **>(keywords), filename, options))
    return nullptr;
  Py_RETURN_NONE;
}

}  // namespace

PyObject *problem_read(PyObject *self, PyObject *args, PyObject *kwds) {
  ProblemObject *p = as_problem(self);
  const char *filename = nullptr, *options = nullptr;
  PyObject *ok = file_arguments(args, kwds, &filename, &options);
  if (ok == nullptr) return nullptr;
  Py_DECREF(ok);
  // The objects of the old content are dropped only once the library holds
  // the new one: a failed read leaves the problem as it was.  The file
  // replaces the nonlinear part too, which is emptied first and restored
  // after a failure.
  NonlinearPartBackup backup;
  if (backup.empty_part(p) < 0) return nullptr;
  if (VLTRreadprob(p->prob, filename, options) != 0 &&
      (vlt_py_env.slp_available != 1 || VSLPreadprob(p->slpprob, filename, options) != 0)) {
    setVltrErrIfNull(self, nullptr);
    backup.restore(p);
    return nullptr;
  }
  backup.release(p);
  reset_nonlinear_bookkeeping(p);
  bool pair = false;
  if (find_nonlinear_model(p, &pair) < 0 || problem_clear_objects(p) < 0 || describe_read_problem(p) < 0)
    return setVltrErrIfNull(self, nullptr);
  // The auxiliary pair is bookkeeping, not a modelling object: it gets none.
  if (pair && problem_settle_variables(p) < 0) return nullptr;
  if (pair) {
    for (int k = 0; k < 2; ++k) {
      PyObject *list = k == 0 ? p->variables : p->constraints;
      PyObject *map = k == 0 ? p->varmap : p->conmap;
      Py_ssize_t last = PyList_GET_SIZE(list) - 1;
      if (last < 0) continue;
      PyObject *o = PyList_GET_ITEM(list, last);
      int64_t serial = k == 0 ? var_serial(o) : reinterpret_cast<ConstraintObject *>(o)->serial;
      if (map_remove(map, serial) < 0 || PyList_SetSlice(list, last, last + 1, nullptr) < 0)
        return setVltrErrIfNull(self, nullptr);
    }
  }
  Py_RETURN_NONE;
}

PyObject *problem_write(PyObject *self, PyObject *args, PyObject *kwds) {
  ProblemObject *p = as_problem(self);
  const char *filename = nullptr, *options = nullptr;
  PyObject *ok = file_arguments(args, kwds, &filename, &options);
  if (ok == nullptr) return nullptr;
  Py_DECREF(ok);
  if (problem_is_nonlinear(p)) {
    if (VSLPwriteprob(p->slpprob, filename, options) != 0) return setVltrErrIfNullSlp(self, nullptr);
  } else if (VLTRwriteprob(p->prob, filename, options) != 0) {
    return setVltrErrIfNull(self, nullptr);
  }
  Py_RETURN_NONE;
}

PyObject *problem_reset(PyObject *self, PyObject *) {
  ProblemObject *p = as_problem(self);
  if (problem_clear_objects(p) < 0) return nullptr;
  if (p->prob == nullptr) Py_RETURN_NONE;
  user_functions_release(p);
  if (p->slpprob != nullptr && VSLPdestroyprob(p->slpprob) != 0) return setVltrErrIfNull(self, nullptr);
  p->slpprob = nullptr;
  Py_CLEAR(p->msjobs);
  if (VLTRdestroyprob(p->prob) != 0) return setVltrErrIfNull(self, nullptr);
  p->prob = nullptr;
  reset_nonlinear_bookkeeping(p);
  if (problem_create_library_problem(p, "") < 0 || VLTRsetprobname(p->prob, "") != 0)
    return setVltrErrIfNull(self, nullptr);
  if (problem_apply_default_controls(p) != 0) return setVltrErrIfNull(self, nullptr);
  // The registrations belong to the problem, not to its old library problem.
  if (problem_callback_ops.register_again(p) < 0) return setVltrErrIfNull(self, nullptr);
  Py_RETURN_NONE;
}
