// Conversion of Python collections into the arrays one library call takes,
// and of the library's output arrays back into the caller's lists.
#include "basics/problem_object.h"

#include <climits>
#include <cstring>

namespace {

// Sets the error and returns null for pointer-returning callers; the int-returning functions here
// ignore that result and return -1 themselves.
PyObject *fail(const char *text) {
  PyErr_SetString(PyExc_RuntimeError, text);
  return nullptr;
}

// Bytes per array element. The widths must match the casts in conv_obj2arr_item and element_value;
// the default covers CK_ROW, CK_COL, CK_SET and CK_INT, which are all stored as int.
size_t element_width(int kind) {
  switch (kind) {
    case CK_INT64: return sizeof(long long);
    case CK_DOUBLE: return sizeof(double);
    case CK_CHAR:
    case CK_BYTE: return 1;
    case CK_TEXT:
    case CK_CUT:
    case CK_VLTROBJ: return sizeof(void *);
    default: return sizeof(int);
  }
}

}  // namespace

// Accepts Python ints, bool included as a subclass, and numpy scalars of C int or C long type.
// Floats and numeric strings are not accepted.
int is_integer_like(PyObject *obj) {
  return PyLong_Check(obj) || PyObject_TypeCheck(obj, &PyIntArrType_Type) ||
         PyObject_TypeCheck(obj, &PyLongArrType_Type);
}

int integer_like_to_int64(PyObject *obj, long long *out) {
  // PyNumber_Long returns a new reference, so the direct branch takes one too and the single
  // Py_DECREF below balances both.
  PyObject *number = PyLong_Check(obj) ? (Py_INCREF(obj), obj) : PyNumber_Long(obj);
  if (number == nullptr) return -1;
  *out = PyLong_AsLongLong(number);
  Py_DECREF(number);
  // -1 is also a valid value, so only a pending exception marks failure. Callers must therefore
  // enter with no exception set.
  return (*out == -1 && PyErr_Occurred()) ? -1 : 0;
}

// Narrows by way of the 64-bit conversion: 2147483648 passes that step and is refused here, while
// a value beyond 64 bits has already failed there. On failure *out is left untouched.
int integer_like_to_int(PyObject *obj, int *out) {
  long long value = 0;
  if (integer_like_to_int64(obj, &value) < 0) return -1;
  // A value beyond 32 bits is refused, never wrapped.
  if (value < INT_MIN || value > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
    return -1;
  }
  *out = static_cast<int>(value);
  return 0;
}

// Turns a constraint, variable or SOS reference into its index. An integer is stored as given
// without consulting the problem, a string is looked up by name through the library, and an object
// is found by its serial in the problem's map.
int ObjInt2int(PyObject *item, PyObject *problem, int *index, int kind) {
  if (is_integer_like(item)) return integer_like_to_int(item, index);
  ProblemObject *p = reinterpret_cast<ProblemObject *>(problem);
  if (PyUnicode_Check(item) || PyBytes_Check(item)) {
    char *name = name_to_str(item);
    if (name == nullptr) {
      if (!PyErr_Occurred()) fail("Invalid name");
      return -1;
    }
    // Without a problem the library is not called, and the -1 takes the same failure path as an
    // unknown name.
    int rc = p != nullptr ? VLTRgetindex(p->prob, kind == CK_ROW ? 1 : 2, name, index) : -1;
    void *buffer = name;
    // The name is freed before rc is tested, so both outcomes release it. The allocator takes the
    // address of a void pointer, hence the extra local.
    vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
    if (rc != 0) {
      setVltrErrIfNullKind(OWNER_PROBLEM, problem, nullptr);
      return -1;
    }
    return 0;
  }
  static PyTypeObject *const types[] = {&constraint_type, &var_type, &sos_type};
  static const char *const invalid[] = {"Invalid constraint object %S", "Invalid variable object %S",
                                        "Invalid SOS object %S"};
  static const char *const missing[] = {"Constraint %S not in problem", "Variable %S not in problem",
                                        "SOS %S not in problem"};
  // The tables above are indexed by kind, so this check must come before their first use, and
  // their order must follow CK_ROW, CK_COL, CK_SET counted from zero.
  if (kind < CK_ROW || kind > CK_SET) {
    raise_about(PyExc_RuntimeError, "Invalid object %S", item);
    return -1;
  }
  // Subclasses are refused: only the exact type carries a problem serial.
  if (Py_TYPE(item) != types[kind]) {
    raise_about(PyExc_RuntimeError, invalid[kind], item);
    return -1;
  }
  int64_t serial = kind == CK_ROW ? reinterpret_cast<ConstraintObject *>(item)->serial
                   : kind == CK_COL ? reinterpret_cast<VarObject *>(item)->serial
                                    : reinterpret_cast<SosObject *>(item)->serial;
  PyObject *map = p == nullptr ? nullptr : kind == CK_ROW ? p->conmap : kind == CK_COL ? p->varmap : p->sosmap;
  long long found = map_lookup(map, serial);
  if (found < 0) {
    // Only -1 means that the serial is absent; another negative result returns without a message
    // being added here.
    if (found == -1) raise_about(PyExc_RuntimeError, missing[kind], item);
    return -1;
  }
  *index = static_cast<int>(found);
  return 0;
}

