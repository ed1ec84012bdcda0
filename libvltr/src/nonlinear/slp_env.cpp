// The nonlinear part's environment, problem handles, last errors, controls
// and attributes.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "environment/environment.h"
#include "nonlinear_record/slp_follow.h"
#include "nonlinear_record/slp_record.h"
#include "ondrix.h"
#include "records/api_guard.h"

using namespace vltr;

namespace vltr {

// Formats the message and records it with its code on the handle, where VSLPgetlasterror finds it,
// or in the global error when there is no handle yet. It hands back the same code, so a caller can
// report and leave in one statement: return slpFail(...).
int slpFail(vslp_problem_s *slp, int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatText(format, args);
  va_end(args);
  if (slp) {
    slp->lastError = text;
    slp->lastCode = code;
  } else {
    setGlobalError(code, text);
  }
  return code;
}

}  // namespace vltr

namespace {

// Guards slpStarts. VSLPinit, VSLPfree and VSLPcreateprob each take it before they read or change
// the count.
std::mutex slpEnvironmentLock;
// Successful VSLPinit calls not yet matched by a VSLPfree. Problems can be created only while it
// is above 0.
int slpStarts = 0;

// The low three bits give the value's type, and 16 marks a control that the user may set. A row
// without 16 is a read-only attribute, so an integer control carries 17 and an integer attribute
// 1.
constexpr int kFlagInt = 1, kFlagDouble = 2, kFlagString = 4, kFlagControl = 16;

// One row of the parameter table. The bounds are checked only when an integer or double control is
// set, so attributes leave them at 0. A string control needs a non-null defaultText, because
// setSlpDefaults assigns it to a string.
struct SlpParam {
  int id;
  const char *name;
  int flags;
  double defaultValue, minValue, maxValue;
  const char *defaultText;
};

// Entry 0 heads the list (its id is the number of parameters); the list
// ends with an empty name.
constexpr SlpParam kSlpParams[] = {
    {0, "vslp", 0, 0, 0, 0, nullptr},  // id: set to the count at the first listing
    {12100, "slp_hessian", kFlagControl | kFlagInt, 0, 0, 7, nullptr},
    {12101, "slp_algorithm", kFlagControl | kFlagInt, 0, 0, 6, nullptr},
    {12102, "slp_multistart", kFlagControl | kFlagInt, 0, 0, 1, nullptr},
    {12103, "slp_msmaxsolves", kFlagControl | kFlagInt, 0, 0, 1e9, nullptr},
    {12104, "slp_threads", kFlagControl | kFlagInt, 0, 0, 1024, nullptr},
    {12122, "slp_iterlimit", kFlagControl | kFlagInt, 0, 0, 2147483647.0, nullptr},
    {12415, "slp_outputlog", kFlagControl | kFlagInt, 1, 0, 1, nullptr},
    {12146, "slp_objsense", kFlagControl | kFlagDouble, 1, -1, 1, nullptr},
    {12147, "slp_feastol", kFlagControl | kFlagDouble, 1e-6, 1e-14, 1, nullptr},
    {12148, "slp_opttol", kFlagControl | kFlagDouble, 1e-6, 1e-14, 1, nullptr},
    {12149, "slp_maxtime", kFlagControl | kFlagDouble, 0, 0, 1e20, nullptr},
    {12450, "slp_optionsfile", kFlagControl | kFlagString, 0, 0, 0, ""},
    {kSlpAttrRows, "slp_rows", kFlagInt, 0, 0, 0, nullptr},
    {kSlpAttrCols, "slp_cols", kFlagInt, 0, 0, 0, nullptr},
    {kSlpAttrIterations, "slp_iter", kFlagInt, 0, 0, 0, nullptr},
    {kSlpAttrEqualsColumn, "slp_equalscolumn", kFlagInt, 0, 0, 0, nullptr},
    {kSlpAttrStatus, "slp_status", kFlagInt, 0, 0, 0, nullptr},
    {kSlpAttrReturnCode, "slp_returncode", kFlagInt, 0, 0, 0, nullptr},
    {kSlpAttrCoefs, "slp_coefficients", kFlagInt, 0, 0, 0, nullptr},
    {kSlpAttrUserFuncs, "slp_userfunctions", kFlagInt, 0, 0, 0, nullptr},
    {kSlpAttrPresolveState, "slp_presolvestate", kFlagInt, 0, 0, 0, nullptr},
    {kSlpAttrObjVal, "slp_objval", kFlagDouble, 0, 0, 0, nullptr},
    {kSlpAttrSolveTime, "slp_solvetime", kFlagDouble, 0, 0, 0, nullptr},
    {kSlpAttrSolver, "slp_solver", kFlagString, 0, 0, 0, nullptr},
    {kSlpAttrUniquePrefix, "slp_uniqueprefix", kFlagString, 0, 0, 0, nullptr},
    {0, "", 0, 0, 0, 0, nullptr},
};
// Counts the head and the end entry too, so the real parameters sit at 1 to kSlpParamCount - 2.
constexpr int kSlpParamCount = sizeof kSlpParams / sizeof kSlpParams[0];
// The one control without a stored value of its own: it is read from and written to the VLTR
// problem, and so needs a special case wherever double controls are handled.
constexpr int kSlpObjSense = 12146;

// The search leaves out the head and the end entry, whose id is 0, so id 0 gives null like any
// unknown id.
const SlpParam *findSlpParam(int id) {
  for (int k = 1; k < kSlpParamCount - 1; ++k)
    if (kSlpParams[k].id == id) return &kSlpParams[k];
  return nullptr;
}

// The gate that the control and attribute calls pass first: the id must exist and be of exactly
// the wanted kind and type. On failure the error is already recorded and *out is left alone, so
// callers just return the code.
int requireParam(vslp_problem_s *slp, const char *fn, int id, int flags, const SlpParam **out) {
  const SlpParam *p = findSlpParam(id);
  if (!p) return slpFail(slp, VLTR_ERR_ARGUMENT, "%s: %d is no parameter of the nonlinear part", fn, id);
  // Compares the type bits and the control bit together. Asking for slp_rows (flags 1) through
  // VSLPgetintcontrol, which wants 17, fails here, as does asking for slp_feastol (18).
  if ((p->flags & (kFlagControl | 7)) != flags)
    return slpFail(slp, VLTR_ERR_ARGUMENT, "%s: %d (%s) is not of this kind and type", fn, id, p->name);
  *out = p;
  return 0;
}

// Gives every control except the sense an entry in the map of its type. The slp...Control readers
// look entries up with at(), which throws for a missing one, so this must run before a handle is
// used.
void setSlpDefaults(vslp_problem_s &slp) {
  for (int k = 1; k < kSlpParamCount - 1; ++k) {
    const SlpParam &p = kSlpParams[k];
    // Attributes have no default, and the sense stays out because a second copy here could
    // disagree with the VLTR problem's.
    if (!(p.flags & kFlagControl) || p.id == kSlpObjSense) continue;
    if (p.flags & kFlagInt) slp.intControls[p.id] = static_cast<int>(p.defaultValue);
    if (p.flags & kFlagDouble) slp.dblControls[p.id] = p.defaultValue;
    if (p.flags & kFlagString) slp.strControls[p.id] = p.defaultText;
  }
}

// Expects an id that requireParam has accepted as an integer attribute. Sizes are counted at the
// time of the call, while status, return code and iterations are whatever the handle last
// recorded.
int readIntAttrib(const vslp_problem_s &slp, int id) {
  switch (id) {
    case kSlpAttrRows: return slp.prob->data.nrows;
    case kSlpAttrCols: return slp.prob->data.ncols;
    case kSlpAttrIterations: return slp.iterations;
    // A fixed answer that does not depend on the problem.
    case kSlpAttrEqualsColumn: return -1;
    case kSlpAttrStatus: return slp.status;
    case kSlpAttrReturnCode: return slp.returnCode;
    case kSlpAttrCoefs: return static_cast<int>(slp.coefs.size());
    case kSlpAttrUserFuncs: return static_cast<int>(slp.userFuncs.size());
    // The cast is needed because presolveStateNow takes a non-const problem, though this reader is
    // const.
    case kSlpAttrPresolveState: return presolveStateNow(const_cast<vslp_problem_s &>(slp));
  }
  // Each integer attribute in the table has a case above. A new table row without one would
  // silently read as 0 here.
  return 0;
}

// Either buffer or len may be null, but not both. A caller can first ask for the length alone,
// allocate that much and call again.
int copyOutText(vslp_problem_s *slp, const char *fn, const std::string &text, char *buffer, int size, int *len) {
  if (!buffer && !len) return slpFail(slp, VLTR_ERR_ARGUMENT, "%s: neither buffer nor length given", fn);
  if (buffer && size <= 0) return slpFail(slp, VLTR_ERR_ARGUMENT, "%s: buffer size %d", fn, size);
  if (buffer) copyText(text, buffer, size);
  // The room the whole text needs with its terminating null, whatever the buffer's size: a text of
  // 3 characters gives 4.
  if (len) *len = static_cast<int>(text.size()) + 1;
  return 0;
}

}  // namespace

