// Entries of an expression's linear part.  Short parts are searched by a
// scan, which beats hashing for the few terms of a typical row; long ones
// (objectives, big sums) get an open-addressing index by serial, kept in
// the block of the entries.
#include "linear_part.h"

#include "veltra.h"

#include <cstring>

namespace {

// Parts up to this many entries are scanned, longer ones indexed.
constexpr Py_ssize_t kScanLimit = 16;
// The most entries a part holds: its index of twice as many slots still
// counts in 32 bits.
constexpr Py_ssize_t kMaxEntries = Py_ssize_t(1) << 29;

// Index slots for a capacity: none while scanned, else a power of two of
// at least twice the capacity.
Py_ssize_t index_size(Py_ssize_t cap) {
  if (cap <= kScanLimit) return 0;
  Py_ssize_t n = 64;
  while (n < 2 * cap) n *= 2;
  return n;
}

int32_t *index_of(const LinearPart *l) {
  return l->cap > kScanLimit ? reinterpret_cast<int32_t *>(l->items + l->cap) : nullptr;
}

// The block comes from Python's small-object heap: most parts hold a
// handful of terms, where it is faster and denser than malloc.
int resize_block(LinearPart *l, Py_ssize_t cap) {
  if (cap > kMaxEntries) {
    PyErr_NoMemory();
    return -1;
  }
  size_t bytes = static_cast<size_t>(cap) * sizeof(LinEntry) + static_cast<size_t>(index_size(cap)) * sizeof(int32_t);
  void *p = PyMem_Realloc(l->items, bytes);
  if (p == nullptr) {
    PyErr_NoMemory();
    return -1;
  }
  l->items = static_cast<LinEntry *>(p);
  l->cap = static_cast<int32_t>(cap);
  return 0;
}

size_t slot_of(PyObject *x, size_t mask) {
  uint64_t h = static_cast<uint64_t>(var_serial(x)) * 0x9E3779B97F4A7C15ULL;
  return static_cast<size_t>(h >> 32) & mask;
}

void index_insert(LinearPart *l, int32_t *slots, size_t mask, Py_ssize_t position) {
  size_t s = slot_of(l->items[position].var, mask);
  while (slots[s] >= 0) s = (s + 1) & mask;
  slots[s] = static_cast<int32_t>(position);
}

// Rebuilds the index (when the capacity has one) for the current entries.
void rebuild_index(LinearPart *l) {
  int32_t *slots = index_of(l);
  if (slots == nullptr) return;
  Py_ssize_t n = index_size(l->cap);
  memset(slots, 0xff, static_cast<size_t>(n) * sizeof(int32_t));
  for (Py_ssize_t i = 0; i < l->used; ++i)
    if (l->items[i].var != nullptr) index_insert(l, slots, static_cast<size_t>(n - 1), i);
}

Py_ssize_t find(const LinearPart *l, PyObject *x) {
  const int32_t *slots = index_of(l);
  if (slots == nullptr) {
    for (Py_ssize_t i = 0; i < l->used; ++i)
      if (l->items[i].var == x) return i;
    return -1;
  }
  size_t mask = static_cast<size_t>(index_size(l->cap) - 1);
  for (size_t s = slot_of(x, mask); slots[s] >= 0; s = (s + 1) & mask)
    if (l->items[slots[s]].var == x) return slots[s];
  return -1;
}

// Drops the holes, keeping the order of the live entries.
void compact(LinearPart *l) {
  Py_ssize_t k = 0;
  for (Py_ssize_t i = 0; i < l->used; ++i)
    if (l->items[i].var != nullptr) l->items[k++] = l->items[i];
  l->used = static_cast<int32_t>(k);
  rebuild_index(l);
}

int append(LinearPart *l, PyObject *x, double c) {
  if (l->used == l->cap) {
    if (l->used > 2 * l->live + kScanLimit) {
      compact(l);
    } else {
      if (resize_block(l, l->cap > 0 ? 2 * static_cast<Py_ssize_t>(l->cap) : 4) < 0) return -1;
      rebuild_index(l);
    }
  }
  Py_INCREF(x);
  l->items[l->used].var = x;
  l->items[l->used].coef = c;
  if (int32_t *slots = index_of(l)) index_insert(l, slots, static_cast<size_t>(index_size(l->cap) - 1), l->used);
  ++l->used;
  ++l->live;
  l->present = 1;
  return 0;
}

void remove_at(LinearPart *l, Py_ssize_t i) {
  PyObject *x = l->items[i].var;
  l->items[i].var = nullptr;
  l->items[i].coef = 0.0;
  --l->live;
  Py_DECREF(x);
}

}  // namespace

int lin_add(LinearPart *l, PyObject *x, double c) {
  if (c == 0.0) return 0;
  l->present = 1;
  Py_ssize_t i = find(l, x);
  if (i < 0) return append(l, x, c);
  double sum = l->items[i].coef + c;
  if (sum == 0.0)
    remove_at(l, i);
  else
    l->items[i].coef = sum;
  return 0;
}

int lin_set(LinearPart *l, PyObject *x, double c) {
  if (c == 0.0) return 0;
  l->present = 1;
  Py_ssize_t i = find(l, x);
  if (i < 0) return append(l, x, c);
  l->items[i].coef = c;
  return 0;
}

int lin_copy(LinearPart *dst, const LinearPart *src, double f) {
  dst->present = src->present;
  if (src->live == 0) return 0;
  if (resize_block(dst, src->live) < 0) return -1;
  bool exact = f - 1.0 <= 1e-15 && 1.0 - f <= 1e-15;
  Py_ssize_t k = 0;
  for (Py_ssize_t i = 0; i < src->used; ++i) {
    PyObject *x = src->items[i].var;
    if (x == nullptr) continue;
    Py_INCREF(x);
    dst->items[k].var = x;
    dst->items[k].coef = exact ? src->items[i].coef : f * src->items[i].coef;
    ++k;
  }
  dst->used = dst->live = static_cast<int32_t>(k);
  rebuild_index(dst);
  return 0;
}

void lin_scale(LinearPart *l, double d) {
  for (Py_ssize_t i = 0; i < l->used; ++i)
    if (l->items[i].var != nullptr) l->items[i].coef *= d;
}

void lin_clear(LinearPart *l) {
  LinEntry *items = l->items;
  Py_ssize_t used = l->used;
  *l = LinearPart{};
  // The references go last: a variable's deallocation may run Python code.
  for (Py_ssize_t i = 0; i < used; ++i) Py_XDECREF(items[i].var);
  PyMem_Free(items);
}

int lin_traverse(const LinearPart *l, visitproc visit, void *arg) {
  for (Py_ssize_t i = 0; i < l->used; ++i) Py_VISIT(l->items[i].var);
  return 0;
}
