// The files step over a scratch root: what it lays out, and the module
// sources it refuses before writing anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/stacks/prepare/builders.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "system/file_util.h"

namespace stacksprep {
namespace {

namespace fs = std::filesystem;

// Runs the files step in a scratch directory and checks the folders it leaves, the module sources
// it refuses and what remains after a failure. One table test calls ModuleCopyDestination
// directly; the others use the FilesWriterTest fixture, which enters the scratch directory and
// fills a small store that each test adjusts before calling Run. Run returns an error value, so a
// true result means that the step failed. The text helpers open files in binary mode, which lets
// the expected strings match byte for byte.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The parent folders are made first, as ofstream does not create them. The stream is a temporary,
// so the file is flushed and closed before the function returns.
void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(ModuleCopyDestinationTest, OnlyStrictlyInsideTheGeneratedDirectory) {
  // The refused sources each break the rule in their own way. "./" cleans to the directory itself,
  // and "./a/../../x" looks local, but its first ".." only cancels "a" and the second climbs out.
  const struct {
    const char* source;
    const char* want;  // empty: refused
  } cases[] = {
      {"./modules/net", "_stacks_generated/modules/net"},
      {"./a/../b", "_stacks_generated/b"},
      {"../shared", ""},
      {"..", ""},
      {"./", ""},
      {"./a/../../x", ""},
      {"/opt/modules/net", ""},
  };
  for (const auto& c : cases) {
    auto [dst, err] = ModuleCopyDestination(c.source);
    if (*c.want) {
      EXPECT_FALSE(err) << c.source;
      EXPECT_EQ(dst, c.want) << c.source;
    } else {
      EXPECT_TRUE(err) << c.source;
    }
  }
}

class FilesWriterTest : public ::testing::Test {
 protected:
  // The step runs in the working directory, which bounds what the module
  // copies may take through links.
  void SetUp() override {
    back_ = fs::current_path();
    fs::current_path(dir_.path());
    // No configuration file path is set, so the names written to variables.zn come from the store
    // values below: "acme", "infra" and "net".
    d_.fileUtil = std::make_shared<sys::fileUtil>();
    s_.workingDir = dir_.path();
    s_.ZarnithVersion = "1.13.2";
    s_.stacksNameIO = "net";
    s_.stacksProjectNameIO = "infra";
    s_.ulvCloudBlock = std::make_shared<entities::UlvCloudBlock>();
    s_.ulvCloudBlock->OrganizationAttribute = "acme";
    s_.WorkspaceDeploymentMapping["dev"] = dynval::StringVal("dev");
  }
  // The earlier working directory is restored here because TearDown runs before the fixture's
  // members, dir_ among them, are destroyed.
  void TearDown() override { fs::current_path(back_); }
  fs::path P(const std::string& rel) const { return fs::path(dir_.path()) / rel; }

