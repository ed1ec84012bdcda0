// The one layer behind the problem methods that wrap single library
// functions: a wrapper is a table row (keywords with their parser formats,
// the arguments that must not be None, the attributes it reads) and a short
// body that converts its lists, calls the library once and writes its
// outputs.  The layer parses, tests, owns every array and ends through
// setVltrErrIfNull.
#ifndef VELTRA_WRAPPERS_H
#define VELTRA_WRAPPERS_H

#include <initializer_list>

#include "basics/problem_object.h"

// One keyword: its name and the interpreter parser's format letter ('O' any
// object: lists, rows, columns; 'i' 32-bit int; 'L' 64-bit int; 'd' float;
// 'C' one-character str; 's' str without NUL); optional ones default to
// None, 0, 0.0 or ''.
struct WrapperArg {
  const char *name;
  char format;
  bool optional;
};
inline WrapperArg warg(const char *name, char format = 'O') { return {name, format, false}; }
inline WrapperArg wopt(const char *name, char format = 'O') { return {name, format, true}; }

constexpr int WRAPPER_MAX_ARGS = 30;
constexpr int WRAPPER_MAX_ARRAYS = 40;

struct WrapperDef {
  WrapperArg args[WRAPPER_MAX_ARGS];
  int nargs;
  // Raised (RuntimeError) when one of the arguments of must_mask is None or
  // omitted; with parse_replaced also in place of the parser's TypeError.
  const char *must_text;
  unsigned must_mask;
  bool parse_replaced;
  // Integer attributes read before the body (before parsing with
  // attrs_first); 0 ends the list.
  int attrs[3];
  bool attrs_first;
  bool attrs32;  // read through the 32-bit getter
  char format[WRAPPER_MAX_ARGS + 2];
  const char *keywords[WRAPPER_MAX_ARGS + 1];

  WrapperDef(std::initializer_list<WrapperArg> list, const char *must = nullptr, unsigned mask = 0,
             std::initializer_list<int> attributes = {}, bool first = false);
};

// Bits of the arguments a Must-provide text covers.
constexpr unsigned wbits() { return 0; }
template <class... Rest> constexpr unsigned wbits(int k, Rest... rest) { return (1u << k) | wbits(rest...); }

union WrapperSlot {
  PyObject *o;
  int i;
  long long L;
  double d;
  const char *s;
};

// The state of one call: the parsed arguments, the attributes read and the
// arrays the call owns (freed when it ends, on every path).
struct WrapperCall {
  PyObject *self;
  ProblemObject *p;
  const WrapperDef *def;
  WrapperSlot slot[WRAPPER_MAX_ARGS];
  long long attr[3];
  void *owned[WRAPPER_MAX_ARRAYS];
  int nowned;

  // Whether argument k was omitted or given as None.
  bool none(int k) const { return slot[k].o == nullptr || slot[k].o == Py_None; }
  PyObject *obj(int k) const { return slot[k].o; }
  // Converts list argument k (None or omitted: a null array) under the
  // shared count n; -1 with the conversion's error.
  template <class T> int in(int k, int kind, Py_ssize_t *n, T **array) {
    void *a = nullptr;
    if (conv_obj2arr(self, n, slot[k].o, &a, kind) != 0) return -1;
    if (a != nullptr && own(a) != 0) return -1;
    *array = static_cast<T *>(a);
    return 0;
  }
  // A zeroed buffer of n elements (at least one), or null (no Python error:
  // the library's last error then stands).
  template <class T> T *buffer(long long n) { return static_cast<T *>(raw_buffer(sizeof(T) * (n > 0 ? n : 1))); }
  // Argument k as a row (kind 0) or column (kind 1) index.
  int index(int k, int kind, int *value) { return ObjInt2int(slot[k].o, self, value, kind); }
  // Writes n entries of array into output list k (nothing for None or omitted).
  int out(int k, long long n, const void *array, int kind) {
    return conv_arr2obj(self, static_cast<Py_ssize_t>(n), array, &slot[k].o, kind);
  }
  // Takes a into the call's arrays; -1 (a freed, MemoryError) when full.
  int own(void *a);
  void *raw_buffer(size_t bytes);
};

