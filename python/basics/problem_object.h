// The record of veltra.problem and the helpers its methods share.
#ifndef VELTRA_PROBLEM_OBJECT_H
#define VELTRA_PROBLEM_OBJECT_H

#include <vector>

#include "veltra.h"

// The columns of a file read whose variables are not made yet: their
// serials are taken and mapped, and the objects are made all at once the
// first time anything needs the variables list (problem_settle_variables).
// A model read only to be solved, its results read by number, never makes
// them: some 70 bytes a column less.
struct PendingColumns {
  int64_t first_serial = 0;
  std::vector<double> lb, ub;
  std::vector<signed char> vartype;
  PyObject *names = nullptr;  // their names' block (name_block_wrap), owned
};

struct ProblemObject {
  PyObject_HEAD
  VLTRprob prob;
  VSLPprob slpprob;
  PyObject *variables;    // list: column index -> veltra.var (empty while columns are pending)
  PendingColumns *pending_columns;  // null, or the read's columns not made yet
  PyObject *constraints;  // list: row index -> veltra.constraint
  PyObject *soslist;      // list: set index -> veltra.SOS
  PyObject *controls;
  PyObject *attributes;
  PyObject *varmap;       // dict: variable serial -> column index
  PyObject *conmap;       // dict: constraint serial -> row index
  PyObject *sosmap;       // dict: set serial -> set index
  PyObject *callbacks[36];  // per callback kind: null or a list of entries
  int eqcol;              // the nonlinear part's equals column
  int eqcol_read;         // 1 once eqcol is read (the library's -1 is a valid column)
  int nl_rows;            // library calls that added nonlinear coefficients to rows
  int nl_objective;       // 1 while a nonlinear objective sits in objcol/objrow
  PyObject *userfuncs;    // dict: callable -> (callable, user-function number)
  PyObject *userfunc_free;  // list: numbers of registered functions no formula uses
  int objcol;             // auxiliary objective column; -1 when absent
  int objrow;             // auxiliary objective row; -1 when absent
  // An exception a callback raised, kept for the method that started the
  // library's work (the callback may have run on a library thread).
  PyObject *cb_error[3];
  // Job objects handed to the multistart pool, alive until msclear.
  PyObject *msjobs;
  // A callback's temporary (or worker) problem: the problem it stands for,
  // whose use rules it follows (not counted; null once its callback ends).
  ProblemObject *owner;
  // Methods of this problem in progress (problem_use.cpp) and the thread
  // that started the outermost one.
  int use_depth;
  unsigned long use_thread;
};

extern PyTypeObject problem_type;

inline ProblemObject *as_problem(PyObject *o) { return reinterpret_cast<ProblemObject *>(o); }
// A problem holding nonlinear rows or a nonlinear objective is solved,
// queried and written through the nonlinear part.
inline bool problem_is_nonlinear(const ProblemObject *p) { return p->nl_rows > 0 || p->nl_objective != 0; }

// Walks nested tuples, lists, sequences, dict values and iterators and calls
// item for every leaf; None (borrowed) when all leaves passed, else null.
// Item returns None borrowed too, or null with the error set.
typedef PyObject *(*WalkItemFn)(ProblemObject *problem, PyObject *leaf, void *data);
PyObject *walk_nested_objects(ProblemObject *problem, PyObject *obj, WalkItemFn item, void *data, int budget);
constexpr int WALK_BUDGET = 32;

// Integer attribute of the library problem; -1 with the library's error.
int problem_int_attrib(ProblemObject *p, int id, int *value);
// The MIP test: 1 a MIP, 0 not, -1 with the library's error.
int problem_is_mip(ProblemObject *p);
int problem_apply_default_controls(ProblemObject *p);
// Makes the variables of pending columns (into the variables list, empty
// while they pend); 0, or -1 with an error (nothing made then).
int problem_settle_variables(ProblemObject *p);
// Lets pending columns go (the content they stand for is replaced).
void problem_drop_pending(ProblemObject *p);
// Makes (or remakes) an empty library problem with the given name.
int problem_create_library_problem(ProblemObject *p, const char *name);
// The nonlinear bookkeeping as a new problem starts with it.
void reset_nonlinear_bookkeeping(ProblemObject *p);
// Replaces the three lists and maps by empty ones; -1 with an error.
int problem_clear_objects(ProblemObject *p);
// The maps serial -> index (serial_map.cpp): a new empty map, a copy.
PyObject *serial_map_new();
PyObject *serial_map_copy(PyObject *map);
// Looks a serial up in a map: the index, -1 when absent, -2 with an error.
long long map_lookup(PyObject *map, int64_t serial);
int map_store(PyObject *map, int64_t serial, long long index);
// Room for extra more entries at once (one rehash instead of one per
// doubling while a long list is added).  0, or -1 with an error.
int map_reserve(PyObject *map, size_t extra);
int map_remove(PyObject *map, int64_t serial);
// After a deletion: entries at index i with shift[i] < 0 go, the others
// move down by shift[i] (indices outside 0..n-1 stay).
int serial_map_renumber(PyObject *map, const int *shift, Py_ssize_t n);

