/*
 * Runs CheckReDoriraReadiness against a small shell script that plays the tool, and checks the
 * version, remedy and error that come back. SearchPath builds a temporary directory, with or
 * without the script, and makes it the whole PATH for as long as the object lives. The first test
 * walks a table of scripts and minimum versions, with a new SearchPath for each row. The second
 * swaps the command through make_command and records what the check asked to run.
 */
#include "helper/stacks_readiness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "cli_errors/cli_errors.h"
#include "libs/base/core/text.h"
#include "libs/base/os/testing/scoped_env.h"

namespace helper {
namespace {

namespace fs = std::filesystem;

// A directory for the search path, with a stand-in "redorira" when `script`
// is not empty (it must answer "--version" only).
class SearchPath {
 public:
  explicit SearchPath(const std::string& script) {
    std::string tmpl = (fs::temp_directory_path() / "zn-redorira-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    if (!script.empty()) {
      const fs::path tool = dir_ / "redorira";
      // The guard lets the script go on only for the single argument --version; other calls exit
      // with 9. The temporary stream closes at the end of this statement, so the file is complete
      // before it is run.
      std::ofstream(tool) << "#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = --version ] || exit 9\n" << script << "\n";
      ::chmod(tool.c_str(), 0755);
    }
    path_.emplace("PATH", dir_.c_str());
  }
  ~SearchPath() {
    // Ends the PATH change while the directory still exists; as a member, path_ would otherwise be
    // destroyed only after this body had removed it.
    path_.reset();
    std::error_code ec;
    // This overload reports a failed removal through ec instead of throwing out of a destructor.
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
  std::optional<base::ScopedEnv> path_;
};

TEST(StacksReadiness, VersionChecks) {
  const std::string install = "Install znstacks and make sure it is available in PATH to proceed.";
  struct Case {
    std::string what;
    std::string script;  // empty: no tool on the search path
    std::string minimum;
    std::string version;  // on success
    std::string error;
    std::string remedy;
    cli_errors::ReadinessCheckError kind;
  };
  // A leading v and the spaces around the text are dropped, so ' v0.7.0 ' comes back as 0.7.0. A
  // pre-release ranks below its release, so 0.6.1-rc1 does not meet 0.6.1. A non-zero exit is a
  // failure even when a good version was printed.
  const std::vector<Case> cases = {
      {"not installed", "", "0.6.1", "",
       "redorira not found in the system path, err: redorira not found in path. zarnith migrate will not generate "
       "migration configuration.",
       install, cli_errors::ErrRedoriraNotInPath},
      {"exact minimum", "printf '0.6.1\\n'", "0.6.1", "0.6.1", "", "", {}},
      {"newer with v", "echo ' v0.7.0 '", "0.6.1", "0.7.0", "", "", {}},
      {"older", "echo 0.6.0", "0.6.1", "",
       "minimum required version 0.6.1 your version 0.6.0, err: minimum znstacks version not met. no migration config "
       "will be generated.",
       "Upgrade znstacks to version 0.6.1 or above to proceed.", cli_errors::ErrMinZnstacksVersionNotMet},
      {"pre-release of the minimum", "echo 0.6.1-rc1", "0.6.1", "",
       "minimum required version 0.6.1 your version 0.6.1-rc1, err: minimum znstacks version not met. no migration "
       "config will be generated.",
       "Upgrade znstacks to version 0.6.1 or above to proceed.", cli_errors::ErrMinZnstacksVersionNotMet},
      {"not a version", "echo 'znstacks v0.6.1'", "0.6.1", "",
       "error getting znstacks version, err: error getting "
       "znstacks version details: ",
       "Run 'znstacks version' and ensure it returns a valid version number.", cli_errors::ErrGetZnstacksVersion},
      {"failing run", "echo 0.6.1; exit 3", "0.6.1", "",
       "error getting znstacks version, err: error getting znstacks version details: exit status 3. zarnith migrate "
       "will not generate migration configuration.",
       install, cli_errors::ErrGetZnstacksVersion},
      {"bad minimum", "echo 0.6.1", "not-a-version", "",
       "error getting minimum required znstacks version err: error getting znstacks version details: ",
       "Contact Quorvane support for assistance.", cli_errors::ErrGetZnstacksVersion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SearchPath path(c.script);
    reDoriraDataExtractor check;
    check.file_util = std::make_shared<sys::fileUtil>();
    check.zn_ops = std::make_shared<sys::zarnithOperations>(check.file_util);
    check.minRequiredReDoriraVersion = c.minimum;
    auto [version, remedy, err] = check.CheckReDoriraReadiness();
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(remedy, c.remedy);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.Message();
      continue;
    }
    ASSERT_TRUE(err);
    // Only the start is compared, because some rows stop before the detail that ends the message.
    EXPECT_THAT(err.Message(), ::testing::StartsWith(c.error));
    EXPECT_EQ(err.Message(), base::ToLower(err.Message()));
    EXPECT_TRUE(base::Is(err, c.kind));
  }
}

TEST(StacksReadiness, TheRunCanBeReplaced) {
  SearchPath path("echo 0.1.0");  // found on the search path, but not what runs
  // file_util and zn_ops stay null here, so this route must succeed without them. The script's
  // 0.1.0 would miss the minimum, so a pass proves that the replacement ran.
  reDoriraDataExtractor check;
  check.minRequiredReDoriraVersion = "0.6.1";
  std::vector<std::string> seen;
  check.make_command = [&](const std::string& name, const std::vector<std::string>& args) {
    seen.push_back(name);
    seen.insert(seen.end(), args.begin(), args.end());
    base::Command cmd;
    // An absolute path, since PATH names nothing but the temporary directory.
    cmd.path = "/bin/sh";
    cmd.args = {"-c", "echo 1.2.3"};
    return cmd;
  };
  auto [version, remedy, err] = check.CheckReDoriraReadiness();
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(version, "1.2.3");
  EXPECT_EQ(seen, (std::vector<std::string>{"redorira", "--version"}));
}

}  // namespace
}  // namespace helper