typedef PyObject *(*WrapperBody)(WrapperCall &c);
// Whose last error a failed library call left: the problem's (its VLTR
// problem first), its SLP problem's, or the global environment's (for the
// functions that take no handle).
enum class WrapperErrors { PROBLEM, SLP, GLOBAL };
// Runs the wrapper of def with body; the result passes through the error
// convention of the handle it called.
PyObject *run_wrapper(PyObject *self, PyObject *args, PyObject *kwds, const WrapperDef &def, WrapperBody body,
                      WrapperErrors errors = WrapperErrors::PROBLEM);

// A count of a converted list as the library's 32-bit count (-1 and
// OverflowError beyond it).
int wcount(Py_ssize_t n, int *out);
// Common results: None, or null (the library's error) after a failed call.
inline PyObject *wdone(int rc) {
  if (rc != 0) return nullptr;
  Py_RETURN_NONE;
}
// The SLP handle an optimization call stops through: none for a VLTR call.
inline VSLPprob slp_handle(VSLPprob slp) { return slp; }
inline VSLPprob slp_handle(VLTRprob) { return nullptr; }
// An optimization call on handle with the flags of argument 0: the
// interpreter lock is released while the library runs (its callbacks take
// it again), Ctrl-C stops it, and a KeyboardInterrupt or an exception a
// callback or user function left is what the caller gets.
template <class Handle> PyObject *woptimize(WrapperCall &c, int (*fn)(Handle, const char *), Handle handle) {
  const char *flags = c.slot[0].s;
  int rc = 0;
  SolveInterrupts interrupts(c.p->prob, slp_handle(handle));
  Py_BEGIN_ALLOW_THREADS
  rc = fn(handle, flags);
  Py_END_ALLOW_THREADS
  if (interrupts.end(c.p)) return nullptr;
  return wdone(rc);
}
// The nonlinear part is needed but absent.
PyObject *raise_no_slp();

// Creating the objects of columns and rows given as arrays.
int addColsAsVariables(ProblemObject *p, PyObject *names, PyObject *types, int ntypes, const int *typecols,
                       const char *letters, const double *limits, int first, int count);
int setColNamesTypes(ProblemObject *p, PyObject *names, const char *letters, int first, int count);
int addRowsAsConstraints(ProblemObject *p, PyObject *names, int first, int count);
int setRowNames(ProblemObject *p, PyObject *names, int first, int count);
// The lengths of the object lists and maps at a call's entry, so that a
// failed library call takes back the objects made for it.
struct ObjectMark {
  Py_ssize_t variables;
  Py_ssize_t constraints;
};
ObjectMark object_mark(ProblemObject *p);
void object_rollback(ProblemObject *p, ObjectMark mark);

