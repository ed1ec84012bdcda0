// The global message handler and the off-thread lplog test hook.
#include <stdlib.h>

#include <thread>

#include "vltr_test_support.h"

namespace {

using GlobalMessagesTest = VltrTest;

// Filled by keepLine through the data pointer and read by the test after the optimize call has
// returned.
struct Seen {
  std::vector<std::string> lines;
  std::vector<int> numbers;
  void *object = nullptr;
  bool threadNull = true;
};

// Keeps a copy of the message, since the pointer belongs to the caller. threadNull is combined
// over the calls, so one non-null thread argument makes it false for good.
int keepLine(void *object, void *data, void *thread, const char *msg, int, int msgcode) {
  Seen *seen = static_cast<Seen *>(data);
  seen->lines.emplace_back(msg);
  seen->numbers.push_back(msgcode);
  seen->object = object;
  seen->threadNull = seen->threadNull && thread == nullptr;
  return 0;
}

TEST_F(GlobalMessagesTest, HandlerGetsEveryLineUntilRemoved) {
  ASSERT_EQ(0, load(twoVariableLp()));
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_OUTPUTLOG, 1));
  Seen seen;
  ASSERT_EQ(0, VLTR_ge_addcbmsghandler(keepLine, &seen, 0));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  ASSERT_FALSE(seen.lines.empty());
  EXPECT_EQ(static_cast<void *>(prob), seen.object);
  EXPECT_TRUE(seen.threadNull);
  bool status = false;
  for (const std::string &line : seen.lines) status = status || line.find("LP status 1, objective -11") != std::string::npos;
  EXPECT_TRUE(status);

  ASSERT_EQ(0, VLTR_ge_removecbmsghandler(keepLine, &seen));
  const size_t before = seen.lines.size();
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_OUTPUTLOG, 0));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  EXPECT_EQ(before, seen.lines.size());
  // Handler and data are looked up as a pair; the pair is already gone, so a second removal fails.
  EXPECT_EQ(1, VLTR_ge_removecbmsghandler(keepLine, &seen));
  EXPECT_EQ("VLTR_ge_removecbmsghandler: no such handler and data were added", globalError());
  EXPECT_EQ(1, VLTR_ge_addcbmsghandler(nullptr, &seen, 0));
}

int noteThread(VLTRprob, void *data) {
  *static_cast<std::thread::id *>(data) = std::this_thread::get_id();
  return 0;
}

TEST_F(GlobalMessagesTest, LplogThreadHookCallsFromAnotherThread) {
  ASSERT_EQ(0, load(transportation(6)));
  std::thread::id caller;
  ASSERT_EQ(0, VLTRaddcblplog(prob, noteThread, &caller, 0));
  // The variable holds for the whole process, so it is unset right after the one call it is meant
  // for.
  ASSERT_EQ(0, setenv("VLTR_LPLOG_THREAD", "1", 1));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  unsetenv("VLTR_LPLOG_THREAD");
  EXPECT_EQ(VLTR_LP_OPTIMAL, status());
  // A default id means that no thread wrote it, so this check shows that the callback ran at all.
  EXPECT_NE(std::thread::id(), caller);
  EXPECT_NE(std::this_thread::get_id(), caller);
  ASSERT_EQ(0, load(transportation(6)));
  // Reset, so that the next check cannot pass on the id kept from the first run.
  caller = std::thread::id();
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  EXPECT_EQ(std::this_thread::get_id(), caller);
  ASSERT_EQ(0, VLTRremovecblplog(prob, noteThread, &caller));
}

}  // namespace