// Conversion of bodies and objectives into library arrays.
struct ConvArrays {
  double constant;
  int64_t nlin;
  int *linidx;
  double *lincoef;
  int64_t nquad;
  int *q1;
  int *q2;
  double *qcoef;
  // Nonlinear coefficients: column (-1 none), factor and formula start
  // (nnl + 1 starts), and the formulas' tokens in reverse Polish order.
  int64_t nnl;
  int64_t ntok;
  int *nlcol;
  double *nlfactor;
  int *fstart;
  int *toktype;
  double *tokval;
  // Formulas without their end tokens (the starts bound them): a large
  // batch then takes a token less per formula.
  bool no_end_tokens;
};
// Counting form (arrays null): upper bounds of the counts.  Filling form:
// writes into the arrays (the caller's, large enough, or grown here when
// allocate is 1).  0, -3 with a RuntimeError, or an allocation code.
int convertExpr(ProblemObject *p, PyObject *body, ConvArrays *out, int isObjective, int allocate, bool count_only);
void conv_arrays_free(ConvArrays *a);
// Brings a nonlinear problem back to a state whose model may change
// (unconstructed, not presolved).  0, or -1 with the library's error.
int check_nl_unconstruct(ProblemObject *p);
// The user-function index of args[0] in the problem, registering it on
// first use.  0, -3 with a RuntimeError, or the library's code.
int createUserFunction(ProblemObject *p, PyObject *args, int *index);
// The copy takes over the nonlinear bookkeeping, with its own references
// to the user functions.  0, or -1 with an error.
int nonlinear_copy(ProblemObject *dst, const ProblemObject *src);
// Releases the user-function objects of the SLP problem before it goes
// (or before its model is replaced).
void user_functions_release(ProblemObject *p);
// Releases the callables that no formula of the problem uses any more,
// keeping their numbers for reuse; an error pending stays pending.
void user_functions_sweep(ProblemObject *p);
// The places (row, column) of the nonlinear coefficients, each once, in the
// library's order; 0 or the library's code.
int coef_places(VSLPprob slp, std::vector<std::pair<int, int>> *places);
// Appends the parsed tokens of the formula at (row, col), its end token
// included; 0 or the library's code (nothing appended then).
int append_coef_formula(VSLPprob slp, int row, int col, double *factor, std::vector<int> *types,
                        std::vector<double> *values);
// The tokens of every formula of the problem, one after another; 0, or -1
// with the library's error.
int formula_tokens(ProblemObject *p, std::vector<int> *types, std::vector<double> *values);
// The row type, right-hand side and range of a constraint's bounds, rhs
// starting at the value passed in (minus the body's constant).
void getRhsSense(const ConstraintObject *c, char *type, double *rhs, double *range);

// The formulas of a nonlinear objective while its auxiliary pair is out of
// the problem, so that columns and rows added meanwhile come before it.
struct KeptObjective {
  std::vector<int> cols, starts{0}, types;
  std::vector<double> factors, values;
  bool held = false;
};
// Takes the pair out (nothing without a nonlinear objective) and puts it
// back; 0, or -1 with an error.
int take_objective_pair(ProblemObject *p, KeptObjective *kept);
int put_objective_pair(ProblemObject *p, KeptObjective *kept);

// A problem without handles or containers (the callbacks' temporary problem).
ProblemObject *problem_alloc();

