// Failure texts: per problem, and the global environment's for failures
// that concern no problem.
#pragma once

#include <stdarg.h>

#include <string>

struct vltr_problem_s;

namespace vltr {

// Return codes of failed calls.
constexpr int kErrArgument = 1;  // bad argument, id or index
constexpr int kErrState = 2;     // call not possible in the current state
constexpr int kErrMemory = 3;    // out of memory
constexpr int kErrInternal = 4;  // failure inside the simplex code

// Record the failure of a call on prob (the global error when prob is null)
// and return code.
int fail(vltr_problem_s *prob, int code, const char *format, ...) __attribute__((format(printf, 3, 4)));

// The text of a printf format, cut to VLTR_MAXMESSAGELENGTH bytes with its NUL.
std::string formatText(const char *format, va_list args);

void setGlobalError(int code, const std::string &text);
void readGlobalError(int *code, std::string *text);

// Copies text into a buffer of capacity bytes, cut to fit with its NUL.
void copyText(const std::string &text, char *buffer, int capacity);

}  // namespace vltr
