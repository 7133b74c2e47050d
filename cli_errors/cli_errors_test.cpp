/*
 * Pins down how the typed command-line errors behave once they pass through the general
 * base::Error type. The first test compares pairs with base::Is, the second checks fixed texts and
 * gets a typed value back out of a wrapped error, and the third checks the advice that Remedy
 * returns for a key. The tests share no state, so their order does not matter.
 */
#include "cli_errors/cli_errors.h"

#include <gtest/gtest.h>

#include "libs/base/core/format.h"

namespace cli_errors {
namespace {

TEST(Kind, EqualOnlyOnKindAndText) {
  struct Case {
    const char* name;
    // Both sides are held as base::Error, so the typed values are converted first and base::Is
    // still has to tell the kinds apart.
    base::Error err, target;
    bool want;
  };
  const Case cases[] = {
      {"same kind and text", ZncConfigError("x"), ZncConfigError("x"), true},
      {"same text, other kind", ZncConfigError("x"), ReadinessCheckError("x"), false},
      {"same kind, other text", ZncConfigError("x"), ZncConfigError("y"), false},
      {"plain error with the text", base::Error::New("no backend block"), ErrNoBackendBlock, false},
      {"through wrapping", base::Errorf("reading dir: %w", ErrNoBackendBlock.Err()), ErrNoBackendBlock, true},
      {"fixed value against fresh one", ErrNoBackendBlock, ZncConfigError("no backend block"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(base::Is(c.err, c.target), c.want) << c.name;
  EXPECT_EQ(ZncConfigError("x"), ZncConfigError("x"));
}

TEST(Kind, TextsAndKindRecovery) {
  EXPECT_EQ(ErrZnTokenNotFound.Err().Message(), "ULV Zarnith token found not found");
  EXPECT_EQ(base::Sprintf("%v", ErrNoBackendBlock), "no backend block");
  EXPECT_EQ(ErrMigrationConfigsDirExists.Text(),
            "directory _ulv-migrate-configs already exists. No migration configs will be generated");
  EXPECT_EQ(ErrModularizedConfigDirExists.Text(),
            "a directory named modularized_config already exists in the current working directory");
  EXPECT_EQ(ErrOrgHostnameMismatch.Text(), "ULV organization hostname is other than app.ulvzarnith.io");

  base::Error wrapped = base::Errorf("step: %w", ErrParseZarnithFile.Err());
  // AsKind looks through the %w wrapping and returns an optional: the typed value when the kind
  // matches, an empty one when another kind is asked for.
  auto kind = AsKind<ZncConfigError>(wrapped);
  ASSERT_TRUE(kind.has_value());
  EXPECT_EQ(*kind, ErrParseZarnithFile);
  EXPECT_FALSE(AsKind<ReadinessCheckError>(wrapped).has_value());
}

TEST(Remedy, Table) {
  struct Case {
    ZncConfigError key;
    std::string want;
  };
  const Case cases[] = {
      {ErrAllDirectoriesSkipped, ""},
      {ZncConfigError("something else"), ""},
      {ErrReadZarnithFile, "Verify that you have read access to the directory."},
      {ErrBackendNotSupported,
       "Change the backend to any other backend type \nother than empty(\"\"), local, cloud or remote"},
      {ErrNoBackendBlock,
       "Add a backend block in your Zarnith file.\nThe 'backend' block specify either 'local', 'cloud', or "
       "'remote'."},
  };
  for (const auto& c : cases) EXPECT_EQ(Remedy(c.key), c.want) << c.key.Text();
  // Counts the keys that have advice: 9 of the 18 listed. Giving one of them advice, or taking it
  // away, changes the total, so the expected number has to move together with the remedy table.
  int withRemedy = 0;
  for (const auto& k : {ErrAllDirectoriesSkipped, ErrBackendNotSupported, ErrCredentialsFileNotFound,
                        ErrDecodeVariableBlock, ErrFetchZarnithFiles, ErrGetVariablesFromFile, ErrGetVariableValues,
                        ErrGetWorkspaces, ErrInitZarnith, ErrInvalidCredentialsFile, ErrInvalidZarnithFiles,
                        ErrNoBackendBlock, ErrNoZarnithDirectories, ErrNoZarnithFiles, ErrParseZarnithFile,
                        ErrReadZarnithFile, ErrStacksNotEnabled, ErrModularizedConfigDirExists}) {
    if (!Remedy(k).empty()) ++withRemedy;
  }
  EXPECT_EQ(withRemedy, 9);
}

}  // namespace
}  // namespace cli_errors
