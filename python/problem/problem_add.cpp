// Adding variables, constraints, sets, indicators and the objective to a
// problem.  Variables and constraints are buffered and reach the library in
// a few calls per method; a failing add leaves the problem, its lists and
// maps as they were at entry (rows an intermediate flush sent go again).
#include "basics/problem_object.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A growable array taken through the module's allocator.
template <class T> struct Buf {
  // Nothing frees data when a Buf goes out of scope: the code that filled it has to call release
  // on each way out.
  T *data = nullptr;
  int64_t cap = 0;
  // Room for more than need entries: from first, doubling.
  int reserve(int64_t need, int64_t first) {
    // After success cap is greater than need, so data[need] itself can be written, and callers
    // pass the last index they will use rather than a count. With need 256 and first 256, the
    // doubling below does not stop at 256 but goes on to 512.
    if (need < cap) return 0;
    // first counts only while the array is empty and must be positive, since doubling 0 would
    // never end the loop.
    int64_t n = cap > 0 ? cap : first;
    while (n <= need) n *= 2;
    void *p = data;
    if (vo_MemoryAllocator_Realloc_Untyped(vo_MemoryAllocator_DefaultHeap, &p, static_cast<size_t>(n) * sizeof(T)) !=
        0) {
      PyErr_NoMemory();
      return -1;
    }
    // data and cap change only once the allocator has succeeded. After a refusal both still
    // describe the old array, which release can then give back.
    data = static_cast<T *>(p);
    cap = n;
    return 0;
  }
  // Returns the array to its starting state, so the same Buf can be filled again, as a RowBatch
  // does after each flush.
  void release() {
    void *p = data;
    vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &p);
    data = nullptr;
    cap = 0;
  }
};

// Appends a name and its NUL, cut to at most limit characters (0: whole).
int append_name(Buf<char> *names, int64_t *used, PyObject *name, size_t limit, int64_t first) {
  // The text object is held until the bytes are copied, because utf8 points into it; the exits
  // below give it up.
  PyObject *text = name_as_text(name);
  if (text == nullptr) return -1;
  Py_ssize_t length = 0;
  const char *utf8 = PyUnicode_AsUTF8AndSize(text, &length);
  // The names go to the library NUL-separated: a NUL inside one would split it.
  if (utf8 == nullptr || refuse_embedded_nul(utf8, length) < 0) {
    Py_DECREF(text);
    return -1;
  }
  size_t n = static_cast<size_t>(length);
  // The limit is compared with the UTF-8 length in bytes and leaves out the NUL. With limit 150, a
  // name of 200 bytes takes 151 bytes in the buffer.
  if (limit > 0 && n > limit) n = limit;
  int rc = names->reserve(*used + static_cast<int64_t>(n) + 1, first);
  if (rc == 0) {
    memcpy(names->data + *used, utf8, n);
    // A cut name has no NUL of its own at this place, so it is written here. used moves on only
    // after a successful copy, and a failed call leaves the buffer's contents as they were.
    names->data[*used + static_cast<int64_t>(n)] = '\0';
    *used += static_cast<int64_t>(n) + 1;
  }
  Py_DECREF(text);
  return rc;
}

// Appends the default name prefix<serial> of an object whose name was never
// read, without making the name object.
int append_default_name(Buf<char> *names, int64_t *used, char prefix, int64_t serial, int64_t first) {
  char text[32];
  // The letter, at most 20 characters of number and the NUL fit in 32 bytes. Prefix 'C' and serial
  // 12 give "C12" with n = 3, and the copy below takes 4 bytes to include the NUL.
  int n = snprintf(text, sizeof text, "%c%lld", prefix, static_cast<long long>(serial));
  if (names->reserve(*used + n + 1, first) < 0) return -1;
  memcpy(names->data + *used, text, static_cast<size_t>(n) + 1);
  *used += n + 1;
  return 0;
}

// Whatever is neither a variable nor a constraint is read as a SosObject without a check, so only
// objects of these three types may be passed.
int64_t object_serial(PyObject *o) {
  if (PyObject_TypeCheck(o, &var_type)) return reinterpret_cast<VarObject *>(o)->serial;
  if (PyObject_TypeCheck(o, &constraint_type)) return reinterpret_cast<ConstraintObject *>(o)->serial;
  return reinterpret_cast<SosObject *>(o)->serial;
}

// Drops list items from position keep on and their map entries, keeping
// the error pending.
void roll_back(PyObject *list, PyObject *map, Py_ssize_t keep) {
  // The error is set aside because the map and list calls below must not run with one pending, nor
  // replace the one the caller is to see.
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  for (Py_ssize_t i = keep; i < PyList_GET_SIZE(list); ++i) {
    // The last item may have reached the list but not the map. An error from a removal is dropped
    // so that the remaining items are still handled.
    if (map_remove(map, object_serial(PyList_GET_ITEM(list, i))) < 0) PyErr_Clear();
  }
  // The list is cut only after the loop, which reads the serials from its items.
  PyList_SetSlice(list, keep, PyList_GET_SIZE(list), nullptr);
  PyErr_Restore(type, value, traceback);
}

// Columns gathered during one call. The letter and bound arrays run parallel with one entry per
// column, while thresholds has entries only for types S, R and P, in column order. names_used
// counts bytes, including the NULs.
struct ColumnBatch {
  int column_count = 0;
  int64_t names_used = 0;
  int first_column = 0;
  int threshold_count = 0;
  Buf<char> type_letters;
  Buf<double> lower_bounds, upper_bounds, thresholds;
  Buf<char> name_buffer;
  void release() {
    type_letters.release();
    lower_bounds.release();
    upper_bounds.release();
    thresholds.release();
    name_buffer.release();
  }
};

