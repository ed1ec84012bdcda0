// The guard of every VSLP call on a problem: no exception leaves the
// library, and every failure leaves a text.
#pragma once

#include <exception>
#include <new>

namespace vltr {

template <typename Body>
int slpCall(vslp_problem_s *slp, const char *function, Body &&body) {
  if (!slp) return slpFail(nullptr, VLTR_ERR_ARGUMENT, "%s: null SLP problem handle", function);
  slp->lastError.clear();
  slp->lastCode = 0;
  if (!slp->prob)
    return slpFail(slp, VLTR_ERR_STATE, "%s: the VLTR problem of this SLP problem has been destroyed", function);
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return slpFail(slp, VLTR_ERR_MEMORY, "%s: out of memory", function);
  } catch (const std::exception &e) {
    return slpFail(slp, VLTR_ERR_INTERNAL, "%s: internal failure: %s", function, e.what());
  } catch (...) {
    return slpFail(slp, VLTR_ERR_INTERNAL, "%s: internal failure", function);
  }
}

}  // namespace vltr
