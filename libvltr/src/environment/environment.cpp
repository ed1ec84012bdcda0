// VLTRinit, VLTRfree, the checked mode and the global error getter.
#include "environment.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

#include <coin/CbcConfig.h>

#include "records/api_guard.h"
#include "vltr.h"

namespace vltr {

namespace {
// Guards environmentStarts and initFailureText. The two flags below are atomics and are read
// without it.
std::mutex environmentLock;
// Counts starts not yet undone: two VLTRinit calls need two VLTRfree calls before
// environmentStarted turns false.
int environmentStarts = 0;
// Text of the last failed start ("" after a successful one).
std::string initFailureText;
// Checking is on until VLTRsetcheckedmode turns it off; the setting holds for the whole process,
// not for one problem.
std::atomic<int> checkedModeFlag{1};
std::atomic<int> messagesFlag{1};
constexpr const char *kVersion = "1.1.0";
}  // namespace

bool messagesEnabled() { return messagesFlag.load() != 0; }

// The variable is read again on each call, so a change takes effect at the next start. The
// comparison is exact, and an unset variable refuses nothing.
bool startRefused(const char *word) {
  const char *hook = getenv("VLTR_REFUSE_START");
  return hook && strcmp(hook, word) == 0;
}

// Takes environmentLock, which is not recursive, so it must not be called by code that already
// holds it.
bool environmentStarted() {
  std::lock_guard<std::mutex> hold(environmentLock);
  return environmentStarts > 0;
}

bool checkedMode() { return checkedModeFlag.load() != 0; }

}  // namespace vltr

using namespace vltr;

extern "C" {

// The argument is ignored. A refused start leaves the count as it was, so it needs no matching
// VLTRfree.
int VLTRinit(const char *) {
  return globalCall("VLTRinit", [&] {
    std::lock_guard<std::mutex> hold(environmentLock);
    if (startRefused("vltr")) {
      // Kept apart from the global error so that VLTRgetlicerrmsg can still return it after other
      // calls have failed.
      initFailureText = "VLTRinit: the library refuses to start (VLTR_REFUSE_START=vltr)";
      return fail(nullptr, kErrState, "%s", initFailureText.c_str());
    }
    initFailureText.clear();
    ++environmentStarts;
    return 0;
  });
}

int VLTRenablemessages(int enable) {
  return globalCall("VLTRenablemessages", [&] {
    if (enable != 0 && enable != 1)
      return fail(nullptr, kErrArgument, "VLTRenablemessages: value %d is neither 0 nor 1", enable);
    messagesFlag.store(enable);
    return 0;
  });
}

int VLTRgetversion(char *version) {
  return globalCall("VLTRgetversion", [&] {
    if (!version) return fail(nullptr, kErrArgument, "VLTRgetversion: null buffer");
    // The limit is a constant, not a size from the caller, so the buffer must have room for
    // VLTR_VERSIONLENGTH bytes.
    copyText(kVersion, version, VLTR_VERSIONLENGTH);
    return 0;
  });
}

int VLTRgetbanner(char *banner) {
  return globalCall("VLTRgetbanner", [&] {
    if (!banner) return fail(nullptr, kErrArgument, "VLTRgetbanner: null buffer");
    // CBC_VERSION comes from the Cbc header, so the banner names the version compiled against.
    std::string text = std::string("Veltra optimizer library (stand-in) ") + kVersion +
                       ": LP and convex QP by COIN-OR Clp, MIP by COIN-OR Cbc " + CBC_VERSION;
    copyText(text, banner, VLTR_BANNERLENGTH);
    return 0;
  });
}

int VLTRfree(void) {
  return globalCall("VLTRfree", [&] {
    std::lock_guard<std::mutex> hold(environmentLock);
    // Tested before the decrement so the count cannot go below zero and spoil the next start.
    if (environmentStarts == 0) return fail(nullptr, kErrState, "VLTRfree: the environment is not started");
    --environmentStarts;
    return 0;
  });
}

// With no failed start on record this succeeds and gives an empty text.
int VLTRgetlicerrmsg(char *buffer, int maxbytes) {
  return globalCall("VLTRgetlicerrmsg", [&] {
    if (!buffer || maxbytes <= 0)
      return fail(nullptr, kErrArgument, "VLTRgetlicerrmsg: no buffer (size %d)", maxbytes);
    std::lock_guard<std::mutex> hold(environmentLock);
    copyText(initFailureText, buffer, maxbytes);
    return 0;
  });
}

int VLTRsetcheckedmode(int checked) {
  return globalCall("VLTRsetcheckedmode", [&] {
    if (checked != 0 && checked != 1)
      return fail(nullptr, kErrArgument, "VLTRsetcheckedmode: mode %d is neither 0 nor 1", checked);
    checkedModeFlag.store(checked);
    return 0;
  });
}

int VLTRgetcheckedmode(int *checked) {
  return globalCall("VLTRgetcheckedmode", [&] {
    if (!checked) return fail(nullptr, kErrArgument, "VLTRgetcheckedmode: null result pointer");
    *checked = checkedModeFlag.load();
    return 0;
  });
}

int VLTR_ge_getlasterror(int *code, char *buffer, int maxbytes) {
  // Reading the global error must not replace it, so no failure is recorded here.
  if (!code && !buffer) return kErrArgument;
  int lastCode = 0;
  std::string text;
  // The text is copied into a string, which can throw when memory runs out, and an exception must
  // not leave an extern "C" function. This call does without globalCall, so it catches for itself.
  try {
    readGlobalError(&lastCode, &text);
  } catch (...) {
    return kErrMemory;
  }
  // The outputs are written only after the read succeeded, so a failure leaves both untouched.
  // Either pointer may be null, but not both.
  if (code) *code = lastCode;
  copyText(text, buffer, maxbytes);
  return 0;
}

}  // extern "C"
