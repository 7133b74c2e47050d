#include "system/zarnith_operations.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_errors/cli_errors.h"
#include "libs/base/os/files.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace sys {
namespace {

namespace fs = std::filesystem;
using TempDir = base::ScratchDir;
using List = std::vector<std::string>;

// Collects the log as text, from trace level up and without times. `logger` writes into `out`, so
// `out` is declared first and outlives this reference to the logger.
struct CapturedLog {
  std::ostringstream out;
  qvlog::LoggerPtr logger;
  CapturedLog() {
    qvlog::LoggerOptions o;
    o.Level = qvlog::Level::kTrace;
    o.Output = std::make_shared<qvlog::StreamWriter>(out);
    o.DisableTime = true;
    logger = qvlog::New(o);
  }
};

// A text that does not parse fails the test but still returns a value: gtest's ASSERT macros
// cannot be used in a function that returns one.
version::Version V(const char* text) {
  auto [v, err] = version::NewVersion(text);
  EXPECT_FALSE(err) << text;
  return v;
}

TEST(VersionChecksTest, MinVersionMet) {
  struct Case {
    const char* version;
    bool want;
  };
  // The cases lie around the boundary. A pre-release orders below its release, so 1.13.0-rc1
  // misses 1.13.0, while metadata does not lower the order, so 1.13.0+ent meets it.
  const Case cases[] = {
      {"1.12.9", false},    {"1.13.0-rc1", false}, {"1.13.0", true},
      {"1.13.0+ent", true}, {"1.14.2", true},      {"2.0.0", true},
  };
  zarnithOperations ops;
  for (const auto& c : cases) {
    auto [met, err] = ops.MinVersionMet(V(c.version), "1.13.0");
    EXPECT_FALSE(err) << c.version;
    EXPECT_EQ(met, c.want) << c.version;
  }
  // Only the minimum's core counts: a pre-release minimum is its release.
  EXPECT_FALSE(ops.MinVersionMet(V("1.13.0-rc2"), "1.13.0-rc1").value);
  auto [met, err] = ops.MinVersionMet(V("1.13.0"), "one.two");
  EXPECT_FALSE(met);
  EXPECT_TRUE(err);
}

TEST(VersionChecksTest, IsPreReleaseVersion) {
  zarnithOperations ops;
  EXPECT_TRUE(ops.IsPreReleaseVersion(V("1.6.0-beta1")));
  // Metadata alone is enough here, although the same kind of version passes the minimum check
  // above.
  EXPECT_TRUE(ops.IsPreReleaseVersion(V("1.6.0+ent")));
  EXPECT_FALSE(ops.IsPreReleaseVersion(V("1.6.0")));
}

// The order of the members matters: env_ takes its value from home_, and ops_ takes the logger
// from log_. Destruction runs the other way, so HOME is restored before the scratch directory
// goes.
class CredentialsTest : public ::testing::Test {
 protected:
  TempDir home_;
  base::ScopedEnv env_{"HOME", home_.path().c_str()};
  CapturedLog log_;
  zarnithOperations ops_{std::make_shared<fileUtil>(), log_.logger};

  // The path is spelled out rather than taken from kCredentialsFileRelPath, so a change of that
  // constant makes the lookups below fail.
  void WriteCredentials(const std::string& data) { home_.Write(".zarnith.d/credentials.znrc.json", data); }
};

// The host is looked up as one key, dots included. Splitting it at the dots would reach the nested
// object under "app" and return its token instead.
TEST_F(CredentialsTest, TokenLookup) {
  WriteCredentials(R"({"credentials": {
    "app.ulvzarnith.io": {"token": "tok.dotted-host"},
    "app": {"ulvzarnith": {"io": {"token": "nested-must-not-match"}}},
    "zne.example.test": {"token": 42},
    "nulled.example.test": {"token": null},
    "empty.example.test": {}
  }})");
  struct Case {
    const char* host;
    const char* want;
  };
  // The token 42 is not a string and comes back as its JSON text. A null token, a host without one
  // and an unlisted host all give an empty token with no error, so a caller has to test for empty
  // itself.
  const Case cases[] = {
      {"app.ulvzarnith.io", "tok.dotted-host"},
      {"zne.example.test", "42"},
      {"nulled.example.test", ""},
      {"empty.example.test", ""},
      {"other.example.test", ""},
  };
  for (const auto& c : cases) {
    auto [tok, err] = ops_.ReadZncToken(c.host);
    EXPECT_FALSE(err) << c.host << ": " << err.Message();
    EXPECT_EQ(tok, c.want) << c.host;
  }
}

