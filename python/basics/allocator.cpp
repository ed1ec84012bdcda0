// The heap indirection of the module and the two text helpers.
#include "veltra.h"

#include <cstdlib>
#include <cstring>

namespace {

// malloc may return null for a length of 0, so null counts as a failure only when bytes were asked
// for.
int default_heap_alloc(void *, size_t length, void **ptr) {
  *ptr = malloc(length);
  return (*ptr == nullptr && length != 0) ? 1 : 0;
}

int default_heap_realloc(void *, void **ptr, size_t length) {
  void *grown = realloc(*ptr, length);
  if (grown == nullptr && length != 0) return 1;  // the old block stays
  *ptr = grown;
  return 0;
}

// Nulling the caller's pointer makes a second release through it do nothing.
int default_heap_free(void *, void **ptr) {
  free(*ptr);
  *ptr = nullptr;
  return 0;
}

int default_heap_ok(void *) { return 1; }

const vo_MemoryAllocatorOps default_heap_ops = {default_heap_alloc, default_heap_realloc, default_heap_free,
                                                default_heap_ok};

}  // namespace

// Declaring the object first gives the definition below its C linkage and export.
extern "C" VPY_EXPORT vo_MemoryAllocator vo_MemoryAllocator_DefaultHeap_s;
vo_MemoryAllocator vo_MemoryAllocator_DefaultHeap_s = {&default_heap_ops, nullptr};
vo_MemoryAllocator *vo_MemoryAllocator_DefaultHeap = &vo_MemoryAllocator_DefaultHeap_s;

// A block must be resized and released through the allocator that made it, since each one brings
// its own functions and context.
int vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator *a, size_t length, void **ptr) {
  return a->ops->alloc(a->ctx, length, ptr);
}

int vo_MemoryAllocator_Realloc_Untyped(vo_MemoryAllocator *a, void **ptr, size_t length) {
  return a->ops->realloc(a->ctx, ptr, length);
}

int vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator *a, void **ptr) {
  if (*ptr == nullptr) return 0;
  return a->ops->free(a->ctx, ptr);
}

namespace {

// The bytes of a text object: a str by its ASCII encoding (a new bytes
// object), a bytes object itself.  Null for other objects, with an error only
// when a str cannot be encoded.
PyObject *text_bytes(PyObject *obj) {
  if (PyUnicode_Check(obj)) return PyUnicode_AsASCIIString(obj);
  if (PyBytes_Check(obj)) {
    Py_INCREF(obj);
    return obj;
  }
  return nullptr;
}

// Returns -1 so that callers can raise and return in one expression.
int raise_embedded_nul() {
  PyErr_SetString(PyExc_ValueError, "embedded null character");
  return -1;
}

}  // namespace

// The search covers the given length and so finds a NUL that strlen would take for the end.
int refuse_embedded_nul(const char *text, Py_ssize_t length) {
  return memchr(text, '\0', static_cast<size_t>(length)) == nullptr ? 0 : raise_embedded_nul();
}

// The caller owns the copy and releases it through the default heap. Null comes without an error
// when obj is neither str nor bytes, so callers must tell that case from a failure.
char *pyStrToStr(PyObject *obj) {
  PyObject *bytes = text_bytes(obj);
  if (bytes == nullptr) return nullptr;
  const char *text = PyBytes_AS_STRING(bytes);
  size_t length = strlen(text);  // the copy ends at the first NUL
  void *copy = nullptr;
  if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, length + 1, &copy) != 0) {
    Py_DECREF(bytes);
    PyErr_NoMemory();
    return nullptr;
  }
  memcpy(copy, text, length + 1);
  Py_DECREF(bytes);
  return static_cast<char *>(copy);
}

// Objects other than text pass with 0, leaving their handling to the caller.
int refuse_nul_name(PyObject *obj) {
  if (PyBytes_Check(obj)) return refuse_embedded_nul(PyBytes_AS_STRING(obj), PyBytes_GET_SIZE(obj));
  if (!PyUnicode_Check(obj)) return 0;
  Py_ssize_t at = PyUnicode_FindChar(obj, 0, 0, PyUnicode_GET_LENGTH(obj), 1);
  // PyUnicode_FindChar returns -2 for an error and -1 for not found.
  if (at == -2) return -1;
  return at == -1 ? 0 : raise_embedded_nul();
}

// The check must come first, because pyStrToStr alone would silently shorten "ab\0c" to "ab".
char *name_to_str(PyObject *obj) { return refuse_nul_name(obj) < 0 ? nullptr : pyStrToStr(obj); }

// Counts embedded NULs, so "ab\0c" gives 4. A str outside ASCII gives -1 with no error pending;
// objects other than text give 0.
Py_ssize_t pyStrLen(PyObject *obj) {
  if (PyBytes_Check(obj)) return PyBytes_GET_SIZE(obj);
  if (!PyUnicode_Check(obj)) return 0;
  PyObject *bytes = PyUnicode_AsASCIIString(obj);
  if (bytes == nullptr) {
    PyErr_Clear();
    return -1;
  }
  Py_ssize_t length = PyBytes_GET_SIZE(bytes);
  Py_DECREF(bytes);
  return length;
}

PyObject *name_as_text(PyObject *name) {
  if (name == nullptr) return PyUnicode_FromString("");
  if (PyUnicode_Check(name)) {
    Py_INCREF(name);
    return name;
  }
  // Bytes are decoded here because PyObject_Str would give their b'...' form. Bytes outside ASCII
  // become replacement characters instead of an error.
  if (PyBytes_Check(name)) return PyUnicode_DecodeASCII(PyBytes_AS_STRING(name), PyBytes_GET_SIZE(name), "replace");
  return PyObject_Str(name);
}