// Called by the walk for each object found. It checks one variable and adds it to the list, the
// map and the batch, without touching the library. It returns a borrowed Py_None, or null with an
// error. A failure may come after the list or the map has changed, and problem_addVariable undoes
// that with roll_back.
PyObject *problem_add_variable_item(ProblemObject *p, PyObject *leaf, void *data) {
  ColumnBatch *b = static_cast<ColumnBatch *>(data);
  if (!PyObject_TypeCheck(leaf, &var_type) || var_serial(leaf) == 0)
    return raise_runtime("Incorrect objects added as variables to problem");
  VarObject *x = reinterpret_cast<VarObject *>(leaf);
  // The lookup gives the column position, -1 when the serial is absent, or -2 with an error. As
  // each variable enters the map at once, one that is passed twice in the same call is caught here
  // too.
  long long found = map_lookup(p->varmap, x->serial);
  if (found == -2) return nullptr;
  if (found >= 0) return raise_runtime("Variable already added to problem");
  // A name still in a read's block is made now: the batch takes the text.
  if (x->name_pending == 2 && var_name(leaf) == nullptr) return nullptr;
  if (PyList_Append(p->variables, leaf) < 0) return nullptr;
  char letter;
  switch (x->vartype) {
    case 0: letter = 'C'; break;
    case 1: letter = 'B'; break;
    // An integer variable whose bounds lie within 0 and 1.1 is sent as binary: bounds 0 and 1 give
    // 'B', bounds 0 and 2 give 'I'.
    case 2: letter = x->lb >= 0 && x->ub <= 1.1 ? 'B' : 'I'; break;
    case 3: letter = 'S'; break;
    case 4: letter = 'R'; break;
    case 5: letter = 'P'; break;
    default: return raise_runtime("Incorrect variable type passed to addVariable()");
  }
  bool limited = letter == 'S' || letter == 'R' || letter == 'P';
  // The test is written as a negated range, so a NaN threshold or bound, for which the comparisons
  // are false, is refused as well.
  if (limited && !(x->lb <= x->threshold && x->threshold <= x->ub))
    return raise_runtime("Incorrect semi-continuous, semi-integer, or partially integer variable; check that its threshold "
                "is between its lower and upper bounds");
  // The map gets the position the column will have once the batch is sent. With 10 columns in the
  // library, the third variable of the call is stored as 12. This holds only if the columns are
  // sent in buffer order and none are added in between.
  if (map_store(p->varmap, x->serial, b->first_column + b->column_count) < 0) {
    PyErr_Clear();
    return raise_runtime("Could not amend variable map");
  }
  int n = b->column_count;
  // Each array is asked for index n, the slot written below. thresholds is asked for its own,
  // smaller index, and only when this variable has a threshold.
  if (b->type_letters.reserve(n, 256) < 0 || b->lower_bounds.reserve(n, 256) < 0 ||
      b->upper_bounds.reserve(n, 256) < 0 || (limited && b->thresholds.reserve(b->threshold_count, 256) < 0))
    return nullptr;
  b->type_letters.data[n] = letter;
  b->lower_bounds.data[n] = x->lb;
  b->upper_bounds.data[n] = x->ub;
  if (limited) b->thresholds.data[b->threshold_count++] = x->threshold;
  b->column_count = n + 1;
  // A name that is still pending here has not been made, so the default text is written straight
  // into the buffer and the variable stays without a name object.
  if (x->name == nullptr && x->name_pending) {
    if (append_default_name(&b->name_buffer, &b->names_used, 'C', x->serial, 256) < 0) return nullptr;
    return Py_None;
  }
  if (x->name == nullptr || (!PyUnicode_Check(x->name) && !PyBytes_Check(x->name)))
    return raise_runtime("Invalid variable name (must be a string)");
  // Variable names are cut to 150 bytes here, whereas constraint names are passed with limit 0 and
  // go whole.
  if (append_name(&b->name_buffer, &b->names_used, x->name, 150, 256) < 0) return nullptr;
  return Py_None;
}

// The buffered columns into the library: add, type, name, limits.
int send_columns(ProblemObject *p, ColumnBatch *b) {
  // Must be called with at least one column buffered, as problem_addVariable checks. The whole
  // batch goes in one add call, and the types, names and limits are then set on the columns that
  // now exist.
  int n = b->column_count;
  Buf<int64_t> starts;
  Buf<int> columns;
  int rc = starts.reserve(n, 1) < 0 || columns.reserve(n, 1) < 0 ? -1 : 0;
  if (rc == 0) {
    // The new columns have no matrix entries, so each one starts at offset 0.
    memset(starts.data, 0, static_cast<size_t>(n) * sizeof(int64_t));
    for (int i = 0; i < n; ++i) columns.data[i] = b->first_column + i;
    rc = VLTRaddcols64(p->prob, n, 0, nullptr, starts.data, nullptr, nullptr, b->lower_bounds.data,
                       b->upper_bounds.data);
  }
  int added = 0;
  // The count is read after the add, so added - 1 is the last new column and closes the range of
  // names.
  if (rc == 0 && (rc = problem_int_attrib(p, 1214, &added)) == 0) {
    rc = VLTRchgcoltype(p->prob, n, columns.data, b->type_letters.data);
    if (rc == 0) rc = VLTRaddnames(p->prob, 2, b->name_buffer.data, b->first_column, added - 1);
    if (rc == 0 && b->threshold_count > 0) {
      int k = 0;
      for (int i = 0; i < n; ++i) {
        // The index array is reused in place: k never runs ahead of i, and the letters come from
        // another array. With first column 10 and letters C, S, I, R it becomes 11, 13, the same
        // order in which the thresholds were stored. The failure branch below therefore has to
        // fill it again.
        char t = b->type_letters.data[i];
        if (t == 'S' || t == 'R' || t == 'P') columns.data[k++] = b->first_column + i;
      }
      rc = VLTRchgglblimit(p->prob, k, columns.data, b->thresholds.data);
    }
    if (rc != 0) {
      // The columns go again, so that the library holds what the lists say.
      for (int i = 0; i < n; ++i) columns.data[i] = b->first_column + i;
      // The library's error is turned into a Python exception before the columns are deleted,
      // because the deletion is a library call too and could change what the library reports.
      PyObject *type, *value, *traceback;
      setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
      PyErr_Fetch(&type, &value, &traceback);
      VLTRdelcols(p->prob, n, columns.data);
      PyErr_Restore(type, value, traceback);
    }
  }
  starts.release();
  columns.release();
  return rc;
}

// Rows gathered between two flushes. Three groups of arrays grow at their own pace: linear entries
// by coef_count, quadratic entries by quad_count, and formulas by nlcoef_count with their tokens
// by token_count. Formulas name their row through nl_row_index, linear entries through row_starts,
// and quadratic entries through the counts in quad_per_row.
struct RowBatch {
  int row_count = 0;
  int64_t coef_count = 0, quad_count = 0, names_used = 0;
  int64_t nlcoef_count = 0, token_count = 0;
  int first_row = -1;           // the library's row count while the batch fills
  int entry_row = -1;           // the library's row count when the call began
  Py_ssize_t committed = 0;     // constraints the library holds
  int64_t rows_listed = 0;      // the constraints the call names at its first two levels
  int64_t rows_walked = 0;
  Buf<int64_t> row_starts, quad_per_row;
  Buf<int> coef_columns, quad_col1, quad_col2;
  Buf<double> coef_values, quad_coefs, row_rhs, row_ranges;
  Buf<int> formula_starts, nl_row_index, nl_col_index, token_types;
  Buf<double> nl_factors, token_values;
  Buf<char> name_buffer, row_types;
  int quad_rows = 0;  // rows whose quadratic count is written
  // The per-row quadratic counts exist from the first row with quadratic
  // entries on (the rows before it count 0): a linear batch has none.
  int reserve_quad_rows(int n, int64_t nquad) {
    // If rows 0 to 4 are linear and row 5 is the first with quadratic entries, this call writes
    // five zeros. The caller then writes the count of row 5 itself, and from there on the count of
    // each later row.
    if (quad_count + nquad == 0) return 0;
    if (quad_per_row.reserve(n + 1, 2048) < 0) return -1;
    for (; quad_rows < n; ++quad_rows) quad_per_row.data[quad_rows] = 0;
    return 0;
  }
  void release() {
    row_starts.release();
    quad_per_row.release();
    coef_columns.release();
    quad_col1.release();
    quad_col2.release();
    coef_values.release();
    quad_coefs.release();
    row_rhs.release();
    row_ranges.release();
    name_buffer.release();
    row_types.release();
    formula_starts.release();
    nl_row_index.release();
    nl_col_index.release();
    token_types.release();
    nl_factors.release();
    token_values.release();
    // Only what belongs to the current batch is reset. entry_row, committed and the two walk
    // counters run over the whole call: entry_row in particular must outlive a flush, or the rows
    // already sent could not be found again after a failure.
    row_count = quad_rows = 0;
    coef_count = quad_count = names_used = 0;
    nlcoef_count = token_count = 0;
    first_row = -1;
  }
};

