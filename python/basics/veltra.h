// Shared declarations of the veltralib module: the global state, the
// records of the modelling types, and the helpers every file uses.
#ifndef VELTRA_H
#define VELTRA_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// NumPy's interface tables are loaded once, in module.cpp, and shared by
// every file of the module under these names.
#define PY_ARRAY_UNIQUE_SYMBOL VELTRA_OPT_ARRAY_API
#define PY_UFUNC_UNIQUE_SYMBOL VELTRA_OPT_UFUNC_API
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#ifndef VELTRA_LOADS_NUMPY
#define NO_IMPORT_ARRAY
#define NO_IMPORT_UFUNC
#endif
#ifdef VELTRA_LOADS_NUMPY
// The interface table pointers are defined here and exported.
#pragma GCC visibility push(default)
#endif
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>
#ifdef VELTRA_LOADS_NUMPY
#pragma GCC visibility pop
#endif

#include "linear_part.h"
#include "vltr_calls.h"

// Names other programs may look up in the module (everything else is hidden).
#define VPY_EXPORT __attribute__((visibility("default")))

// The module's global state.
struct VltPyEnv {
  int64_t next_var_serial;
  int64_t next_con_serial;
  int64_t next_sos_serial;
  PyObject *controls;        // the module controls object
  PyObject *ctrl_table;      // lower-case name -> (id, type, isSLP)
  PyObject *attr_table;
  PyObject *ctrl_overrides;  // name -> value set on the module controls object
  PyObject *msghandler_list;
  int env_initialised;
  int slp_available;         // -1 unknown, 0 no, 1 yes
};
extern "C" VPY_EXPORT VltPyEnv vlt_py_env;

// Heap indirection through which every buffer of the module is taken.
struct vo_MemoryAllocatorOps {
  int (*alloc)(void *ctx, size_t length, void **ptr);
  int (*realloc)(void *ctx, void **ptr, size_t length);
  int (*free)(void *ctx, void **ptr);
  int (*ok)(void *ctx);
};
struct vo_MemoryAllocator {
  const vo_MemoryAllocatorOps *ops;
  void *ctx;
};
extern "C" VPY_EXPORT vo_MemoryAllocator *vo_MemoryAllocator_DefaultHeap;
int vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator *a, size_t length, void **ptr);
int vo_MemoryAllocator_Realloc_Untyped(vo_MemoryAllocator *a, void **ptr, size_t length);
int vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator *a, void **ptr);

// Texts: a NUL-ended heap copy (default allocator) of a str (ASCII) or bytes
// object, and its length.
char *pyStrToStr(PyObject *obj);
// The copy of a name: a name holding a NUL gives null with ValueError, since
// the library would read a shorter name (and a list of names as more names).
char *name_to_str(PyObject *obj);
// 0 for an object that is no text or a text without NUL; -1 with
// ValueError (or the error that stopped the search) otherwise.
int refuse_nul_name(PyObject *obj);
// 0 for a text of length bytes without NUL; -1 with ValueError otherwise.
int refuse_embedded_nul(const char *text, Py_ssize_t length);
Py_ssize_t pyStrLen(PyObject *obj);
// The printable text of a name attribute, whatever object it holds.
PyObject *name_as_text(PyObject *name);
// The name attributes of variables, constraints and sets.
PyObject *get_name_slot(PyObject *name);
int set_name_slot(PyObject **slot, PyObject *value);

// NumPy's interface tables, loaded by start-up (globals.cpp); below 0 when
// NumPy failed to import.
int numpy_import_array();
int numpy_import_umath();

// Environment start and stop (environment.cpp); stop_library stops the
// library alone, without the record's bookkeeping.
int turnVLTRon(int force);
int turnVLTRoff(int force);
int stop_library();

// Operand kinds of the modelling algebra.
enum ExprKind { EK_INVALID = -1, EK_NUMBER = 0, EK_VAR = 1, EK_LINTERM = 2, EK_QUADTERM = 3, EK_EXPRESSION = 4,
                EK_NONLINEAR = 5 };

