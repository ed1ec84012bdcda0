// NumPy's number scalars (np.float64, np.float32, np.int64, np.intc) with a
// modelling object: the coefficients every array hands out.
//
// Left to NumPy, c * x turns c and x into arrays, runs the object loop over
// the Python number that c stands for and unwraps the result: some twenty
// times the cost of 2.0 * x.  Deferring to the modelling types (a priority
// or __array_ufunc__ = None) would reach them through the reflected slots,
// where c <= x arrives as x >= c and builds another constraint than NumPy's
// loop builds.  So the scalar types' own operator slots are wrapped: a pair
// of such a scalar and a modelling object is computed here exactly as the
// object loop computes it, and every other pair goes to NumPy's own slot.
#include "basics/veltra.h"

#include <numpy/arrayscalars.h>

namespace {

enum ScalarKind { SK_DOUBLE, SK_FLOAT, SK_LONG, SK_INT, SK_COUNT };

struct ScalarSlots {
  PyTypeObject *type = nullptr;
  PyNumberMethods *own_number = nullptr;  // NumPy's table, untouched
  richcmpfunc own_compare = nullptr;
  PyNumberMethods wrapped{};  // a copy of NumPy's table with the wrappers
  bool installed = false;
};

ScalarSlots scalar_slots[SK_COUNT];

PyTypeObject *scalar_type(int kind) {
  switch (kind) {
    case SK_DOUBLE: return &PyDoubleArrType_Type;
    case SK_FLOAT: return &PyFloatArrType_Type;
    case SK_LONG: return &PyLongArrType_Type;
    default: return &PyIntArrType_Type;
  }
}

// The Python number NumPy's object loop reads from the scalar (its cast to
// object).
PyObject *loop_number(PyObject *scalar, int kind) {
  switch (kind) {
    case SK_DOUBLE: return PyFloat_FromDouble(PyArrayScalar_VAL(scalar, Double));
    case SK_FLOAT: return PyFloat_FromDouble(static_cast<double>(PyArrayScalar_VAL(scalar, Float)));
    case SK_LONG: return PyLong_FromLong(PyArrayScalar_VAL(scalar, Long));
    default: return PyLong_FromLong(PyArrayScalar_VAL(scalar, Int));
  }
}

// One pointer comparison settles every operand that is no modelling object:
// NumPy's scalar arithmetic pays nothing more.  A subclass that compares in
// Python is left to NumPy's path, which gives the same result.
bool is_modelling(PyObject *obj) {
  return Py_TYPE(obj)->tp_richcompare == algebra_richcompare && is_model_object(obj);
}

using BinaryOp = PyObject *(*)(PyObject *, PyObject *);

// op(a, b) with the scalar among them read as the loop reads it.
PyObject *over_number(PyObject *a, PyObject *b, bool scalar_left, int kind, BinaryOp op) {
  PyObject *number = loop_number(scalar_left ? a : b, kind);
  if (number == nullptr) return nullptr;
  PyObject *result = scalar_left ? op(number, b) : op(a, number);
  Py_DECREF(number);
  return result;
}

template <int K, binaryfunc PyNumberMethods::*Slot, BinaryOp Op>
PyObject *wrapped_binary(PyObject *a, PyObject *b) {
  const ScalarSlots &s = scalar_slots[K];
  if (Py_TYPE(a) == s.type && is_modelling(b)) return over_number(a, b, true, K, Op);
  if (Py_TYPE(b) == s.type && is_modelling(a)) return over_number(a, b, false, K, Op);
  return (s.own_number->*Slot)(a, b);
}

PyObject *power_of(PyObject *a, PyObject *b) { return PyNumber_Power(a, b, Py_None); }

template <int K>
PyObject *wrapped_power(PyObject *a, PyObject *b, PyObject *modulo) {
  const ScalarSlots &s = scalar_slots[K];
  if (modulo == Py_None) {
    if (Py_TYPE(a) == s.type && is_modelling(b)) return over_number(a, b, true, K, power_of);
    if (Py_TYPE(b) == s.type && is_modelling(a)) return over_number(a, b, false, K, power_of);
  }
  return s.own_number->nb_power(a, b, modulo);
}

// <=, >= and == build the constraint NumPy's replaced comparison builds from
// the pair; the other comparisons fail in NumPy's path as they always did.
template <int K>
PyObject *wrapped_compare(PyObject *a, PyObject *b, int op) {
  const ScalarSlots &s = scalar_slots[K];
  if ((op == Py_LE || op == Py_GE || op == Py_EQ) && Py_TYPE(a) == s.type && is_modelling(b)) {
    PyObject *number = loop_number(a, K);
    if (number == nullptr) return nullptr;
    PyObject *result = make_constraint(number, b, op);
    Py_DECREF(number);
    return result;
  }
  return s.own_compare(a, b, op);
}

template <int K>
void wrap_type() {
  ScalarSlots &s = scalar_slots[K];
  if (s.installed) return;
  PyTypeObject *type = scalar_type(K);
  PyNumberMethods *own = type->tp_as_number;
  // A table without the slots wrapped here is not NumPy's: left alone.
  if (own == nullptr || own->nb_add == nullptr || own->nb_subtract == nullptr || own->nb_multiply == nullptr ||
      own->nb_true_divide == nullptr || own->nb_power == nullptr || type->tp_richcompare == nullptr)
    return;
  s.type = type;
  s.own_number = own;
  s.own_compare = type->tp_richcompare;
  s.wrapped = *own;
  s.wrapped.nb_add = wrapped_binary<K, &PyNumberMethods::nb_add, PyNumber_Add>;
  s.wrapped.nb_subtract = wrapped_binary<K, &PyNumberMethods::nb_subtract, PyNumber_Subtract>;
  s.wrapped.nb_multiply = wrapped_binary<K, &PyNumberMethods::nb_multiply, PyNumber_Multiply>;
  s.wrapped.nb_true_divide = wrapped_binary<K, &PyNumberMethods::nb_true_divide, PyNumber_TrueDivide>;
  s.wrapped.nb_power = wrapped_power<K>;
  type->tp_as_number = &s.wrapped;
  type->tp_richcompare = wrapped_compare<K>;
  s.installed = true;
}

template <int K>
void unwrap_type() {
  ScalarSlots &s = scalar_slots[K];
  if (!s.installed) return;
  // Slots someone else has replaced since stay theirs (and ours stay in
  // their chain, which is why the wrappers outlive the teardown).
  if (s.type->tp_as_number != &s.wrapped || s.type->tp_richcompare != wrapped_compare<K>) return;
  s.type->tp_as_number = s.own_number;
  s.type->tp_richcompare = s.own_compare;
  s.installed = false;
}

}  // namespace

void wrap_numpy_scalars() {
  wrap_type<SK_DOUBLE>();
  wrap_type<SK_FLOAT>();
  wrap_type<SK_LONG>();
  wrap_type<SK_INT>();
}

void unwrap_numpy_scalars() {
  unwrap_type<SK_DOUBLE>();
  unwrap_type<SK_FLOAT>();
  unwrap_type<SK_LONG>();
  unwrap_type<SK_INT>();
}
