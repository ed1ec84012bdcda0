// Blocks of 128 KiB and more are mappings of their own, which the leak
// sanitizer does not see: every test binary checks at its end that none
// is left.
#include <gtest/gtest.h>

#include "core/memory.h"

namespace {
class MappedBlockCheck : public testing::Environment {
 public:
  void TearDown() override { EXPECT_EQ(mappedBlockCount(), 0u) << "large blocks left allocated after the tests"; }
};

testing::Environment *const mappedBlockCheck = testing::AddGlobalTestEnvironment(new MappedBlockCheck);
}  // namespace