struct VarObject {
  PyObject_HEAD
  int64_t serial;
  PyObject *name;
  double lb;
  double ub;
  double threshold;
  int vartype;
  // 1: the name is "C<serial>", made when first read; 2: name is a block
  // of names read from a file (name_block_wrap), this one's made from it
  // when first read.
  int name_pending;
};

struct LintermObject {
  PyObject_HEAD
  double coef;
  PyObject *var;
};

struct QuadtermObject {
  PyObject_HEAD
  double coef;
  PyObject *low_var;
  PyObject *high_var;
};

struct ExpressionObject {
  PyObject_HEAD
  double constant;
  LinearPart lin;       // variable -> coefficient, in entry order
  PyObject *quadratic;  // dict var -> dict var -> float, lower serial outside
  PyObject *quad_vars;  // set of the variables of the quadratic part
};

struct ConstraintObject {
  PyObject_HEAD
  int64_t serial;
  PyObject *name;
  PyObject *body;
  double lb;
  double ub;
  int name_pending;  // 1: the name is "R<serial>", made when first read
};

struct SosObject {
  PyObject_HEAD
  int64_t serial;
  PyObject *name;
  int type;
  PyObject *indices;
  PyObject *weights;
};

// A zero-filled instance of a type, tracked by the garbage collector when
// the type takes part in it (the records hold references that may form
// cycles through names, bodies and lists).
template <class T> T *alloc_object(PyTypeObject *type) { return reinterpret_cast<T *>(type->tp_alloc(type, 0)); }

// A zero-filled record of a modelling type, outside the collector's lists
// (cycle_tracking.cpp says when one joins them).
template <class T> T *alloc_untracked(PyTypeObject *type) {
  T *o = PyObject_GC_New(T, type);
  if (o != nullptr) memset(reinterpret_cast<char *>(o) + sizeof(PyObject), 0, sizeof(T) - sizeof(PyObject));
  return o;
}
// Whether a reference to obj may lead back to its holder: objects of other
// collected types, and modelling records the collector tracks.
bool may_close_cycle(PyObject *obj);
// Starts tracking self when the reference ref it now holds may close a cycle.
void track_if_may_cycle(PyObject *self, PyObject *ref);
// Starts tracking self when ref is of a collected type at all: for what
// user code assigns (a name may be the record itself, or a variable whose
// own name is set later).
void track_if_collectable(PyObject *self, PyObject *ref);
void track_record(PyObject *self);

extern PyTypeObject var_type;
extern PyTypeObject linterm_type;
extern PyTypeObject quadterm_type;
extern PyTypeObject expression_type;
extern PyTypeObject constraint_type;
extern PyTypeObject sos_type;
extern PyTypeObject control_type;
extern PyTypeObject attribute_type;

inline int64_t var_serial(PyObject *x) { return reinterpret_cast<VarObject *>(x)->serial; }
inline LintermObject *as_lin(PyObject *o) { return reinterpret_cast<LintermObject *>(o); }
inline QuadtermObject *as_quad(PyObject *o) { return reinterpret_cast<QuadtermObject *>(o); }
inline ExpressionObject *as_expr(PyObject *o) { return reinterpret_cast<ExpressionObject *>(o); }

// Operand kinds (operand_kinds.cpp).
int getExprType(PyObject *obj);
// The kinds of both operands of a binary rule; -1 with the kind failure.
int operand_kinds(PyObject *p, PyObject *q, int *kp, int *kq);
int is_number_object(PyObject *obj);
int is_ndarray(PyObject *obj);
// An instance of the variable, term, expression or node types (subclasses
// included), whatever its state.
bool is_model_object(PyObject *obj);
double number_value(PyObject *obj);
// Whether the pending error is that of a number too large for a double,
// which a rule that names its own failure passes on instead.
bool number_out_of_range_pending();
PyObject *raise_runtime(const char *text);