TEST_F(CredentialsTest, InvalidFileLogsThePositionOnly) {
  // The host's entry is complete and the stray text follows it, so the parser fails only after it
  // has passed a whole token.
  WriteCredentials(R"({"credentials": {"app.ulvzarnith.io": {"token": "s3cr3t-tok"}} trailing-s3cr3t)");
  auto [tok, err] = ops_.ReadZncToken("app.ulvzarnith.io");
  EXPECT_EQ(tok, "");
  EXPECT_TRUE(base::Is(err, cli_errors::ErrInvalidCredentialsFile)) << err.Message();
  EXPECT_EQ(err.Message(), "invalid credentials file");
  std::string out = log_.out.str();
  EXPECT_NE(out.find("Invalid JSON in the credentials file at byte offset "), std::string::npos) << out;
  // The marker searched for is part of both the token and the stray text, so a log line quoting
  // either place would fail here.
  EXPECT_EQ(out.find("s3cr3t"), std::string::npos) << "the log must not echo the file: " << out;
}

// A missing file has its own error and log line. Other read failures are returned as they came, so
// callers can tell "not logged in" from a file that cannot be read.
TEST_F(CredentialsTest, MissingAndUnreadableFiles) {
  auto [tok, err] = ops_.ReadZncToken("app.ulvzarnith.io");
  EXPECT_TRUE(base::Is(err, cli_errors::ErrCredentialsFileNotFound)) << err.Message();
  EXPECT_EQ(err.Message(), "credentials file not found");
  EXPECT_NE(log_.out.str().find("[ERROR] Credentials file not found"), std::string::npos) << log_.out.str();

  // A directory where the file should be: the platform's error, no kind.
  fs::create_directories(home_ / ".zarnith.d/credentials.znrc.json");
  auto [tok2, err2] = ops_.ReadZncToken("app.ulvzarnith.io");
  ASSERT_TRUE(err2);
  EXPECT_FALSE(cli_errors::AsKind<cli_errors::ZncConfigError>(err2)) << err2.Message();
}

// What stands at the path must be a small regular file: a FIFO is refused
// at once rather than waited on, a link to a device is not read, and a
// file of megabytes is not taken for a credentials file. A link to a
// regular file (dotfiles kept elsewhere) is still followed.
TEST_F(CredentialsTest, OnlyASmallRegularFileIsRead) {
  const std::string path = home_.path() + "/.zarnith.d/credentials.znrc.json";
  fs::create_directories(home_.path() + "/.zarnith.d");
  // The link's target lies outside .zarnith.d, so clearing `path` between cases leaves it in
  // place.
  home_.Write("kept/creds.json", R"({"credentials": {"h": {"token": "t"}}})");
  struct Case {
    const char* title;
    // Puts the case's entry at `path`. It returns void so that ASSERT_EQ can be used inside; a
    // failure there leaves only the lambda, and the loop goes on.
    std::function<void()> lay;
    base::Error want;  // none: the token "t"
  };
  // The large file is 2,097,152 spaces and "{}", which is valid JSON about twice the size of
  // kMaxCredentialsFileSize (1,048,576), so only its size can be the reason for refusing it.
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, base::files::ErrNotRegular},
      {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, base::files::ErrNotRegular},
      {"two megabytes", [&] { home_.Write(".zarnith.d/credentials.znrc.json", std::string(2 << 20, ' ') + "{}"); },
       base::files::ErrTooLarge},
      {"link to a regular file",
       [&] { ASSERT_EQ(symlink((home_.path() + "/kept/creds.json").c_str(), path.c_str()), 0); }, {}},
  };
  for (const auto& c : cases) {
    // mkfifo and symlink fail when the name exists, so the previous entry has to go first.
    // Removing a link leaves its target alone, and on the first pass, with nothing there, remove
    // does not throw.
    fs::remove(path);
    c.lay();
    auto [tok, err] = ops_.ReadZncToken("h");
    if (!c.want) {
      EXPECT_FALSE(err) << c.title << ": " << err.Message();
      EXPECT_EQ(tok, "t") << c.title;
      continue;
    }
    EXPECT_TRUE(base::Is(err, c.want)) << c.title << ": " << err.Message();
    // The refusal has to name the credentials path itself, also when that is a link to something
    // else.
    EXPECT_NE(err.Message().find(path), std::string::npos) << c.title << ": " << err.Message();
  }
}

TEST_F(CredentialsTest, PathForTheUser) {
  fileUtil fu;
  EXPECT_EQ(CredentialsFilePathForUser(fu), home_ / ".zarnith.d/credentials.znrc.json");
  EXPECT_EQ(CredentialsReadRemedy(fu), "Zarnith Migrate cannot read " + home_ / ".zarnith.d/credentials.znrc.json" +
                                           ". Verify that credentials.znrc.json is a valid JSON file.\n"
                                           "Alternatively, run 'zarnith login' to generate a new token.");
  // HOME is set but empty. The helper falls back both on an error from GetHomeDir and on an empty
  // result, so the "~" form is expected whichever of them occurs.
  base::ScopedEnv no_home("HOME", "");
  EXPECT_EQ(CredentialsFilePathForUser(fu), "~/.zarnith.d/credentials.znrc.json");
}

