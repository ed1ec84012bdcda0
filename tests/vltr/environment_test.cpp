// Starting and stopping the environment: starts nest, and problems are made
// only while it is started.
#include <cstdlib>
#include <cstring>

#include "vltr_test_support.h"

namespace {

// Uses no fixture because it needs the environment stopped at its first call. Starts are counted,
// so every VLTRinit here has its own VLTRfree.
TEST(EnvironmentTest, StartsAndStopsNest) {
  VLTRprob prob = nullptr;
  EXPECT_EQ(2, VLTRcreateprob(&prob));
  EXPECT_EQ(nullptr, prob);
  EXPECT_EQ("VLTRcreateprob: the environment is not started (call VLTRinit first)", globalError());

  ASSERT_EQ(0, VLTRinit(nullptr));
  ASSERT_EQ(0, VLTRinit("/any/path"));
  // Two starts less one stop leaves a count of one, so problems can still be made.
  ASSERT_EQ(0, VLTRfree());
  // Still started after the inner pair.
  ASSERT_EQ(0, VLTRcreateprob(&prob));
  ASSERT_NE(nullptr, prob);
  ASSERT_EQ(0, VLTRfree());
  // Stopped: no new problem, but the existing one still works.
  VLTRprob another = nullptr;
  EXPECT_EQ(2, VLTRcreateprob(&another));
  // With no rows and no columns the arrays may all be null.
  EXPECT_EQ(0, VLTRloadlp(prob, "lp", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr));
  EXPECT_EQ(0, VLTRdestroyprob(prob));

  int code = 0;
  // One stop too many is refused with 2 and does not push the count below zero: a single start
  // further down is enough to create problems again.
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
  // A leftover x would show that the call never wrote its empty text.
  text[0] = 'x';
  ASSERT_EQ(0, VLTRinit(nullptr));
  ASSERT_EQ(0, VLTRgetlicerrmsg(text, sizeof text));
  EXPECT_STREQ("", text);
  EXPECT_EQ(1, VLTRgetlicerrmsg(nullptr, 1024));
  EXPECT_EQ("VLTRgetlicerrmsg: no buffer (size 1024)", globalError());
  ASSERT_EQ(0, VLTRfree());
}

TEST(EnvironmentTest, RefusedStartsByTheTestHook) {
  // The variable belongs to the whole process, so it must be unset before the test ends or later
  // starts would be refused too.
  ASSERT_EQ(0, setenv("VLTR_REFUSE_START", "vltr", 1));
  int code = 0;
  EXPECT_EQ(2, VLTRinit(nullptr));
  EXPECT_EQ("VLTRinit: the library refuses to start (VLTR_REFUSE_START=vltr)", globalError(&code));
  EXPECT_EQ(2, code);
  char text[1024];
  // The reason can be read although the environment is not started, which is when a caller needs
  // it.
  ASSERT_EQ(0, VLTRgetlicerrmsg(text, sizeof text));
  EXPECT_STREQ("VLTRinit: the library refuses to start (VLTR_REFUSE_START=vltr)", text);
  VLTRprob prob = nullptr;
  EXPECT_EQ(2, VLTRcreateprob(&prob));

  ASSERT_EQ(0, setenv("VLTR_REFUSE_START", "slp", 1));
  // With the value slp the main environment starts normally and only VSLPinit is refused.
  ASSERT_EQ(0, VLTRinit(nullptr));
  EXPECT_EQ(VSLP_ERR_START, VSLPinit());
  EXPECT_EQ("VSLPinit: the nonlinear part refuses to start (VLTR_REFUSE_START=slp)", globalError(&code));
  EXPECT_EQ(VSLP_ERR_START, code);

  // The refused start left the nonlinear part stopped.
  ASSERT_EQ(0, VLTRcreateprob(&prob));
  VSLPprob slp = nullptr;
  EXPECT_EQ(2, VSLPcreateprob(&slp, &prob));
  EXPECT_EQ("VSLPcreateprob: the nonlinear part is not started (VSLPinit)", globalError());
  EXPECT_EQ(nullptr, slp);
  // A refused start does not count, so there is nothing to stop and the call fails with 2.
  EXPECT_EQ(2, VSLPfree());

  ASSERT_EQ(0, unsetenv("VLTR_REFUSE_START"));
  // The hook of a library without the nonlinear part.
  ASSERT_EQ(0, setenv("VLTR_SLP_ABSENT", "1", 1));
  EXPECT_EQ(VSLP_ERR_NOT_AVAILABLE, VSLPinit());
  EXPECT_EQ("VSLPinit: the nonlinear part (VSLP) is not available in this build", globalError(&code));
  EXPECT_EQ(VSLP_ERR_NOT_AVAILABLE, code);
  ASSERT_EQ(0, unsetenv("VLTR_SLP_ABSENT"));
  EXPECT_EQ(0, VSLPinit());
  ASSERT_EQ(0, VSLPcreateprob(&slp, &prob));
  EXPECT_NE(nullptr, slp);
  // Teardown runs in reverse: the nonlinear problem was made from prob and goes first, then the
  // nonlinear part, then prob and the environment.
  EXPECT_EQ(0, VSLPdestroyprob(slp));
  EXPECT_EQ(0, VSLPfree());
  EXPECT_EQ(0, VLTRdestroyprob(prob));
  ASSERT_EQ(0, VLTRfree());
  // The refusal text from the first start must not outlive the successful one.
  ASSERT_EQ(0, VLTRgetlicerrmsg(text, sizeof text));
  EXPECT_STREQ("", text);
}

TEST(EnvironmentTest, VersionBannerAndMessageSwitch) {
  ASSERT_EQ(0, VLTRinit(nullptr));
  char version[VLTR_VERSIONLENGTH];
  ASSERT_EQ(0, VLTRgetversion(version));
  EXPECT_GT(std::strlen(version), 0u);
  // Strictly less, because the terminating null needs a place in the buffer too.
  EXPECT_LT(std::strlen(version), static_cast<size_t>(VLTR_VERSIONLENGTH));
  char banner[VLTR_BANNERLENGTH];
  ASSERT_EQ(0, VLTRgetbanner(banner));
  EXPECT_NE(nullptr, std::strstr(banner, version));
  EXPECT_LT(std::strlen(banner), static_cast<size_t>(VLTR_BANNERLENGTH));
  EXPECT_EQ(0, VLTRenablemessages(1));
  // Only 0 and 1 are accepted; other values return 1 and leave a global error, as no problem is
  // involved.
  EXPECT_EQ(1, VLTRenablemessages(2));
  EXPECT_EQ("VLTRenablemessages: value 2 is neither 0 nor 1", globalError());
  EXPECT_EQ(1, VLTRgetversion(nullptr));
  ASSERT_EQ(0, VLTRfree());
}

}  // namespace