// Batches are sent once they hold this many coefficients: the buffers stay
// small beside the library's own copy of the rows.
constexpr int64_t kFlushCoefficients = int64_t(1) << 16;

// The most entries an array of a batch takes at once from an estimate.
constexpr int64_t kRoomLimit = int64_t(1) << 22;

// Deletes the library's rows from r0 on, keeping any error pending.
void drop_rows_from(ProblemObject *p, int r0) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // Starting at r0 makes the range empty if the count cannot be read. A negative r0 means the call
  // never buffered a row, and nothing is deleted then either.
  int now = r0;
  if (r0 >= 0 && VLTRgetintattrib(p->prob, 1124, &now) == 0 && now > r0) {
    Buf<int> rows;
    if (rows.reserve(now - r0, 1) == 0) {
      for (int i = r0; i < now; ++i) rows.data[i - r0] = i;
      VLTRdelrows(p->prob, now - r0, rows.data);
    }
    rows.release();
  }
  PyErr_Restore(type, value, traceback);
}

// Sends the buffered rows and empties the batch.  0, or -1 with an error.
int flushConstraints(ProblemObject *p, RowBatch *b) {
  int rc = 0;
  if (b->row_count > 0) {
    int r0 = 0;
    // The map entries and nl_row_index were worked out from first_row, so this count has to equal
    // it. No rows may enter the library by another way while a batch is filling.
    rc = problem_int_attrib(p, 1124, &r0);
    if (rc == 0)
      rc = VLTRaddrows64(p->prob, b->row_count, b->coef_count, b->row_types.data, b->row_rhs.data,
                         b->row_ranges.data, b->row_starts.data, b->coef_columns.data, b->coef_values.data);
    // The library holds its copy now: the batch's largest arrays go before
    // the library takes the names.
    b->coef_columns.release();
    b->coef_values.release();
    b->row_starts.release();
    b->row_rhs.release();
    b->row_ranges.release();
    if (rc == 0) rc = VLTRaddnames(p->prob, 1, b->name_buffer.data, r0, r0 + b->row_count - 1);
    int64_t offset = 0;
    // The quadratic entries of all rows lie one after another. With counts 0, 3 and 2, row 1 takes
    // entries 0 to 2 and row 2 takes entries 3 and 4. The test of quad_count comes first because
    // quad_per_row has no array in a linear batch.
    for (int i = 0; rc == 0 && b->quad_count != 0 && i < b->row_count; ++i) {
      int64_t k = b->quad_per_row.data[i];
      if (k == 0) continue;
      rc = VLTRaddqmatrix64(p->prob, r0 + i, k, b->quad_col1.data + offset, b->quad_col2.data + offset,
                            b->quad_coefs.data + offset);
      offset += k;
    }
    // One call hands the batch's formulas to the nonlinear part.
    if (rc == 0 && b->nlcoef_count > 0) {
      rc = VSLPaddcoefs(p->slpprob, static_cast<int>(b->nlcoef_count), b->nl_row_index.data, b->nl_col_index.data,
                        b->nl_factors.data, b->formula_starts.data, 1, b->token_types.data, b->token_values.data);
      // This goes up by one for each batch with formulas, not for each row. install_objective_pair
      // only asks whether it is zero.
      if (rc == 0) ++p->nl_rows;
    }
    if (rc != 0) {
      // The error is raised before the rows are dropped, since drop_rows_from makes further
      // library calls. An exception that is already pending is kept.
      if (!PyErr_Occurred()) setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
      // Rows that did arrive go again, so that the library holds what the lists say.
      drop_rows_from(p, r0);
      rc = -1;
    } else {
      b->committed += b->row_count;
    }
  }
  // The batch is emptied on success and failure alike. first_row returns to -1, so the next row
  // buffered reads the library's row count afresh.
  b->release();
  return rc;
}

// Changes nothing, so it can run before any step that would need undoing. It returns a borrowed
// Py_None, or null with an error, and serves both plain constraints and the constraint of an
// indicator.
PyObject *check_constraint(ProblemObject *p, PyObject *leaf) {
  if (!PyObject_TypeCheck(leaf, &constraint_type)) return raise_runtime("Invalid constraint");
  ConstraintObject *c = reinterpret_cast<ConstraintObject *>(leaf);
  if (c->body == nullptr) return raise_runtime("Stale expression link, cannot add constraint");
  long long found = map_lookup(p->conmap, c->serial);
  if (found == -2) return nullptr;
  if (found >= 0) return raise_runtime("Constraint already added to problem");
  return Py_None;
}

