/*
 * Runs the loader that fills a context's VeltraLibrary table against shared objects that load,
 * cannot be opened or lack one name. The tests give a CapturedContext a library name, clear its
 * log where the text matters, and call loadVeltraLibraryFrom inside runGuarded, which turns the
 * loader's unwinding into a return code. They then look at the code, the log and the table, which
 * must be either completely filled or completely zero. A filled table is kept by later loads on
 * the same context.
 */
#include <gtest/gtest.h>

#include "lpengine/vltr_loader.h"
#include "activeset/vltr_test_support.h"

namespace {

// Lists the slots by hand, so a slot added to VeltraLibrary goes unchecked until it is added here
// as well.
bool tableFilled(const VeltraLibrary &t) {
  const void *const entries[] = {
      (void *)t.VLTRcreateprob, (void *)t.VLTRdestroyprob,   (void *)t.VLTRinit,         (void *)t.VLTRfree,
      (void *)t.VLTRloadlp,     (void *)t.VLTRloadqp,        (void *)t.VLTRlpoptimize,   (void *)t.VLTRgetintattrib,
      (void *)t.VLTRgetdblattrib, (void *)t.VLTRgetlpsol,    (void *)t.VLTRgetlicerrmsg, (void *)t.VLTRsetintcontrol,
      (void *)t.VLTRsetdblcontrol, (void *)t.VLTRsetcheckedmode, (void *)t.VLTRgetbasis, (void *)t.VLTRloadbasis,
      (void *)t.VLTRchgobj,     (void *)t.VLTRchgmqobj,      (void *)t.VLTRchgbounds,    (void *)t.VLTRchgrhs,
      (void *)t.VLTRchgmcoef,   (void *)t.VLTRgetqobj};
  for (const void *entry : entries)
    if (entry == nullptr) return false;
  return true;
}

// Compares the whole struct with a zeroed one, so a single leftover pointer counts as not empty,
// even in a slot that tableFilled does not list.
bool tableEmpty(const VeltraLibrary &t) {
  const VeltraLibrary empty = {};
  return memcmp(&t, &empty, sizeof t) == 0;
}

}  // namespace

TEST(VeltraLoader, LibraryThatCannotBeOpenedUnwindsWith501) {
  const std::string missing = "/nonexistent/libnone.so";
  const std::string why = ": cannot open shared object file: No such file or directory";
  struct Case {
    const char *name;
    const char *libName;  // veltralibname, null for none
    std::string log;
  };
  // With a name set, the message quotes that name and its error; with none, it gives the default
  // file's error and adds the "Tried" line.
  const Case cases[] = {
      {"named file", missing.c_str(),
       "\nERROR: Failed to load VELTRA library '" + missing + "', error '" + missing + why + "'.\n"},
      {"default file", nullptr,
       std::string("\nERROR: Failed to load VELTRA library, error '") + ABSENT_LIBRARY + why + "'.\n" +
           "       Tried " + ABSENT_LIBRARY + "\n"},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    if (tc.libName != nullptr) setLibraryName(c.ctx, tc.libName);
    // Drops what was logged before the load, because the comparison below is for the exact text.
    c.log.lines.clear();
    EXPECT_EQ(
        runGuarded(c.ctx, [&] { loadVeltraLibraryFrom(c.ctx, c.ctx->activeSet.lpEngine.veltra, ABSENT_LIBRARY); }),
        ODX_RC_LP_SOLVER_ERR)
        << tc.name;
    EXPECT_EQ(c.ctx->returnCode, ODX_RC_LP_SOLVER_ERR) << tc.name;
    EXPECT_EQ(c.ctx->solveStatus, SOLVE_STATUS_DONE) << tc.name;
    EXPECT_EQ(c.log.all(), tc.log) << tc.name;
    EXPECT_TRUE(tableEmpty(c.ctx->activeSet.lpEngine.veltra)) << tc.name;
  }
}