// The wrapper rows of the problem method table: the four that create
// objects first, the rest by name, tunerreadmethod last; C marks the
// cut-pool queries (methods of their own, not wrappers) among them.
#define VELTRA_WRAPPER_NAMES(X, C) \
  X(addcols) X(addmipsol) X(addqmatrix) X(addrows) X(basisstability) X(btran) X(calcobjective) \
  X(calcreducedcosts) X(calcslacks) X(calcsolinfo) X(chgbounds) X(chgcoef) X(chgcoltype) X(chgglblimit) \
  X(chgmcoef) X(chgmqobj) X(chgobj) X(chgobjsense) X(chgqobj) X(chgqrowcoeff) X(chgrhs) X(chgrhsrange) \
  X(chgrowtype) X(copycontrols) X(delqmatrix) X(dumpcontrols) \
  X(estimaterowdualranges) X(fixglobals) X(ftran) X(getIndexFromName) \
  X(getattribinfo) X(getbasis) X(getcoef) X(getcols) X(getcoltype) X(getcontrolinfo) C(getcpcutlist) \
  C(getcpcuts) C(getcutlist) C(getcutmap) C(getcutslack) X(getdirs) X(getdualray) X(getglobal) \
  X(getiisdata) X(getindicators) \
  X(getinfeas) X(getlasterror) X(getlb) X(getlpsol) X(getmessagestatus) X(getmipsol) X(getmqobj) X(getobj) \
  X(getpivotorder) X(getpivots) X(getpresolvebasis) X(getpresolvemap) X(getpresolvesol) X(getprimalray) \
  X(getqobj) X(getqrowcoeff) X(getqrowqmatrix) X(getqrowqmatrixtriplets) X(getqrows) X(getrhs) X(getrhsrange) \
  X(getrows) X(getrowtype) X(getscaledinfeas) X(getub) X(getunbvec) X(hasdualray) X(hasprimalray) \
  X(iisall) X(iisclear) X(iisfirst) X(iisisolations) X(iisnext) X(iisstatus) X(iiswrite) X(interrupt) \
  X(loadbasis) X(loadbranchdirs) X(loaddelayedrows) X(loaddirs) X(loadlpsol) X(loadmipsol) X(loadmodelcuts) \
  X(loadpresolvebasis) X(loadpresolvedirs) X(loadproblem) X(loadsecurevecs) X(lpoptimize) X(mipoptimize) \
  X(objsa) X(postsolve) X(presolverow) X(readbasis) X(readbinsol) X(readdirs) X(readslxsol) \
  X(refinemipsol) X(repairinfeas) X(repairweightedinfeas) X(repairweightedinfeasbounds) X(restore) X(rhssa) \
  X(save) X(scale) \
  X(setdefaultcontrol) X(setdefaults) X(setindicators) X(setlogfile) X(setmessagestatus) X(setprobname) \
  X(strongbranch) X(tune) \
  X(tunerwritemethod) X(writebasis) X(writebinsol) X(writedirs) X(writeprtsol) X(writeslxsol) X(writesol) \
  X(tunerreadmethod)

// The wrappers of the nonlinear part's functions, by name, except that the
// formula check validformula comes before the validation functions.
#define VELTRA_SLP_WRAPPER_NAMES(X) \
  X(addcoefs) X(adddfs) X(addtolsets) X(addvars) X(cascade) X(cascadeorder) X(chgcascadenlimit) X(chgccoef) \
  X(chgdeltatype) X(chgdf) X(chgnlcoef) X(chgrowstatus) X(chgrowwt) X(chgtolset) X(chgvar) X(construct) \
  X(delcoefs) X(deltolsets) X(delvars) X(evaluatecoef) X(evaluateformula) X(filesol) X(fixpenalties) X(getccoef) \
  X(getcoefformula) X(getcoefs) X(getcolinfo) X(getdf) X(getdtime) X(getmessagetype) X(getrowinfo) X(getrowstatus) \
  X(getrowwt) X(getslpsol) X(gettolset) X(getvar) X(globalsol) X(loadcoefs) X(loaddfs) X(loadtolsets) X(loadvars) \
  X(msaddcustompreset) X(msaddjob) X(msaddpreset) X(msclear) X(nlpoptimize) X(parsecformula) X(parseformula) \
  X(preparseformula) X(presolve) X(printevalinfo) X(printmemory) X(printmsg) X(reinitialize) X(scaling) \
  X(setcurrentiv) X(setuniqueprefix) X(tokencount) X(unconstruct) X(updatelinearization) X(validformula) \
  X(validate) X(validatekkt) X(validaterow) X(validatevector)

#define VELTRA_DECLARE_WRAPPER(NAME) PyObject *VLTR_PY_##NAME(PyObject *self, PyObject *args, PyObject *kwds);
#define VELTRA_NOT_A_WRAPPER(NAME)
VELTRA_WRAPPER_NAMES(VELTRA_DECLARE_WRAPPER, VELTRA_NOT_A_WRAPPER)
VELTRA_SLP_WRAPPER_NAMES(VELTRA_DECLARE_WRAPPER)
#undef VELTRA_DECLARE_WRAPPER

// Help texts of the wrappers, by name.
#define VELTRA_WRAPPER_DOC(NAME) veltra_doc_##NAME
#define VELTRA_DECLARE_DOC(NAME) extern const char veltra_doc_##NAME[];
VELTRA_WRAPPER_NAMES(VELTRA_DECLARE_DOC, VELTRA_NOT_A_WRAPPER)
VELTRA_SLP_WRAPPER_NAMES(VELTRA_DECLARE_DOC)
#undef VELTRA_DECLARE_DOC
#undef VELTRA_NOT_A_WRAPPER

#endif