// The problem methods that problem.cpp defines and the method table names.
PyObject *problem_name(PyObject *self, PyObject *);
PyObject *problem_getVariable(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_getConstraint(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_getSOS(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_copy(PyObject *self, PyObject *);
// The method table of veltra.problem (problem_methods.cpp): it names the
// methods of every part of the module, so start-up sets it into the type.
extern PyMethodDef problem_methods[];

// How a method uses its problem while another method of the same problem is
// in progress (a solve whose callbacks call back, or any library call whose
// message callback does): reads and node work go on, the rest is refused.
enum class ProblemAccess {
  READ,       // getters, controls, data changes, in-callback functions
  STRUCTURE,  // columns, rows, sets, the objective, the whole problem
  SOLVE,      // runs an optimization of the problem
  COPY,       // reads the whole problem
  CALLBACKS,  // registrations
  ANY,        // interrupt: meant for other threads during a solve
};
// Enters a method of p: the problem whose use it counts (p, or the problem
// a temporary problem stands for), or null with the error that refuses it.
// Every entry is paired with problem_leave of what it returned.
ProblemObject *problem_enter(ProblemObject *p, ProblemAccess access);
void problem_leave(ProblemObject *used);

// Marks the running thread as inside a callback (or user function) of owner
// for the scope's life: that thread may then use owner's problems while
// owner's solve runs on another thread.
class CallbackScope {
 public:
  explicit CallbackScope(const ProblemObject *owner);
  ~CallbackScope();
  CallbackScope(const CallbackScope &) = delete;
  CallbackScope &operator=(const CallbackScope &) = delete;
  // Whether the running thread is inside a callback of owner.
  static bool inside(const ProblemObject *owner);

 private:
  const ProblemObject *owner_;
  CallbackScope *outer_;
};

// Ctrl-C during a solve on the main thread (solve_interrupts.cpp): for the
// scope's life a SIGINT also asks the library to stop the problem (through
// slp when given).  Made and ended with the interpreter lock held.
class SolveInterrupts {
 public:
  SolveInterrupts(VLTRprob prob, VSLPprob slp);
  ~SolveInterrupts();
  SolveInterrupts(const SolveInterrupts &) = delete;
  SolveInterrupts &operator=(const SolveInterrupts &) = delete;
  // After the library returned: ends the scope and, when a Ctrl-C came
  // meanwhile, runs the interpreter's handler.  True with an error pending
  // when that raised (a KeyboardInterrupt, by default) or else when a
  // callback or user function of p left one.
  bool end(ProblemObject *p);

 private:
  void leave();
  bool active_;
  unsigned seen_;
};

// Enters a method of the problem object for the scope's life; false, with
// the error that refuses it, when it was not entered.
// Unless told that the method needs no modelling objects, the variables
// of pending columns are made first.
class ProblemUse {
 public:
  ProblemUse(PyObject *problem, ProblemAccess access, bool objects = true)
      : used_(problem_enter(reinterpret_cast<ProblemObject *>(problem), access)) {
    if (used_ != nullptr && objects && problem_settle_variables(reinterpret_cast<ProblemObject *>(problem)) < 0) {
      problem_leave(used_);
      used_ = nullptr;
    }
  }
  ~ProblemUse() {
    if (used_ != nullptr) problem_leave(used_);
  }
  ProblemUse(const ProblemUse &) = delete;
  ProblemUse &operator=(const ProblemUse &) = delete;
  explicit operator bool() const { return used_ != nullptr; }

 private:
  ProblemObject *used_;
};

// A method of the problem type run under a ProblemUse (Objects false: a
// method that reaches no modelling object of the problem's columns).
template <ProblemAccess A, PyObject *(*F)(PyObject *, PyObject *, PyObject *), bool Objects = true>
PyObject *guarded_kw(PyObject *self, PyObject *args, PyObject *kwds) {
  ProblemUse use(self, A, Objects);
  return use ? F(self, args, kwds) : nullptr;
}
template <ProblemAccess A, PyObject *(*F)(PyObject *, PyObject *), bool Objects = true>
PyObject *guarded(PyObject *self, PyObject *args) {
  ProblemUse use(self, A, Objects);
  return use ? F(self, args) : nullptr;
}

// Callbacks (callbacks.cpp).  The 18 events of the library, in kind order.
#define VELTRA_CB_EVENTS(X)                                                                                    \
  X(bariteration) X(barlog) X(chgbranchobject) X(cutlog) X(destroymt) X(gapnotify) X(globallog) X(infnode)   \
  X(intsol) X(lplog) X(message) X(mipthread) X(newnode) X(nodecutoff) X(optnode) X(preintsol) X(prenode)    \
  X(usersolnotify)
#define VELTRA_DECLARE_CB(ev)                                                 \
  PyObject *problem_addcb##ev(PyObject *self, PyObject *args, PyObject *kwds); \
  PyObject *problem_removecb##ev(PyObject *self, PyObject *args, PyObject *kwds);
VELTRA_CB_EVENTS(VELTRA_DECLARE_CB)
#undef VELTRA_DECLARE_CB
// Registers one more entry of a kind; 0, or -1 with an error.
int callbackInList(ProblemObject *p, int kind, PyObject *callable, PyObject *data, PyObject *priority);
// Registers every entry of src's slots for dst, in order; -1 with an error.
int callbacks_copy(ProblemObject *dst, ProblemObject *src);
// Registers the slots' entries again with a new library problem.
int callbacks_register_again(ProblemObject *p);
// Drops every entry without unregistering (the library problem is gone).
void callbacks_release(ProblemObject *p);
// Raises the exception a callback of p (or the message handler) left; true then.
bool callbacks_raise_pending(ProblemObject *p);
int problem_traverse_callbacks(ProblemObject *p, visitproc visit, void *arg);
// The four functions above and callbacks_register_again, as the problem's
// life, copy, reading and solve reach them: the callbacks stand above the
// problem, so start-up fills the record.
struct ProblemCallbackOps {
  int (*copy)(ProblemObject *dst, ProblemObject *src);
  int (*register_again)(ProblemObject *p);
  void (*release)(ProblemObject *p);
  bool (*raise_pending)(ProblemObject *p);
  int (*traverse)(ProblemObject *p, visitproc visit, void *arg);
};
extern ProblemCallbackOps problem_callback_ops;

// Problem methods defined outside problem.cpp.
PyObject *problem_addVariable(PyObject *self, PyObject *args);
PyObject *problem_addConstraint(PyObject *self, PyObject *args);
PyObject *problem_addSOS(PyObject *self, PyObject *args);
PyObject *problem_addIndicator(PyObject *self, PyObject *args);
PyObject *problem_setObjective(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_delVariable(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_delConstraint(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_delSOS(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_solve(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_getObjVal(PyObject *self, PyObject *);
PyObject *problem_getSolution(PyObject *self, PyObject *args);
PyObject *problem_getDual(PyObject *self, PyObject *args);
PyObject *problem_getSlack(PyObject *self, PyObject *args);
PyObject *problem_getRCost(PyObject *self, PyObject *args);
PyObject *problem_getProbStatus(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_getProbStatusString(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_getIndex(PyObject *self, PyObject *obj);
PyObject *problem_read(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_write(PyObject *self, PyObject *args, PyObject *kwds);
PyObject *problem_reset(PyObject *self, PyObject *);

// The record of veltra.branchobj.
struct BranchObject {
  PyObject_HEAD
  VLTRbranchobject bo;  // null when none (also after store)
  PyObject *owner;      // the problem it belongs to (counted)
  int32_t isoriginal;   // 1: columns of the problem; 0: plain integer columns
};
extern PyTypeObject branchobj_type;
// A branching object over the library's handle, owned by owner (wrapper_chgbranchobject).
PyObject *branchobj_wrap(VLTRbranchobject bo, PyObject *owner);

// The methods for use inside callbacks (callback_functions.cpp).
#define VELTRA_INCALLBACK_METHODS(X)                                                                 \
  X(addcuts) X(delcuts) X(delcpcuts) X(copycallbacks) X(interrupt) X(loadcuts) X(storecuts)         \
  X(setbranchcuts) X(storebounds) X(setbranchbounds) X(strongbranchcb)
#define VELTRA_CUTPOOL_QUERIES(X) X(getcpcuts) X(getcpcutlist) X(getcutlist) X(getcutmap) X(getcutslack)
#define VELTRA_DECLARE_METHOD(name) PyObject *problem_##name(PyObject *self, PyObject *args, PyObject *kwds);
VELTRA_INCALLBACK_METHODS(VELTRA_DECLARE_METHOD)
VELTRA_CUTPOOL_QUERIES(VELTRA_DECLARE_METHOD)
#undef VELTRA_DECLARE_METHOD

// The 18 events of the nonlinear part, in kind order from 18.
#define VELTRA_SLP_EVENTS(X)                                                                                \
  X(cascadeend) X(cascadestart) X(cascadevar) X(cascadevarfail) X(coefevalerror) X(construct) X(destroy)  \
  X(drcol) X(formula) X(iterend) X(iterstart) X(itervar) X(msjobend) X(msjobstart) X(mswinner) X(slpend)  \
  X(slpnode) X(slpstart)
#define VELTRA_DECLARE_SETCB(ev) PyObject *problem_setcb##ev(PyObject *self, PyObject *args, PyObject *kwds);
VELTRA_SLP_EVENTS(VELTRA_DECLARE_SETCB)
#undef VELTRA_DECLARE_SETCB

#endif
