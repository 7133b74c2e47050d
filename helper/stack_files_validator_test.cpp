/*
 * Exercises the validator on directories under testdata and on a scratch directory, comparing
 * whole lists of messages so that order and number are pinned as well as wording. Most tests use
 * the real file service through Findings. The failure tests use a mock that delegates to the real
 * service and overrides a single call, so the rest of the run stays genuine. The testdata paths
 * are relative, so the tests depend on the working directory.
 */
#include "helper/stack_files_validator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "libs/base/core/text.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "system/testing/mocks.h"

namespace helper {
namespace {

using ::testing::_;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::StartsWith;

// Message() includes the text of a wrapped cause, which is why the expected strings below can end
// in one.
std::vector<std::string> Texts(const std::vector<base::Error>& errs) {
  std::vector<std::string> out;
  for (const auto& e : errs) out.push_back(e.Message());
  return out;
}

std::vector<std::string> Findings(const std::string& path) {
  znStackFilesValidator v{std::make_shared<sys::fileUtil>()};
  return Texts(v.Validate(path));
}

TEST(StackFilesValidator, EveryFindingOfTheTreeExactlyOnce) {
  const std::string a = "testdata/stacks/findings/a/main.zndeploy.ozm";
  const std::string b = "testdata/stacks/findings/b/broken.zndeploy.ozm";
  const std::string c = "testdata/stacks/findings/c.zncomponent.ozm";
  const std::string d = "testdata/stacks/findings/d.zndeploy.ozm";
  auto got = Findings("testdata/stacks/findings");
  // Exact texts where the message is ours; the parser's and the platform's
  // own words are only checked for where they start.
  const std::vector<std::pair<std::string, bool>> want = {
      // the store blocks, file by file
      {"file: " + a +
           ", block: varset, line: 1 has placeholder <PLACEHOLDER_FOR_AWS_TOKENS_VARSET_ID> in 'id' / 'name' "
           "attribute, please replace it with actual varset id for authentication",
       true},
      {"error getting id/name value for store block in file " + a + ": no diagnostics", true},
      {"file: " + a + ", block: varset, line: 15 is missing 'id' / 'name' attribute", true},
      {"error parsing file " + b + ": ", false},
      {"error reading file " + d + ": ", false},  // once, though both checks look at the file
      // the deployment inputs, over the same files
      {"file: " + a + ",line: 21, key: region is null, please provide a value", true},
      {"file: " + a + ",line: 34, key: tier is null, please provide a value", true},
      {"file: " + b + ",line: 3, key: zone is null, please provide a value", true},
      // the outputs of the components
      {"file: " + c + ", block: missing, line: 9 is missing 'type' attribute", true},
  };
  // Stops the test on a length mismatch, since the loop below indexes got by the positions of
  // want.
  ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i].second) {
      EXPECT_EQ(got[i], want[i].first) << "finding " << i;
    } else {
      EXPECT_THAT(got[i], StartsWith(want[i].first)) << "finding " << i;
    }
  }
}

// Labels and keys of any length are quoted by a bounded prefix.
TEST(StackFilesValidator, LongNamesAreQuotedCut) {
  base::ScratchDir dir;
  // 1 << 20 is 1048576, the full length that the cut text has to state after the first kEchoLimit
  // letters.
  const std::string big(1 << 20, 'n');
  const std::string cut = std::string(base::kEchoLimit, 'n') + "...[cut, 1048576 bytes in all]";
  const std::string comp = dir.Write("c.zncomponent.ozm", "output \"" + big + "\" {\n  value = 1\n}\n");
  // The key stands on the third line, after the deployment and inputs lines, and the builder's
  // comment must follow the null for it to count.
  const std::string dep = dir.Write("d.zndeploy.ozm", "deployment \"dev\" {\n  inputs = {\n    " + big + " = null " +
                                                          std::string(kNullInputPlaceholderComment) + "\n  }\n}\n");
  // The deployment finding comes first although the component file was written first: the order
  // follows the passes, not the creation of the files.
  EXPECT_EQ(Findings(dir.path()),
            (std::vector<std::string>{"file: " + dep + ",line: 3, key: " + cut + " is null, please provide a value",
                                      "file: " + comp + ", block: " + cut + ", line: 1 is missing 'type' attribute"}));
}