// Converts one item into slot position, counted in elements and not bytes; the caller guarantees
// that the slot exists. The array is passed by address and its base read afresh on each call,
// because conv_iterator may move the buffer as it grows.
int conv_obj2arr_item(PyObject *problem, PyObject *item, void **array, Py_ssize_t position, int kind) {
  char *base = static_cast<char *>(*array);
  switch (kind) {
    case CK_ROW:
    case CK_COL:
    case CK_SET: return ObjInt2int(item, problem, reinterpret_cast<int *>(base) + position, kind);
    case CK_INT:
      // Left without a message of its own: the method reports the library's.
      if (!is_integer_like(item)) return -1;
      return integer_like_to_int(item, reinterpret_cast<int *>(base) + position);
    case CK_INT64:
      if (!is_integer_like(item)) return -1;
      return integer_like_to_int64(item, reinterpret_cast<long long *>(base) + position);
    case CK_DOUBLE: {
      double value = PyFloat_AsDouble(item);
      // -1.0 is a legal element, so the error indicator decides.
      if (value == -1.0 && PyErr_Occurred()) return -1;
      reinterpret_cast<double *>(base)[position] = value;
      return 0;
    }
    case CK_CHAR: {
      if (!PyUnicode_Check(item) && !PyBytes_Check(item)) return -1;
      char *text = pyStrToStr(item);
      if (text == nullptr) return -1;
      // Only the first character is kept: "abc" stores 'a'. The temporary copy is then released.
      base[position] = text[0];
      void *buffer = text;
      vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &buffer);
      return 0;
    }
    case CK_BYTE: {
      long long value = 0;
      if (integer_like_to_int64(item, &value) < 0) return -1;
      // Keeps the low eight bits instead of refusing large values, unlike CK_INT: 300 is stored as
      // 44.
      base[position] = static_cast<char>(value & 0xff);
      return 0;
    }
    case CK_TEXT: {
      // An item that is not a string leaves a null entry instead of failing. A converted string
      // belongs to the array from here on and is released through conv_free_texts.
      char *text = nullptr;
      if (PyUnicode_Check(item) || PyBytes_Check(item)) {
        text = pyStrToStr(item);
        if (text == nullptr) return -1;
      }
      reinterpret_cast<char **>(base)[position] = text;
      return 0;
    }
    case CK_CUT:
    case CK_VLTROBJ: {
      PyTypeObject *type = kind == CK_CUT ? &poolcut_type : &vltrobject_type;
      // Subclasses are accepted here, in contrast to the exact type test in ObjInt2int.
      if (!PyObject_TypeCheck(item, type)) {
        PyObject *text = PyObject_Str(item);
        if (text != nullptr) PyErr_Format(PyExc_RuntimeError, "Invalid object %U: a %s is required", text, type->tp_name);
        Py_XDECREF(text);
        return -1;
      }
      // Copies only the raw pointer; the array holds no reference to the Python object.
      reinterpret_cast<void **>(base)[position] = reinterpret_cast<HandleObject *>(item)->ptr;
      return 0;
    }
    default:
      raise_about(PyExc_RuntimeError, "Invalid object %S", item);
      return -1;
  }
}