// The hand-over of an operation with an ndarray right operand to NumPy.
PyObject *numpy_add_rev(PyObject *p, PyObject *q, double f);
PyObject *numpy_mul_rev(PyObject *p, PyObject *q);
PyObject *numpy_div_rev(PyObject *p, PyObject *q);

// Nonlinear nodes (nonlinear.cpp): an operator over an argument container,
// a list (sum, product), a tuple (binary operators, max, min, user) or a
// single operand (unary operators).
enum NonlinOp { NL_SUM = 0, NL_MINUS = 1, NL_NEG = 2, NL_PROD = 3, NL_DIV = 4, NL_POW = 5, NL_EXP = 6, NL_LOG = 7,
                NL_LOG10 = 8, NL_SIN = 9, NL_COS = 10, NL_TAN = 11, NL_ASIN = 12, NL_ACOS = 13, NL_ATAN = 14,
                NL_MAX = 15, NL_MIN = 16, NL_ABS = 17, NL_SIGN = 18, NL_ERF = 19, NL_ERFC = 20, NL_SQRT = 21,
                NL_USER = 22, NL_OP_COUNT = 23 };
struct NonlinearObject {
  PyObject_HEAD
  PyObject *args;  // null in a node made by calling the type: such a node takes no part
  int op;
  int untracked_at;  // 1 + the node's place among those the collector skips; 0 while it tracks the node
  // A number times a one-argument function, a*sin(x), is one node: op is
  // NL_PROD, inner the function, args its operand and factor the number.
  // It stands for the product over [inner(args), factor] and becomes that
  // (nl_expand) before anything reads or changes its argument list.  The
  // record takes no more room than the allocator gives the plain node.
  PyObject *factor;  // null in every other node
  int inner;
};
// Symbol, arity (-1 n-ary) and notation (0 infix, -1 prefix, 1 postfix).
struct NonlinPrintTool {
  const char *symbol;
  int arity;
  int notation;
};
extern "C" VPY_EXPORT const NonlinPrintTool printToolArray[NL_OP_COUNT];
extern "C" VPY_EXPORT const int py_to_slp_op[NL_OP_COUNT];
extern "C" VPY_EXPORT const int py_to_slp_fun[NL_OP_COUNT];
extern PyTypeObject nonlinear_type;
inline NonlinearObject *as_nl(PyObject *o) { return reinterpret_cast<NonlinearObject *>(o); }
// The collector's view of nodes (node_tracking.cpp): a node whose arguments
// can never lead back to it leaves the collector's lists; a change that may
// open a cycle below a node puts it (or every such node) back.
void node_settle_tracking(PyObject *node);
void node_took(PyObject *node, PyObject *item);
void node_forget(PyObject *node);
void nodes_may_cycle();
// Whether a node is the compact product above; nl_expand turns it into the
// general one (0, or -1 with an error).
inline bool nl_compact(PyObject *o) { return reinterpret_cast<NonlinearObject *>(o)->factor != nullptr; }
int nl_expand(PyObject *node);
PyObject *nonlin_instantiate_unary(int op, PyObject *operand);
PyObject *nonlin_instantiate_args(int nary, int op, PyObject *args);
PyObject *nonlin_instantiate_binary(int op, PyObject *left, PyObject *right);
PyObject *nonlin_new();
PyObject *nonlin_base();
Py_ssize_t nonlin_arg_size(PyObject *obj);
PyObject *nonlin_arg_first(PyObject *obj, int *pos);
PyObject *nonlin_arg_next(PyObject *obj, int *pos);
PyObject *nonlin_alg_sum(PyObject *p, PyObject *q, double f);
PyObject *nonlin_incremental_alg_sum(PyObject *p, PyObject *q, double f);
PyObject *nonlin_copy(PyObject *node, double f);
PyObject *nonlin_add(PyObject *p, PyObject *q);
PyObject *nonlin_sub(PyObject *p, PyObject *q);
PyObject *nonlin_mul(PyObject *p, PyObject *q);
PyObject *nonlin_div(PyObject *p, PyObject *q);
PyObject *nonlin_pow(PyObject *p, PyObject *q, PyObject *m);
PyObject *nonlin_neg(PyObject *x);
PyObject *nonlin_abs(PyObject *x);
PyObject *nonlin_iadd(PyObject *p, PyObject *q);
PyObject *nonlin_imul(PyObject *p, PyObject *q);
PyObject *nonlin_str_recurs(PyObject *obj, int depth);
PyObject *nonlin_str(PyObject *node);

