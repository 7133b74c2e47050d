/*
 * Runs cloudblock::Read over root files written to a scratch directory and checks the record, the
 * error, the remedy and what was displayed. The fixture's Read wrapper builds a new Input from the
 * mocks, clears the last results and leaves the new ones in out_ and shown_, so a test must look
 * at them before it reads again. Credentials scripts the credentials lookup and stays in force
 * until the next call. Two tables cover accepted and refused blocks; the other tests cover token
 * order, remedy texts, the file search and config file mode.
 */
#include "commands/cloudblock/cloudblock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "cli_errors/cli_errors.h"
#include "constants/constants.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "system/testing/mocks.h"
#include "util/ui/testing/recording_ui.h"

namespace cloudblock {
namespace {

using ::testing::HasSubstr;
using ::testing::NiceMock;
using ::testing::Return;

constexpr const char* kHost = "app.ulvzarnith.io";

struct Shown {
  std::string message, remedy;
};

// One reading over root files in a scratch directory, with a scripted
// credentials file and environment.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = std::make_shared<NiceMock<sys::testing::MockFileUtil>>();
    files_->DelegateToReal();
    // Comes after DelegateToReal because gmock lets the newest matching ON_CALL win. The home
    // directory then lies under the scratch directory, which makes the credentials paths in the
    // remedies predictable.
    ON_CALL(*files_, GetHomeDir).WillByDefault(Return(base::Result<std::string>{dir_ / "home", {}}));
    ops_ = std::make_shared<NiceMock<sys::testing::MockZarnithOperations>>();
    // By default there is no credentials file, so a test that scripts nothing gets its token from
    // the block or the environment.
    Credentials({"", cli_errors::ErrCredentialsFileNotFound});
    auto fo = std::make_shared<helper::zarnithFileOpsImpl>();
    fo->fileUtil = files_;
    fileOps_ = fo;
    screen_ = std::make_shared<ui::testing::RecordingUi>();
  }

  // Sets what a lookup for kHost returns from now on. An empty value without an error stands for a
  // file that lacks the host, while an error stands for a file that is absent or unreadable.
  void Credentials(base::Result<std::string> r) {
    ON_CALL(*ops_, ReadZncToken(kHost)).WillByDefault(Return(r));
  }

  // Writes the root files (name, content) and reads them in name order.
  Outcome Read(Profile p, const std::map<std::string, std::string>& root,
               std::map<std::string, std::string> env = {}, bool configFile = false) {
    Input in;
    in.profile = p;
    // std::map iterates by key, so "a.zn" goes in before "b.zn" however the caller lists them.
    for (const auto& [name, text] : root) in.znFiles.push_back(dir_.Write(name, text));
    in.configFileMode = configFile;
    in.fileOps = fileOps_;
    in.znOps = ops_;
    in.fileUtil = files_;
    in.ui = screen_;
    in.logAndDisplay = [this](const std::string& m, const std::string& r) { shown_.push_back({m, r}); };
    // An unset variable gives an empty string, so the reader cannot tell it from one set to
    // nothing. The map is captured by value and lives as long as the function object.
    in.env = [env](std::string_view n) {
      auto it = env.find(std::string(n));
      return it == env.end() ? std::string() : it->second;
    };
    // Cleared so that several reads in one test stay independent: a count of one report belongs to
    // the call just made.
    out_ = Output{};
    shown_.clear();
    return cloudblock::Read(in, out_);
  }

  // Dereferences out_.cloud, so call it after a read that succeeded; the tests assert that first.
  const entities::UlvCloudBlock& Cloud() const { return *out_.cloud; }

  base::ScratchDir dir_;
  std::shared_ptr<NiceMock<sys::testing::MockFileUtil>> files_;
  std::shared_ptr<NiceMock<sys::testing::MockZarnithOperations>> ops_;
  std::shared_ptr<helper::ZarnithFileOps> fileOps_;
  std::shared_ptr<ui::testing::RecordingUi> screen_;
  Output out_;
  std::vector<Shown> shown_;
};

