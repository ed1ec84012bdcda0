// The nonlinear part's callbacks: one function per event (VSLPsetcb<event>),
// and their callers.
#include "nonlinear_record/slp_record.h"
#include "records/api_guard.h"

using namespace vltr;

namespace {

// Callbacks of all signatures share one field of type void (*)(). C++ lets a function pointer go
// through another function pointer type and back, but it may be called only as its true type, so
// Fn here must be the type the event's setter was declared with.
template <typename Fn>
Fn *stored(const vslp_problem_s &slp, SlpCallbackKind kind) {
  return reinterpret_cast<Fn *>(slp.callbacks[kind].fn);
}

// Each event has one slot: a later call replaces both function and data, and a null f removes the
// callback, since the callers below test the stored pointer.
template <typename Fn>
int setCallback(VSLPprob slp, const char *fn, SlpCallbackKind kind, Fn *f, void *data) {
  return slpCall(slp, fn, [&] {
    slp->callbacks[kind].fn = reinterpret_cast<void (*)()>(f);
    slp->callbacks[kind].data = data;
    return 0;
  });
}

}  // namespace

namespace vltr {

// Without a callback the result is 0, the same as from a callback that returns 0. So nonzero is
// always the user's answer: VSLPcascade, for one, skips a variable when fireCol returns it.
int fireVoid(vslp_problem_s &slp, SlpCallbackKind kind) {
  VSLPcb_void *f = stored<VSLPcb_void>(slp, kind);
  return f ? f(&slp, slp.callbacks[kind].data) : 0;
}

int fireCol(vslp_problem_s &slp, SlpCallbackKind kind, int col) {
  VSLPcb_col *f = stored<VSLPcb_col>(slp, kind);
  return f ? f(&slp, slp.callbacks[kind].data, col) : 0;
}

int fireCoefEvalError(vslp_problem_s &slp, int row, int col) {
  VSLPcb_coefevalerror *f = stored<VSLPcb_coefevalerror>(slp, kSlpCbCoefevalerror);
  return f ? f(&slp, slp.callbacks[kSlpCbCoefevalerror].data, row, col) : 0;
}

// The callback gets the address of value and may replace it; VSLPcascade stores what it finds
// there afterwards.
int fireDrcol(vslp_problem_s &slp, int col, int detrow, double *value, double old, double lb, double ub) {
  VSLPcb_drcol *f = stored<VSLPcb_drcol>(slp, kSlpCbDrcol);
  return f ? f(&slp, slp.callbacks[kSlpCbDrcol].data, col, detrow, value, old, lb, ub) : 0;
}

int fireMsjob(vslp_problem_s &slp, SlpCallbackKind kind, void *job, const char *description, int *status) {
  VSLPcb_msjob *f = stored<VSLPcb_msjob>(slp, kind);
  return f ? f(&slp, slp.callbacks[kind].data, job, description, status) : 0;
}

int fireMswinner(vslp_problem_s &slp, void *job, const char *description) {
  VSLPcb_mswinner *f = stored<VSLPcb_mswinner>(slp, kSlpCbMswinner);
  return f ? f(&slp, slp.callbacks[kSlpCbMswinner].data, job, description) : 0;
}

}  // namespace vltr

extern "C" {

// The type and kind given here must agree with the stored call that reads the slot, as nothing
// checks the pair at run time. For example, cascadevar becomes VSLPsetcbcascadevar taking a
// VSLPcb_col, which fireCol calls. The formula event has no caller in this group: evaluateAt, in
// the formula store, calls it directly.
#define VSLP_SETCB_BODY(event, type, kind) \
  int VSLPsetcb##event(VSLPprob slp, type *f, void *data) { return setCallback(slp, "VSLPsetcb" #event, kind, f, data); }
VSLP_SETCB_BODY(cascadeend, VSLPcb_void, kSlpCbCascadeend)
VSLP_SETCB_BODY(cascadestart, VSLPcb_void, kSlpCbCascadestart)
VSLP_SETCB_BODY(cascadevar, VSLPcb_col, kSlpCbCascadevar)
VSLP_SETCB_BODY(cascadevarfail, VSLPcb_col, kSlpCbCascadevarfail)
VSLP_SETCB_BODY(coefevalerror, VSLPcb_coefevalerror, kSlpCbCoefevalerror)
VSLP_SETCB_BODY(construct, VSLPcb_void, kSlpCbConstruct)
VSLP_SETCB_BODY(destroy, VSLPcb_void, kSlpCbDestroy)
VSLP_SETCB_BODY(drcol, VSLPcb_drcol, kSlpCbDrcol)
VSLP_SETCB_BODY(formula, VSLPcb_formula, kSlpCbFormula)
VSLP_SETCB_BODY(iterend, VSLPcb_void, kSlpCbIterend)
VSLP_SETCB_BODY(iterstart, VSLPcb_void, kSlpCbIterstart)
VSLP_SETCB_BODY(itervar, VSLPcb_col, kSlpCbItervar)
VSLP_SETCB_BODY(msjobend, VSLPcb_msjob, kSlpCbMsjobend)
VSLP_SETCB_BODY(msjobstart, VSLPcb_msjob, kSlpCbMsjobstart)
VSLP_SETCB_BODY(mswinner, VSLPcb_mswinner, kSlpCbMswinner)
VSLP_SETCB_BODY(slpend, VSLPcb_void, kSlpCbSlpend)
VSLP_SETCB_BODY(slpnode, VSLPcb_void, kSlpCbSlpnode)
VSLP_SETCB_BODY(slpstart, VSLPcb_void, kSlpCbSlpstart)
#undef VSLP_SETCB_BODY

}  // extern "C"
