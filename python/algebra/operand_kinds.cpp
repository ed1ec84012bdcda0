// Operand kinds of the modelling algebra, the hand-over to NumPy, and the
// kind-generic helpers that cumulated operations use.
#include "basics/veltra.h"
#include "algebra/tree_depth.h"

// Sorts Python objects into operand kinds and builds the copy, add, multiply and negate steps of
// cumulated operations on that sorting. getExprType names the kind of one object, and general_step
// picks the routine from the higher kind of its two operands, so the numeric order of the EK_
// values matters. Arrays have no kind and are tested for beforehand, then handed to NumPy.
// convert_const_to_expr comes last and turns plain numbers in a result into expressions. Failures
// are reported as a null or negative result with a Python exception set.
PyObject *raise_runtime(const char *text) {
  PyErr_SetString(PyExc_RuntimeError, text);
  return nullptr;
}

// Counts Python's int and float and four NumPy scalar types, subclasses included; other NumPy
// scalars such as np.int16 give 0. np.float64 derives from Python's float, so PyFloat_Check
// already accepts it. The test looks at the type only, so an int too large for a double still
// gives 1 and is caught by number_kind.
int is_number_object(PyObject *obj) {
  PyTypeObject *type = Py_TYPE(obj);
  if (type == &PyFloat_Type) return 1;
  // The modelling types themselves: no subtype walks for them.
  if (type == &nonlinear_type || type == &var_type || type == &linterm_type || type == &expression_type) return 0;
  if (PyLong_Check(obj)) return 1;  // int and bool and their subclasses
  if (PyObject_TypeCheck(obj, &PyIntArrType_Type) || PyObject_TypeCheck(obj, &PyLongArrType_Type)) return 1;
  if (PyFloat_Check(obj)) return 1;
  if (PyObject_TypeCheck(obj, &PyFloatArrType_Type) || PyObject_TypeCheck(obj, &PyDoubleArrType_Type)) return 1;
  return 0;
}

int is_ndarray(PyObject *obj) { return obj != nullptr && PyArray_Check(obj); }

// Looks at the type only: a variable without a serial passes here although getExprType turns it
// down. The exact types come first so that common operands avoid the subtype walks.
bool is_model_object(PyObject *obj) {
  PyTypeObject *type = Py_TYPE(obj);
  if (type == &var_type || type == &linterm_type || type == &quadterm_type || type == &expression_type ||
      type == &nonlinear_type)
    return true;
  if (type == &PyFloat_Type || type == &PyLong_Type) return false;
  return PyObject_TypeCheck(obj, &var_type) || PyObject_TypeCheck(obj, &linterm_type) ||
         PyObject_TypeCheck(obj, &quadterm_type) || PyObject_TypeCheck(obj, &expression_type) ||
         PyObject_TypeCheck(obj, &nonlinear_type);
}

// An int is read by its value, never through its __float__: a number that
// passed getExprType reads the same, without failing, every time after.
double number_value(PyObject *obj) {
  if (PyFloat_Check(obj)) return PyFloat_AS_DOUBLE(obj);
  if (PyLong_Check(obj)) return PyLong_AsDouble(obj);
  // NumPy's integer scalars and np.float32 derive from neither Python's int nor its float, so they
  // are converted here.
  return PyFloat_AsDouble(obj);
}

namespace {

// A number takes part only when a double holds its value: an int beyond
// that range gives -1 with the OverflowError of its conversion.
int number_kind(PyObject *obj) {
  // The value -1 is also what a failed conversion returns, so the pending exception decides: -1
  // stays EK_NUMBER, while 10**400 gives EK_INVALID and leaves its OverflowError set.
  if (PyLong_Check(obj) && PyLong_AsDouble(obj) == -1.0 && PyErr_Occurred()) return EK_INVALID;
  return EK_NUMBER;
}

}  // namespace

// Lets general_copy keep the overflow report of number_kind instead of replacing it with its own
// message. It is meant for use after a failure, while an exception is set.
bool number_out_of_range_pending() { return PyErr_ExceptionMatches(PyExc_OverflowError) != 0; }