// Puts the body on lines of its own inside the two blocks. An empty body leaves a cloud block that
// holds just a blank line.
std::string CloudBlock(const std::string& body) { return "zarnith {\n  cloud {\n" + body + "\n  }\n}\n"; }

using Env = std::map<std::string, std::string>;

// A case that must be read without error. The initializers of want run in the order organization,
// workspace name, tag list, tag map, host and token.
struct Good {
  const char* name;
  Profile profile;
  std::string body;
  Env env;
  entities::UlvCloudBlock want;
};

TEST_F(ReaderTest, FillsTheRecordFromBlockAndEnvironment) {
  const Env orgWs = {{"ZN_CLOUD_ORGANIZATION", "env-org"}, {"ZN_WORKSPACE", "env-ws"}};
  // For stacks an empty or null organization falls back to the variable, but a non-empty attribute
  // wins: "a" stays although the variable says "b". Empty tags are dropped, so ["x", "", "y"]
  // gives x and y. In a tag map an empty key is dropped while an empty value stays, which leaves k
  // with "". With ZN_WORKSPACE set to v, stacks keep the tag x beside the name v, whereas modules
  // do not even object to tags that are no list. Blanks inside a quoted token belong to it.
  const std::vector<Good> cases = {
      {"attributes", Profile::kStacks,
       "organization = \"acme\"\nhostname = \"app.ulvzarnith.io\"\ntoken = \"t1\"\nworkspaces { name = \"w\" }",
       {}, {"acme", "w", {}, {}, kHost, "t1"}},
      {"empty block takes the environment", Profile::kStacks, "", orgWs, {"env-org", "env-ws", {}, {}, kHost, "t-env"}},
      {"attribute wins over the variable", Profile::kStacks,
       "organization = \"a\"\nworkspaces { name = \"w\" }", {{"ZN_CLOUD_ORGANIZATION", "b"}},
       {"a", "w", {}, {}, kHost, "t-env"}},
      {"empty organization falls back", Profile::kStacks, "organization = \"\"\nworkspaces { name = \"w\" }",
       {{"ZN_CLOUD_ORGANIZATION", "b"}}, {"b", "w", {}, {}, kHost, "t-env"}},
      {"null organization falls back", Profile::kStacks, "organization = null\nworkspaces { name = \"w\" }",
       {{"ZN_CLOUD_ORGANIZATION", "b"}}, {"b", "w", {}, {}, kHost, "t-env"}},
      {"same name in both", Profile::kStacks, "organization = \"a\"\nworkspaces { name = \"w\" }",
       {{"ZN_WORKSPACE", "w"}}, {"a", "w", {}, {}, kHost, "t-env"}},
      {"tag list drops empty strings", Profile::kStacks, "organization = \"a\"\nworkspaces { tags = [\"x\", \"\", \"y\"] }",
       {}, {"a", "", {"x", "y"}, {}, kHost, "t-env"}},
      {"tag map drops empty keys", Profile::kStacks,
       "organization = \"a\"\nworkspaces { tags = { \"\" = \"z\", k = \"\" } }", {},
       {"a", "", {}, {{"k", ""}}, kHost, "t-env"}},
      {"stacks keep tags beside the variable's name", Profile::kStacks,
       "organization = \"a\"\nworkspaces { tags = [\"x\"] }", {{"ZN_WORKSPACE", "v"}},
       {"a", "v", {"x"}, {}, kHost, "t-env"}},
      {"modules ignore tags once a name is known", Profile::kModules,
       "organization = \"a\"\nworkspaces { tags = \"not a list\" }", {{"ZN_WORKSPACE", "v"}},
       {"a", "v", {}, {}, kHost, "t-env"}},
      {"token content without quotes", Profile::kModules,
       "organization = \"a\"\ntoken =   \"  tok \"  \nworkspaces { name = \"w\" }", {}, {"a", "w", {}, {}, kHost, "  tok "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one token variable, so a block without a token ends up with "t-env", as no
    // credentials file supplies one sooner. The case with "t1" shows that the block still wins.
    Env env = c.env;
    env[TokenEnvVarName()] = "t-env";
    Outcome o = Read(c.profile, {{"main.zn", CloudBlock(c.body)}}, env);
    ASSERT_FALSE(o.err) << o.err.Message();
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(Cloud().OrganizationAttribute, c.want.OrganizationAttribute);
    EXPECT_EQ(Cloud().WorkspacesNameAttribute, c.want.WorkspacesNameAttribute);
    EXPECT_EQ(Cloud().WorkspaceTagsAttributeAsList, c.want.WorkspaceTagsAttributeAsList);
    EXPECT_EQ(Cloud().WorkspaceTagsAttributeAsMap, c.want.WorkspaceTagsAttributeAsMap);
    EXPECT_EQ(Cloud().HostnameAttribute, c.want.HostnameAttribute);
    EXPECT_EQ(Cloud().TokenAttribute, c.want.TokenAttribute);
    EXPECT_EQ(out_.backendFile, dir_ / "main.zn");
    ASSERT_NE(out_.backendBlock, nullptr);
    EXPECT_EQ(out_.backendBlock->Type(), "cloud");
  }
}

TEST_F(ReaderTest, TokenComesFromBlockThenCredentialsThenVariable) {
  const std::string withToken = CloudBlock("organization = \"a\"\ntoken = \"from-block\"\nworkspaces { name = \"w\" }");
  const std::string emptyToken = CloudBlock("organization = \"a\"\ntoken = \"\"\nworkspaces { name = \"w\" }");
  const Env env = {{TokenEnvVarName(), "from-env"}};
  EXPECT_EQ(TokenEnvVarName(), "ZN_TOKEN_app_ulvzarnith_io");

  // The variable is set as well, so each read has several sources to choose from. An empty token
  // in the block counts as absent, and the credentials file then wins over the variable.
  Credentials({"from-file", {}});
  ASSERT_FALSE(Read(Profile::kStacks, {{"main.zn", withToken}}, env).err);
  EXPECT_EQ(Cloud().TokenAttribute, "from-block");
  ASSERT_FALSE(Read(Profile::kStacks, {{"main.zn", emptyToken}}, env).err);
  EXPECT_EQ(Cloud().TokenAttribute, "from-file");

  Credentials({"", {}});  // a file without an entry for the host
  ASSERT_FALSE(Read(Profile::kStacks, {{"main.zn", emptyToken}}, env).err);
  EXPECT_EQ(Cloud().TokenAttribute, "from-env");

  Credentials({"", cli_errors::ErrCredentialsFileNotFound});
  // No environment is passed, so block, file and variable are all without a token and the reader
  // has to fail.
  Outcome none = Read(Profile::kStacks, {{"main.zn", emptyToken}});
  EXPECT_TRUE(base::Is(none.err, cli_errors::ErrZnTokenNotFound));
  EXPECT_EQ(none.remedy, remedies::Token(Profile::kStacks));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].message, "Error while reading Ulv zarnith token. err: " + none.err.Message());

  // An unreadable credentials file stops the search before the variable.
  Credentials({"", cli_errors::ErrInvalidCredentialsFile});
  Outcome bad = Read(Profile::kStacks, {{"main.zn", emptyToken}}, env);
  EXPECT_TRUE(base::Is(bad.err, cli_errors::ErrInvalidCredentialsFile));
  EXPECT_THAT(bad.remedy, HasSubstr("Zarnith Migrate cannot read " + dir_.path() + "/home/.zarnith.d/credentials.znrc.json"));

  // A null or non-text token is refused, not skipped.
  Outcome nul = Read(Profile::kStacks, {{"main.zn", CloudBlock("organization = \"a\"\ntoken = null\nworkspaces { name = \"w\" }")}},
                     env);
  // The credentials script still returns the invalid file error here, so getting this message
  // shows that the block's token is rejected before that error can surface.
  EXPECT_EQ(nul.err.Message(), "error while reading the token attribute from the cloud block");
}

