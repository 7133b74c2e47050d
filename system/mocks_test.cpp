// The mocks that command tests use: delegation reaches the real services,
// and a scripted answer wins over it.
#include <gtest/gtest.h>

#include "system/testing/mocks.h"

namespace sys {
namespace {

using ::testing::Return;

TEST(MockFileUtilTest, DelegatesUntilScripted) {
  ::testing::NiceMock<testing::MockFileUtil> fu;
  fu.DelegateToReal();
  EXPECT_TRUE(fu.DirectoryExists("testdata/embed"));
  auto [data, err] = fu.ReadFile("testdata/embed/a.txt");
  EXPECT_FALSE(err);
  EXPECT_EQ(data, "top\n");

  EXPECT_CALL(fu, ReadFile("home/creds")).WillOnce(Return(base::Result<std::string>{"{}", {}}));
  EXPECT_EQ(fu.ReadFile("home/creds").value, "{}");
}

TEST(MockZarnithOperationsTest, TokenThroughAMockedFileUtil) {
  auto fu = std::make_shared<::testing::NiceMock<testing::MockFileUtil>>();
  ON_CALL(*fu, GetHomeDir).WillByDefault(Return(base::Result<std::string>{"/h", {}}));
  EXPECT_CALL(*fu, ReadFile("/h/.zarnith.d/credentials.znrc.json"))
      .WillOnce(Return(base::Result<std::string>{R"({"credentials":{"a.b":{"token":"t"}}})", {}}));
  zarnithOperations ops{fu};
  EXPECT_EQ(ops.ReadZncToken("a.b").value, "t");

  ::testing::NiceMock<testing::MockZarnithOperations> zo;
  zo.DelegateVersionChecksToReal();
  auto [v, verr] = version::NewVersion("1.13.0-rc1");
  ASSERT_FALSE(verr);
  EXPECT_TRUE(zo.IsPreReleaseVersion(v));
  EXPECT_FALSE(zo.MinVersionMet(v, "1.13.0").value);
}

}  // namespace
}  // namespace sys