TEST(StackFilesValidator, TreesWithoutFindings) {
  // Both directories must exist for this to pass, as a missing one would give an error rather than
  // an empty list.
  for (const char* path : {"testdata/stacks/clean", "testdata/stacks/empty"}) {
    SCOPED_TRACE(path);
    EXPECT_THAT(Findings(path), ::testing::IsEmpty());
  }
}

TEST(StackFilesValidator, MissingDirectoryIsTheOnlyError) {
  EXPECT_EQ(Findings("testdata/stacks/nosuch"),
            std::vector<std::string>{"stack source bundle path testdata/stacks/nosuch does not exist"});
  // A path ending in a file name has to be refused in the same way, because the validator asks for
  // a directory.
  EXPECT_EQ(
      Findings("testdata/stacks/clean/main.zndeploy.ozm"),
      std::vector<std::string>{"stack source bundle path testdata/stacks/clean/main.zndeploy.ozm does not exist"});
}

TEST(StackFilesValidator, ListingFailureIsTheOnlyError) {
  const base::Error denied = base::Error::New("permission denied");
  struct Case {
    std::string failing;  // the suffix whose listing fails
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {".zndeploy.ozm",
            "error getting files with .zndeploy.ozm extension from path testdata/stacks/findings: permission denied"},
           // the findings of the deployment files are dropped then
           {".zncomponent.ozm",
            "error getting files with .zncomponent.ozm extension from path "
            "testdata/stacks/findings: permission denied"}}) {
    SCOPED_TRACE(c.failing);
    auto fu = std::make_shared<::testing::NiceMock<sys::testing::MockFileUtil>>();
    fu->DelegateToReal();
    // gMock tries the newest matching expectation first, so the general one must be set before the
    // specific one. It lets the other suffix through to the real listing, and accepts no calls
    // too, as when the deployment listing fails and the components are never listed.
    EXPECT_CALL(*fu, GetFilesByExtensionFromPath(_, _)).Times(::testing::AnyNumber());
    EXPECT_CALL(*fu, GetFilesByExtensionFromPath(_, c.failing))
        .WillOnce(Return(base::Result<std::vector<std::string>>{{}, denied}));
    znStackFilesValidator v{fu};
    auto errs = v.Validate("testdata/stacks/findings");
    ASSERT_EQ(Texts(errs), std::vector<std::string>{c.want});
    // The text alone would not show that the original error is still reachable as the cause; this
    // does.
    EXPECT_TRUE(base::Is(errs[0], denied));
  }
}

TEST(StackFilesValidator, UnreadableFileKeepsItsCause) {
  const base::Error gone = base::Error::New("input/output error");
  auto fu = std::make_shared<::testing::NiceMock<sys::testing::MockFileUtil>>();
  fu->DelegateToReal();
  EXPECT_CALL(*fu, ReadFile(_)).Times(::testing::AnyNumber());
  // WillOnce is enough because component files go through a single pass; a second read of this
  // file would fail the test.
  EXPECT_CALL(*fu, ReadFile(HasSubstr("c.zncomponent.ozm"))).WillOnce(Return(base::Result<std::string>{"", gone}));
  znStackFilesValidator v{fu};
  auto errs = v.Validate("testdata/stacks/findings");
  // Calling back() on an empty list would be undefined, so the test must stop here if there are no
  // findings.
  ASSERT_FALSE(errs.empty());
  // Components are checked last, so the read failure of the only component finding expected ends
  // the list.
  EXPECT_EQ(errs.back().Message(), "error reading file testdata/stacks/findings/c.zncomponent.ozm: input/output error");
  EXPECT_TRUE(base::Is(errs.back(), gone));
}

}  // namespace
}  // namespace helper