  base::ScratchDir dir_;
  fs::path back_;
  Deps d_;
  runnerStore s_;
};

TEST_F(FilesWriterTest, RefusesAModuleOutsideTheRootBeforeWriting) {
  WriteText(P("main.zn"), "module \"a\" {\n  source = \"..\"\n}\n");
  for (const char* source : {"../shared", ".."}) {
    // The acceptable "./ok" comes first, so the checks also show that nothing is written for it
    // when a later source is refused.
    s_.copyModuleDirs = {"./ok", source};
    EXPECT_TRUE(NewFilesWriter(d_)->Run(s_)) << source;
    EXPECT_FALSE(fs::exists(P(kStacksGeneratedDir))) << source;
    EXPECT_FALSE(fs::exists(P(kStacksMigrationInfraDir))) << source;
    EXPECT_FALSE(fs::exists(P("../shared"))) << source;
    EXPECT_EQ(ReadText(P("main.zn")), "module \"a\" {\n  source = \"..\"\n}\n");
  }
}

TEST_F(FilesWriterTest, LaysOutBothDirectories) {
  // The second provider holds "*/" in a string, which would end a block
  // comment early.
  WriteText(P("modules/net/main.zn"),
            "variable \"a\" {}\n\nprovider \"aws\" {\n  region = \"x\"\n}\n\nprovider \"tls\" {\n  note = \"a */ "
            "b\"\n}\n");
  s_.copyModuleDirs = {"./modules/net"};
  // These settings send the run through both edits of main.zn, the variable set links and the
  // import. The quote inside the project id is there to test escaping.
  s_.portSensitiveToVarset = true;
  s_.deployementToVarsetIDMap = {{"dev", "varset-1"}};
  s_.existingStackProjectId = "prj-\"1";
  ASSERT_FALSE(NewFilesWriter(d_)->Run(s_));
  for (const char* f : {"variables.zncomponent.ozm", "providers.zncomponent.ozm", "outputs.zncomponent.ozm",
                        "components.zncomponent.ozm", "deployment.zndeploy.ozm"}) {
    EXPECT_TRUE(fs::exists(P(kStacksGeneratedDir) / f)) << f;
  }
  EXPECT_EQ(ReadText(P("_stacks_generated/.zarnith-version")), "1.13.2");
  const std::string mod = ReadText(P("_stacks_generated/modules/net/main.zn"));
  EXPECT_NE(mod.find("/* commented by zn-migrate"), std::string::npos) << mod;
  EXPECT_NE(mod.find("provider \"aws\" {\n  region = \"x\"\n}\n*/"), std::string::npos) << mod;
  EXPECT_NE(mod.find("# provider \"tls\" {\n#   note = \"a */ b\"\n# }\n"), std::string::npos) << mod;
  // This is the whole block comment opening placed directly before the "tls" provider; its absence
  // shows that this provider got line comments only.
  EXPECT_EQ(mod.find("/* commented by zn-migrate   We are commenting on the provider config declaration on the "
                     "child module because stacks explicitly prohibit declaring provider config inside sub-modules "
                     "which are being referred to in the component.\n   ref - https://app.ulvzarnith.io/docs/zarnith/"
                     "stacks/reference/provider \nprovider \"tls\""),
            std::string::npos);
  // The source module is left as it was.
  EXPECT_EQ(ReadText(P("modules/net/main.zn")).find("commented"), std::string::npos);

  const std::string main = ReadText(P("stacks_migration_infra/main.zn"));
  EXPECT_NE(main.find("resource \"zne_stack_variable_set\" \"varset_link_for_deployment_dev\" {\n  variable_set_id = "
                      "\"varset-1\"\n  stack_id        = zne_stack.stack.id\n}"),
            std::string::npos)
      << main;
  EXPECT_NE(main.find("depends_on = [\n    zne_stack_variable_set.varset_link_for_deployment_dev\n  ]"),
            std::string::npos)
      << main;
  // Matching the end of the file shows that the import comes after the links, and that the quote
  // in the id was escaped.
  EXPECT_TRUE(main.ends_with("\nimport {\n  to = zne_project.stack_project\n  id = \"prj-\\\"1\"\n}\n\n")) << main;

  const std::string vars = ReadText(P("stacks_migration_infra/variables.zn"));
  EXPECT_NE(vars.find("variable \"organization_name\" {\n  default = \"acme\"\n}"), std::string::npos) << vars;
  EXPECT_NE(vars.find("variable \"zne_hostname\" {\n  default = \"app.ulvzarnith.io\"\n}"), std::string::npos);
  EXPECT_NE(vars.find("default = \"" + P("_stacks_generated").string() + "\""), std::string::npos) << vars;
  EXPECT_NE(vars.find("dev = \"dev\""), std::string::npos) << vars;
  // The step's own code does not name output.zn, so its presence shows that the embedded templates
  // were copied.
  EXPECT_TRUE(fs::exists(P("stacks_migration_infra/output.zn")));
}

TEST_F(FilesWriterTest, ClearSensitiveValuesStayPrivate) {
  // portSensitiveToVarset keeps its default here, so the values count as being in clear and the
  // deployment file takes the private path.
  s_.foundSensitiveVariables = true;
  ASSERT_FALSE(NewFilesWriter(d_)->Run(s_));
  const auto perms = fs::status(P("_stacks_generated/deployment.zndeploy.ozm")).permissions();
  // No group or other bit may be set: a mode of 0600 passes, while 0644 leaves the two read bits
  // and fails.
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// A module that does not parse fails the step after the generated files and
// the infrastructure were written: neither folder is left for the sanity
// check or `stacks execute`, nor anything under another name.
TEST_F(FilesWriterTest, AFailureMidwayLeavesNoFolder) {
  // The block is never closed, so parsing fails in CopyModule, after the stack files and templates
  // were written.
  WriteText(P("modules/net/main.zn"), "provider \"aws\" {\n");
  s_.copyModuleDirs = {"./modules/net"};
  EXPECT_TRUE(NewFilesWriter(d_)->Run(s_));
  std::vector<std::string> left;
  // Listing the whole scratch directory, rather than testing for the two folder names, also
  // catches a leftover staging folder.
  for (const auto& e : fs::directory_iterator(dir_.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"modules"});
}

}  // namespace
}  // namespace stacksprep
