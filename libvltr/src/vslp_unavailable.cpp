// The nonlinear part (VSLP) is not built into this library: VSLPinit says so
// with its own code, VSLPfree succeeds, and every other VSLP function fails
// with a global text, so that callers link and report the absence.
#include "api_guard.h"
#include "environment.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

using namespace vltr;

namespace {

// Answers the calls of the nonlinear part without doing any of its work. unavailable builds one
// message from the function's name, records it without a problem and returns the state error code.
// Handles are not looked at, so they may be anything, null included, and no nonlinear state is
// kept between calls. Two functions differ in outcome: VSLPinit has codes of its own and VSLPfree
// reports success. VSLPcreateprob is the one that touches an output, clearing the handle.
int unavailable(const char *function) {
  return fail(nullptr, kErrState, "%s: the nonlinear part (VSLP) is not available in this build", function);
}

}  // namespace

extern "C" {

int VSLPinit(void) {
  return globalCall("VSLPinit", [&] {
    // The refusal is tested first, so it wins over the plain answer that the part is absent, and
    // the two cases return different code constants.
    if (startRefused("slp"))
      return fail(nullptr, VSLP_ERR_START, "VSLPinit: the nonlinear part refuses to start (VLTR_REFUSE_START=slp)");
    return fail(nullptr, VSLP_ERR_NOT_AVAILABLE, "VSLPinit: the nonlinear part (VSLP) is not available in this build");
  });
}

// Success although VSLPinit failed: nothing was set up, so cleanup code that calls this without
// checking the start meets no error.
int VSLPfree(void) { return 0; }

int VSLPcreateprob(VSLPprob *slp, VLTRprob *prob) {
  // The handle is cleared before the failure is reported, so a caller that tests or destroys it
  // later does not work with an uninitialised pointer. A null slp is tolerated, and prob is left
  // as it was.
  if (slp) *slp = nullptr;
  return unavailable("VSLPcreateprob");
}
// There is no object to release, as VSLPcreateprob hands none out, but the call still returns an
// error, so cleanup code has to accept it.
int VSLPdestroyprob(VSLPprob slp) { return unavailable("VSLPdestroyprob"); }
// Code and text stay unwritten, so they must not be read after this call; the message to look for
// is the global one.
int VSLPgetlasterror(VSLPprob slp, int *code, char *text) { return unavailable("VSLPgetlasterror"); }
int VSLPgetptrattrib(VSLPprob slp, int id, void **value) { return unavailable("VSLPgetptrattrib"); }
int VSLPinterrupt(VSLPprob slp, int reason) { return unavailable("VSLPinterrupt"); }
int VSLPgetcalist(VSLPprob slp, const int **ids, const char ***names, const int **flags) { return unavailable("VSLPgetcalist"); }
int VSLPcontrolname(int id, char *name, int *flags) { return unavailable("VSLPcontrolname"); }
// The getters leave their output as it was, so a caller has to look at the return code before
// using the value.
int VSLPgetintcontrol(VSLPprob slp, int id, int *value) { return unavailable("VSLPgetintcontrol"); }
int VSLPsetintcontrol(VSLPprob slp, int id, int value) { return unavailable("VSLPsetintcontrol"); }
int VSLPgetdblcontrol(VSLPprob slp, int id, double *value) { return unavailable("VSLPgetdblcontrol"); }
int VSLPsetdblcontrol(VSLPprob slp, int id, double value) { return unavailable("VSLPsetdblcontrol"); }
// Neither the buffer nor the length is set, not even to an empty string.
int VSLPgetstrcontrol(VSLPprob slp, int id, char *buffer, int size, int *len) { return unavailable("VSLPgetstrcontrol"); }
int VSLPsetstrcontrol(VSLPprob slp, int id, const char *value) { return unavailable("VSLPsetstrcontrol"); }
int VSLPgetintattrib(VSLPprob slp, int id, int *value) { return unavailable("VSLPgetintattrib"); }
int VSLPgetdblattrib(VSLPprob slp, int id, double *value) { return unavailable("VSLPgetdblattrib"); }
int VSLPgetstrattrib(VSLPprob slp, int id, char *buffer, int size, int *len) { return unavailable("VSLPgetstrattrib"); }
int VSLPcopyprob(VSLPprob dst, VSLPprob src, const char *name) { return unavailable("VSLPcopyprob"); }
int VSLPcopycontrols(VSLPprob dst, VSLPprob src) { return unavailable("VSLPcopycontrols"); }
int VSLPgetuserfuncobject(VSLPprob slp, int index, void **object) { return unavailable("VSLPgetuserfuncobject"); }
// The arrays are not read, so their lengths and contents do not matter here and wrong indices are
// not reported.
int VSLPaddcoefs(VSLPprob slp, int ncoefs, const int rowindex[], const int colindex[], const double factor[], const int fstart[], int parsed, const int type[], const double value[]) { return unavailable("VSLPaddcoefs"); }
int VSLPgetcoefs(VSLPprob slp, int *ncoefs, int rowindex[], int colindex[]) { return unavailable("VSLPgetcoefs"); }
int VSLPdelcoefs(VSLPprob slp, int ncoefs, const int rowindex[], const int colindex[]) { return unavailable("VSLPdelcoefs"); }
int VSLPgetrowstatus(VSLPprob slp, int row, int *status) { return unavailable("VSLPgetrowstatus"); }
int VSLPchgrowstatus(VSLPprob slp, int row, const int *status) { return unavailable("VSLPchgrowstatus"); }
int VSLPchgvar(VSLPprob slp, int col, const int *detrow, const double *initstep, const double *stepbound, const double *penalty, const double *damp, const double *initvalue, const double *scale, const int *limit, const int *status) { return unavailable("VSLPchgvar"); }
int VSLPdelvars(VSLPprob slp, int nvars, const int cols[]) { return unavailable("VSLPdelvars"); }
int VSLPunconstruct(VSLPprob slp) { return unavailable("VSLPunconstruct"); }
int VSLPpostsolve(VSLPprob slp) { return unavailable("VSLPpostsolve"); }
int VSLPnlpoptimize(VSLPprob slp, const char *flags) { return unavailable("VSLPnlpoptimize"); }
int VSLPgetslpsol(VSLPprob slp, double x[], double slack[], double dual[], double dj[]) { return unavailable("VSLPgetslpsol"); }
// No file is opened, so a missing file and a present one give the same error.
int VSLPreadprob(VSLPprob slp, const char *filename, const char *flags) { return unavailable("VSLPreadprob"); }
int VSLPwriteprob(VSLPprob slp, const char *filename, const char *flags) { return unavailable("VSLPwriteprob"); }
// The callback setters store neither the function nor the data pointer, so a callback passed here
// or below is not called and its data need not outlive the call.
int VSLPsetcbcascadeend(VSLPprob slp, VSLPcb_void *f, void *data) { return unavailable("VSLPsetcbcascadeend"); }
int VSLPsetcbcascadestart(VSLPprob slp, VSLPcb_void *f, void *data) { return unavailable("VSLPsetcbcascadestart"); }
int VSLPsetcbcascadevar(VSLPprob slp, VSLPcb_col *f, void *data) { return unavailable("VSLPsetcbcascadevar"); }
int VSLPsetcbcascadevarfail(VSLPprob slp, VSLPcb_col *f, void *data) { return unavailable("VSLPsetcbcascadevarfail"); }
int VSLPsetcbcoefevalerror(VSLPprob slp, VSLPcb_coefevalerror *f, void *data) { return unavailable("VSLPsetcbcoefevalerror"); }
int VSLPsetcbconstruct(VSLPprob slp, VSLPcb_void *f, void *data) { return unavailable("VSLPsetcbconstruct"); }
int VSLPsetcbdestroy(VSLPprob slp, VSLPcb_void *f, void *data) { return unavailable("VSLPsetcbdestroy"); }
int VSLPsetcbdrcol(VSLPprob slp, VSLPcb_drcol *f, void *data) { return unavailable("VSLPsetcbdrcol"); }
int VSLPsetcbformula(VSLPprob slp, VSLPcb_formula *f, void *data) { return unavailable("VSLPsetcbformula"); }
int VSLPsetcbiterend(VSLPprob slp, VSLPcb_void *f, void *data) { return unavailable("VSLPsetcbiterend"); }
int VSLPsetcbiterstart(VSLPprob slp, VSLPcb_void *f, void *data) { return unavailable("VSLPsetcbiterstart"); }
int VSLPsetcbitervar(VSLPprob slp, VSLPcb_col *f, void *data) { return unavailable("VSLPsetcbitervar"); }
int VSLPsetcbmsjobend(VSLPprob slp, VSLPcb_msjob *f, void *data) { return unavailable("VSLPsetcbmsjobend"); }
int VSLPsetcbmsjobstart(VSLPprob slp, VSLPcb_msjob *f, void *data) { return unavailable("VSLPsetcbmsjobstart"); }
int VSLPsetcbmswinner(VSLPprob slp, VSLPcb_mswinner *f, void *data) { return unavailable("VSLPsetcbmswinner"); }
int VSLPsetcbslpend(VSLPprob slp, VSLPcb_void *f, void *data) { return unavailable("VSLPsetcbslpend"); }
int VSLPsetcbslpnode(VSLPprob slp, VSLPcb_void *f, void *data) { return unavailable("VSLPsetcbslpnode"); }
int VSLPsetcbslpstart(VSLPprob slp, VSLPcb_void *f, void *data) { return unavailable("VSLPsetcbslpstart"); }

}  // extern "C"