struct Bad {
  const char* name;
  Profile profile;
  std::string body;
  Env env;
  std::string message;  // shown; the error's text too unless noted
  std::string remedy;
  // Set when the failure must match a known error through base::Is. It is empty for the cases that
  // expect the long text in found.
  std::optional<base::Error> kind;
};

TEST_F(ReaderTest, RefusesWhatCannotIdentifyTheWorkspaces) {
  // The long text for stacks when the block names organization "a" but its workspaces cannot be
  // determined. The name is part of the text, so cases expecting it must use that organization.
  const std::string found =
      "a Zarnith \"cloud\" backend was found for your Ulv Zarnith organization \"a\", but zn-migrate couldn't "
      "determine which workspace(s) to use";
  const std::string notFound = cli_errors::ErrOrgNotFound.Text();
  const std::string badHost = cli_errors::ErrOrgHostnameMismatch.Text();
  const std::string noWs = cli_errors::ErrWorkspaceNotIdentified.Text();
  // Where the attribute is unusable, this supplies a usable organization, so the refusal proves
  // that the reader does not fall back to the variable.
  const Env org = {{"ZN_CLOUD_ORGANIZATION", "a"}};
  // Attributes must be literals of the right kind: var.org and 12 are refused although the
  // variable holds "a", and modules refuse null too. Hosts are compared with letter case, and the
  // remedy repeats the host as written. Name and tags conflict by being present, even when the
  // name is var.x. One bad tag spoils the list, so ["x", 3] fails; two empty strings fail because
  // nothing is left after dropping them. A block with just nested workspaces takes the environment
  // path when the variable names an organization, and then needs ZN_WORKSPACE.
  const std::vector<Bad> cases = {
      {"no organization", Profile::kStacks, "workspaces { name = \"w\" }", {}, notFound,
       remedies::Organization(Profile::kStacks), cli_errors::ErrOrgNotFound},
      {"organization from a variable", Profile::kStacks, "organization = var.org\nworkspaces { name = \"w\" }", org,
       notFound, remedies::Organization(Profile::kStacks), cli_errors::ErrOrgNotFound},
      {"modules refuse a null organization", Profile::kModules, "organization = null\nworkspaces { name = \"w\" }", org,
       notFound, remedies::Organization(Profile::kModules), cli_errors::ErrOrgNotFound},
      {"a number is no organization", Profile::kStacks, "organization = 12\nworkspaces { name = \"w\" }", org, notFound,
       remedies::Organization(Profile::kStacks), cli_errors::ErrOrgNotFound},
      {"host in other letter case", Profile::kStacks,
       "organization = \"a\"\nhostname = \"App.UlvZarnith.io\"\nworkspaces { name = \"w\" }", {}, badHost,
       remedies::Host(Profile::kStacks, "App.UlvZarnith.io", false), cli_errors::ErrOrgHostnameMismatch},
      {"modules refuse a null host", Profile::kModules,
       "organization = \"a\"\nhostname = null\nworkspaces { name = \"w\" }", {}, badHost,
       remedies::Host(Profile::kModules, "", false), cli_errors::ErrOrgHostnameMismatch},
      {"environment host on the environment-only path", Profile::kStacks, "",
       {{"ZN_CLOUD_ORGANIZATION", "a"}, {"ZN_CLOUD_HOSTNAME", "other.example"}, {"ZN_WORKSPACE", "w"}}, badHost,
       remedies::Host(Profile::kStacks, "other.example", true), cli_errors::ErrOrgHostnameMismatch},
      {"environment-only path without a workspace ignores a nested block", Profile::kStacks,
       "workspaces { name = \"w\" }\n", org, noWs, remedies::EnvWorkspace(Profile::kStacks, "a"),
       cli_errors::ErrWorkspaceNotIdentified},
      {"name and tags", Profile::kStacks,
       "organization = \"a\"\nworkspaces {\n name = var.x\n tags = [\"t\"]\n}", {}, found,
       remedies::BothNameAndTags("a"), std::nullopt},
      {"name and variable differ", Profile::kStacks, "organization = \"a\"\nworkspaces { name = \"w\" }",
       {{"ZN_WORKSPACE", "v"}}, found, remedies::NameMismatch("a"), std::nullopt},
      {"modules show the short error", Profile::kModules, "organization = \"a\"\nworkspaces { name = \"w\" }",
       {{"ZN_WORKSPACE", "v"}}, noWs, remedies::NameMismatch("a"), cli_errors::ErrWorkspaceNotIdentified},
      {"tags as one string", Profile::kStacks, "organization = \"a\"\nworkspaces { tags = \"t\" }", {}, found,
       remedies::Workspaces(Profile::kStacks, "a"), std::nullopt},
      {"tags of empty strings only", Profile::kStacks, "organization = \"a\"\nworkspaces { tags = [\"\", \"\"] }", {},
       found, remedies::Workspaces(Profile::kStacks, "a"), std::nullopt},
      {"a tag that is not a string", Profile::kStacks, "organization = \"a\"\nworkspaces { tags = [\"x\", 3] }", {},
       found, remedies::Workspaces(Profile::kStacks, "a"), std::nullopt},
      {"modules refuse null tags", Profile::kModules, "organization = \"a\"\nworkspaces { tags = null }", {}, noWs,
       remedies::Workspaces(Profile::kModules, "a"), cli_errors::ErrWorkspaceNotIdentified},
      {"null name", Profile::kModules, "organization = \"a\"\nworkspaces { name = null }", {}, noWs,
       remedies::Workspaces(Profile::kModules, "a"), cli_errors::ErrWorkspaceNotIdentified},
      {"nested block in workspaces", Profile::kStacks, "organization = \"a\"\nworkspaces {\n name = \"w\"\n x {}\n}",
       {}, found, remedies::Workspaces(Profile::kStacks, "a"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env = c.env;
    // A token is at hand in each case, so a refusal cannot come from the token lookup.
    env[TokenEnvVarName()] = "t";
    Outcome o = Read(c.profile, {{"main.zn", CloudBlock(c.body)}}, env);
    ASSERT_TRUE(o.err);
    EXPECT_EQ(o.err.Message(), c.message);
    if (c.kind) {
      EXPECT_TRUE(base::Is(o.err, *c.kind));
    }
    EXPECT_EQ(o.remedy, c.remedy);
    // One report per failure: a second entry would mean the error was displayed twice. It also
    // guards the index below.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].message, c.message);
    EXPECT_EQ(shown_[0].remedy, c.remedy);
  }
}

TEST_F(ReaderTest, RemediesFollowTheProfile) {
  const std::string hostEnv = remedies::Host(Profile::kStacks, "h", true);
  EXPECT_THAT(hostEnv, HasSubstr("We have detected that you are using h hostname. We currently only support "
                                 "app.ulvzarnith.io. you can try among the following options:\n"));
  EXPECT_THAT(hostEnv, HasSubstr("\nIf you are still facing issues, Contact Quorvane support for assistance."));
  // Four breaks come before lines two to five, one lies inside line five and one precedes the
  // support sentence: 4 + 1 + 1 = 6.
  EXPECT_EQ(std::count(hostEnv.begin(), hostEnv.end(), '\n'), 6);  // line five holds its own break
  EXPECT_THAT(remedies::Host(Profile::kModules, "h", false),
              testing::EndsWith("\nProvide a valid config file with --config-file to extract Ulv Zarnith data."));
  EXPECT_THAT(remedies::Organization(Profile::kModules),
              HasSubstr("workspaces = [\"sample-workspace-1\", \"sample-workspace-2\"]\n\n  Then run:\n    zn-migrate "
                        "modules create"));
  EXPECT_THAT(remedies::Organization(Profile::kModules), HasSubstr("\n\nNotes\n"));
  EXPECT_THAT(remedies::Workspaces(Profile::kModules, "o"), HasSubstr("organization_name  = \"o\"\n  workspaces = "));
  EXPECT_THAT(remedies::Token(Profile::kModules), HasSubstr("\n Try setting the ZN_TOKEN_app_ulvzarnith_io "));
  // Without a file utility the path keeps its tilde; with one, as in the next check, it is
  // resolved through the scripted home directory.
  EXPECT_THAT(remedies::ConfigFileCredentials(Profile::kModules, nullptr),
              testing::EndsWith("~/.zarnith.d/credentials.znrc.json, and that it\u2019s valid JSON."));
  EXPECT_THAT(remedies::ConfigFileCredentials(Profile::kStacks, files_.get()),
              testing::EndsWith(dir_.path() + "/home/.zarnith.d/credentials.znrc.json, and that it's valid JSON."));
}

TEST_F(ReaderTest, SearchOutcomes) {
  const std::string good = CloudBlock("organization = \"a\"\nworkspaces { name = \"w\" }");
  const Env env = {{TokenEnvVarName(), "t"}};

  // The first file in name order wins; the second is not even parsed.
  ASSERT_FALSE(Read(Profile::kStacks, {{"a.zn", good}, {"b.zn", "zarnith { cloud {"}}, env).err);
  EXPECT_EQ(out_.backendFile, dir_ / "a.zn");

  // The unclosed block is in the first file, so the valid block in b.zn does not rescue the read.
  const std::map<std::string, std::string> broken = {{"a.zn", "zarnith {"}, {"b.zn", good}};
  Outcome s = Read(Profile::kStacks, broken, env);
  EXPECT_THAT(s.err.Message(),
              testing::StartsWith("error while finding any supported backend block in the zarnith configuration, "
                                  "supported backend blocks [cloud]. err: error while finding cloud block in " +
                                  dir_ / "a.zn" + ". err: error parsing OZM: "));
  EXPECT_EQ(s.remedy, constants::kContactSupportRemedy);
  // The same files give modules a short message without the parse error, and advice on supplying
  // the context instead of contacting support.
  Outcome m = Read(Profile::kModules, broken, env);
  EXPECT_EQ(m.err.Message(), "missing Ulv Zarnith context for modules create");
  EXPECT_EQ(m.remedy, remedies::MissingContext());

  const std::map<std::string, std::string> other = {{"main.zn", "zarnith {\n  backend \"local\" {}\n}\n"}};
  Outcome none = Read(Profile::kStacks, other, env);
  EXPECT_EQ(none.err.Message(), "no supported backend block found in the zarnith files");
  EXPECT_EQ(none.remedy, remedies::MissingBackend());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].remedy, remedies::MissingBackend());
  // Modules report a backend of another kind as unsupported, where stacks say that none was found.
  Outcome unsupported = Read(Profile::kModules, other, env);
  EXPECT_TRUE(base::Is(unsupported.err, cli_errors::ErrBackendNotSupportedForModularization));
  EXPECT_EQ(unsupported.remedy, remedies::UnsupportedBackend());
}