// Returns a negative kind with an exception set when obj cannot take part: OverflowError for an
// int out of range, RuntimeError for the rest, null included. An object of a modelling type whose
// key field is still empty fails its exact test, fails the subtype test again and ends at the
// RuntimeError.
int getExprType(PyObject *obj) {
  if (obj != nullptr) {
    // The exact types of a long sum first: they settle most calls without
    // the subtype walks below.
    PyTypeObject *type = Py_TYPE(obj);
    if (type == &PyFloat_Type) return EK_NUMBER;
    if (type == &PyLong_Type) return number_kind(obj);
    if (type == &expression_type) return EK_EXPRESSION;
    if (type == &linterm_type && as_lin(obj)->var != nullptr) return EK_LINTERM;
    if (type == &var_type && var_serial(obj) != 0) return EK_VAR;
    if (type == &nonlinear_type && as_nl(obj)->args != nullptr) return EK_NONLINEAR;
    if (is_number_object(obj)) return number_kind(obj);
    // A variable or term made by __new__ alone has no serial or no variables
    // and takes no part: serials key the maps of expressions.
    if (PyObject_TypeCheck(obj, &var_type) && var_serial(obj) != 0) return EK_VAR;
    if (PyObject_TypeCheck(obj, &linterm_type) && as_lin(obj)->var != nullptr) return EK_LINTERM;
    if (PyObject_TypeCheck(obj, &quadterm_type) && as_quad(obj)->low_var != nullptr) return EK_QUADTERM;
    if (PyObject_TypeCheck(obj, &expression_type)) return EK_EXPRESSION;
    if (PyObject_TypeCheck(obj, &nonlinear_type) && as_nl(obj)->args != nullptr) return EK_NONLINEAR;
  }
  raise_runtime("Invalid object in operation");
  return EK_INVALID;
}

// Stops at the first bad operand: when p fails, q is not looked at and *kq stays unset.
int operand_kinds(PyObject *p, PyObject *q, int *kp, int *kq) {
  if ((*kp = getExprType(p)) < 0 || (*kq = getExprType(q)) < 0) return -1;
  return 0;
}

// p + f*q with q an ndarray: NumPy's q + p, or (-q) + p.
PyObject *numpy_add_rev(PyObject *p, PyObject *q, double f) {
  // Only the sign of f is read: 1 gives q + p and -1 gives (-q) + p, while a magnitude such as 2
  // would not be applied. The array stands on the left so that NumPy's slot is tried first.
  if (f > 0) return PyNumber_Add(q, p);
  PyObject *neg = PyNumber_Negative(q);
  if (neg == nullptr) return nullptr;
  PyObject *result = PyNumber_Add(neg, p);
  Py_DECREF(neg);
  return result;
}

// The array goes on the left so that NumPy's slot is tried first and spreads p over the elements.
PyObject *numpy_mul_rev(PyObject *p, PyObject *q) { return PyNumber_Multiply(q, p); }

// p / q with q an ndarray: (1.0 / q) * p.
PyObject *numpy_div_rev(PyObject *p, PyObject *q) {
  PyObject *one = PyFloat_FromDouble(1.0);
  if (one == nullptr) return nullptr;
  // The division touches only the array, and p is then multiplied by plain factors: q = [2, 4]
  // gives [0.5, 0.25] and so [0.5*p, 0.25*p].
  PyObject *inverse = PyNumber_TrueDivide(one, q);
  Py_DECREF(one);
  if (inverse == nullptr) return nullptr;
  PyObject *result = PyNumber_Multiply(inverse, p);
  Py_DECREF(inverse);
  return result;
}

// Two numbers always give a float, so the ints 2 and 3 add up to 5.0. With an array on either side
// NumPy decides the result type.
PyObject *constant_add(PyObject *p, PyObject *q) {
  if (!is_ndarray(p) && !is_ndarray(q)) return PyFloat_FromDouble(number_value(p) + number_value(q));
  return PyNumber_Add(q, p);
}

// Nothing is changed in place: the sum is a new object and the caller has to take the returned
// one.
PyObject *constant_iadd(PyObject *p, PyObject *q) { return constant_add(p, q); }

PyObject *constant_neg(PyObject *p) {
  if (is_ndarray(p)) return PyNumber_Negative(p);
  return PyFloat_FromDouble(-number_value(p));
}

// Only q is tested for being an array. When it is not, both operands are read with number_value,
// so an array belongs in second place.
PyObject *constant_mul(PyObject *p, PyObject *q) {
  if (is_ndarray(q)) return PyNumber_Multiply(q, p);
  return PyFloat_FromDouble(number_value(p) * number_value(q));
}

PyObject *constant_imul(PyObject *p, PyObject *q) { return constant_mul(p, q); }

