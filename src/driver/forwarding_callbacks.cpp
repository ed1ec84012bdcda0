/*
 * Stands between a sub-solver and the user's callbacks: an evaluation is passed to the parent
 * context's wrappers, with the parent's own userParams, and the outcome comes back as a code for
 * the sub-solver. The userParams given here must point to a SubsolverLink, through which the
 * parent is found. The run's stop flag is tested before an evaluation, and for functions the
 * family's clocks too, so one trial's time-out ends the others. Serial forwarders evaluate inside
 * one critical section shared by functions, derivatives and residuals. Macros at the end stamp out
 * the forwarders for the three drivers.
 */
#include "driver/forwarding_callbacks.h"

#include "core/critical_sections.h"
#include "core/subsolver_link.h"
#include "problem/evaluation/evaluation.h"

namespace {
// The evaluation arguments of an ODX_callback, passed on as they came.
struct EvalArgs {
  // Only the Hessian wrapper is given the request; for functions and gradients the forwarder that
  // was called already decides what is evaluated.
  int request;
  const double *x;
  const double *lambda;
  double *obj;
  double *c;
  double *objGrad;
  double *jac;
  double *hess;
  double *hessVector;
};

// Gives null for a missing link, which the evaluation and new-point forwarders turn into
// ODX_RC_CALLBACK_ERR. The cast is unchecked, so a non-null userParams must really be a
// SubsolverLink.
ODX_context *parentOf(void *userParams) {
  const auto *link = static_cast<const SubsolverLink *>(userParams);
  return link != nullptr ? link->parent : nullptr;
}

// Notes a function evaluation refused without the user's function running.
int refuseFunctionEval(void *userParams, int code) {
  // The link is used without a null test, so callers must have found the parent through it first.
  // Relaxed order is enough for a plain count.
  __atomic_add_fetch(&static_cast<SubsolverLink *>(userParams)->refusedFunctionEvals, 1, __ATOMIC_RELAXED);
  return code;
}

// The function results a sub-solver acts on keep their meaning; any other
// failure is a failed callback to it.
int functionResult(int result) {
  // Zero and positive results pass unchanged. Of the negative ones, ODX_RC_EVAL_ERR stays as it
  // is, for example, while ODX_RC_INTERNAL_ERROR becomes ODX_RC_CALLBACK_ERR.
  if (result >= 0) return result;
  switch (result) {
    case ODX_RC_USER_TERMINATION:
    case ODX_RC_EVAL_ERR:
    case ODX_RC_TIME_LIMIT_FEAS:
    case ODX_RC_TIME_LIMIT_INFEAS:
      return result;
    default:
      return ODX_RC_CALLBACK_ERR;
  }
}

// The code of a failed derivative wrapper; it always names one.
int derivativeResult(int succeeded, const EvalFailure &failure) {
  // The conventions differ: a wrapper reports success as 1, a forwarder as 0. A failure whose code
  // is still 0 must therefore get a code here, or the sub-solver would take it for success.
  if (succeeded == 1) return 0;
  return failure.code != 0 ? failure.code : ODX_RC_CALLBACK_ERR;
}

int evaluateFunctions(ODX_context *parent, const DriverFamily &family, const EvalArgs &a, void *userParams) {
  // The flag comes before the clocks. The thread that first finds the time up gets a time-limit
  // code from checkFamilyTime, which also raises the flag; a thread that then sees the flag gets
  // ODX_RC_USER_TERMINATION instead.
  if (runStopRequested(parent)) return refuseFunctionEval(userParams, ODX_RC_USER_TERMINATION);
  const int timeCode = checkFamilyTime(parent, family);
  if (timeCode != 0) return refuseFunctionEval(userParams, timeCode);
  // The wrapper needs this record, but its return value already carries the result code, so it is
  // not read afterwards, unlike in the derivative functions.
  EvalFailure failure{0};
  return functionResult(callbackForEVALFC(parent, a.x, a.lambda, a.obj, a.c, a.objGrad, a.jac, a.hess,
                                          a.hessVector, parent->callbacks.userParams, &failure));
}

int forwardFunc(DriverFamilyId id, bool serial, const EvalArgs &a, void *userParams) {
  ODX_context *parent = parentOf(userParams);
  if (parent == nullptr) return ODX_RC_CALLBACK_ERR;
  const DriverFamily &family = driverFamily(id);
  // Without the critical section, several workers may be inside the user's function at the same
  // time.
  if (!serial) return evaluateFunctions(parent, family, a, userParams);
  int result;
  // The stop and time tests in evaluateFunctions run inside the section too. A worker that waited
  // for its turn thus sees a stop requested meanwhile and does not start another evaluation.
  ODX_CRITICAL(evals) {
    // A time-out found after the evaluation replaces a good result, but is not counted as a
    // refusal, since the user's function did run. A negative result is kept, so the first failure
    // is the one reported.
    result = evaluateFunctions(parent, family, a, userParams);
    // The time may have run out during the user's evaluation.
    if (result >= 0) result = checkFamilyTime(parent, family);
  }
  return result;
}

// Reached through forwardDerivative, which has already tested the stop flag and, in serial mode,
// entered the critical section.
int evaluateGradient(ODX_context *parent, const EvalArgs &a) {
  EvalFailure failure{0};
  const int ok = callbackForEVALGA(parent, a.x, a.lambda, a.obj, a.c, a.objGrad, a.jac, a.hess, a.hessVector,
                                   parent->callbacks.userParams, &failure);
  return derivativeResult(ok, failure);
}

int evaluateHessian(ODX_context *parent, const EvalArgs &a) {
  EvalFailure failure{0};
  const int ok = callbackForEVALH(parent, a.request, a.x, a.lambda, a.obj, a.c, a.objGrad, a.jac, a.hess,
                                  a.hessVector, parent->callbacks.userParams, &failure);
  return derivativeResult(ok, failure);
}

// No user evaluation of any kind follows the stop: a sub-solver between
// its function and derivative evaluations ends here too.
template <class Evaluate>
int forwardDerivative(bool serial, void *userParams, Evaluate evaluate) {
  // Takes no family, because no clock is read for derivatives: a time-out found by a function
  // evaluation arrives here through the stop flag. The refusal is not counted either, since the
  // count is for function evaluations.
  ODX_context *parent = parentOf(userParams);
  if (parent == nullptr) return ODX_RC_CALLBACK_ERR;
  if (!serial) return runStopRequested(parent) ? ODX_RC_USER_TERMINATION : evaluate(parent);
  int result;
  // Uses the same section as the function forwarders, so a gradient cannot overlap another
  // worker's serial function evaluation. The flag is read inside, after any wait.
  ODX_CRITICAL(evals) { result = runStopRequested(parent) ? ODX_RC_USER_TERMINATION : evaluate(parent); }
  return result;
}

int evaluateResiduals(ODX_context *parent, const double *x, double *res, double *resJac) {
  EvalFailure failure{0};
  const int result = callbackForNLSR(parent, x, res, resJac, parent->callbacks.userParams, &failure);
  // Stricter than functionResult: of the negative results only ODX_RC_EVAL_ERR keeps its meaning.
  return result >= 0 || result == ODX_RC_EVAL_ERR ? result : ODX_RC_CALLBACK_ERR;
}

int forwardLsqRes(bool serial, const double *x, double *res, double *resJac, void *userParams) {
  ODX_context *parent = parentOf(userParams);
  if (parent == nullptr) return ODX_RC_CALLBACK_ERR;
  // Residuals count as function evaluations, so this refusal is counted. The null test must stay
  // ahead of it, as refuseFunctionEval reads the link. Only the flag is tested here, not the
  // clocks.
  if (runStopRequested(parent)) return refuseFunctionEval(userParams, ODX_RC_USER_TERMINATION);
  if (!serial) return evaluateResiduals(parent, x, res, resJac);
  int result;
  ODX_CRITICAL(evals) { result = evaluateResiduals(parent, x, res, resJac); }
  return result;
}

// Follows the derivative convention, 1 for success from the wrapper and 0 from here, although the
// residual function beside it passes its result through.
int evaluateResidualJacobian(ODX_context *parent, const double *x, double *res, double *resJac) {
  EvalFailure failure{0};
  const int ok = callbackForNLSJ(parent, x, res, resJac, parent->callbacks.userParams, &failure);
  return derivativeResult(ok, failure);
}

// The wrapper's outcome comes back by value: the driver's context, which
// every worker shares, keeps its own returnCode and solveStatus.
int forwardNewpoint(ODX_context *sub, const double *x, const double *lambda, double obj, const double *c,
                    const double *objGrad, const double *jac, void *userParams) {
  // The parent supplies the user's callback and userParams, while sub is passed along as the
  // context that has the new point. There is no serial variant, and the evals section is not
  // entered here.
  ODX_context *parent = parentOf(userParams);
  if (parent == nullptr) return ODX_RC_CALLBACK_ERR;
  if (runStopRequested(parent)) return ODX_RC_USER_TERMINATION;
  EvalFailure failure{0};
  const int ok =
      callbackForNEWPOINT(parent, sub, x, lambda, obj, c, objGrad, jac, parent->callbacks.userParams, &failure);
  // Tested before ok, so a termination asked for by the user reaches the sub-solver whatever ok
  // says. Other failures all become ODX_RC_CALLBACK_ERR.
  if (failure.code == ODX_RC_USER_TERMINATION) return ODX_RC_USER_TERMINATION;
  return ok == 1 ? 0 : ODX_RC_CALLBACK_ERR;
}

// The text is already formatted: it is written as it is, never used as a
// format.
int forwardPuts(DriverFamilyId id, const char *str, void *userParams) {
  // Without a link or an open trial log the text is dropped, and 0 is returned as after a write.
  const auto *link = static_cast<const SubsolverLink *>(userParams);
  if (link == nullptr || link->trialLog == nullptr) return 0;
  ODX_context *parent = link->parent;
  // The parent's options decide, not the sub-solver's. They are read again for each text, so
  // turning outsub off during a run silences trials already under way.
  if (loadOutsub(parent, driverFamily(id)) == 0 || parent->options.outlev == 0) return 0;
  fputs(str, link->trialLog);
  // Flushed after each text, so that what was written does not wait in the stream's buffer if the
  // run ends abruptly.
  fflush(link->trialLog);
  return 0;
}
}  // namespace

