/*
 * Sends a problem's messages to its log file, if it has one, and then to the message callbacks or,
 * with none set, to standard output. The library's own messages are formatted by emitMessage,
 * while a solver's arrive through the handler's print. Both paths ask messagesShown first and meet
 * in deliver, so silencing a message number works on either.
 */
#include "messages.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "callback_calls.h"
#include "environment.h"

namespace vltr {

bool messagesShown(const vltr_problem_s &prob) { return messagesEnabled() && prob.controls.ints[kOutputLog] != 0; }

namespace {

void deliver(vltr_problem_s &prob, int number, int type, const char *text) {
  auto status = prob.messages.status.find(number);
  // A number without an entry is shown; a silenced one skips the log file too.
  if (status != prob.messages.status.end() && status->second == 0) return;
  if (prob.messages.logFile) {
    fprintf(prob.messages.logFile, "%s\n", text);
    fflush(prob.messages.logFile);
  }
  if (!prob.callbacks[kCbMessage].empty())
    fireMessage(prob, text, static_cast<int>(strlen(text)), type);
  else
    printf("%s\n", text);
}

}  // namespace

void emitMessage(vltr_problem_s &prob, int number, int type, const char *format, ...) {
  if (!messagesShown(prob)) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters and its terminator.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  deliver(prob, number, type, text);
}

RoutedMessageHandler::RoutedMessageHandler(vltr_problem_s *prob) : prob_(prob) {
  // This level is fixed at construction, so print asks messagesShown again for each message.
  setLogLevel(messagesShown(*prob) ? 1 : 0);
}

int RoutedMessageHandler::print() {
  const char severity = currentMessage().severity();
  const int type = severity == 'E' || severity == 'S' ? VLTR_MSG_ERROR : severity == 'W' ? VLTR_MSG_WARNING
                                                                                          : VLTR_MSG_INFO;
  if (messagesShown(*prob_)) deliver(*prob_, currentMessage().externalNumber(), type, messageBuffer());
  return 0;
}

}  // namespace vltr