// Gives f*p as a reference the caller owns. A modelling object is copied by the routine of its
// kind, which also applies f.
PyObject *general_copy(PyObject *p, double f) {
  PyObject *result = nullptr;
  if (is_ndarray(p)) {
    // The array is copied even for f = 1, because general_step goes on to change its accumulator
    // in place and must not write into the caller's array.
    PyObject *copy = PyArray_NewCopy(reinterpret_cast<PyArrayObject *>(p), NPY_CORDER);
    if (copy == nullptr || f == 1.0) return copy;
    PyObject *factor = PyFloat_FromDouble(f);
    if (factor != nullptr) result = PyNumber_Multiply(copy, factor);
    Py_XDECREF(factor);
    Py_DECREF(copy);
    return result;
  }
  switch (getExprType(p)) {
    case EK_NUMBER:
      if (f == 1.0) {
        // Numbers are immutable, so sharing the object is enough, and an int stays an int. Any
        // other factor gives a float.
        Py_INCREF(p);
        result = p;
      } else {
        result = PyFloat_FromDouble(number_value(p) * f);
      }
      break;
    case EK_VAR: result = var_copy(p, f); break;
    case EK_LINTERM: result = linterm_copy(p, f); break;
    case EK_QUADTERM: result = quadterm_copy(p, f); break;
    case EK_EXPRESSION: result = expression_copy(p, f); break;
    case EK_NONLINEAR: result = nonlin_copy(p, f); break;
    default: break;
  }
  // Overflow and tree depth errors pass through unchanged, since they tell the user more; every
  // other failure of the switch is replaced by one common message.
  if (result == nullptr && !number_out_of_range_pending() && !tree_too_deep_pending()) {
    PyErr_Clear();
    raise_runtime("Invalid object being copied");
  }
  return result;
}

namespace {

// The step of a cumulated operation: None stands for an empty accumulator.
PyObject *general_step(PyObject *p, PyObject *q, bool product, bool inplace) {
  // The first operand is copied because later steps may change the accumulator in place, which
  // would otherwise alter the user's own object.
  if (p == Py_None) return general_copy(q, 1.0);
  if (q == Py_None) {
    Py_INCREF(p);
    return p;
  }
  if (is_ndarray(q)) {
    // Only general_mul asks for a step that is not in place, and it wants a product, so no sum has
    // to be considered here.
    if (!inplace) return PyNumber_Multiply(p, q);
    return product ? PyNumber_InPlaceMultiply(p, q) : PyNumber_InPlaceAdd(p, q);
  }
  int kp, kq;
  if (operand_kinds(p, q, &kp, &kq) < 0) return nullptr;
  // This relies on numbers being the lowest kind and on expression and nonlinear being the two
  // highest: a number with an expression gives EK_EXPRESSION, and EK_NUMBER as the top means that
  // both are numbers.
  int top = kp > kq ? kp : kq;
  if (top == EK_NONLINEAR) {
    if (product) return inplace ? nonlin_imul(p, q) : nonlin_mul(p, q);
    return nonlin_iadd(p, q);
  }
  if (top == EK_NUMBER) return product ? constant_mul(p, q) : constant_add(p, q);
  if (top == EK_EXPRESSION) {
    if (!product) return expression_incremental_alg_sum(p, q, 1.0);
    // Only an accumulator that is itself an expression can be scaled where it stands. With the
    // number on the left, as in 2.0 times e, a new product is built.
    if (inplace && kp == EK_EXPRESSION && kq == EK_NUMBER) return expression_scale_inplace(p, number_value(q));
    return expression_mul(p, q);
  }
  if (!inplace) return product ? alg_mul(p, q) : alg_sum(p, q, 1.0);
  return term_inplace(p, q, product ? IP_MUL : IP_ADD);
}

}  // namespace

PyObject *general_mul(PyObject *p, PyObject *q) { return general_step(p, q, true, false); }
// May change p itself, yet two numbers give a new float, so the caller must go on with the
// returned object.
PyObject *general_iadd(PyObject *p, PyObject *q) { return general_step(p, q, false, true); }
PyObject *general_imul(PyObject *p, PyObject *q) { return general_step(p, q, true, true); }

// A number comes back as a float: 3 gives -3.0.
PyObject *general_neg(PyObject *p) {
  int kind = getExprType(p);
  if (kind < 0) return nullptr;
  if (kind == EK_NUMBER) return constant_neg(p);
  return alg_neg(p);
}

