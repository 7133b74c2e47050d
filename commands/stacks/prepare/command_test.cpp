// The flags of `stacks prepare` and their exclusions.
#include <gtest/gtest.h>

#include "cli_errors/cli_errors.h"
#include "commands/stacks/prepare/command.h"
#include "commands/stacks/prepare/runners.h"

namespace stacksprep {
namespace {

TEST(PrepareFlagsTest, ExclusionsAndLists) {
  // An expected error is matched as a part of the message, so "error parsing flags" also covers
  // the wrapped cause behind it. The last two fields matter for accepted cases only.
  const struct {
    std::vector<std::string> args;
    const char* err;  // empty: accepted
    const char* config;
    std::vector<std::string> skip;
  } cases[] = {
      // The test's directory holds no configuration file.
      {{}, "No config file found at the provided path", "", {}},
      {{"-no-config-file"}, "", "", {}},
      {{"-config-file", "cfg.ozm"}, "", "cfg.ozm", {}},
      {{"-config-file", "x", "-no-config-file"}, "flags config-file and no-config-file are mutually exclusive", "",
       {}},
      {{"-config-file", "x", "-skip-workspaces", "a"}, "flags config-file and skip-workspaces are mutually exclusive",
       "", {}},
      {{"-config-file", ""}, "flag config-file is set but empty", "", {}},
      {{"-no-config-file", "-skip-workspaces", ""}, "flag skip-workspaces is set but empty", "", {}},
      {{"-no-config-file", "-skip-workspaces", " a, ,b "}, "", "", {"a", "b"}},
      {{"-bogus"}, "error parsing flags", "", {}},
  };
  // A new Command per case keeps flag state apart, and the empty writer swallows what the flag set
  // would print for -bogus.
  for (const auto& c : cases) {
    Command cmd;
    cmd.FlagOutput = [](std::string_view) {};
    auto [p, err] = cmd.parseFlags(c.args);
    if (*c.err) {
      ASSERT_TRUE(err) << c.err;
      EXPECT_NE(err.Message().find(c.err), std::string::npos) << err.Message();
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(p.configFile, c.config);
    EXPECT_EQ(p.skip, c.skip);
  }
  // Run chooses its guidance by comparing errors, not by searching the message, so the missing
  // file case is checked once more with the same comparison.
  Command cmd;
  auto [p, err] = cmd.parseFlags({});
  EXPECT_TRUE(base::Is(err, cli_errors::CliOperationError("No config file found at the provided path")));
}

}  // namespace
}  // namespace stacksprep