// Frees the strings but not the array that holds them. A null array is allowed, and length must
// count only slots that were written or zeroed.
void conv_free_texts(void *array, Py_ssize_t length) {
  char **texts = static_cast<char **>(array);
  for (Py_ssize_t i = 0; texts != nullptr && i < length; ++i) {
    void *text = texts[i];
    vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &text);
  }
}

namespace {

// Undoes a partial conversion. The strings go first because their pointers live in the array, and
// converted excludes the slot whose conversion failed.
void free_array(void **array, Py_ssize_t converted, int kind) {
  if (kind == CK_TEXT) conv_free_texts(*array, converted);
  vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, array);
}

int mismatch(Py_ssize_t expected, Py_ssize_t found) {
  // The casts match %d, which reads an int where Py_ssize_t may be wider.
  PyErr_Format(PyExc_RuntimeError, "Mismatched lengths in arguments: expected %d, found %d", static_cast<int>(expected),
               static_cast<int>(found));
  return -1;
}

// An iterator read to its end into a buffer that doubles from 256 elements.
int conv_iterator(PyObject *problem, Py_ssize_t *length, PyObject *iterator, void **array, int kind) {
  size_t width = element_width(kind);
  Py_ssize_t capacity = 256, count = 0;
  if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, capacity * width, array) != 0) {
    PyErr_NoMemory();
    return -1;
  }
  PyObject *item;
  while ((item = PyIter_Next(iterator)) != nullptr) {
    // Growth happens just before the write that needs it: item 257 finds count at 256 and doubles
    // the buffer to 512. The capacity changes only once the reallocation has succeeded.
    if (count == capacity) {
      if (vo_MemoryAllocator_Realloc_Untyped(vo_MemoryAllocator_DefaultHeap, array, 2 * capacity * width) != 0) {
        Py_DECREF(item);
        free_array(array, count, kind);
        PyErr_NoMemory();
        return -1;
      }
      capacity *= 2;
    }
    int rc = conv_obj2arr_item(problem, item, array, count, kind);
    Py_DECREF(item);
    if (rc < 0) {
      free_array(array, count, kind);
      return -1;
    }
    ++count;
  }
  // PyIter_Next returns null both at the end and on an exception, so the two are told apart here.
  if (PyErr_Occurred()) {
    free_array(array, count, kind);
    return -1;
  }
  // An iterator shares the count of the call like any other collection: a
  // short one must not let the library read past its array.
  if (length != nullptr && *length >= 0 && *length != count) {
    free_array(array, count, kind);
    return mismatch(*length, count);
  }
  if (length != nullptr) *length = count;
  return 0;
}

}  // namespace

// Allocates and fills *array, which the caller then owns. A negative *length means not yet known
// and is set from this collection; otherwise the sizes must agree. Passing one length through
// several calls thus ties them together: after a first list of 3, a second of 2 fails with
// expected 3, found 2.
int conv_obj2arr(PyObject *problem, Py_ssize_t *length, PyObject *collection, void **array, int kind) {
  *array = nullptr;
  // None counts as an omitted argument: the array stays null and *length is not changed.
  if (collection == nullptr || collection == Py_None) return 0;
  Py_ssize_t size = -1;
  if (PyList_Check(collection) || PyTuple_Check(collection)) {
    size = PySequence_Size(collection);
  } else if (PyIter_Check(collection)) {
    return conv_iterator(problem, length, collection, array, kind);
  } else if (PySequence_Check(collection)) {
    size = PySequence_Size(collection);
  }
  if (size < 0) {
    // Drops whatever error the size query raised, so every unsuitable collection gives the same
    // message.
    PyErr_Clear();
    fail("Invalid sequence of objects");
    return -1;
  }
  if (length != nullptr) {
    if (*length >= 0 && *length != size) return mismatch(*length, size);
    *length = size;
  }
  size_t width = element_width(kind);
  // An empty collection still gets room for one element, which keeps its array distinct from the
  // null one given for None.
  if (vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, (size > 0 ? size : 1) * width, array) != 0) {
    PyErr_NoMemory();
    return -1;
  }
  if (kind == CK_TEXT) memset(*array, 0, (size > 0 ? size : 1) * width);
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject *item = PySequence_GetItem(collection, i);
    // A null item, for example when the collection shrinks during the loop, takes the same cleanup
    // path as a failed conversion.
    int rc = item == nullptr ? -1 : conv_obj2arr_item(problem, item, array, i, kind);
    Py_XDECREF(item);
    if (rc < 0) {
      free_array(array, i, kind);
      return -1;
    }
  }
  return 0;
}

