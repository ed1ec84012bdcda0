// Loading a BLAS library at run time: the resolution of blasoption, the
// warnings of every failure and the fall back to the own kernels.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "linalg/blas/blas.h"
#include "linalg_test_support.h"

namespace {

const std::string CHANGE_TO_OWN = "         Changing blasoption to 0.\n";

// The option, the flag and the table go in by address because the loader changes them: it can
// reset blasoption to 0, set blasLoaded and store a new table in the context.
void load(ODX_context *ctx, const char *path) {
  loadBlasLibrary(ctx, ctx->lateOptions.debug, &ctx->options.blasoption, path, &ctx->blas.blasLoaded, &ctx->blas.blasTable);
}

TEST(BlasLibrary, LoaderOutcomes) {
  const std::string full = ODX_TEST_BLAS_LIBRARY, noSpmv = ODX_TEST_BLAS_LIBRARY_NO_DSPMV;
  const std::string missing = "/nonexistent/libodx_missing_blas.so";
  struct Case {
    const char *what;
    int blasoption, debug;
    const char *path;
    std::vector<std::string> lines;  // exact, or a prefix when ending in '*'
    int blasoptionAfter;
    bool table, handle, complete;
  };
  // The last three columns tell the failure stages apart. With blasoption 2 a table exists even
  // when nothing could be opened, but its handle is null. A library that opens but lacks a
  // function keeps its handle and is still incomplete. The other options get no table at all.
  const Case cases[] = {
      {"own kernels need nothing", 0, 0, nullptr, {}, 0, false, false, false},
      {"CBLAS needs nothing", 1, 2, full.c_str(), {}, 1, false, false, false},
      {"an unknown value loads nothing", 7, 0, full.c_str(), {}, 7, false, false, false},
      {"GPU BLAS is not available",
       3, 0, full.c_str(),
       {"WARNING: CUBLAS not available on this platform (blasoption=3).\n", CHANGE_TO_OWN},
       0, false, false, false},
      {"no library named",
       2, 0, nullptr,
       {"WARNING: Option blasoption=2 but blasoptionlib not specified.\n", CHANGE_TO_OWN},
       0, true, false, false},
      {"an empty library name",
       2, 0, "",
       {"WARNING: Option blasoption=2 but blasoptionlib not specified.\n", CHANGE_TO_OWN},
       0, true, false, false},
      {"a path that does not exist",
       2, 0, missing.c_str(),
       {"WARNING: Failed to load BLAS library '" + missing + "'.\n", CHANGE_TO_OWN},
       0, true, false, false},
      {"a path that does not exist, debug 2",
       2, 2, missing.c_str(),
       {"--- Debug: dynamically loading library '" + missing + "'\n", "--- Debug: dlerror(): *",
        "WARNING: Failed to load BLAS library '" + missing + "'.\n", CHANGE_TO_OWN},
       0, true, false, false},
      {"a library without ODX_dspmv",
       2, 0, noSpmv.c_str(),
       {"WARNING: Failed to load all BLAS functions in library '" + noSpmv + "'.\n", CHANGE_TO_OWN},
       0, true, true, false},
      {"a library without ODX_dspmv, debug 2",
       2, 2, noSpmv.c_str(),
       {"--- Debug: dynamically loading library '" + noSpmv + "'\n", "--- Debug: loaded '" + noSpmv + "'\n",
        "--- Debug: failed to find 'ODX_dspmv' in '" + noSpmv + "'\n",
        "WARNING: Failed to load all BLAS functions in library '" + noSpmv + "'.\n", CHANGE_TO_OWN},
       0, true, true, false},
      {"a complete library", 2, 0, full.c_str(), {}, 2, true, true, true},
      {"a complete library, debug 2",
       2, 2, full.c_str(),
       {"--- Debug: dynamically loading library '" + full + "'\n", "--- Debug: loaded '" + full + "'\n"},
       2, true, true, true},
  };
  // Each case needs its own context, since a load does nothing once blasLoaded is set.
  for (const Case &tc : cases) {
    CapturedContext cc;
    cc.ctx->options.blasoption = tc.blasoption;
    cc.ctx->lateOptions.debug = tc.debug;
    load(cc.ctx, tc.path);
    // The flag is 1 after failures too, and after options that need no library, so it records that
    // the set-up ran and not that a library is present.
    EXPECT_EQ(cc.ctx->blas.blasLoaded, 1) << tc.what;
    EXPECT_EQ(cc.ctx->options.blasoption, tc.blasoptionAfter) << tc.what;
    // The loop below indexes both lists with the same i, so a differing count has to end the test
    // here.
    ASSERT_EQ(cc.log.lines.size(), tc.lines.size()) << tc.what << ":\n" << cc.log.all();
    for (size_t i = 0; i < tc.lines.size(); i++) {
      const std::string &want = tc.lines[i];
      // rfind with start position 0 can match only at the beginning, which makes it a prefix test.
      // The dlerror line needs it because its text comes from the system's loader.
      if (want.back() == '*') EXPECT_EQ(cc.log.lines[i].rfind(want.substr(0, want.size() - 1), 0), 0u) << tc.what;
      else EXPECT_EQ(cc.log.lines[i], want) << tc.what;
    }
    const BlasLibrary *table = cc.ctx->blas.blasTable;
    EXPECT_EQ(table != nullptr, tc.table) << tc.what;
    if (table != nullptr) EXPECT_EQ(table->handle != nullptr, tc.handle) << tc.what;
    // This also runs with a null table, for which blasTableComplete must answer false.
    EXPECT_EQ(blasTableComplete(table), tc.complete) << tc.what;
  }
}

TEST(BlasLibrary, WarningsAreSilentAtOutlevZeroButTheFallBackHappens) {
  CapturedContext cc;
  cc.ctx->options.outlev = 0;
  cc.ctx->options.blasoption = 2;
  load(cc.ctx, "/nonexistent/lib.so");
  EXPECT_TRUE(cc.log.lines.empty());
  EXPECT_EQ(cc.ctx->options.blasoption, 0);
}

// RouteContext comes with a complete table already loaded, which is the state the second load has
// to leave alone.
TEST(BlasLibrary, LoadsOncePerContext) {
  RouteContext rc;
  ASSERT_TRUE(blasTableComplete(rc.ctx->blas.blasTable));
  BlasLibrary *first = rc.ctx->blas.blasTable;

  // A second solve set-up after blasoption changed loads nothing.
  rc.ctx->options.blasoption = 3;
  // On a fresh context blasoption 3 gives two warnings and becomes 0. Here the value stays 3, the
  // log stays empty and the table pointer is unchanged, so the loader returned before looking at
  // the option or the path.
  load(rc.ctx, ODX_TEST_BLAS_LIBRARY_NO_DSPMV);
  EXPECT_EQ(rc.ctx->blas.blasTable, first);
  EXPECT_EQ(rc.ctx->options.blasoption, 3);
  EXPECT_TRUE(rc.log.lines.empty());
}

TEST(BlasLibrary, NamingANewLibraryReloads) {
  RouteContext rc;
  void *firstHandle = rc.ctx->blas.blasTable->handle;
  ASSERT_NE(firstHandle, nullptr);

  // What setting blasoptionlib does: the next set-up loads again, releasing
  // the table and library loaded before.
  rc.ctx->blas.blasLoaded = 0;
  // This library lacks ODX_dspmv, so a reload shows itself by the warning, the option falling to 0
  // and the incomplete table. A skipped load would leave the log empty.
  load(rc.ctx, ODX_TEST_BLAS_LIBRARY_NO_DSPMV);
  EXPECT_EQ(rc.ctx->options.blasoption, 0);
  ASSERT_NE(rc.ctx->blas.blasTable, nullptr);
  EXPECT_FALSE(blasTableComplete(rc.ctx->blas.blasTable));
  EXPECT_EQ(rc.log.all(), "WARNING: Failed to load all BLAS functions in library '" +
                              std::string(ODX_TEST_BLAS_LIBRARY_NO_DSPMV) + "'.\n" + CHANGE_TO_OWN);
}

// Setting blasoptionlib clears blasLoaded while the loaded table is still
// held; freeing the context then must release it all the same.
TEST(BlasLibrary, UnloadReleasesATableAfterTheFlagWasCleared) {
  RouteContext rc;
  ASSERT_NE(rc.ctx->blas.blasTable, nullptr);
  rc.ctx->blas.blasLoaded = 0;
  // The flag passed is 0 while the table is not null, so the release has to depend on the table
  // pointer and not on the flag.
  unloadBlasLibrary(rc.ctx->blas.blasLoaded, &rc.ctx->blas.blasTable);
  EXPECT_EQ(rc.ctx->blas.blasTable, nullptr);

  unloadBlasLibrary(1, &rc.ctx->blas.blasTable);  // nothing left: no effect
  EXPECT_EQ(rc.ctx->blas.blasTable, nullptr);
}

// openSharedLibrary returns 1 or 0 and stores the handle through its last argument. With debug 0
// it writes nothing to the log, even when it fails; the warnings seen elsewhere do not come from
// this level.
TEST(BlasLibrary, SharedLibraryHandles) {
  CapturedContext cc;
  void *handle = nullptr;
  EXPECT_EQ(openSharedLibrary(cc.ctx, 0, ODX_TEST_BLAS_LIBRARY, &handle), 1);
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(openSharedLibrary(cc.ctx, 0, "/nonexistent/lib.so", &handle), 0);
  EXPECT_EQ(handle, nullptr) << "the old handle is closed first";
  // The handle is already null here, and the next call passes a null pointer instead of a handle's
  // address; both must be accepted.
  closeSharedLibrary(&handle);
  closeSharedLibrary(nullptr);
  EXPECT_TRUE(cc.log.lines.empty());
}

// A path longer than the loader's 999 characters must fail to load, even
// when its first 999 characters name a loadable library.
TEST(BlasLibrary, OverlongPathFailsInsteadOfLoadingItsPrefix) {
  TempDir dir;
  std::string prefix = dir.path;
  // Directory names of 200 characters stay below the usual 255-character limit for one path
  // component, so the length has to be built from several nested directories.
  const size_t component = 200;
  while (BLAS_LIBRARY_PATH_MAX - prefix.size() - 1 > component) {
    prefix += "/" + std::string(component, 'd');
    ASSERT_EQ(mkdir(prefix.c_str(), 0700), 0);
  }
  // The link's name fills the path up to the exact limit. With a limit of 999 and a 20-character
  // temporary path, 978 characters remain after the next slash; four directories of 201 characters
  // with their slashes leave 174 for the name, and 20 + 804 + 1 + 174 = 999.
  std::string link = prefix + "/" + std::string(BLAS_LIBRARY_PATH_MAX - prefix.size() - 1, 'l');
  ASSERT_EQ(link.size(), (size_t)BLAS_LIBRARY_PATH_MAX);
  ASSERT_EQ(symlink(ODX_TEST_BLAS_LIBRARY, link.c_str()), 0);

  {
    CapturedContext cc;
    cc.ctx->options.blasoption = 2;
    load(cc.ctx, link.c_str());
    EXPECT_EQ(cc.ctx->options.blasoption, 2) << "999 characters still load";
    EXPECT_TRUE(blasTableComplete(cc.ctx->blas.blasTable));
  }
  // Both paths begin with the loadable link, so a loader that cut them at the limit would succeed
  // and keep blasoption at 2.
  for (const std::string &tooLong : {link + "x", link + std::string(3000, 'y')}) {
    CapturedContext cc;
    cc.ctx->options.blasoption = 2;
    load(cc.ctx, tooLong.c_str());
    EXPECT_EQ(cc.ctx->options.blasoption, 0);
    ASSERT_EQ(cc.log.lines.size(), 2u);
    // The log hands at most 1024 characters to the callback.
    std::string expected = ("WARNING: Failed to load BLAS library '" + tooLong + "'.\n").substr(0, 1024);
    // The message adds 41 characters to the path, so even the 1000-character path gives 1041 and
    // loses its end to the cut.
    EXPECT_EQ(cc.log.lines[0], expected);
    EXPECT_EQ(cc.log.lines[1], CHANGE_TO_OWN);
    ASSERT_NE(cc.ctx->blas.blasTable, nullptr);
    EXPECT_EQ(cc.ctx->blas.blasTable->handle, nullptr);
  }
  unlink(link.c_str());
}

TEST(BlasLibrary, LoadedLibraryCarriesTheWrappers) {
  RouteContext rc;
  // The counter is compared as a difference, so calls made before this point do not matter.
  int before = rc.libraryCalls();
  const double x[3] = {1, 2, 2};
  // sqrt(1 + 4 + 4) = 3. This call accounts for the single library call counted below; blasIdamax
  // must add none. Its result 1 is the zero-based index of the first of the two equal largest
  // entries.
  EXPECT_DOUBLE_EQ(blasDnrm2(rc.ctx, 3, x, 1), 3.0);
  EXPECT_EQ(blasIdamax(rc.ctx, 3, x, 1), 1) << "idamax always runs the own kernel";
  EXPECT_EQ(rc.libraryCalls() - before, 1);
}

}  // namespace