// Runs against the stand-in tool of tests/fakes, first on PATH, answering
// from a scenario written per test.
class ToolTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  // The folder is made absolute because the tool is started in other directories. It is resolved
  // against the current directory, so the test program must be started where "../tests/fakes"
  // exists.
  base::ScopedEnv path_{"PATH", (fs::absolute("../tests/fakes").string() + ":" + getenv("PATH")).c_str()};
  // The variable keeps pointing at the same file, so a test can call Scenario again midway and the
  // next run answers from the new content.
  base::ScopedEnv scenario_{"ZN_FAKE_SCENARIO", (tmp_ / "scenario.json").c_str()};
  base::ScopedEnv record_{"ZN_FAKE_RECORD", (tmp_ / "calls.jsonl").c_str()};
  CapturedLog log_;
  zarnithOperations ops_{std::make_shared<fileUtil>(), log_.logger};

  // The operations run in this subdirectory, which must exist beforehand. The scenario file stays
  // one level up, apart from what a run writes.
  void SetUp() override { fs::create_directories(tmp_ / "work"); }
  void Scenario(const std::string& json) { tmp_.Write("scenario.json", json); }
  std::string Dir() const { return tmp_ / "work"; }
};

TEST_F(ToolTest, ValidateFiles) {
  struct Case {
    const char* name;
    const char* stdout_line;
    int exit;
    const char* want;  // "" for success
  };
  // Diagnostics alone are no failure: the first case has two, but an error count of 0. In the
  // second the driver reports no error of its own in spite of exit code 1, hence "<nil>"; the
  // count of 1 makes it fail, and the details join each "severity: summary" with a space.
  const Case cases[] = {
      {"warnings only",
       R"({"valid":true,"error_count":0,"warning_count":2,"diagnostics":[)"
       R"({"severity":"warning","summary":"Deprecated a"},{"severity":"warning","summary":"Deprecated b"}]})",
       0, ""},
      {"one error and one warning",
       R"({"valid":false,"error_count":1,"warning_count":1,"diagnostics":[)"
       R"({"severity":"error","summary":"Missing name"},{"severity":"warning","summary":"Deprecated a"}]})",
       1, "error validating zarnith files, error: <nil>, details [error: Missing name warning: Deprecated a]"},
  };
  for (const auto& c : cases) {
    // The case's line is a JSON object placed unquoted in the stdout array, so its inner quotes
    // need no escaping.
    Scenario(std::string(R"({"commands":[{"command":"validate","stdout":[)") + c.stdout_line +
             "],\"exit\":" + std::to_string(c.exit) + "}]}");
    base::Error err = ops_.ValidateFiles(Dir());
    if (std::string(c.want).empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    } else {
      EXPECT_EQ(err.Message(), c.want) << c.name;
    }
  }
  // The log gathers over both cases, and only the failing one writes this line.
  EXPECT_NE(log_.out.str().find("Error validating zarnith files, error: <nil>, details [error: Missing name"),
            std::string::npos)
      << log_.out.str();
}

// The direct run merges standard error into the captured output, so both texts end up in the
// error. The method itself adds only the leading line break.
TEST_F(ToolTest, ValidateFilesCommandLinePassesTheToolsText) {
  Scenario(
      R"({"commands":[{"command":"validate","stdout":"Error: Missing name\n","stderr":"on main.zn line 3","exit":1}]})");
  base::Error err = ops_.ValidateFilesCommandLine(Dir());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "\nError: Missing name\non main.zn line 3\n");
  // A command that the scenario does not list succeeds.
  Scenario(R"({"commands":[]})");
  EXPECT_FALSE(ops_.ValidateFilesCommandLine(Dir()));
}