// Called by the walk for each constraint. The body is converted twice: the first pass only counts
// entries, the arrays are then given room, and the second pass writes straight into the batch. A
// failure may leave the leaf in the list or the map, or parts of a row in the batch;
// problem_addConstraint clears all of that.
PyObject *problem_add_constraint_item(ProblemObject *p, PyObject *leaf, void *data) {
  RowBatch *b = static_cast<RowBatch *>(data);
  if (check_constraint(p, leaf) == nullptr) return nullptr;
  ConstraintObject *c = reinterpret_cast<ConstraintObject *>(leaf);
  if (PyList_Append(p->constraints, leaf) < 0) return nullptr;
  // With no arrays set, this pass yields just the numbers of linear, quadratic and formula entries
  // and tokens that the reservations below need.
  ConvArrays counts{};
  counts.no_end_tokens = true;
  int rc = convertExpr(p, c->body, &counts, 0, 0, true);
  if (rc != 0) return nullptr;
  int n = b->row_count;
  // Empty arrays take room for the rows the call still lists, as many
  // entries per row as this one has: a call of like rows then fills them
  // without growing them (growth copies what a heap block holds).  A retry
  // after a refused allocation starts small.
  const int64_t rows_left = std::max<int64_t>(1, b->rows_listed - b->rows_walked++);
  int64_t retry = 0;
  // The result is the first size of an empty array; one that already has room ignores it and
  // doubles. With 5 entries per row and 1000 rows left it is 5004, while 1 entry and 100 rows give
  // 104, which is raised to 2048.
  auto room = [&](int64_t per_row, int64_t limit) {
    return retry ? 2048 : std::max<int64_t>(2048, std::min(per_row * rows_left + 4, limit));
  };
  // There are at most two rounds. The second comes after a flush has given back the batch's
  // memory, and a refusal then, or with nothing buffered to send, ends the call with the memory
  // error.
  for (int attempt = 0;; ++attempt) {
    retry = attempt;
    // A batch is sent once it reaches kFlushCoefficients, so it never holds more linear entries
    // than that plus one last row. With 3 coefficients and 100,000 rows left, the estimate of
    // 300,004 is therefore cut to 65,543.
    const int64_t rows = room(1, kRoomLimit), lin = room(counts.nlin, kFlushCoefficients + counts.nlin + 4);
    const int64_t nl = room(counts.nnl, kRoomLimit), tok = room(counts.ntok, kRoomLimit);
    if (b->row_types.reserve(n + 1, rows) == 0 && b->row_rhs.reserve(n + 1, rows) == 0 &&
        b->row_ranges.reserve(n + 1, rows) == 0 && b->row_starts.reserve(n + 1, rows) == 0 &&
        b->reserve_quad_rows(n, counts.nquad) == 0 &&
        b->coef_columns.reserve(b->coef_count + counts.nlin + 1, lin) == 0 &&
        b->coef_values.reserve(b->coef_count + counts.nlin + 1, lin) == 0 &&
        b->quad_col1.reserve(b->quad_count + counts.nquad + 1, 2048) == 0 &&
        b->quad_col2.reserve(b->quad_count + counts.nquad + 1, 2048) == 0 &&
        b->quad_coefs.reserve(b->quad_count + counts.nquad + 1, 2048) == 0 &&
        (counts.nnl == 0 ||
         (b->formula_starts.reserve(b->nlcoef_count + counts.nnl + 2, nl) == 0 &&
          b->nl_row_index.reserve(b->nlcoef_count + counts.nnl + 2, nl) == 0 &&
          b->nl_col_index.reserve(b->nlcoef_count + counts.nnl + 2, nl) == 0 &&
          b->nl_factors.reserve(b->nlcoef_count + counts.nnl + 2, nl) == 0 &&
          b->token_types.reserve(b->token_count + counts.ntok + 1, tok) == 0 &&
          b->token_values.reserve(b->token_count + counts.ntok + 1, tok) == 0)))
      break;
    // Short of memory: what is buffered goes now, and the row tries again
    // in the emptied batch.
    if (attempt > 0 || n == 0) return nullptr;
    PyErr_Clear();
    // The leaf is not among the rows being sent, so it leaves the list for the flush and is
    // appended again afterwards. The counts of the first pass stay valid, and n returns to 0
    // because the row now opens a new batch.
    PyList_SetSlice(p->constraints, PyList_GET_SIZE(p->constraints) - 1, PyList_GET_SIZE(p->constraints), nullptr);
    if (flushConstraints(p, b) != 0) return nullptr;
    if (PyList_Append(p->constraints, leaf) < 0) return nullptr;
    n = 0;
  }
  // This has to follow the loop above, since a flush there resets first_row. entry_row is set by
  // the first batch alone and keeps the row count from before the call added anything.
  if (b->first_row < 0 && problem_int_attrib(p, 1124, &b->first_row) < 0) return nullptr;
  if (b->entry_row < 0) b->entry_row = b->first_row;
  // The second pass writes behind the entries already buffered. The pointers are taken only now
  // because a reservation may have moved the arrays.
  ConvArrays fill{};
  fill.no_end_tokens = true;
  fill.linidx = b->coef_columns.data + b->coef_count;
  fill.lincoef = b->coef_values.data + b->coef_count;
  fill.q1 = b->quad_col1.data + b->quad_count;
  fill.q2 = b->quad_col2.data + b->quad_count;
  fill.qcoef = b->quad_coefs.data + b->quad_count;
  if (counts.nnl > 0) {
    // Formula starts run on over the batch's token arrays.
    if (b->nlcoef_count == 0) b->formula_starts.data[0] = 0;
    fill.nlcol = b->nl_col_index.data + b->nlcoef_count;
    fill.nlfactor = b->nl_factors.data + b->nlcoef_count;
    fill.fstart = b->formula_starts.data + b->nlcoef_count;
    fill.toktype = b->token_types.data + b->token_count;
    fill.tokval = b->token_values.data + b->token_count;
  }
  if (convertExpr(p, c->body, &fill, 0, 0, false) != 0) return nullptr;
  // Formulas are sent with row numbers of the library, not of the batch, so first_row is added to
  // each.
  for (int64_t k = 0; k < fill.nnl; ++k) b->nl_row_index.data[b->nlcoef_count + k] = b->first_row + n;
  b->nlcoef_count += fill.nnl;
  b->token_count += fill.ntok;
  // A constant in the body belongs on the right-hand side with its sign turned: for x + 3 the
  // value starts at -3, and getRhsSense completes it from the constraint.
  double rhs = -fill.constant;
  getRhsSense(c, &b->row_types.data[n], &rhs, &b->row_ranges.data[n]);
  b->row_rhs.data[n] = rhs;
  // Each row writes the start of the next one, so the array ends with the total. Rows of 2 and 3
  // coefficients give 0, 2, 5.
  if (n == 0) b->row_starts.data[0] = 0;
  b->row_starts.data[n + 1] = b->row_starts.data[n] + fill.nlin;
  if (b->quad_per_row.data != nullptr) {
    b->quad_per_row.data[n] = fill.nquad;
    b->quad_rows = n + 1;
  }
  // A pending default name goes in as text, 'R' and the serial. Names must be appended in row
  // order, one for each row, since the library assigns them by position.
  int named = c->name == nullptr && c->name_pending
                  ? append_default_name(&b->name_buffer, &b->names_used, 'R', c->serial, 2048)
                  : append_name(&b->name_buffer, &b->names_used, c->name, 0, 2048);
  if (named < 0) return nullptr;
  b->coef_count += fill.nlin;
  b->quad_count += fill.nquad;
  // The map gets the library row before the row is sent. If the flush fails later,
  // problem_addConstraint takes the entry out again.
  if (map_store(p->conmap, c->serial, b->first_row + n) < 0) {
    PyErr_Clear();
    return raise_runtime("Cannot add constraint to problem");
  }
  b->row_count = n + 1;
  // Checked last, when the row is complete in every array and in the map, because the flush
  // empties the batch. Formula entries do not count towards the limit.
  if (b->coef_count + b->quad_count >= kFlushCoefficients && flushConstraints(p, b) != 0) return nullptr;
  return Py_None;
}

}  // namespace


namespace {

// The objects a call names at its first two levels (a list of them, or
// several): room the maps take before the walk.
size_t listed_objects(PyObject *args) {
  // Called with a list of two constraints and one single constraint, this gives 3. A deeper list
  // or another kind of container counts as 1. The result is an estimate: it only decides how much
  // room is taken, never how many objects are added.
  size_t n = 0;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
    PyObject *item = PyTuple_GET_ITEM(args, i);
    n += PyList_Check(item) ? PyList_GET_SIZE(item) : PyTuple_Check(item) ? PyTuple_GET_SIZE(item) : 1;
  }
  return n;
}

}  // namespace

// Adds the variables of all arguments with one send at the end. The walk fills the batch, the list
// and the map, and send_columns then makes the library match them.
PyObject *problem_addVariable(PyObject *self, PyObject *args) {
  ProblemObject *p = as_problem(self);
  ColumnBatch b;
  Py_ssize_t entry = PyList_GET_SIZE(p->variables);
  KeptObjective kept;
  // The auxiliary objective column must be gone before first_column is read below. Otherwise the
  // new columns would be numbered behind it and each map entry would be one too high after its
  // removal.
  if (take_objective_pair(p, &kept) != 0) return nullptr;
  PyObject *rc = Py_None;
  if (problem_int_attrib(p, 1214, &b.first_column) < 0 || map_reserve(p->varmap, listed_objects(args)) < 0) rc = nullptr;
  if (rc != nullptr) rc = walk_nested_objects(p, args, problem_add_variable_item, &b, WALK_BUDGET);
  if (rc != nullptr && b.column_count > 0 && send_columns(p, &b) != 0) rc = setVltrErrIfNull(self, nullptr);
  b.release();
  // The pair goes back after a failure as well, or a failed add would cost the problem its
  // nonlinear objective.
  if (put_objective_pair(p, &kept) != 0 && rc != nullptr) rc = nullptr;
  if (rc == nullptr) {
    roll_back(p->variables, p->varmap, entry);
    return nullptr;
  }
  Py_RETURN_NONE;
}

