/*
 * Takes the library's own formatted texts and the messages of Clp and Cbc to the callbacks, the
 * log file, the global handlers or standard output. The two entries, emitMessage and
 * RoutedMessageHandler::print, first ask messagesShown and then meet in deliver, which drops
 * suppressed numbers and picks the outputs. The global handlers are one list for all problems,
 * kept in decreasing priority under its own mutex.
 */
#include "messages.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "callback_calls.h"
#include "environment.h"
#include "records/api_guard.h"

namespace vltr {

namespace {

struct GlobalHandler {
  VLTRcb_msghandler *fn;
  void *data;
  int priority;
};
std::mutex globalHandlersLock;
std::vector<GlobalHandler> globalHandlers;

// A copy: a handler may add or remove handlers.
std::vector<GlobalHandler> globalHandlersNow() {
  // The lock is released once the copy is made. Were it held while handlers run, a handler that
  // adds or removes one would deadlock on this mutex.
  std::lock_guard<std::mutex> hold(globalHandlersLock);
  return globalHandlers;
}

}  // namespace

int messageType(int number) {
  static constexpr struct {
    int number, type;
  } kTypes[] = {
      {kMsgControlDump, VLTR_MSG_INFO},       {kMsgLpResult, VLTR_MSG_INFO},
      {kMsgMipResult, VLTR_MSG_INFO},         {kMsgTunerTrial, VLTR_MSG_INFO},
      {kMsgBranchObjectUnused, VLTR_MSG_WARNING}, {kMsgSlpMemory, VLTR_MSG_INFO},
      {kMsgSlpEvalInfo, VLTR_MSG_INFO},       {kMsgSlpPrinted + VLTR_MSG_INFO, VLTR_MSG_INFO},
      {kMsgSlpPrinted + VLTR_MSG_WARNING, VLTR_MSG_WARNING}, {kMsgSlpPrinted + VLTR_MSG_ERROR, VLTR_MSG_ERROR},
  };
  // The printed texts have one number for each type, kMsgSlpPrinted plus the type, so the type can
  // be found from the number alone.
  for (const auto &t : kTypes)
    if (t.number == number) return t.type;
  return 0;
}

// A message callback of the problem asks for the log itself: it gets the
// messages whatever outputlog says, which governs standard output and the
// global handlers.
bool messagesShown(const vltr_problem_s &prob) {
  return messagesEnabled() && (prob.controls.ints[kOutputLog] != 0 || !prob.callbacks[kCbMessage].empty());
}

namespace {

void deliver(vltr_problem_s &prob, int number, int type, const char *text) {
  // A number without an entry is shown; only a stored 0 suppresses it, and then for every output
  // including the callbacks.
  auto status = prob.messages.status.find(number);
  if (status != prob.messages.status.end() && status->second == 0) return;
  const bool logged = prob.controls.ints[kOutputLog] != 0;
  if (logged && prob.messages.logFile) {
    fprintf(prob.messages.logFile, "%s\n", text);
    // Flushed after each line so the log can be followed while the optimization runs.
    fflush(prob.messages.logFile);
  }
  // Read before the callbacks run: one that removes itself would otherwise empty the list and let
  // the same text go to standard output as well.
  const bool ownCallbacks = !prob.callbacks[kCbMessage].empty();
  if (ownCallbacks) fireMessage(prob, text, static_cast<int>(strlen(text)), type);
  if (!logged) return;
  const std::vector<GlobalHandler> handlers = globalHandlersNow();
  // A log file does not count as a receiver here, so with no callbacks or handlers the text goes
  // to both the file and standard output.
  if (!ownCallbacks && handlers.empty()) printf("%s\n", text);
  for (const GlobalHandler &h : handlers) h.fn(&prob, h.data, nullptr, text, type, number);
}

}  // namespace

void emitMessage(vltr_problem_s &prob, int number, int type, const char *format, ...) {
  if (!messagesShown(prob)) return;
  // Longer texts are cut to 1023 characters and the closing NUL.
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  deliver(prob, number, type, text);
}

RoutedMessageHandler::RoutedMessageHandler(vltr_problem_s *prob) : prob_(prob) {
  // The level is set once, from the settings at construction; print asks messagesShown again
  // because they may change during the run.
  setLogLevel(messagesShown(*prob) ? 1 : 0);
}

int RoutedMessageHandler::print() {
  // The severity letters E and S both become errors, W a warning and anything else information.
  const char severity = currentMessage().severity();
  const int type = severity == 'E' || severity == 'S' ? VLTR_MSG_ERROR : severity == 'W' ? VLTR_MSG_WARNING
                                                                                          : VLTR_MSG_INFO;
  if (messagesShown(*prob_)) deliver(*prob_, currentMessage().externalNumber(), type, messageBuffer());
  return 0;
}

}  // namespace vltr

using namespace vltr;

extern "C" {

int VLTR_ge_addcbmsghandler(VLTRcb_msghandler *f, void *data, int priority) {
  return globalCall("VLTR_ge_addcbmsghandler", [&] {
    if (!f) return fail(nullptr, kErrArgument, "VLTR_ge_addcbmsghandler: null handler");
    std::lock_guard<std::mutex> hold(globalHandlersLock);
    auto at = globalHandlers.begin();
    while (at != globalHandlers.end() && at->priority >= priority) ++at;
    // Goes behind handlers of the same or a higher priority, so equal ones are called in the order
    // they were added.
    globalHandlers.insert(at, GlobalHandler{f, data, priority});
    return 0;
  });
}

int VLTR_ge_removecbmsghandler(VLTRcb_msghandler *f, void *data) {
  return globalCall("VLTR_ge_removecbmsghandler", [&] {
    std::lock_guard<std::mutex> hold(globalHandlersLock);
    // Removes one entry, the first whose handler and data both match; a pair added twice stays
    // once.
    for (auto it = globalHandlers.begin(); it != globalHandlers.end(); ++it)
      if (it->fn == f && it->data == data) {
        globalHandlers.erase(it);
        return 0;
      }
    return fail(nullptr, kErrArgument, "VLTR_ge_removecbmsghandler: no such handler and data were added");
  });
}

}  // extern "C"
