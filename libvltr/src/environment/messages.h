// The problem's messages: shown when messages are enabled and the message
// number is not suppressed, and either the control outputlog is 1 or the
// problem has message callbacks.  They go to the problem's message
// callbacks; with outputlog 1 also to the log file when one is set and to the
// global handlers, or to standard output when there are no callbacks or
// handlers.
#pragma once

#include <coin/CoinMessageHandler.hpp>

#include "records/problem_record.h"

namespace vltr {

// Numbers of the library's own messages (the simplex and branch-and-bound
// codes' messages keep their own numbers, below these).
constexpr int kMsgControlDump = 900001;
constexpr int kMsgLpResult = 900002;
constexpr int kMsgMipResult = 900003;
constexpr int kMsgTunerTrial = 900004;
constexpr int kMsgBranchObjectUnused = 900005;
// The nonlinear part's reports and the texts callers print through it
// (900020 + the message type).
constexpr int kMsgSlpMemory = 900010;
constexpr int kMsgSlpEvalInfo = 900011;
constexpr int kMsgSlpPrinted = 900020;
constexpr int kMaxMessageNumber = 999999;

// The type (VLTR_MSG_*) of one of the library's own message numbers, 0 for
// a number it does not give.
int messageType(int number);

bool messagesShown(const vltr_problem_s &prob);
void emitMessage(vltr_problem_s &prob, int number, int type, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Routes the messages of Clp and Cbc through emitMessage.
class RoutedMessageHandler : public CoinMessageHandler {
 public:
  explicit RoutedMessageHandler(vltr_problem_s *prob);
  RoutedMessageHandler(const RoutedMessageHandler &) = default;
  CoinMessageHandler *clone() const override { return new RoutedMessageHandler(*this); }
  int print() override;

 private:
  vltr_problem_s *prob_;
};

}  // namespace vltr