TEST_F(ReaderTest, ConfigFileModeReadsOnlyTheToken) {
  // No cloud block is needed, and an entry-less credentials file is fine.
  Credentials({"", {}});
  ASSERT_FALSE(Read(Profile::kStacks, {{"main.zn", "variable \"x\" {}\n"}}, {}, true).err);
  EXPECT_EQ(Cloud().HostnameAttribute, kHost);
  EXPECT_EQ(Cloud().TokenAttribute, "");
  EXPECT_EQ(Cloud().OrganizationAttribute, "");
  ASSERT_FALSE(screen_->lines.empty());
  EXPECT_THAT(screen_->lines.back(), HasSubstr("Skipping extracting Ulv Zarnith data as the config file is provided"));

  // An absent file is an error here although the variable holds a token, so the variable is no
  // fallback in this mode. When a block is read, the absent file is skipped and the variable is
  // used.
  Credentials({"", cli_errors::ErrCredentialsFileNotFound});
  for (Profile p : {Profile::kStacks, Profile::kModules}) {
    Outcome o = Read(p, {{"main.zn", ""}}, {{TokenEnvVarName(), "t"}}, true);
    EXPECT_TRUE(base::Is(o.err, cli_errors::ErrCredentialsFileNotFound));
    EXPECT_EQ(o.remedy, remedies::ConfigFileCredentials(p, files_.get()));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].message, "Error while reading Ulv zarnith token. err: credentials file not found");
  }
}

}  // namespace
}  // namespace cloudblock