namespace {

// The Python value of element i of a library array, or null with an error.
PyObject *element_value(PyObject *problem, const void *array, Py_ssize_t i, int kind) {
  ProblemObject *p = reinterpret_cast<ProblemObject *>(problem);
  switch (kind) {
    case CK_ROW:
    case CK_COL: {
      int index = static_cast<const int *>(array)[i];
      // A negative index refers to no object and is returned as the integer -1.
      if (index < 0) return PyLong_FromLong(-1);
      // Runs before p->variables is read below, so the lookup sees the list as this call leaves
      // it.
      if (p != nullptr && kind == CK_COL && problem_settle_variables(p) < 0) return nullptr;
      PyObject *list = p == nullptr ? nullptr : kind == CK_ROW ? p->constraints : p->variables;
      if (list != nullptr && index < PyList_GET_SIZE(list)) {
        PyObject *obj = PyList_GET_ITEM(list, index);
        // PyList_GET_ITEM only borrows, while callers of this function expect a reference of their
        // own.
        Py_INCREF(obj);
        return obj;
      }
      break;
    }
    case CK_INT: return PyLong_FromLong(static_cast<const int *>(array)[i]);
    case CK_INT64: return PyLong_FromLongLong(static_cast<const long long *>(array)[i]);
    case CK_DOUBLE: return PyFloat_FromDouble(static_cast<const double *>(array)[i]);
    case CK_CHAR: {
      char c = static_cast<const char *>(array)[i];
      // Latin-1 maps every byte value to a character, so no byte can fail to decode.
      return PyUnicode_DecodeLatin1(&c, 1, nullptr);
    }
    case CK_BYTE: return PyUnicode_FromFormat("%d", static_cast<int>(static_cast<const signed char *>(array)[i]));
    case CK_TEXT: {
      const char *text = static_cast<const char *const *>(array)[i];
      // A byte outside ASCII becomes the replacement character instead of raising an error.
      if (text != nullptr) return PyUnicode_DecodeASCII(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
      break;
    }
    case CK_CUT: return handle_new(&poolcut_type, static_cast<void *const *>(array)[i]);
    case CK_VLTROBJ: return handle_new(&vltrobject_type, static_cast<void *const *>(array)[i]);
    default: break;
  }
  // Reached by an unknown kind, a null text, and an index that has no object in the problem's
  // list.
  PyErr_Format(PyExc_RuntimeError, "Wrong item returned from API call, type %d", kind);
  return nullptr;
}

}  // namespace

// Rewrites the caller's list in place, so existing references to it see the result. A null array
// or a None slot means that no output was wanted. If an element fails, those already written stay
// in the list.
int conv_arr2obj(PyObject *problem, Py_ssize_t length, const void *array, PyObject **slot, int kind) {
  if (array == nullptr || slot == nullptr || *slot == nullptr || *slot == Py_None) return 0;
  PyObject *list = *slot;
  if (!PyList_Check(list)) {
    fail("Argument of type List required");
    return -1;
  }
  Py_ssize_t start_size = PyList_GET_SIZE(list);
  // Trims the surplus first, treating a negative length as zero: with 5 entries and length 3,
  // entries 3 and 4 go and the rest are overwritten.
  if (start_size > length && PyList_SetSlice(list, length > 0 ? length : 0, start_size, nullptr) < 0) {
    fail("Could not amend list of items");
    return -1;
  }
  for (Py_ssize_t i = 0; i < length; ++i) {
    PyObject *value = element_value(problem, array, i, kind);
    if (value == nullptr) return -1;
    // Positions below the old size are replaced and later ones appended: a list of 2 with length 4
    // replaces 0 and 1, then inserts 2 and 3 at the end.
    int rc = i < start_size ? PyList_SetItem(list, i, value) : PyList_Insert(list, i, value);
    if (i >= start_size) Py_DECREF(value);  // SetItem steals, Insert does not
    if (rc < 0) {
      fail("Could not amend list of items");
      return -1;
    }
  }
  return 0;
}