namespace {

PyObject *expression_of_constant(double value) {
  ExpressionObject *e = expression_base();
  if (e != nullptr) e->constant = value;
  return reinterpret_cast<PyObject *>(e);
}

// Narrower than is_model_object: nonlinear_type is left out, so convert_const_to_expr refuses an
// array that holds such an element.
bool is_modelling_object(PyObject *obj) {
  return PyObject_TypeCheck(obj, &var_type) || PyObject_TypeCheck(obj, &linterm_type) ||
         PyObject_TypeCheck(obj, &quadterm_type) || PyObject_TypeCheck(obj, &expression_type);
}

}  // namespace

// Expects *out to be an owned number or ndarray; anything else, a single modelling object
// included, raises RuntimeError. On success the old reference is released if *out is replaced. On
// failure *out is untouched and still the caller's, and the result is -3 when an iterator could
// not be made, otherwise -1.
extern "C" int convert_const_to_expr(PyObject *p, PyObject **out) {
  PyObject *obj = *out;
  (void)p;
  if (is_number_object(obj)) {
    // Rejects an int beyond the range of a double before number_value reads it.
    if (getExprType(obj) < 0) return -1;
    PyObject *e = expression_of_constant(number_value(obj));
    if (e == nullptr) return -1;
    Py_DECREF(obj);
    *out = e;
    return 0;
  }
  if (!is_ndarray(obj)) {
    raise_runtime("Wrong expression resulting from cumulated operator (Sum, Prod, Dot)");
    return -1;
  }
  PyArrayObject *arr = reinterpret_cast<PyArrayObject *>(obj);
  bool objects = PyArray_TYPE(arr) == NPY_OBJECT;
  // Object arrays are checked completely before anything is built. If every element is a modelling
  // object, or the array is empty, it is kept as it is.
  if (objects) {
    PyObject *it = PyArray_IterNew(obj);
    if (it == nullptr) return -3;
    bool all_models = true;
    while (PyArray_ITER_NOTDONE(it)) {
      PyObject *item = PyArray_GETITEM(arr, static_cast<char *>(PyArray_ITER_DATA(it)));
      if (item == nullptr) {
        Py_DECREF(it);
        return -1;
      }
      bool model = is_modelling_object(item);
      bool number = is_number_object(item);
      Py_DECREF(item);
      if (!model && !number) {
        Py_DECREF(it);
        raise_runtime("Invalid object in place of expression/constant");
        return -1;
      }
      all_models = all_models && model;
      PyArray_ITER_NEXT(it);
    }
    Py_DECREF(it);
    if (all_models) return 0;
  }
  // The new array may differ in memory layout, but both iterators walk in index order, so the
  // elements still pair up.
  PyObject *fresh = PyArray_NewLikeArray(arr, NPY_KEEPORDER, PyArray_DescrFromType(NPY_OBJECT), 0);
  if (fresh == nullptr) return -1;
  PyObject *src = PyArray_IterNew(obj);
  PyObject *dst = src == nullptr ? nullptr : PyArray_IterNew(fresh);
  if (dst == nullptr) {
    Py_XDECREF(src);
    Py_DECREF(fresh);
    return -3;
  }
  int status = 0;
  while (status == 0 && PyArray_ITER_NOTDONE(src)) {
    PyObject *item = PyArray_GETITEM(arr, static_cast<char *>(PyArray_ITER_DATA(src)));
    PyObject *value = nullptr;
    if (item != nullptr) {
      if (objects && is_modelling_object(item)) {
        Py_INCREF(item);
        value = item;
      } else {
        double number = PyFloat_AsDouble(item);
        // An element may really be -1.0, so only a pending exception marks failure, as with a
        // complex element.
        if (!(number == -1.0 && PyErr_Occurred())) value = expression_of_constant(number);
      }
      Py_DECREF(item);
    }
    if (value == nullptr ||
        PyArray_SETITEM(reinterpret_cast<PyArrayObject *>(fresh), static_cast<char *>(PyArray_ITER_DATA(dst)),
                        value) < 0) {
      status = -1;
    }
    // The array holds its own reference after PyArray_SETITEM, so this one is dropped whether or
    // not the store succeeded.
    Py_XDECREF(value);
    PyArray_ITER_NEXT(src);
    PyArray_ITER_NEXT(dst);
  }
  Py_DECREF(src);
  Py_DECREF(dst);
  if (status != 0) {
    Py_DECREF(fresh);
    return status;
  }
  Py_DECREF(obj);
  *out = fresh;
  return 0;
}
