// Dot: the dot product of NumPy arrays whose elements may be numbers,
// variables, expressions and nodes, one NumPy iteration per factor pair.
#include "basics/veltra.h"

#include <cstring>
#include <vector>

namespace {

PyObject *fail(const char *text) { return raise_runtime(text); }

// Types are matched by number without conversion, so a float32 or bool array is refused as a
// factor of a product.
bool dot_dtype(int type) { return type == NPY_OBJECT || type == NPY_LONG || type == NPY_DOUBLE; }

// An aligned array in native byte order of the same type (the array itself
// when it already is one).
PyArrayObject *native(PyArrayObject *arr) {
  // PyArray_FromArray takes over this reference, so it is not released here. The aligned native
  // form is what lets number_at and the inner loop read elements through plain pointers.
  PyArray_Descr *descr = PyArray_DescrFromType(PyArray_TYPE(arr));
  if (descr == nullptr) return nullptr;
  return reinterpret_cast<PyArrayObject *>(PyArray_FromArray(arr, descr, NPY_ARRAY_ALIGNED));
}

// The type must be NPY_LONG or NPY_DOUBLE, since anything but NPY_LONG is read as a double.
double number_at(const char *p, int type) {
  return type == NPY_LONG ? static_cast<double>(*reinterpret_cast<const npy_long *>(p))
                          : *reinterpret_cast<const double *>(p);
}

// r := r + x*y for one object result element.
int object_step(PyObject **slot, const char *px, int tx, const char *py, int ty) {
  // The slot owns its object, and null means that no term has been added yet. On failure the slot
  // keeps its old value.
  PyObject *r = *slot;
  PyObject *next = nullptr;
  if (tx == NPY_OBJECT && ty == NPY_OBJECT) {
    PyObject *x = *reinterpret_cast<PyObject *const *>(px), *y = *reinterpret_cast<PyObject *const *>(py);
    PyObject *p = general_mul(x != nullptr ? x : Py_None, y != nullptr ? y : Py_None);
    if (p == nullptr) return -1;
    // The first product becomes the element itself, so no sum with a zero is built.
    if (r == nullptr) {
      next = p;
    } else {
      next = nonlin_incremental_alg_sum(r, p, 1.0);
      Py_DECREF(p);
    }
  } else {
    bool x_object = tx == NPY_OBJECT;
    PyObject *o = *reinterpret_cast<PyObject *const *>(x_object ? px : py);
    // When only one side holds objects, the number is passed on as a coefficient, without making a
    // Python number or a separate product.
    double value = x_object ? number_at(py, ty) : number_at(px, tx);
    if (o == nullptr) o = Py_None;
    next = r == nullptr ? general_copy(o, value) : nonlin_incremental_alg_sum(r, o, value);
  }
  if (next == nullptr) return -1;
  *slot = next;
  // The old sum is released only after the slot holds the new one, so the array never points at a
  // freed object.
  Py_XDECREF(r);
  return 0;
}

// Clears every element of the result: objects released and empty, numbers 0.
void clear_result(PyArrayObject *result) {
  npy_intp n = PyArray_SIZE(result);
  char *data = static_cast<char *>(PyArray_DATA(result));
  if (PyArray_TYPE(result) == NPY_OBJECT) {
    PyObject **items = reinterpret_cast<PyObject **>(data);
    for (npy_intp i = 0; i < n; ++i) Py_CLEAR(items[i]);
  } else {
    memset(data, 0, static_cast<size_t>(n) * PyArray_ITEMSIZE(result));
  }
}

// The first factor: a copy, or the array copied into out.
PyObject *first_factor(PyObject *b, PyObject *out) {
  if (!is_ndarray(b)) return fail("Dot product should only be on NumPy arrays");
  PyArrayObject *arr = reinterpret_cast<PyArrayObject *>(b);
  // The copy matters when this is the only factor: the caller gets an array separate from the
  // input.
  if (out == nullptr) {
    PyObject *copy = PyArray_NewCopy(arr, NPY_KEEPORDER);
    if (copy == nullptr) {
      PyErr_Clear();
      return fail("Error in setting up dot product");
    }
    return copy;
  }
  if (!is_ndarray(out) || PyArray_CopyInto(reinterpret_cast<PyArrayObject *>(out), arr) < 0) {
    PyErr_Clear();
    return fail("Error in setting up dot product");
  }
  // The caller receives a reference of its own, as it does with the fresh copy.
  Py_INCREF(out);
  return out;
}

PyObject *multiply(PyArrayObject *a, PyArrayObject *b, PyObject *out) {
  int ta = PyArray_TYPE(a), tb = PyArray_TYPE(b);
  // Objects win over doubles and doubles over longs, so two long arrays are multiplied in integer
  // arithmetic. out must have exactly this type.
  int tr = (ta == NPY_OBJECT || tb == NPY_OBJECT) ? NPY_OBJECT
           : (ta == NPY_DOUBLE || tb == NPY_DOUBLE) ? NPY_DOUBLE
                                                    : NPY_LONG;
  if (out != nullptr && (!is_ndarray(out) || PyArray_TYPE(reinterpret_cast<PyArrayObject *>(out)) != tr))
    return fail("Output argument set with wrong type");
  int n = PyArray_NDIM(a), m = PyArray_NDIM(b);
  // Two 0-d operands have no axis to multiply along.
  if (n == 0 || m == 0) return fail("Dot product must have matching sizes in the multiplying dimension");
  // The last axis of a is multiplied with the second to last of b, or with the only axis of a
  // vector. Shapes (2, 3) and (3, 4) meet in the 3 and give (2, 4).
  int kb = m == 1 ? 0 : m - 2;
  if (PyArray_DIM(a, n - 1) != PyArray_DIM(b, kb))
    return fail("Dot product must have matching sizes in the multiplying dimension");
  std::vector<npy_intp> shape;
  for (int i = 0; i < n - 1; ++i) shape.push_back(PyArray_DIM(a, i));
  for (int j = 0; j < m; ++j)
    if (j != kb) shape.push_back(PyArray_DIM(b, j));
  // Two vectors give 0 dimensions, so their product is a 0-d array and not a plain number.
  int rdim = n + m - 2;
  if (out != nullptr) {
    PyArrayObject *given = reinterpret_cast<PyArrayObject *>(out);
    bool same_shape = PyArray_NDIM(given) == rdim;
    for (int i = 0; same_shape && i < rdim; ++i) same_shape = PyArray_DIM(given, i) == shape[i];
    if (!same_shape) return fail("Dot product must have matching sizes in the multiplying dimension");
  }
  // The product is built in an array of its own and only then copied into
  // out: out may be one of the factors (or share their memory), and a
  // failure part way leaves out as it was.
  PyArrayObject *result =
      reinterpret_cast<PyArrayObject *>(PyArray_ZEROS(rdim, rdim > 0 ? shape.data() : nullptr, tr, 0));
  if (result == nullptr) return nullptr;
  // NumPy fills an object array of zeros with integer 0 objects. They are removed here because
  // object_step takes null as the sign that no term has been added.
  clear_result(result);
  // Iteration axes: a's leading axes, b's other axes, then the multiplied one.
  int ndim = n + m - 1;
  // An entry of -1 means that the operand lacks that iteration axis. For (2, 3) times (3, 4) the
  // maps are a: 0, -1, 1; b: -1, 1, 0; result: 0, 1, -1.
  std::vector<int> axes_a(ndim, -1), axes_b(ndim, -1), axes_r(ndim, -1);
  for (int i = 0; i < n - 1; ++i) axes_a[i] = i;
  axes_a[ndim - 1] = n - 1;
  for (int j = 0, k = n - 1; j < m; ++j)
    if (j != kb) axes_b[k++] = j;
  axes_b[ndim - 1] = kb;
  for (int i = 0; i < rdim; ++i) axes_r[i] = i;
  int *op_axes[3] = {axes_a.data(), axes_b.data(), axes_r.data()};
  PyArrayObject *ops[3] = {a, b, result};
  npy_uint32 op_flags[3] = {NPY_ITER_READONLY, NPY_ITER_READONLY, NPY_ITER_READWRITE};
  // The result has no multiplied axis, so several steps write to one element, which needs
  // REDUCE_OK. REFS_OK admits object arrays and ZEROSIZE_OK admits empty ones.
  NpyIter *iter = NpyIter_AdvancedNew(3, ops, NPY_ITER_EXTERNAL_LOOP | NPY_ITER_REDUCE_OK | NPY_ITER_REFS_OK |
                                                  NPY_ITER_ZEROSIZE_OK,
                                      NPY_KEEPORDER, NPY_NO_CASTING, op_flags, nullptr, ndim, op_axes, nullptr, 0);
  if (iter == nullptr) {
    Py_DECREF(result);
    if (!PyErr_Occurred()) fail("Cannot set up dot product");
    return nullptr;
  }
  int rc = 0;
  // An empty iteration space must not enter the do-while loop, which handles a block before asking
  // for the next.
  if (NpyIter_GetIterSize(iter) > 0) {
    NpyIter_IterNextFunc *next = NpyIter_GetIterNext(iter, nullptr);
    if (next == nullptr) {
      rc = -1;
    } else {
      char **data = NpyIter_GetDataPtrArray(iter);
      npy_intp *strides = NpyIter_GetInnerStrideArray(iter);
      // The size is kept as a pointer because the iterator may change the value from one block to
      // the next.
      npy_intp *size = NpyIter_GetInnerLoopSizePtr(iter);
      do {
        char *px = data[0], *py = data[1], *pr = data[2];
        // Where the multiplied axis is the inner one, the result's stride is 0 and the whole block
        // adds into one element.
        for (npy_intp i = 0; rc == 0 && i < *size; ++i, px += strides[0], py += strides[1], pr += strides[2]) {
          if (tr == NPY_OBJECT)
            rc = object_step(reinterpret_cast<PyObject **>(pr), px, ta, py, tb);
          else if (tr == NPY_LONG)
            *reinterpret_cast<npy_long *>(pr) += *reinterpret_cast<npy_long *>(px) * *reinterpret_cast<npy_long *>(py);
          else
            *reinterpret_cast<double *>(pr) += number_at(px, ta) * number_at(py, tb);
        }
      } while (rc == 0 && next(iter));
    }
  }
  NpyIter_Deallocate(iter);
  if (rc == 0 && tr == NPY_OBJECT) {
    // A zero-length sum is the number 0.0, never an empty element.
    PyObject **items = reinterpret_cast<PyObject **>(PyArray_DATA(result));
    // Shapes (2, 0) and (0, 3) give a 2 by 3 result whose elements were never visited. Numeric
    // results already hold 0 from clear_result.
    for (npy_intp i = 0; rc == 0 && i < PyArray_SIZE(result); ++i) {
      if (items[i] == nullptr && (items[i] = PyFloat_FromDouble(0.0)) == nullptr) rc = -1;
    }
  }
  if (rc == 0 && out != nullptr) {
    rc = PyArray_CopyInto(reinterpret_cast<PyArrayObject *>(out), result);
    // The private array is released whether or not the copy succeeded. On success the caller gets
    // a new reference to out.
    Py_DECREF(result);
    if (rc < 0) return nullptr;
    Py_INCREF(out);
    return out;
  }
  if (rc != 0) {
    Py_DECREF(result);
    return nullptr;
  }
  return reinterpret_cast<PyObject *>(result);
}

PyObject *tensor_mult(PyObject *acc, PyObject *b, PyObject *out) {
  // None marks the start of the fold. The type check below is not applied to this first factor,
  // but it is as soon as a second one arrives.
  if (acc == Py_None) return first_factor(b, out);
  if (!is_ndarray(acc) || !is_ndarray(b)) return fail("Dot product can only occur between NumPy arrays");
  PyArrayObject *a = reinterpret_cast<PyArrayObject *>(acc), *bb = reinterpret_cast<PyArrayObject *>(b);
  if (!dot_dtype(PyArray_TYPE(a)) || !dot_dtype(PyArray_TYPE(bb)))
    return fail("Dot product must be between long, double, and expressions/variables");
  // The conversions return references of their own, even for an array that already fits, so both
  // are released after the product.
  PyArrayObject *na = native(a);
  PyArrayObject *nb = na == nullptr ? nullptr : native(bb);
  PyObject *r = nb == nullptr ? nullptr : multiply(na, nb, out);
  Py_XDECREF(na);
  Py_XDECREF(nb);
  return r;
}

}  // namespace

PyObject *veltramod_Dot(PyObject *, PyObject *args, PyObject *kwds) {
  static const char *keywords[] = {"out", nullptr};
  PyObject *out = nullptr;
  PyObject *none = PyTuple_New(0);
  if (none == nullptr) return nullptr;
  int parsed = PyArg_ParseTupleAndKeywords(none, kwds, "|O", const_cast<char **>(keywords), &out);
  Py_DECREF(none);
  if (!parsed) return nullptr;
  // out=None is treated like a missing argument. A given array reaches only the last step of the
  // fold, so the products before it get arrays of their own.
  if (out == Py_None) out = nullptr;
  PyObject *r;
  // One array alone is the one factor, not a collection of factors.
  if (PyTuple_GET_SIZE(args) == 1 && is_ndarray(PyTuple_GET_ITEM(args, 0)))
    r = tensor_mult(Py_None, PyTuple_GET_ITEM(args, 0), out);
  else
    r = cumulative_op(args, out, tensor_mult);
  // No factor was folded, so there is no array to return and the result is the number 0.0.
  if (r == Py_None) {
    Py_DECREF(r);
    return PyFloat_FromDouble(0.0);
  }
  return r;
}