TEST(VeltraLoader, DefaultFileServesWhenTheNamedOneCannotBeOpened) {
  CapturedContext c;
  setLibraryName(c.ctx, "/nonexistent/libnone.so");
  c.log.lines.clear();
  // The named file's failure must leave no trace once the default opens: the code is 0 and the log
  // stays empty.
  EXPECT_EQ(
      runGuarded(c.ctx, [&] { loadVeltraLibraryFrom(c.ctx, c.ctx->activeSet.lpEngine.veltra, ODX_FAKE_VLTR_LIBRARY); }),
      0);
  EXPECT_EQ(c.log.all(), "");
  EXPECT_TRUE(tableFilled(c.ctx->activeSet.lpEngine.veltra));
}

TEST(VeltraLoader, TableIsFilledOncePerContext) {
  CapturedContext c;
  setLibraryName(c.ctx, ODX_FAKE_VLTR_LIBRARY);
  // The default cannot be opened, so success proves that the named file was used.
  ASSERT_EQ(runGuarded(c.ctx, [&] { loadVeltraLibraryFrom(c.ctx, c.ctx->activeSet.lpEngine.veltra, ABSENT_LIBRARY); }),
            0);
  EXPECT_TRUE(tableFilled(c.ctx->activeSet.lpEngine.veltra));
  const VeltraLibrary first = c.ctx->activeSet.lpEngine.veltra;
  // From here neither the named file nor the default can be opened, so the second load can succeed
  // only by keeping the table it finds.
  setLibraryName(c.ctx, "/nonexistent/libnone.so");
  c.log.lines.clear();
  EXPECT_EQ(runGuarded(c.ctx, [&] { loadVeltraLibraryFrom(c.ctx, c.ctx->activeSet.lpEngine.veltra, ABSENT_LIBRARY); }),
            0);
  EXPECT_EQ(c.log.all(), "");
  EXPECT_EQ(memcmp(&first, &c.ctx->activeSet.lpEngine.veltra, sizeof first), 0);
}

TEST(VeltraLoader, MissingNameLeavesTheTableEmptyForEveryLaterLoad) {
  // A table left half filled would count as loaded the next time and be
  // called through its empty slots.
  CapturedContext c;
  setLibraryName(c.ctx, ODX_FAKE_VLTR_LIBRARY_NO_GETQOBJ);
  // The second attempt must fail with the same message; a table taken for loaded would return 0
  // instead.
  for (int attempt = 0; attempt < 2; attempt++) {
    c.log.lines.clear();
    EXPECT_EQ(
        runGuarded(c.ctx, [&] { loadVeltraLibraryFrom(c.ctx, c.ctx->activeSet.lpEngine.veltra, ABSENT_LIBRARY); }),
        ODX_RC_LP_SOLVER_ERR)
        << attempt;
    EXPECT_EQ(c.log.all(), std::string(ODX_FAKE_VLTR_LIBRARY_NO_GETQOBJ) + ": undefined symbol: VLTRgetqobj\n")
        << attempt;
    EXPECT_TRUE(tableEmpty(c.ctx->activeSet.lpEngine.veltra)) << attempt;
  }
}

TEST(VeltraLoader, LookupOfOneName) {
  CapturedContext c;
  void *library = dlopen(ODX_FAKE_VLTR_LIBRARY, RTLD_LAZY);
  void *found = nullptr;
  EXPECT_EQ(runGuarded(c.ctx, [&] { found = lookupVeltraSymbol(c.ctx, library, "VLTRchgrhs"); }), 0);
  EXPECT_EQ(found, dlsym(library, "VLTRchgrhs"));
  // A missing name unwinds with the solver error instead of handing a null pointer back to the
  // caller.
  EXPECT_EQ(runGuarded(c.ctx, [&] { lookupVeltraSymbol(c.ctx, library, "VLTRnothing"); }), ODX_RC_LP_SOLVER_ERR);
}