// Adds the constraints of all arguments, sending batches during the walk and the rest after it. As
// rows may already be in the library when something fails, undoing covers three places: the
// library's rows, the list and the map.
PyObject *problem_addConstraint(PyObject *self, PyObject *args) {
  ProblemObject *p = as_problem(self);
  RowBatch b;
  Py_ssize_t entry = PyList_GET_SIZE(p->constraints);
  b.committed = entry;
  b.rows_listed = static_cast<int64_t>(listed_objects(args));
  KeptObjective kept;
  if (take_objective_pair(p, &kept) != 0) return nullptr;
  PyObject *rc = map_reserve(p->conmap, static_cast<size_t>(b.rows_listed)) < 0
                     ? nullptr
                     : walk_nested_objects(p, args, problem_add_constraint_item, &b, WALK_BUDGET);
  if (rc != nullptr && flushConstraints(p, &b) != 0) rc = nullptr;
  b.release();
  if (rc == nullptr) {
    if (!PyErr_Occurred()) setVltrErrIfNull(self, nullptr);
    // This has to happen while the objective pair is still out. All rows from entry_row to the end
    // are deleted, and the pair's row would be among them if it had been put back first.
    drop_rows_from(p, b.entry_row);
    roll_back(p->constraints, p->conmap, entry);
  }
  if (put_objective_pair(p, &kept) != 0) rc = nullptr;
  if (rc == nullptr) return setVltrErrIfNull(self, nullptr);
  Py_RETURN_NONE;
}

namespace {

// Adds one set to the library right away, without a batch. The set may name its columns by
// variable objects or by integers, which are taken as column positions.
PyObject *problem_addSOS_single(ProblemObject *p, PyObject *leaf, void *) {
  if (!PyObject_TypeCheck(leaf, &sos_type)) return raise_runtime("Object added is not a SOS");
  SosObject *s = reinterpret_cast<SosObject *>(leaf);
  long long found = map_lookup(p->sosmap, s->serial);
  if (found == -2) return nullptr;
  if (found >= 0) return raise_runtime("SOS already added to problem");
  // A set without indices has size 0 and is still sent, as a set with no members.
  Py_ssize_t n = s->indices != nullptr ? PySequence_Size(s->indices) : 0;
  if (n < 0) return nullptr;
  Buf<int> columns;
  Buf<double> weights;
  PyObject *result = nullptr;
  if (columns.reserve(n, 1) == 0 && weights.reserve(n, 1) == 0) {
    Py_ssize_t i = 0;
    for (; i < n; ++i) {
      PyObject *item = PySequence_GetItem(s->indices, i);
      if (item == nullptr) break;
      // A negative col ends the loop below. A variable missing from the map leaves -1 and raises
      // the message here, while -2 from the lookup means that an error is already pending.
      int col = -1;
      if (PyObject_TypeCheck(item, &var_type)) {
        long long c = map_lookup(p->varmap, var_serial(item));
        if (c == -1) raise_runtime("SOS contains variable that was not added to the problem");
        col = static_cast<int>(c);
      } else if (is_integer_like(item)) {
        if (integer_like_to_int(item, &col) < 0) col = -2;
      } else {
        raise_runtime("SOS indices must be passed as a list");
        col = -2;
      }
      Py_DECREF(item);
      if (col < 0) break;
      columns.data[i] = col;
      PyObject *w = s->weights != nullptr ? PySequence_GetItem(s->weights, i) : nullptr;
      // PyFloat_AsDouble reports failure by returning -1.0, which is also a possible weight. Only
      // a pending exception tells the two apart, hence the double test below.
      double value = w != nullptr ? PyFloat_AsDouble(w) : -1.0;
      Py_XDECREF(w);
      if (w == nullptr || (value == -1.0 && PyErr_Occurred())) {
        if (!PyErr_Occurred()) raise_runtime("SOS weights must be passed as a list");
        break;
      }
      weights.data[i] = value;
    }
    // The loop reaches n only if each member gave a column and a weight; any break leaves i
    // smaller, and nothing is sent.
    if (i == n) {
      // Type 2 is sent as '2', and every other value as '1'.
      char letter = s->type == 2 ? '2' : '1';
      int64_t start = 0;
      int count = 0;
      if (VLTRaddsets64(p->prob, 1, n, &letter, &start, columns.data, weights.data) != 0 ||
          problem_int_attrib(p, 1194, &count) < 0) {
        setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
      } else if (PyList_Append(p->soslist, leaf) == 0) {
        // The new set is the last one, so its position is the count after the add, less one: with
        // 4 sets present it is stored as 3.
        if (map_store(p->sosmap, s->serial, count - 1) == 0) {
          result = Py_None;
        } else {
          PyList_SetSlice(p->soslist, PyList_GET_SIZE(p->soslist) - 1, PyList_GET_SIZE(p->soslist), nullptr);
        }
      }
    }
  }
  columns.release();
  weights.release();
  if (result == nullptr && !PyErr_Occurred()) PyErr_NoMemory();
  return result;
}

// The variable and flag of an indicator's condition; -1 with an error.
int indicator_condition(ProblemObject *p, PyObject *condition, int *column, int *flag) {
  // Accepts a constraint whose body is one variable with coefficient 1 and whose bounds are both 0
  // or both 1. It only reads, so a refused condition leaves the problem untouched. The caller must
  // have checked that condition is a constraint.
  ConstraintObject *c = reinterpret_cast<ConstraintObject *>(condition);
  PyObject *body = c->body;
  int kind = body != nullptr ? getExprType(body) : EK_INVALID;
  // The error from finding the type is dropped because the last branch raises a message about
  // indicators instead.
  if (kind < 0) PyErr_Clear();
  PyObject *var = nullptr;
  double coef = 1.0;
  if (kind == EK_VAR) {
    var = body;
  } else if (kind == EK_EXPRESSION) {
    ExpressionObject *e = as_expr(body);
    if (e->constant != 0.0) return raise_runtime("Invalid condition for indicator constraints: must be a variable"), -1;
    if (e->lin.live != 1)
      return raise_runtime("Invalid condition for indicator constraints: there must be exactly one variable"), -1;
    PyObject *inner;
    Py_ssize_t pos = 0;
    PyObject *key;
    // An entry of the outer dictionary may hold an empty inner one, which is no quadratic term. So
    // the inner sizes are tested rather than the outer one.
    while (e->quadratic != nullptr && PyDict_Next(e->quadratic, &pos, &key, &inner)) {
      if (PyDict_GET_SIZE(inner) > 0)
        return raise_runtime("Invalid condition for indicator constraints: it cannot contain a quadratic expression"), -1;
    }
    pos = 0;
    lin_next(&e->lin, &pos, &var, &coef);
  } else {
    raise_runtime("Invalid indicator expression. Must be var==0 or var==1, where var is a binary variable");
    return -1;
  }
  // Only membership in the problem is checked here: the type of the variable is not looked at,
  // although the message above speaks of a binary one.
  long long col = map_lookup(p->varmap, var_serial(var));
  if (col == -2) return -1;
  if (col < 0) return raise_runtime("Indicator variable has not been added to problem yet"), -1;
  if (coef != 1.0) return raise_runtime("Indicator variable must have coefficient 1"), -1;
  // The comparison is exact. x == 1 has both bounds 1 and gives flag 1, x == 0 gives flag -1, and
  // a one-sided condition such as x <= 0 is refused.
  if (c->lb == 1.0 && c->ub == 1.0) {
    *flag = 1;
  } else if (c->lb == 0.0 && c->ub == 0.0) {
    *flag = -1;
  } else {
    raise_runtime("Invalid condition for indicator constraints: must be <variable_name> == 0 or <variable_name> == 1");
    return -1;
  }
  *column = static_cast<int>(col);
  return 0;
}

// Adds one constraint as a row that applies under the condition. Both objects are checked and the
// body is converted before the library is changed. The row then gets its name, quadratic entries,
// formulas and indicator in turn, and the list and map follow only when all of that has succeeded.
PyObject *problem_add_indicator_pair(ProblemObject *p, PyObject *condition, PyObject *constraint) {
  int column = -1, flag = 0;
  if (indicator_condition(p, condition, &column, &flag) < 0) return nullptr;
  if (check_constraint(p, constraint) == nullptr) return nullptr;
  ConstraintObject *c = reinterpret_cast<ConstraintObject *>(constraint);
  ConvArrays a{};
  // Here the conversion provides the arrays itself, unlike in problem_add_constraint_item, so each
  // way out from here must pass conv_arrays_free.
  if (convertExpr(p, c->body, &a, 0, 1, false) != 0) {
    conv_arrays_free(&a);
    return nullptr;
  }
  char type;
  double rhs = -a.constant, range = 0.0;
  getRhsSense(c, &type, &rhs, &range);
  int64_t starts[2] = {0, a.nlin};
  // row stays -1 until the library has taken the row. The cleanup at the end uses this to decide
  // whether there is a row to delete.
  int r0 = 0, row = -1;
  int rc = problem_int_attrib(p, 1124, &r0);
  if (rc == 0) rc = VLTRaddrows64(p->prob, 1, a.nlin, &type, &rhs, &range, starts, a.linidx, a.lincoef);
  if (rc == 0) {
    row = r0;
    PyObject *own = constraint_name(constraint);
    PyObject *text = own == nullptr && PyErr_Occurred() ? nullptr : name_as_text(own);
    Py_ssize_t length = 0;
    const char *name = text != nullptr ? PyUnicode_AsUTF8AndSize(text, &length) : nullptr;
    if (name != nullptr && refuse_embedded_nul(name, length) < 0) name = nullptr;
    rc = name == nullptr ? -1 : VLTRaddnames(p->prob, 1, name, row, row);
    // name points into text, so the reference is given up only after the library has read the
    // name.
    Py_XDECREF(text);
  }
  if (rc == 0 && a.nquad > 0) rc = VLTRaddqmatrix64(p->prob, row, a.nquad, a.q1, a.q2, a.qcoef);
  if (rc == 0 && a.nnl > 0) {
    // All formulas of the body belong to the one new row, so its number is repeated for each of
    // them.
    std::vector<int> rows(static_cast<size_t>(a.nnl), row);
    rc = VSLPaddcoefs(p->slpprob, static_cast<int>(a.nnl), rows.data(), a.nlcol, a.nlfactor, a.fstart, 1, a.toktype,
                      a.tokval);
    if (rc == 0) ++p->nl_rows;
  }
  if (rc == 0) rc = VLTRsetindicators(p->prob, 1, &row, &column, &flag);
  conv_arrays_free(&a);
  // List and map come last, so that a library failure above leaves neither to undo. If only the
  // map fails, the append is taken back below.
  if (rc == 0 && PyList_Append(p->constraints, constraint) == 0) {
    if (map_store(p->conmap, c->serial, row) == 0) Py_RETURN_NONE;
    PyErr_Clear();
    raise_runtime("Cannot add constraint to problem");
    PyList_SetSlice(p->constraints, PyList_GET_SIZE(p->constraints) - 1, PyList_GET_SIZE(p->constraints), nullptr);
  }
  if (!PyErr_Occurred()) setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
  if (row >= 0) {
    PyObject *type_, *value, *traceback;
    // The pending error is set aside while the row is deleted, so the caller sees the original
    // cause.
    PyErr_Fetch(&type_, &value, &traceback);
    VLTRdelrows(p->prob, 1, &row);
    PyErr_Restore(type_, value, traceback);
  }
  return nullptr;
}

// Only a tuple of exactly two constraints counts as a pair; a list of two does not.
bool is_constraint_pair(PyObject *o) {
  return PyTuple_Check(o) && PyTuple_GET_SIZE(o) == 2 && PyObject_TypeCheck(PyTuple_GET_ITEM(o, 0), &constraint_type) &&
         PyObject_TypeCheck(PyTuple_GET_ITEM(o, 1), &constraint_type);
}

}  // namespace

