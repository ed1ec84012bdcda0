// Copying problems and controls, and the problem name.
#include <string.h>

#include "records/api_guard.h"

using namespace vltr;

namespace {

// Copies a problem's data and controls to another handle, or the controls alone, and stores or
// hands out the problem name. The two calls that take a name share one length check, which lets
// null pass, so the caller decides what null means: a copy takes the source's name, a plain set
// clears it. Work runs in a lambda under problemCall, which returns 0 or the code from fail.
int checkProbName(vltr_problem_s *prob, const char *fn, const char *name) {
  if (name && strlen(name) > VLTR_MAXPROBNAMELENGTH)
    return fail(prob, kErrArgument, "%s: problem name longer than %d characters", fn, VLTR_MAXPROBNAMELENGTH);
  return 0;
}

}  // namespace

extern "C" {

int VLTRcopyprob(VLTRprob dst, VLTRprob src, const char *name) {
  const char *fn = "VLTRcopyprob";
  return problemCall(dst, fn, [&] {
    if (!src) return fail(dst, kErrArgument, "%s: null source problem", fn);
    if (int rc = checkProbName(dst, fn, name)) return rc;
    // Copying a problem onto itself changes nothing, so its solution and basis survive.
    if (dst == src) return 0;
    // Copied aside first, so that a failed allocation leaves dst as it was.
    ProblemData data = src->data;
    ControlValues controls = src->controls;
    SolveResult result;
    BasisRecord basis;
    dst->data = std::move(data);
    dst->controls = std::move(controls);
    dst->name = (name && name[0]) ? name : src->name;
    // Results and basis described the old problem, so dst starts without them; nothing solved in
    // src is carried over.
    dst->result = result;
    dst->mip = MipResult();
    dst->basis = basis;
    dst->iis.reset();
    return 0;
  });
}

int VLTRcopycontrols(VLTRprob dst, VLTRprob src) {
  return problemCall(dst, "VLTRcopycontrols", [&] {
    if (!src) return fail(dst, kErrArgument, "VLTRcopycontrols: null source problem");
    if (dst != src) dst->controls = ControlValues(src->controls);
    return 0;
  });
}

int VLTRsetprobname(VLTRprob prob, const char *name) {
  return problemCall(prob, "VLTRsetprobname", [&] {
    if (int rc = checkProbName(prob, "VLTRsetprobname", name)) return rc;
    prob->name = name ? name : "";
    return 0;
  });
}

int VLTRgetprobname(VLTRprob prob, char *name) {
  return problemCall(prob, "VLTRgetprobname", [&] {
    if (!name) return fail(prob, kErrArgument, "VLTRgetprobname: null buffer");
    // Copies the terminator as well, hence size() + 1. No length is passed in, so the buffer must
    // hold the whole name plus one character.
    memcpy(name, prob->name.c_str(), prob->name.size() + 1);
    return 0;
  });
}

}  // extern "C"
