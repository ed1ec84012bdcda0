// The library as libondrix finds it: loaded at run time by its file name
// through the build tree's run path, with its functions looked up by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LibraryLoadTest, TheLookedUpNamesResolve) {
  void *library = dlopen("libvltr.so", RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  const char *names[] = {"VLTRcreateprob", "VLTRdestroyprob",  "VLTRinit",       "VLTRfree",
                         "VLTRloadlp",     "VLTRloadqp",       "VLTRlpoptimize", "VLTRgetintattrib",
                         "VLTRgetdblattrib", "VLTRgetlpsol",   "VLTRgetlicerrmsg", "VLTRsetintcontrol",
                         "VLTRsetdblcontrol", "VLTRsetcheckedmode", "VLTRgetbasis", "VLTRloadbasis",
                         "VLTRchgobj",     "VLTRchgmqobj",     "VLTRchgbounds",  "VLTRchgrhs",
                         "VLTRchgmcoef",   "VLTRgetqobj"};
  for (const char *name : names) {
    dlerror();
    EXPECT_NE(nullptr, dlsym(library, name)) << name;
    EXPECT_EQ(nullptr, dlerror()) << name;
  }
  // A name of the library's inside is not reachable.
  EXPECT_EQ(nullptr, dlsym(library, "_ZN4vltr9findParamEi"));
  // Started and stopped through the looked-up entries.
  auto init = reinterpret_cast<int (*)(const char *)>(dlsym(library, "VLTRinit"));
  auto stop = reinterpret_cast<int (*)()>(dlsym(library, "VLTRfree"));
  ASSERT_NE(nullptr, init);
  ASSERT_NE(nullptr, stop);
  EXPECT_EQ(0, init(nullptr));
  EXPECT_EQ(0, stop());
  EXPECT_EQ(0, dlclose(library));
}

}  // namespace