// Sets add neither rows nor columns, so the objective pair can stay in place here. The walk's
// result is borrowed, which is why Py_None is given a new reference before it is returned.
PyObject *problem_addSOS(PyObject *self, PyObject *args) {
  return walk_nested_objects(as_problem(self), args, problem_addSOS_single, nullptr, WALK_BUDGET) == nullptr
             ? nullptr
             : (Py_INCREF(Py_None), Py_None);
}

namespace {

// Two constraints passed directly form a single pair; otherwise each argument has to be a pair of
// its own. With no arguments, nothing is added.
PyObject *add_indicators(ProblemObject *p, PyObject *args) {
  Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (n == 2 && PyObject_TypeCheck(PyTuple_GET_ITEM(args, 0), &constraint_type) &&
      PyObject_TypeCheck(PyTuple_GET_ITEM(args, 1), &constraint_type))
    return problem_add_indicator_pair(p, PyTuple_GET_ITEM(args, 0), PyTuple_GET_ITEM(args, 1));
  // The form of all arguments is checked before the first pair is added, so one argument of the
  // wrong form changes nothing.
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!is_constraint_pair(PyTuple_GET_ITEM(args, i))) return raise_runtime("Invalid declaration of indicator constraints.");
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject *pair = PyTuple_GET_ITEM(args, i);
    PyObject *rc = problem_add_indicator_pair(p, PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1));
    if (rc == nullptr) return nullptr;
    Py_DECREF(rc);
  }
  Py_RETURN_NONE;
}

}  // namespace

// An indicator adds a row, so the objective pair is taken out around the work and put back whether
// or not it succeeded.
PyObject *problem_addIndicator(PyObject *self, PyObject *args) {
  ProblemObject *p = as_problem(self);
  KeptObjective kept;
  if (take_objective_pair(p, &kept) != 0) return nullptr;
  PyObject *rc = add_indicators(p, args);
  // Py_CLEAR drops a successful result and leaves null, so the error from putting the pair back
  // reaches the caller.
  if (put_objective_pair(p, &kept) != 0) Py_CLEAR(rc);
  return rc;
}