TEST_F(ToolTest, WorkspaceListings) {
  struct Case {
    const char* name;
    const char* stdout_text;
    List want;
  };
  // In the direct run "  default\n* prod\n  stage\n" is trimmed as a whole and split; each line
  // then loses one leading "*" and its outer blanks, and empty lines are dropped. The driver must
  // arrive at the same names.
  const Case cases[] = {
      {"usual three lines", "  default\n* prod\n  stage\n", {"default", "prod", "stage"}},
      {"empty output", "", {}},
      {"blank lines", "\n  dev\n\n* prod\n\n", {"dev", "prod"}},
  };
  for (const auto& c : cases) {
    // JSON needs the line breaks escaped.
    std::string text = c.stdout_text, escaped;
    for (char ch : text) escaped += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    Scenario(R"({"commands":[{"command":"workspace list","stdout":")" + escaped + "\"}]}");
    auto [cmdline, err] = ops_.GetWorkspacesUsingCmdLine(Dir());
    EXPECT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(cmdline, c.want) << c.name << " (direct run)";
    auto [driver, err2] = ops_.GetWorkspaces(Dir());
    EXPECT_FALSE(err2) << c.name << ": " << err2.Message();
    EXPECT_EQ(driver, c.want) << c.name << " (driver)";
  }

  Scenario(R"({"commands":[{"command":"workspace list","stderr":"no backend","exit":1}]})");
  auto [names, err] = ops_.GetWorkspacesUsingCmdLine(Dir());
  // The direct run does not merge standard error, so its message has the exit status but not "no
  // backend". The driver's error below does carry that text.
  EXPECT_EQ(err.Message(), "error running zarnith workspace list command, error: exit status 1");
  EXPECT_TRUE(names.empty());
  auto [names2, err2] = ops_.GetWorkspaces(Dir());
  EXPECT_TRUE(err2);
  EXPECT_NE(err2.Message().find("no backend"), std::string::npos) << err2.Message();
}

TEST_F(ToolTest, InitializeZarnith) {
  Scenario(R"({"commands":[]})");
  EXPECT_FALSE(ops_.InitializeZarnith(Dir()));
  // The lock file shows that the run took place in the directory passed in.
  EXPECT_TRUE(fs::exists(Dir() + "/.zarnith.lock.ozm"));

  Scenario(R"({"commands":[{"command":"init","stderr":"Error: bad provider","exit":1}]})");
  base::Error err = ops_.InitializeZarnith(Dir());
  ASSERT_TRUE(err);
  const std::string msg = err.Message();
  EXPECT_TRUE(msg.starts_with("error initializing zarnith, error: ")) << msg;
  // The init error's text comes twice: once as the error, once as details.
  size_t first = msg.find("Error: bad provider");
  ASSERT_NE(first, std::string::npos) << msg;
  EXPECT_NE(msg.find("Error: bad provider", first + 1), std::string::npos) << msg;
  EXPECT_NE(log_.out.str().find("Error initializing zarnith, error: "), std::string::npos);

  // A directory the driver refuses is passed on as the driver says it.
  EXPECT_EQ(ops_.InitializeZarnith("").Message(), "Zarnith cannot be initialised with empty workdir");
  // GetWorkspaces wraps the driver's refusal of an empty directory with the init text, whereas
  // InitializeZarnith returns the same refusal bare.
  EXPECT_TRUE(ops_.GetWorkspaces("").err.Message().starts_with("error initializing zarnith, error: "));
}

TEST_F(ToolTest, VersionAndStateList) {
  Scenario(
      R"({"version":"1.13.2","commands":[{"command":"state list","stdout":["aws_vpc.main","module.x.aws_subnet.a"]}]})");
  auto [v, err] = ops_.Version();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(v.String(), "1.13.2");

  // ZarnithStateList sets both variables in the process itself and leaves them set. These guards
  // start the test with them unset and undo the change at its end.
  base::ScopedEnv org("ZN_CLOUD_ORGANIZATION", nullptr);
  base::ScopedEnv ws("ZN_WORKSPACE", nullptr);
  auto [addrs, serr] = ops_.ZarnithStateList("prod", "acme");
  ASSERT_FALSE(serr) << serr.Message();
  EXPECT_EQ(addrs, (List{"aws_vpc.main", "module.x.aws_subnet.a"}));
  EXPECT_STREQ(getenv("ZN_CLOUD_ORGANIZATION"), "acme");
  EXPECT_STREQ(getenv("ZN_WORKSPACE"), "prod");

  // This call has to fail although the one above succeeded: an answer kept in the shared version
  // cache would hide the broken tool.
  Scenario(R"({"commands":[{"command":"version","exit":3,"stderr":"broken"}]})");
  auto [v2, err2] = ops_.Version();
  EXPECT_TRUE(err2.Message().starts_with("error running Version: ")) << err2.Message();
}

// PATH holds only an empty scratch directory, so no tool can be found. The direct run and the
// driver must both report the lookup error; `ops` has no logger, and Log() then falls back to one
// that is off.
TEST(MissingToolTest, EveryRunFailsWithTheLookupError) {
  TempDir tmp;
  base::ScopedEnv path("PATH", tmp.path().c_str());
  zarnithOperations ops;
  EXPECT_NE(ops.GetWorkspacesUsingCmdLine(tmp.path()).err.Message().find("executable file not found"),
            std::string::npos);
  EXPECT_NE(ops.InitializeZarnith(tmp.path()).Message().find("executable file not found"), std::string::npos);
}

}  // namespace
}  // namespace sys