// The module's mathematical functions (functions.cpp).
PyObject *vector_compose_op(PyObject *self, PyObject *array, PyObject *(*fn)(PyObject *, PyObject *));
#define VELTRA_MATH_NAMES(X) \
  X(sin) X(cos) X(tan) X(asin) X(acos) X(atan) X(exp) X(log) X(log10) X(abs) X(sqrt) X(sign) X(erf) X(erfc)
#define VELTRA_DECLARE_ONE(NAME) PyObject *veltramod_##NAME(PyObject *self, PyObject *t);
VELTRA_MATH_NAMES(VELTRA_DECLARE_ONE)
#undef VELTRA_DECLARE_ONE
PyObject *veltramod_max(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *veltramod_min(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *veltramod_user(PyObject *self, PyObject *args, PyObject *kwds);

// Folds and variable maps (cumulative.cpp): a step takes the accumulator
// (None when empty), an item and the output array given with the last item.
PyObject *cumulative_op(PyObject *args, PyObject *out, PyObject *(*step)(PyObject *, PyObject *, PyObject *));
PyObject *veltramod_Sum(PyObject *self, PyObject *args);
PyObject *veltramod_Prod(PyObject *self, PyObject *args);
PyObject *veltramod_Dot(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *veltramod_vars(PyObject *self, PyObject *args, PyObject *kwds);

// The cases every sum settles first: an operand without a kind, a node, two
// numbers.  True when *result holds the answer (null with an error).
bool sum_settled(PyObject *p, PyObject *q, double f, int *kp, int *kq, PyObject **result);

// Central rules of the algebra (algebra_rules.cpp); every slot calls them
// after its ndarray step.
PyObject *alg_sum(PyObject *p, PyObject *q, double f);
PyObject *alg_mul(PyObject *p, PyObject *q);
PyObject *alg_div(PyObject *p, PyObject *q);
PyObject *alg_pow(PyObject *p, PyObject *q);
PyObject *alg_neg(PyObject *p);
PyObject *alg_abs(PyObject *p);
// The in-place shortcuts of variables and terms: +=, -= 0, *=, /= 1, ...
PyObject *term_inplace(PyObject *p, PyObject *q, int op);
enum InplaceOp { IP_ADD, IP_SUB, IP_MUL, IP_DIV, IP_POW };

// Constructors and copies of the types.
VarObject *var_new();
VarObject *var_base();
// A variable with the given serial (taken by the caller from the counter).
VarObject *var_with_serial(int64_t serial);
// The name object of a variable or constraint, borrowed: null for an object
// made by __new__ alone, or with an error set.  Default names are made at
// their first read, so that objects whose names nobody reads never hold one.
PyObject *var_name(PyObject *x);
PyObject *constraint_name(PyObject *c);
PyObject *settle_default_name(PyObject **slot, int *pending, const char *prefix, int64_t serial);
// The names of a run of variables with consecutive serials (the columns of
// a file read), one text for them all instead of an object each: each
// variable holds the block until its name is first read.
struct NameBlock {
  int64_t first_serial = 0;
  std::string text;            // the names one after another
  std::vector<uint32_t> ends;  // name k ends at ends[k] and starts at ends[k - 1] (0 for k = 0)
};
// The block as an object (taking it over); null with an error.
PyObject *name_block_wrap(NameBlock *block);
// Gives x its name in the block (x->serial - first_serial is its place).
void var_take_block_name(VarObject *x, PyObject *block);
// The text of a variable's name (a new reference, null with an error).
PyObject *var_text(PyObject *x);
PyObject *var_copy(PyObject *x, double f);
// a*x as a linear term; linterm_fill gives 0.0 for a = 0, linterm_make a term.
PyObject *linterm_make(PyObject *x, double a);
PyObject *linterm_fill(PyObject *x, double a);
PyObject *quadterm_fill(PyObject *x, PyObject *y, double b);
PyObject *linterm_copy(PyObject *t, double f);
PyObject *quadterm_copy(PyObject *t, double f);
ExpressionObject *expression_base();
int expression_setLinTerm(ExpressionObject *e, PyObject *x, double c);
int expression_addToLinTerm(ExpressionObject *e, PyObject *x, double c);
int expression_setQuadTerm(ExpressionObject *e, PyObject *x, PyObject *y, double c);
int expression_addToQuadTerm(ExpressionObject *e, PyObject *x, PyObject *y, double c);
PyObject *expression_copy(PyObject *p, double f);
PyObject *expression_alg_sum(PyObject *p, PyObject *q, double f);
PyObject *expression_incremental_alg_sum(PyObject *p, PyObject *q, double f);
PyObject *expression_mul(PyObject *p, PyObject *q);
PyObject *expression_scale_inplace(PyObject *e, double d);
PyObject *make_constraint(PyObject *lhs, PyObject *rhs, int op);
ConstraintObject *constraint_base();
ConstraintObject *constraint_new();
SosObject *sos_new();

// Kind-generic helpers.
PyObject *general_copy(PyObject *p, double f);
PyObject *general_mul(PyObject *p, PyObject *q);
PyObject *general_iadd(PyObject *p, PyObject *q);
PyObject *general_imul(PyObject *p, PyObject *q);
PyObject *general_neg(PyObject *p);
PyObject *constant_add(PyObject *p, PyObject *q);
PyObject *constant_iadd(PyObject *p, PyObject *q);
PyObject *constant_neg(PyObject *p);
PyObject *constant_mul(PyObject *p, PyObject *q);
PyObject *constant_imul(PyObject *p, PyObject *q);
extern "C" VPY_EXPORT int convert_const_to_expr(PyObject *p, PyObject **out);

// The plain binary slots, shared by the four algebra types: an ndarray
// right operand is handed to NumPy, anything else to the rules.
PyObject *slot_add(PyObject *p, PyObject *q);
PyObject *slot_sub(PyObject *p, PyObject *q);
PyObject *slot_mul(PyObject *p, PyObject *q);
PyObject *slot_div(PyObject *p, PyObject *q);
PyObject *slot_pow(PyObject *p, PyObject *q, PyObject *m);
// The number table of an algebra type from its in-place slots.
PyNumberMethods algebra_number_methods(binaryfunc iadd, binaryfunc isub, binaryfunc imul, binaryfunc idiv,
                                       ternaryfunc ipow);
// A type object of the algebra with the fields its types share.
PyTypeObject algebra_type(const char *name, Py_ssize_t size, destructor dealloc, reprfunc str,
                          PyNumberMethods *number, const char *doc, traverseproc traverse, inquiry clear);

// Number slots: variables and the two term types share theirs (their
// in-place rules are the same shortcuts); expressions change in place.
extern PyNumberMethods term_number_methods;
extern PyNumberMethods expression_number_methods;
PyObject *algebra_richcompare(PyObject *self, PyObject *other, int op);

// Error convention and argument conversion (errors.cpp, conversion.cpp).
enum ErrOwnerKind { OWNER_GLOBAL = 0, OWNER_PROBLEM = 1, OWNER_BRANCHOBJ = 2 };
PyObject *setVltrErrIfNull(PyObject *owner, PyObject *result);
PyObject *setVltrErrIfNullKind(int owner_kind, PyObject *owner, PyObject *result);
// The same for a problem whose last library call was one of its SLP
// problem: that problem's error, when its last call failed, comes first
// (the VLTR problem's text may tell of an earlier call).
PyObject *setVltrErrIfNullSlp(PyObject *problem, PyObject *result);
// Raises type with format, whose one %S is the text of item; when that text
// cannot be made, the error that refused it (a RecursionError, say) stands.
void raise_about(PyObject *type, const char *format, PyObject *item);
// The type setVltrErrIfNull tells branching objects by; it stands above the
// error convention, so start-up sets it.
extern PyTypeObject *error_branchobj_type;
int is_integer_like(PyObject *obj);
int integer_like_to_int(PyObject *obj, int *out);         // -1 with OverflowError outside 32 bits
int integer_like_to_int64(PyObject *obj, long long *out);
enum ConvKind { CK_ROW = 0, CK_COL = 1, CK_SET = 2, CK_INT = 3, CK_INT64 = 4, CK_DOUBLE = 5, CK_CHAR = 6,
                CK_BYTE = 7, CK_TEXT = 8, CK_CUT = 9, CK_VLTROBJ = 10 };
int ObjInt2int(PyObject *item, PyObject *problem, int *index, int kind);
int conv_obj2arr(PyObject *problem, Py_ssize_t *length, PyObject *collection, void **array, int kind);
int conv_obj2arr_item(PyObject *problem, PyObject *item, void **array, Py_ssize_t position, int kind);
int conv_arr2obj(PyObject *problem, Py_ssize_t length, const void *array, PyObject **slot, int kind);
void conv_free_texts(void *array, Py_ssize_t length);

// Controls and attributes (controls.cpp).
PyObject *ctrl_base(PyObject *problem);
PyObject *attr_base(PyObject *problem);
PyObject *ctrl_copy(PyObject *obj);
PyObject *attr_copy(PyObject *obj);
// Points a controls or attributes object at another problem (not counted).
void ctrl_attr_set_owner(PyObject *obj, PyObject *owner);
int ctrl_attr_fill_typeobj(int mode);
int check_setCtrl(int type, PyObject *value);
PyObject *problem_getInfo_single(PyObject *problem, int id, int type, int isControl, int isSLP);
int problem_setControl_single(PyObject *problem, int id, int type, int isSLP, PyObject *value);
PyObject *getAllCtrlAttr(PyObject *problem, int isControl);
// The bodies of the problem methods getControl/getAttrib and setControl.
PyObject *problem_getInfo(PyObject *problem, PyObject *args, int isControl);
PyObject *problem_setControl(PyObject *problem, PyObject *args);

// NumPy's comparison operators over arrays of modelling objects
// (numpy_compare.cpp): installed at start-up, restored by the teardown.
int replace_numpy_comparisons();
void restore_numpy_comparisons();
// NumPy's number scalars with modelling objects (numpy_scalars.cpp): their
// operator slots wrapped at start-up, NumPy's own put back by the teardown.
void wrap_numpy_scalars();
void unwrap_numpy_scalars();

// veltra.vltrobject, veltra.poolcut and veltra.generic (handles.cpp): one
// opaque pointer, never released by the object.
extern PyTypeObject generic_type;
extern PyTypeObject vltrobject_type;
extern PyTypeObject poolcut_type;
struct HandleObject {
  PyObject_HEAD
  void *ptr;
};
PyObject *handle_new(PyTypeObject *type, void *ptr);

// Callback entries and the message handler (callbacks.cpp).
extern PyTypeObject cbentry_type;
PyObject *mod_addcbmsghandler(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *mod_removecbmsghandler(PyObject *self, PyObject *args, PyObject *kwds);

// Types set up by start-up, in its order.
int types_ready();

#endif
