// Starting and stopping the environment: starts nest, and problems are made
// only while it is started.
#include "vltr_test_support.h"

namespace {

TEST(EnvironmentTest, StartsAndStopsNest) {
  VLTRprob prob = nullptr;
  EXPECT_EQ(2, VLTRcreateprob(&prob));
  EXPECT_EQ(nullptr, prob);
  EXPECT_EQ("VLTRcreateprob: the environment is not started (call VLTRinit first)", globalError());

  ASSERT_EQ(0, VLTRinit(nullptr));
  ASSERT_EQ(0, VLTRinit("/any/path"));
  ASSERT_EQ(0, VLTRfree());
  // Still started after the inner pair.
  ASSERT_EQ(0, VLTRcreateprob(&prob));
  ASSERT_NE(nullptr, prob);
  ASSERT_EQ(0, VLTRfree());
  // Stopped: no new problem, but the existing one still works.
  VLTRprob another = nullptr;
  EXPECT_EQ(2, VLTRcreateprob(&another));
  EXPECT_EQ(0, VLTRloadlp(prob, "lp", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr));
  EXPECT_EQ(0, VLTRdestroyprob(prob));

  int code = 0;
  EXPECT_EQ(2, VLTRfree());
  EXPECT_EQ("VLTRfree: the environment is not started", globalError(&code));
  EXPECT_EQ(2, code);
  // A start after an unbalanced stop works as usual.
  ASSERT_EQ(0, VLTRinit(nullptr));
  ASSERT_EQ(0, VLTRcreateprob(&prob));
  EXPECT_EQ(0, VLTRdestroyprob(prob));
  ASSERT_EQ(0, VLTRfree());
}

TEST(EnvironmentTest, NoStartFailureText) {
  char text[1024];
  text[0] = 'x';
  ASSERT_EQ(0, VLTRinit(nullptr));
  ASSERT_EQ(0, VLTRgetlicerrmsg(text, sizeof text));
  EXPECT_STREQ("", text);
  EXPECT_EQ(1, VLTRgetlicerrmsg(nullptr, 1024));
  EXPECT_EQ("VLTRgetlicerrmsg: no buffer (size 1024)", globalError());
  ASSERT_EQ(0, VLTRfree());
}

}  // namespace