// The four unnamed ints only complete the callback's signature and are dropped. The body is pasted
// in as text and relies on the names a and userParams, so renaming either here breaks the bodies
// below.
#define ODX_DEFINE_EVAL_FORWARDER(name, body)                                                                  \
  int name(int request, int, int, int, int, const double *x, const double *lambda, double *obj, double *c,   \
           double *objGrad, double *jac, double *hess, double *hessVector, void *userParams) {               \
    const EvalArgs a{request, x, lambda, obj, c, objGrad, jac, hess, hessVector};                            \
    return body;                                                                                              \
  }

// As above, the body uses the parameter names directly: x, res, resJac and userParams.
#define ODX_DEFINE_LSQ_FORWARDER(name, body)                                                                   \
  int name(int, int, int, const double *x, double *res, double *resJac, void *userParams) { return body; }

// The prefix is pasted into the names, so tuner gives tunerForwardFunc. Each body must remain one
// macro argument, with its commas inside the call's parentheses. The lambdas may capture by
// reference because forwardDerivative runs them before the forwarder returns.
#define ODX_DEFINE_FORWARDERS(prefix, family)                                                                  \
  ODX_DEFINE_EVAL_FORWARDER(prefix##ForwardFunc, forwardFunc(family, false, a, userParams))                   \
  ODX_DEFINE_EVAL_FORWARDER(prefix##ForwardFuncSerial, forwardFunc(family, true, a, userParams))              \
  ODX_DEFINE_EVAL_FORWARDER(prefix##ForwardGrad,                                                               \
                            forwardDerivative(false, userParams, [&](ODX_context *p) {                        \
                              return evaluateGradient(p, a);                                                  \
                            }))                                                                               \
  ODX_DEFINE_EVAL_FORWARDER(prefix##ForwardGradSerial,                                                         \
                            forwardDerivative(true, userParams, [&](ODX_context *p) {                         \
                              return evaluateGradient(p, a);                                                  \
                            }))                                                                               \
  ODX_DEFINE_EVAL_FORWARDER(prefix##ForwardHess,                                                               \
                            forwardDerivative(false, userParams, [&](ODX_context *p) {                        \
                              return evaluateHessian(p, a);                                                   \
                            }))                                                                               \
  ODX_DEFINE_EVAL_FORWARDER(prefix##ForwardHessSerial,                                                         \
                            forwardDerivative(true, userParams, [&](ODX_context *p) {                         \
                              return evaluateHessian(p, a);                                                   \
                            }))                                                                               \
  ODX_DEFINE_LSQ_FORWARDER(prefix##ForwardLsqRes, forwardLsqRes(false, x, res, resJac, userParams))           \
  ODX_DEFINE_LSQ_FORWARDER(prefix##ForwardLsqResSerial, forwardLsqRes(true, x, res, resJac, userParams))      \
  ODX_DEFINE_LSQ_FORWARDER(prefix##ForwardLsqJac,                                                              \
                           forwardDerivative(false, userParams, [&](ODX_context *p) {                         \
                             return evaluateResidualJacobian(p, x, res, resJac);                              \
                           }))                                                                                \
  ODX_DEFINE_LSQ_FORWARDER(prefix##ForwardLsqJacSerial,                                                        \
                           forwardDerivative(true, userParams, [&](ODX_context *p) {                          \
                             return evaluateResidualJacobian(p, x, res, resJac);                              \
                           }))                                                                                \
  int prefix##ForwardNewpoint(ODX_context *ctx, int, int, int, const double *x, const double *lambda,         \
                              double obj, const double *c, const double *objGrad, const double *jac,          \
                              void *userParams) {                                                             \
    return forwardNewpoint(ctx, x, lambda, obj, c, objGrad, jac, userParams);                                 \
  }                                                                                                           \
  int prefix##ForwardPuts(const char *str, void *userParams) { return forwardPuts(family, str, userParams); }

// Twelve functions per driver, with external linkage since they stand outside the unnamed
// namespace. A further family needs a line here, an entry in forwarderSet's array and a row in the
// table behind driverFamily.
ODX_DEFINE_FORWARDERS(tuner, FAMILY_TUNER)
ODX_DEFINE_FORWARDERS(ma, FAMILY_MULTI_ALG)
ODX_DEFINE_FORWARDERS(ms, FAMILY_MULTISTART)

#define ODX_FORWARDER_SET(prefix)                                                                              \
  ForwarderSet {                                                                                               \
    prefix##ForwardFunc, prefix##ForwardFuncSerial, prefix##ForwardGrad, prefix##ForwardGradSerial,           \
        prefix##ForwardHess, prefix##ForwardHessSerial, prefix##ForwardLsqRes, prefix##ForwardLsqResSerial,   \
        prefix##ForwardLsqJac, prefix##ForwardLsqJacSerial, prefix##ForwardNewpoint, prefix##ForwardPuts      \
  }

const ForwarderSet &forwarderSet(DriverFamilyId id) {
  // In DriverFamilyId order.
  static const ForwarderSet sets[] = {ODX_FORWARDER_SET(tuner), ODX_FORWARDER_SET(ma), ODX_FORWARDER_SET(ms)};
  // The id is the index, without a range test, and the reference stays valid because the array is
  // static. Each set is filled by position, and the function, gradient and Hessian forwarders
  // share one signature, so a swapped pair would still compile.
  return sets[id];
}
