// The linear part of an expression: (variable, coefficient) entries in one
// array in the order they were first entered, with a hash index by serial
// once the part grows beyond a short scan.  A removed entry leaves
// a hole (null variable) until the holes outnumber the live entries.
#ifndef VELTRA_LINEAR_PART_H
#define VELTRA_LINEAR_PART_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <cstdint>

struct LinEntry {
  PyObject *var;  // owned reference; null marks a removed entry
  double coef;
};

struct LinearPart {
  // The entries, followed in the same block by the index (int32 positions
  // by hash of the serial, -1 empty) once cap exceeds the scan limit.
  LinEntry *items;
  // 32-bit counts keep the record small: every constraint body holds one.
  int32_t used;     // entries written, holes included
  int32_t live;
  int32_t cap;
  int32_t present;  // the part exists (it may be empty)
};

// Adds c to x's coefficient (the entry goes when the sum is 0); an absent
// x is appended unless c is 0.  0, or -1 with MemoryError.
int lin_add(LinearPart *l, PyObject *x, double c);
// Sets x's coefficient to c (c = 0 sets nothing).  0, or -1 with MemoryError.
int lin_set(LinearPart *l, PyObject *x, double c);
// dst (empty) becomes src with every coefficient times f (f = 1 copies them
// untouched).  0, or -1 with MemoryError.
int lin_copy(LinearPart *dst, const LinearPart *src, double f);
// Multiplies every coefficient by d.
void lin_scale(LinearPart *l, double d);
// Releases the entries; the part is absent afterwards.
void lin_clear(LinearPart *l);
int lin_traverse(const LinearPart *l, visitproc visit, void *arg);

// The next live entry from *pos on, as PyDict_Next walks a dict.
inline bool lin_next(const LinearPart *l, Py_ssize_t *pos, PyObject **x, double *c) {
  while (*pos < l->used) {
    Py_ssize_t i = (*pos)++;
    if (l->items[i].var != nullptr) {
      *x = l->items[i].var;
      *c = l->items[i].coef;
      return true;
    }
  }
  return false;
}

#endif