namespace vltr {

void applySlpDefaults(vslp_problem_s &slp) { setSlpDefaults(slp); }

// at() throws std::out_of_range for an id that is not an integer control, instead of adding a zero
// entry as operator[] would.
int slpIntControl(const vslp_problem_s &slp, int id) { return slp.intControls.at(id); }
double slpDblControl(const vslp_problem_s &slp, int id) {
  return id == kSlpObjSense ? static_cast<double>(slp.prob->data.objSense) : slp.dblControls.at(id);
}
// Returns a reference into the handle's map, so it shows later changes of the control and must not
// be kept beyond the handle's life.
const std::string &slpStrControl(const vslp_problem_s &slp, int id) { return slp.strControls.at(id); }

}  // namespace vltr

extern "C" {

// Starts are counted, so repeated calls are fine, each to be matched by one VSLPfree. Both
// refusals come before the count goes up, so a failed start needs no VSLPfree.
int VSLPinit(void) {
  return globalCall("VSLPinit", [&] {
    if (startRefused("slp"))
      return fail(nullptr, VSLP_ERR_START, "VSLPinit: the nonlinear part refuses to start (VLTR_REFUSE_START=slp)");
    // Test hook: a library built without the nonlinear part, for callers
    // that must carry on with LPs, QPs and MIPs.
    const char *absent = getenv("VLTR_SLP_ABSENT");
    // Only the exact value 1 switches the hook on; an empty value or 0 leaves the nonlinear part
    // available.
    if (absent && strcmp(absent, "1") == 0)
      return fail(nullptr, VSLP_ERR_NOT_AVAILABLE, "VSLPinit: the nonlinear part (VSLP) is not available in this build");
    std::lock_guard<std::mutex> hold(slpEnvironmentLock);
    ++slpStarts;
    return 0;
  });
}

// Takes back one start and touches no problem handle. After two starts the first call leaves the
// count at 1, and VSLPcreateprob still works.
int VSLPfree(void) {
  return globalCall("VSLPfree", [&] {
    std::lock_guard<std::mutex> hold(slpEnvironmentLock);
    if (slpStarts == 0) return fail(nullptr, kErrState, "VSLPfree: the nonlinear part is not started");
    --slpStarts;
    return 0;
  });
}

// Builds the nonlinear problem on top of an existing VLTR problem, which it refers to and does not
// copy. VSLPdestroyprob later detaches from that problem without deleting it.
int VSLPcreateprob(VSLPprob *slp, VLTRprob *prob) {
  return globalCall("VSLPcreateprob", [&] {
    // The result is set to null right after this check, so a later refusal leaves the caller with
    // a null handle and not a stale one.
    if (!slp) return fail(nullptr, kErrArgument, "VSLPcreateprob: null result pointer");
    *slp = nullptr;
    if (!prob || !*prob) return fail(nullptr, kErrArgument, "VSLPcreateprob: no VLTR problem to build on");
    {
      // The lock covers just the check of the count and is released at the end of this block,
      // before the problem is built.
      std::lock_guard<std::mutex> hold(slpEnvironmentLock);
      if (slpStarts == 0) return fail(nullptr, kErrState, "VSLPcreateprob: the nonlinear part is not started (VSLPinit)");
    }
    vslp_problem_s *made = new vslp_problem_s;
    made->prob = *prob;
    attachSlp(**prob, made);
    setSlpDefaults(*made);
    *slp = made;
    return 0;
  });
}

// The order matters: the destroy callback runs while the handle and its VLTR problem are still
// whole, then the VLTR problem forgets the handle, and only then is it deleted.
int VSLPdestroyprob(VSLPprob slp) {
  return globalCall("VSLPdestroyprob", [&] {
    if (!slp) return fail(nullptr, kErrArgument, "VSLPdestroyprob: null SLP problem handle");
    fireVoid(*slp, kSlpCbDestroy);
    if (slp->prob) detachSlp(*slp->prob, slp);
    delete slp;
    return 0;
  });
}

// With a null handle it reads the global error, which is where slpFail puts failures that have no
// handle. Reading a handle's error does not clear it, and code may be null.
int VSLPgetlasterror(VSLPprob slp, int *code, char *text) {
  if (!slp) {
    std::string global;
    int globalCode = 0;
    readGlobalError(&globalCode, &global);
    if (code) *code = globalCode;
    copyText(global, text, VLTR_MAXMESSAGELENGTH);
    return 0;
  }
  if (code) *code = slp->lastCode;
  copyText(slp->lastError, text, VLTR_MAXMESSAGELENGTH);
  return 0;
}

int VSLPgetptrattrib(VSLPprob slp, int id, void **value) {
  return slpCall(slp, "VSLPgetptrattrib", [&] {
    if (!value) return slpFail(slp, kErrArgument, "VSLPgetptrattrib: null result pointer");
    if (id != kSlpPtrProblem) return slpFail(slp, kErrArgument, "VSLPgetptrattrib: %d is no pointer attribute", id);
    *value = slp->prob;
    return 0;
  });
}

int VSLPinterrupt(VSLPprob slp, int reason) {
  // Unguarded, like VLTRinterrupt: it may come from another thread.
  if (!slp) return fail(nullptr, kErrArgument, "VSLPinterrupt: null SLP problem handle");
  // A refused reason is not recorded in slp->lastError, which a solve on another thread may be
  // using.
  if (reason < VLTR_STOP_TIMELIMIT || reason > VLTR_STOP_USER)
    return fail(nullptr, kErrArgument, "VSLPinterrupt: reason %d is not 1 to 9", reason);
  // An atomic store, so it can be made while another thread works on the handle. A later reason
  // replaces an earlier one.
  slp->interruptReason.store(reason);
  return 0;
}

// The three lists run in parallel and belong to the library: callers must not free them, and they
// stay valid after the call. The handle is not used and may be null.
int VSLPgetcalist(VSLPprob slp, const int **ids, const char ***names, const int **flags) {
  return globalCall("VSLPgetcalist", [&] {
    (void)slp;
    if (!ids || !names || !flags) return fail(nullptr, kErrArgument, "VSLPgetcalist: null result pointer");
    static int idList[kSlpParamCount], flagList[kSlpParamCount];
    static const char *nameList[kSlpParamCount];
    static std::once_flag filled;
    // Fills the lists once for the whole process; other threads arriving during the first call
    // wait until they are complete.
    std::call_once(filled, [] {
      for (int k = 0; k < kSlpParamCount; ++k) {
        idList[k] = kSlpParams[k].id;
        nameList[k] = kSlpParams[k].name;
        flagList[k] = kSlpParams[k].flags;
      }
      // The table is constexpr, so the count goes into the copy: its 27 entries less head and end
      // give 25.
      idList[0] = kSlpParamCount - 2;
    });
    *ids = idList;
    *names = nameList;
    *flags = flagList;
    return 0;
  });
}

// Needs no handle. Either result may be null, but a given name buffer must have room for
// VSLP_MAXPARAMNAMELENGTH bytes.
int VSLPcontrolname(int id, char *name, int *flags) {
  return globalCall("VSLPcontrolname", [&] {
    const SlpParam *p = findSlpParam(id);
    if (!p) return fail(nullptr, kErrArgument, "VSLPcontrolname: %d is no parameter of the nonlinear part", id);
    if (name) copyText(p->name, name, VSLP_MAXPARAMNAMELENGTH);
    if (flags) *flags = p->flags;
    return 0;
  });
}

int VSLPgetintcontrol(VSLPprob slp, int id, int *value) {
  return slpCall(slp, "VSLPgetintcontrol", [&] {
    const SlpParam *p = nullptr;
    if (int rc = requireParam(slp, "VSLPgetintcontrol", id, kFlagControl | kFlagInt, &p)) return rc;
    if (!value) return slpFail(slp, kErrArgument, "VSLPgetintcontrol: null result pointer");
    *value = slp->intControls[id];
    return 0;
  });
}

int VSLPsetintcontrol(VSLPprob slp, int id, int value) {
  return slpCall(slp, "VSLPsetintcontrol", [&] {
    const SlpParam *p = nullptr;
    if (int rc = requireParam(slp, "VSLPsetintcontrol", id, kFlagControl | kFlagInt, &p)) return rc;
    // Both bounds are allowed values. The comparison is made in double, which holds every int
    // exactly, so slp_threads accepts 1024 and refuses 1025.
    if (value < p->minValue || value > p->maxValue)
      return slpFail(slp, kErrArgument, "VSLPsetintcontrol: %s = %d is outside %g to %g", p->name, value, p->minValue,
                     p->maxValue);
    slp->intControls[id] = value;
    return 0;
  });
}

int VSLPgetdblcontrol(VSLPprob slp, int id, double *value) {
  return slpCall(slp, "VSLPgetdblcontrol", [&] {
    const SlpParam *p = nullptr;
    if (int rc = requireParam(slp, "VSLPgetdblcontrol", id, kFlagControl | kFlagDouble, &p)) return rc;
    if (!value) return slpFail(slp, kErrArgument, "VSLPgetdblcontrol: null result pointer");
    *value = slpDblControl(*slp, id);
    return 0;
  });
}

int VSLPsetdblcontrol(VSLPprob slp, int id, double value) {
  return slpCall(slp, "VSLPsetdblcontrol", [&] {
    const SlpParam *p = nullptr;
    if (int rc = requireParam(slp, "VSLPsetdblcontrol", id, kFlagControl | kFlagDouble, &p)) return rc;
    // Written as a negated range so that NaN is refused too: every comparison with NaN is false,
    // and testing for below or above would let it through.
    if (!(value >= p->minValue && value <= p->maxValue))
      return slpFail(slp, kErrArgument, "VSLPsetdblcontrol: %s = %g is outside %g to %g", p->name, value, p->minValue,
                     p->maxValue);
    // The table's range of -1 to 1 would also let 0 or 0.5 pass, hence the exact test. This branch
    // returns without writing to dblControls.
    if (id == kSlpObjSense) {
      // The sense is the VLTR problem's own, so that either setter serves.
      if (value != 1.0 && value != -1.0)
        return slpFail(slp, kErrArgument, "VSLPsetdblcontrol: slp_objsense = %g is neither 1 nor -1", value);
      // A failure is recorded on the VLTR problem, so its text is copied over to let
      // VSLPgetlasterror on this handle report it.
      if (int rc = VLTRchgobjsense(slp->prob, static_cast<int>(value))) {
        char text[VLTR_MAXMESSAGELENGTH];
        VLTRgetlasterror(slp->prob, text);
        return slpFail(slp, rc, "%s", text);
      }
      return 0;
    }
    slp->dblControls[id] = value;
    return 0;
  });
}

int VSLPgetstrcontrol(VSLPprob slp, int id, char *buffer, int size, int *len) {
  return slpCall(slp, "VSLPgetstrcontrol", [&] {
    const SlpParam *p = nullptr;
    if (int rc = requireParam(slp, "VSLPgetstrcontrol", id, kFlagControl | kFlagString, &p)) return rc;
    return copyOutText(slp, "VSLPgetstrcontrol", slp->strControls[id], buffer, size, len);
  });
}

int VSLPsetstrcontrol(VSLPprob slp, int id, const char *value) {
  return slpCall(slp, "VSLPsetstrcontrol", [&] {
    const SlpParam *p = nullptr;
    if (int rc = requireParam(slp, "VSLPsetstrcontrol", id, kFlagControl | kFlagString, &p)) return rc;
    if (!value) return slpFail(slp, kErrArgument, "VSLPsetstrcontrol: null value");
    // The longest accepted value is one byte short of the limit, so it fits with its null in a
    // buffer of VLTR_MAXMESSAGELENGTH bytes.
    if (strlen(value) >= VLTR_MAXMESSAGELENGTH)
      return slpFail(slp, kErrArgument, "VSLPsetstrcontrol: a value of %zu bytes is too long", strlen(value));
    // The map keeps its own copy, so the caller may release value afterwards.
    slp->strControls[id] = value;
    return 0;
  });
}

int VSLPgetintattrib(VSLPprob slp, int id, int *value) {
  return slpCall(slp, "VSLPgetintattrib", [&] {
    const SlpParam *p = nullptr;
    if (int rc = requireParam(slp, "VSLPgetintattrib", id, kFlagInt, &p)) return rc;
    if (!value) return slpFail(slp, kErrArgument, "VSLPgetintattrib: null result pointer");
    *value = readIntAttrib(*slp, id);
    return 0;
  });
}

// Only two double attributes pass requireParam, so whatever is not the objective value is the
// solve time. A third one would need its own branch.
int VSLPgetdblattrib(VSLPprob slp, int id, double *value) {
  return slpCall(slp, "VSLPgetdblattrib", [&] {
    const SlpParam *p = nullptr;
    if (int rc = requireParam(slp, "VSLPgetdblattrib", id, kFlagDouble, &p)) return rc;
    if (!value) return slpFail(slp, kErrArgument, "VSLPgetdblattrib: null result pointer");
    *value = id == kSlpAttrObjVal ? slp->objective : slp->solveTime;
    return 0;
  });
}

int VSLPgetstrattrib(VSLPprob slp, int id, char *buffer, int size, int *len) {
  return slpCall(slp, "VSLPgetstrattrib", [&] {
    const SlpParam *p = nullptr;
    if (int rc = requireParam(slp, "VSLPgetstrattrib", id, kFlagString, &p)) return rc;
    if (id == kSlpAttrUniquePrefix) return copyOutText(slp, "VSLPgetstrattrib", slp->uniquePrefix, buffer, size, len);
    char release[64];
    ODX_get_release(sizeof release - 1, release);
    return copyOutText(slp, "VSLPgetstrattrib", std::string("successive solves by ") + release, buffer, size, len);
  });
}

// Replaces all stored controls of dst, not just those changed from their defaults. The objective
// sense is not among them, so dst keeps the sense of its own VLTR problem.
int VSLPcopycontrols(VSLPprob dst, VSLPprob src) {
  return slpCall(dst, "VSLPcopycontrols", [&] {
    if (!src) return slpFail(dst, kErrArgument, "VSLPcopycontrols: null source handle");
    dst->intControls = src->intControls;
    dst->dblControls = src->dblControls;
    dst->strControls = src->strControls;
    return 0;
  });
}

// Copies the nonlinear data only. dst stays on its own VLTR problem, whose rows and columns must
// be copied separately, and keeps its controls, for which there is VSLPcopycontrols.
int VSLPcopyprob(VSLPprob dst, VSLPprob src, const char *name) {
  return slpCall(dst, "VSLPcopyprob", [&] {
    (void)name;  // the name is the VLTR problem's (VLTRcopyprob)
    if (!src) return slpFail(dst, kErrArgument, "VSLPcopyprob: null source handle");
    // Without this return, copying a problem onto itself would drop its user functions' objects
    // and its solution state.
    if (dst == src) return 0;
    dst->coefs = src->coefs;
    // The copied coefficients still name the programs src uses, so each one is entered in dst's
    // own store as well.
    for (const SlpCoef &c : dst->coefs) dst->programs.hold(src->programs.held(c.formula.program));
    dst->formulaPool = src->formulaPool;
    trimFormulaPool(*dst);
    dst->strings = src->strings;
    dst->userFuncs = src->userFuncs;
    // The objects stored with user functions belong to the source's owner.
    for (UserFunction &u : dst->userFuncs) u.object = nullptr;
    dst->vars = src->vars;
    dst->tolsets = src->tolsets;
    dst->dfs = src->dfs;
    dst->rowWeights = src->rowWeights;
    dst->rowStatus = src->rowStatus;
    dst->presolveState = 0;
    dst->status = kSlpStatusUnstarted;
    dst->hasSolution = false;
    return 0;
  });
}

}  // extern "C"