namespace {

// Zeroes the old objective: constant, linear and quadratic parts.
int clear_objective(ProblemObject *p, int ncols) {
  // Index -1 addresses the objective's constant instead of a column, and problem_setObjective uses
  // it in the same way.
  int minus_one = -1;
  double zero = 0.0;
  if (VLTRchgobj(p->prob, 1, &minus_one, &zero) != 0) return -1;
  // Without columns there are no linear or quadratic parts, and the range 0 to ncols - 1 used
  // below would not exist.
  if (ncols == 0) return 0;
  Buf<int> cols;
  Buf<double> zeros;
  int rc = cols.reserve(ncols, 1) < 0 || zeros.reserve(ncols, 1) < 0 ? -1 : 0;
  for (int i = 0; rc == 0 && i < ncols; ++i) {
    cols.data[i] = i;
    zeros.data[i] = 0.0;
  }
  if (rc == 0) rc = VLTRchgobj(p->prob, ncols, cols.data, zeros.data);
  int nels = 0;
  // With null arrays and room for 0 entries this call only reports in nels how many quadratic
  // entries there are. The second call fetches them.
  if (rc == 0) rc = VLTRgetmqobj(p->prob, nullptr, nullptr, nullptr, 0, &nels, 0, ncols - 1);
  if (rc == 0 && nels > 0) {
    Buf<int> starts, other, first;
    Buf<double> values;
    rc = starts.reserve(ncols + 1, 1) < 0 || other.reserve(nels, 1) < 0 || first.reserve(nels, 1) < 0 ||
                 values.reserve(nels, 1) < 0
             ? -1
             : VLTRgetmqobj(p->prob, starts.data, other.data, values.data, nels, &nels, 0, ncols - 1);
    if (rc == 0) {
      // The library gives the entries by column starts, but the change call wants a column for
      // each entry. Starts 0, 2, 2, 3 become 0, 0, 2.
      for (int j = 0; j < ncols; ++j)
        for (int k = starts.data[j]; k < starts.data[j + 1]; ++k) first.data[k] = j;
      // The entries go back at the same places with value 0, which removes the old quadratic part
      // without having to know how it was built.
      for (int k = 0; k < nels; ++k) values.data[k] = 0.0;
      rc = VLTRchgmqobj(p->prob, nels, first.data, other.data, values.data);
    }
    starts.release();
    other.release();
    first.release();
    values.release();
  }
  cols.release();
  zeros.release();
  return rc;
}

// Takes the auxiliary column and row of a nonlinear objective out of the
// problem.  0, or non-zero with the library's error to raise.
int remove_objective_pair(ProblemObject *p) {
  // The pair is detached step by step before it is deleted: objective coefficient, formulas, row
  // status, the link between column and row, and then the column and the row themselves. Later
  // steps still need objcol and objrow, so these are reset only at the end.
  double zero = 0.0;
  int rc = VLTRchgobj(p->prob, 1, &p->objcol, &zero);
  int n = 0;
  if (rc == 0) rc = VSLPgetcoefs(p->slpprob, &n, nullptr, nullptr);
  Buf<int> rows, cols;
  if (rc == 0 && n > 0) {
    if (rows.reserve(n, 1) < 0 || cols.reserve(n, 1) < 0) {
      rows.release();
      cols.release();
      return -1;
    }
    rc = VSLPgetcoefs(p->slpprob, &n, rows.data, cols.data);
    // rows and cols are a copy made before the deletions, so removing a formula does not disturb
    // the walk. Formulas of other rows stay.
    for (int k = n - 1; rc == 0 && k >= 0; --k)
      if (rows.data[k] == p->objrow) rc = VSLPdelcoefs(p->slpprob, 1, &rows.data[k], &cols.data[k]);
  }
  rows.release();
  cols.release();
  int status = 0;
  if (rc == 0) rc = VSLPgetrowstatus(p->slpprob, p->objrow, &status);
  if (rc == 0) {
    // Clears the one status bit that install_objective_pair sets and keeps the others.
    status &= ~0x800;
    rc = VSLPchgrowstatus(p->slpprob, p->objrow, &status);
  }
  // Row -1 undoes the link that install_objective_pair made between the column and its row.
  int no_row = -1;
  if (rc == 0)
    rc = VSLPchgvar(p->slpprob, p->objcol, &no_row, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr);
  if (rc == 0) rc = VSLPdelvars(p->slpprob, 1, &p->objcol);
  if (rc == 0) rc = VLTRdelcols(p->prob, 1, &p->objcol);
  if (rc == 0) rc = VLTRdelrows(p->prob, 1, &p->objrow);
  if (rc == 0) {
    // Reached only when each step has succeeded. After a failure the fields still name the pair.
    p->objcol = p->objrow = -1;
    p->nl_objective = 0;
  }
  return rc;
}

// Carries the nonlinear part of an objective by a free column "objtransfercol"
// with objective coefficient 1, tied to the formulas by the equality row
// "objtransferrow" (objtransfercol = formulas).  0, or non-zero with the
// library's error to raise.
int install_objective_pair(ProblemObject *p, const ConvArrays &a) {
  int row = 0, col = 0;
  // Once formulas have been handed over, the row and column counts are asked of the nonlinear
  // part; before that, of the linear library. Both are read before the add, so they are the
  // positions the new row and column will take.
  bool slp_counts = p->nl_rows != 0;
  int rc = slp_counts ? VSLPgetintattrib(p->slpprob, 11999, &row) : VLTRgetintattrib(p->prob, 1124, &row);
  char type = 'E';
  double rhs = 0.0;
  // The row starts out empty. Its single linear entry arrives with the column below, which is why
  // the row has to be added first.
  int64_t row_starts[2] = {0, 0};
  if (rc == 0) rc = VLTRaddrows64(p->prob, 1, 0, &type, &rhs, nullptr, row_starts, nullptr, nullptr);
  if (rc == 0) rc = VLTRaddnames(p->prob, 1, "objtransferrow", row, row);
  if (rc == 0) rc = slp_counts ? VSLPgetintattrib(p->slpprob, 12000, &col) : VLTRgetintattrib(p->prob, 1214, &col);
  // The column enters with objective coefficient 1 and entry -1 in the row. The row then reads
  // -objtransfercol + formulas = 0, so the column takes the value of the formulas.
  double one = 1.0, minus_one = -1.0, lower = -1e20, upper = 1e20;
  int64_t col_starts[2] = {0, 1};
  if (rc == 0) rc = VLTRaddcols64(p->prob, 1, 1, &one, col_starts, &row, &minus_one, &lower, &upper);
  if (rc == 0) rc = VLTRaddnames(p->prob, 2, "objtransfercol", col, col);
  if (rc != 0) return rc;
  // Recorded as soon as both exist and before the steps that may still fail, so
  // remove_objective_pair can find the pair afterwards.
  p->nl_objective = 1;
  p->objrow = row;
  p->objcol = col;
  rc = VSLPchgvar(p->slpprob, col, &row, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr);
  int status = 0;
  if (rc == 0) rc = VSLPgetrowstatus(p->slpprob, row, &status);
  if (rc == 0) {
    status |= 0x800;
    rc = VSLPchgrowstatus(p->slpprob, row, &status);
  }
  Buf<int> rows;
  if (rc == 0 && rows.reserve(a.nnl, 1) < 0) rc = -1;
  // Each formula of the objective goes into the same row, and the library adds them up there.
  for (int64_t k = 0; rc == 0 && k < a.nnl; ++k) rows.data[k] = row;
  if (rc == 0)
    rc = VSLPaddcoefs(p->slpprob, static_cast<int>(a.nnl), rows.data, a.nlcol, a.nlfactor, a.fstart, 1, a.toktype,
                      a.tokval);
  rows.release();
  return rc;
}

}  // namespace

