/*
 * Formats failure texts and stores them on the problem they concern or, without one, in a
 * process-wide code and text guarded by one mutex.
 */
#include "error_text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "problem_record.h"

namespace vltr {

namespace {
std::mutex globalErrorLock;
int globalErrorCode = 0;
std::string globalErrorText;
}  // namespace

std::string formatText(const char *format, va_list args) {
  char text[VLTR_MAXMESSAGELENGTH];
  vsnprintf(text, sizeof text, format, args);
  return text;
}

int fail(vltr_problem_s *prob, int code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatText(format, args);
  va_end(args);
  // A problem keeps just the text; the code is stored with it in the global record alone, so here
  // the return value carries it.
  if (prob)
    prob->lastError = text;
  else
    setGlobalError(code, text);
  return code;
}

void setGlobalError(int code, const std::string &text) {
  std::lock_guard<std::mutex> hold(globalErrorLock);
  globalErrorCode = code;
  globalErrorText = text;
}

void readGlobalError(int *code, std::string *text) {
  // Code and text are read under one lock, so they belong to the same failure.
  std::lock_guard<std::mutex> hold(globalErrorLock);
  *code = globalErrorCode;
  *text = globalErrorText;
}

void copyText(const std::string &text, char *buffer, int capacity) {
  if (!buffer || capacity <= 0) return;
  // With capacity 4, "abcdef" gives n = 3 and the NUL goes to buffer[3].
  size_t n = text.size() < static_cast<size_t>(capacity - 1) ? text.size() : static_cast<size_t>(capacity - 1);
  memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace vltr