// Takes the auxiliary pair out before columns or rows are added, keeping
// its formulas, so that the pair stays last.  0, or -1 with an error.
int take_objective_pair(ProblemObject *p, KeptObjective *kept) {
  // Without a nonlinear objective, held is left as it is and the matching put_objective_pair has
  // nothing to do. Callers can therefore use the two as brackets without asking first.
  if (!p->nl_objective) return 0;
  if (check_nl_unconstruct(p) != 0) return -1;
  std::vector<std::pair<int, int>> places;
  int rc = coef_places(p->slpprob, &places);
  for (size_t k = 0; rc == 0 && k < places.size(); ++k) {
    // Each place comes once: the library gives all coefficients of one
    // column as one formula.
    if (places[k].first != p->objrow) continue;
    double factor = 1.0;
    rc = append_coef_formula(p->slpprob, p->objrow, places[k].second, &factor, &kept->types, &kept->values);
    if (rc != 0) break;
    // Column, factor and token end are stored side by side for each formula. After formulas of 4
    // and 3 tokens, the values appended to starts are 4 and 7.
    kept->cols.push_back(places[k].second);
    kept->factors.push_back(factor);
    kept->starts.push_back(static_cast<int>(kept->types.size()));
  }
  // Saved now because remove_objective_pair resets the field to -1, and the shift below still
  // needs the old position.
  const int objcol = p->objcol;
  if (rc == 0) rc = remove_objective_pair(p);
  if (rc != 0) {
    setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
  }
  // Columns behind the pair's (a pair read from a file may stand anywhere)
  // move down by one.
  for (size_t k = 0; k < kept->types.size(); ++k)
    if (kept->types[k] == VSLP_TOK_COLUMN && kept->values[k] > objcol) kept->values[k] -= 1.0;
  // The same shift applies to the columns the formulas are attached to: with the pair's column at
  // 5, column 7 becomes 6 and column 3 stays.
  for (int &col : kept->cols)
    if (col > objcol) --col;
  // Set only when the pair is really out, so a failed take is never followed by a second pair.
  kept->held = true;
  return 0;
}

// Puts a pair taken out back, after the columns and rows added since.
int put_objective_pair(ProblemObject *p, KeptObjective *kept) {
  if (!kept->held) return 0;
  // Cleared before the attempt, so the same kept objective cannot be installed twice, even after
  // an error.
  kept->held = false;
  // The arrays belong to the vectors in kept, so this ConvArrays must not be given to
  // conv_arrays_free.
  ConvArrays a{};
  a.nnl = static_cast<int64_t>(kept->cols.size());
  a.nlcol = kept->cols.data();
  a.nlfactor = kept->factors.data();
  a.fstart = kept->starts.data();
  a.toktype = kept->types.data();
  a.tokval = kept->values.data();
  if (install_objective_pair(p, a) != 0) {
    setVltrErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    return -1;
  }
  return 0;
}


// Replaces the whole objective. The new one is converted first, then the old constant, linear and
// quadratic parts and any auxiliary pair are removed, and the new parts are set in turn. Each step
// runs only if the ones before it succeeded.
PyObject *problem_setObjective(PyObject *self, PyObject *args, PyObject *kwds) {
  ProblemObject *p = as_problem(self);
  static const char *keywords[] = {"objective", "sense", nullptr};
  PyObject *objective = nullptr;
  long sense = 1;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "O|l", const_cast<char **>(keywords), &objective, &sense))
    return nullptr;
  if (sense != 1 && sense != -1) return raise_runtime("Invalid optimization sense");
  PyObject *element = nullptr;
  if (is_ndarray(objective)) {
    npy_intp size = PyArray_SIZE(reinterpret_cast<PyArrayObject *>(objective));
    if (size > 1) return raise_runtime("Only one objective can be set, passed a sequence or NumPy array");
    // An empty array sets nothing.
    if (size == 0) return raise_runtime("Invalid object set as objective");
    // An array with one entry stands for that entry. PyArray_GETITEM gives a new reference, held
    // in element, whereas objective is otherwise borrowed from the arguments; element therefore
    // has to live until the conversion is done.
    element = PyArray_GETITEM(reinterpret_cast<PyArrayObject *>(objective),
                              static_cast<const char *>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(objective))));
    if (element == nullptr) return nullptr;
    objective = element;
  }
  if (getExprType(objective) < 0) {
    Py_XDECREF(element);
    PyErr_Clear();
    return raise_runtime("Invalid object set as objective");
  }
  // Converted first: a body the library cannot take changes nothing.
  ConvArrays a{};
  int rc = convertExpr(p, objective, &a, 1, 1, false);
  Py_XDECREF(element);
  int ncols = 0;
  if (rc == 0) rc = check_nl_unconstruct(p);
  if (rc == 0) {
    if (!problem_is_nonlinear(p)) {
      rc = problem_int_attrib(p, 1214, &ncols);
    } else if ((rc = VSLPgetintattrib(p->slpprob, 12000, &ncols)) != 0) {
      setVltrErrIfNull(self, nullptr);
    }
  }
  // The old values are zeroed while the auxiliary pair is still there, because ncols counts its
  // column as well. With the pair removed first, the range would reach one column too far.
  if (rc == 0) rc = clear_objective(p, ncols);
  if (rc == 0 && p->nl_objective) rc = remove_objective_pair(p);
  // The library takes the constant with its sign turned: for x + 5 the value sent is -5. A zero
  // constant needs no call, since clear_objective has already set it.
  if (rc == 0 && a.constant != 0.0) {
    int minus_one = -1;
    double value = -a.constant;
    rc = VLTRchgobj(p->prob, 1, &minus_one, &value);
  }
  if (rc == 0 && a.nlin > 0) rc = VLTRchgobj(p->prob, static_cast<int>(a.nlin), a.linidx, a.lincoef);
  if (rc == 0 && a.nquad > 0) rc = VLTRchgmqobj64(p->prob, a.nquad, a.q1, a.q2, a.qcoef);
  if (rc == 0 && a.nnl > 0) rc = install_objective_pair(p, a);
  if (rc == 0) rc = VLTRchgobjsense(p->prob, sense == 1 ? 1 : -1);
  // A nonlinear problem keeps the sense in a control of the nonlinear part as well, so both are
  // set to the same direction. This comes after the pair is installed, as a new objective may be
  // what makes the problem nonlinear.
  if (rc == 0 && problem_is_nonlinear(p)) rc = VSLPsetdblcontrol(p->slpprob, 12146, sense == 1 ? 1.0 : -1.0);
  conv_arrays_free(&a);
  PyObject *result = rc != 0 ? setVltrErrIfNull(self, nullptr) : (Py_INCREF(Py_None), Py_None);
  // The callables of the objective replaced (or of a conversion that
  // failed) go when no formula uses them.
  user_functions_sweep(p);
  return result;
}
