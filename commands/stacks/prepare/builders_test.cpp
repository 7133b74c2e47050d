// The five generating steps over one small root configuration, each file
// compared with its expected text in testdata/golden (ZN_UPDATE_GOLDEN=1
// rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "commands/stacks/prepare/builders.h"
#include "libs/base/os/files.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/zarnith-config-inspect/znconfig/load.h"
#include "system/file_util.h"

namespace stacksprep {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void ExpectGolden(const std::string& name, const std::string& got) {
  const fs::path golden = fs::current_path() / "testdata/golden" / name;
  if (std::getenv("ZN_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
  EXPECT_EQ(got, ReadText(golden)) << name;
}

// The store as the inspector leaves it for the fixture root.
runnerStore FixtureStore() {
  runnerStore s;
  s.workingDir = (fs::current_path() / "testdata/root").string();
  for (const char* f : {"main.zn", "outputs.zn", "variables.zn"}) {
    const std::string path = s.Abs(f);
    auto [file, diags] = ozmsyntax::ParseConfig(ReadText(path), path, ozm::Pos{1, 1, 0});
    EXPECT_FALSE(diags.HasErrors()) << diags.Error();
    for (const auto& b : dynamic_cast<const ozmsyntax::Body*>(file->Body.get())->Blocks) s.parsedBlocks.push_back(b);
  }
  auto [mod, diags] = znconfig::LoadModule(s.workingDir);
  s.rootModule = std::make_shared<znconfig::Module>(mod);
  return s;
}

base::json::Value Json(std::string_view text) {
  auto [v, err] = base::json::Parse(text);
  EXPECT_FALSE(err) << text;
  return v;
}

using Maker = RunnerPtr (*)(const Deps&);

struct GoldenCase {
  const char* golden;
  Maker make;
  ozmwrite::FilePtr StacksFileSet::*file;
  bool aws = false;
  bool port = false;
};

class BuilderGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(BuilderGoldenTest, BuildsTheExpectedFile) {
  const GoldenCase& gc = GetParam();
  runnerStore s = FixtureStore();
  s.AWSProvider = gc.aws;
  s.portSensitiveToVarset = gc.port;
  s.variableNames = {"region", "tags", "db_password"};
  s.processedWorkspaces = {"dev", "skipped", "prod"};
  if (gc.port) s.sensitiveVariableNameWithDesc = {{"db_password", "The database password."}};
  s.parsedOutputFromState["vpc"].Type = Json(R"("string")");
  s.parsedOutputFromState["pair"].Type = Json(R"(["map",["list","number"]])");
  s.parsedOutputFromState["obj"].Type = Json(R"(["frob","string"])");
  Deps d;
  d.skipWorkspacesList = {"skipped"};
  d.fileUtil = std::make_shared<sys::fileUtil>();
  ASSERT_FALSE(gc.make(d)->Run(s));
  ASSERT_TRUE(s.StacksFileSet.*gc.file);
  ExpectGolden(gc.golden, (s.StacksFileSet.*gc.file)->Bytes());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BuilderGoldenTest,
    ::testing::Values(GoldenCase{"variables.zncomponent.ozm", NewVariablesBuilder, &StacksFileSet::VariablesFile},
                      GoldenCase{"variables_aws.zncomponent.ozm", NewVariablesBuilder, &StacksFileSet::VariablesFile,
                                 true},
                      GoldenCase{"providers.zncomponent.ozm", NewProvidersBuilder, &StacksFileSet::ProvidersFile},
                      GoldenCase{"providers_aws.zncomponent.ozm", NewProvidersBuilder, &StacksFileSet::ProvidersFile,
                                 true},
                      GoldenCase{"outputs.zncomponent.ozm", NewOutputsBuilder, &StacksFileSet::OutputsFile},
                      GoldenCase{"components.zncomponent.ozm", NewComponentsBuilder, &StacksFileSet::ComponentsFile},
                      GoldenCase{"deployment.zndeploy.ozm", NewDeploymentsBuilder, &StacksFileSet::DeploymentFile},
                      GoldenCase{"deployment_varsets_aws.zndeploy.ozm", NewDeploymentsBuilder,
                                 &StacksFileSet::DeploymentFile, true, true}),
    [](const auto& info) {
      std::string n = info.param.golden;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// The spinner and the screen of a builder, in one list of events.
class Events : public ui::Ui, public ui::Animation {
 public:
  std::vector<std::string> lines;
  base::Result<std::string> Ask(std::string_view) override { return base::Error::New("no input"); }
  base::Result<std::string> AskSecret(std::string_view) override { return base::Error::New("no input"); }
  void Error(std::string_view m) override { lines.push_back("error: " + std::string(m)); }
  void Info(std::string_view m) override { lines.push_back("info: " + std::string(m)); }
  void Output(std::string_view m) override { lines.push_back("output: " + std::string(m)); }
  void Warn(std::string_view m) override { lines.push_back("warn: " + std::string(m)); }
  ui::Spinner& GetAnimator() override { return spinner_; }
  void PrintMessage(const std::string& m) override { lines.push_back("spin: " + m); }
  void Start() override { lines.push_back("start"); }
  void Stop() override { lines.push_back("stop"); }

 private:
  ui::Spinner spinner_{ui::Spinner::Options{}};
};

// Every file builder fails the same way: the spinner stops before the
// failure is shown (its line would run into the message), nothing is
// stored, and the failure comes back wrapping its cause.
TEST(BuilderFailureTest, StopsTheSpinnerThenShowsTheFailure) {
  const struct {
    Maker make;
    ozmwrite::FilePtr StacksFileSet::*file;
    const char* shown;
  } cases[] = {
      {NewProvidersBuilder, &StacksFileSet::ProvidersFile, "failed to build stacks providers: "},
      {NewOutputsBuilder, &StacksFileSet::OutputsFile, "Failed to generate stacks output file: "},
      {NewComponentsBuilder, &StacksFileSet::ComponentsFile, "Failed to generate stacks components: "},
      {NewDeploymentsBuilder, &StacksFileSet::DeploymentFile, "Failed to generate stacks deployments: "},
  };
  for (const auto& c : cases) {
    runnerStore s = FixtureStore();
    // The root's files are not where the store says they are.
    s.workingDir = (fs::current_path() / "testdata/missing").string();
    auto moved = std::make_shared<znconfig::Module>(*s.rootModule);
    for (auto& [name, out] : moved->Outputs) out.Pos.Filename = "outputs.zn";
    for (auto& [name, call] : moved->ModuleCalls) call.Pos.Filename = "main.zn";
    s.rootModule = moved;
    s.stackCfg = std::make_shared<StackConfig>();
    s.stackCfg->WorkspaceConfig["dev"] = {"dev", {}, {"missing.znvars"}};
    auto events = std::make_shared<Events>();
    Deps d;
    d.configFilePath = "stack-migrate-config.ozm";
    d.ui = events;
    d.animation = events;
    base::Error err = c.make(d)->Run(s);
    ASSERT_TRUE(err) << c.shown;
    std::string returned = c.shown;
    returned[0] = 'f';
    EXPECT_TRUE(err.Message().starts_with(returned)) << err.Message();
    EXPECT_TRUE(err.Cause()) << "the cause stays testable: " << c.shown;
    EXPECT_FALSE(s.StacksFileSet.*c.file) << c.shown;
    // A builder may show a line of its own before the frame's (the
    // deployments builder names the values it could not collect).
    const auto& l = events->lines;
    ASSERT_GE(l.size(), 4u) << c.shown;
    EXPECT_TRUE(l[0].starts_with("spin: ")) << c.shown;
    EXPECT_EQ(l[1], "start");
    EXPECT_EQ(l[l.size() - 2], "stop") << c.shown;
    EXPECT_TRUE(l.back().starts_with(std::string("error: ") + c.shown)) << l.back();
  }
}

// Each output whose type the builder cannot write, because the state's type
// cannot be rendered, is null, or because the state has no entry for it, is
// marked in the file and said on the screen before stacks execute would
// refuse it; the warning tells the three apart.
TEST(OutputsBuilderTest, MarksAndWarnsOfEveryTypeItCannotWrite) {
  runnerStore s = FixtureStore();
  s.parsedOutputFromState["vpc"].Type = Json(R"("string")");
  s.parsedOutputFromState["pair"].Type = Json("null");
  s.parsedOutputFromState["obj"].Type = Json(R"(["frob","string"])");
  // "fresh" is not in the state at all.
  auto events = std::make_shared<Events>();
  Deps d;
  d.ui = events;
  d.animation = events;
  ASSERT_FALSE(NewOutputsBuilder(d)->Run(s));
  std::vector<std::string> warnings;
  for (const auto& l : events->lines) {
    if (l.starts_with("warn: ")) warnings.push_back(l);
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "warn: output pair has no type in the workspace state, so its type could not be rendered",
                          "warn: output obj has complex type, but could not be rendered",
                          "warn: output fresh is not recorded in the workspace state, so its type could not be "
                          "rendered",
                      }));
  const std::string text = s.StacksFileSet.OutputsFile->Bytes();
  // The line in the file gives the same reason: an output no state holds
  // yet is no type too complex to write.
  const std::vector<std::pair<std::string, std::string>> marks = {
      {"pair",
       "  # type =  # the workspace state records no type for this output, so zn-migrate has none to write: write its "
       "type here before zn-migrate stacks execute\n}\n"},
      {"obj",
       "  # type =  # zn-migrate could not be render output type due to its complexity, this need to be manually "
       "added before execute\n}\n"},
      // Not in the state: added since the last apply, or null at it (the
      // state keeps no null output).
      {"fresh",
       "  # type =  # the workspace state records no such output (it was added after the last apply, or its value "
       "was null then), so zn-migrate has no type to write: write its type here before zn-migrate stacks execute\n}"
       "\n"},
  };
  for (const auto& [name, mark] : marks) {
    const size_t at = text.find("output \"" + name + "\" {");
    ASSERT_NE(at, std::string::npos) << name << "\n" << text;
    const std::string block = text.substr(at, text.find("\n}\n", at) + 3 - at);
    EXPECT_TRUE(block.ends_with(mark)) << block;
  }
  // Only "vpc" gets a type attribute.
  size_t types = 0;
  for (size_t at = text.find("\n  type "); at != std::string::npos; at = text.find("\n  type ", at + 1)) ++types;
  EXPECT_EQ(types, 1u) << text;
}

// A root that calls only registry modules gets the wrapping fix. A
// repeated call keeps its count or for_each on the new call, which then
// stands where module.x[0] and module.x["a"] point; the moved block loses
// it (else it would repeat inside each repetition) and takes what it read
// of the repetition as a variable.
TEST(ReadsCheckerTest, AWrappedRepeatedCallKeepsItsRepetition) {
  base::ScratchDir dir;
  const std::string main =
      "module \"eks\" {\n  source = \"quorvane-modules/eks/aws\"\n  count  = var.clusters\n"
      "  name   = \"eks-${count.index}\"\n  entry  = \"${path.module}/scripts/e.sh\"\n}\n\n"
      "module \"db\" {\n  source   = \"quorvane-modules/db/aws\"\n  for_each = toset([\"a\", \"b\"])\n"
      "  name     = each.key\n  size     = each.value\n  init     = \"${path.module}/sql/init.sql\"\n}\n\n"
      "module \"dns\" {\n  source = \"quorvane-modules/dns/aws\"\n  zone   = \"${path.module}/zones/z.txt\"\n}\n";
  dir.Write("main.zn", main);
  for (const char* f : {"scripts/e.sh", "sql/init.sql", "zones/z.txt"}) dir.Write(f, "x");
  runnerStore s;
  s.workingDir = dir.path();
  s.znFiles = {s.Abs("main.zn")};
  auto [file, diags] = ozmsyntax::ParseConfig(main, s.Abs("main.zn"), ozm::Pos{1, 1, 0});
  ASSERT_FALSE(diags.HasErrors()) << diags.Error();
  for (const auto& b : dynamic_cast<const ozmsyntax::Body*>(file->Body.get())->Blocks) s.parsedBlocks.push_back(b);
  auto events = std::make_shared<Events>();
  Deps d;
  d.ui = events;
  d.animation = events;
  ASSERT_FALSE(NewReadsChecker(d)->Run(s));
  std::string warned;
  for (const auto& l : events->lines) {
    if (l.starts_with("warn: ")) warned += l;
  }
  const std::vector<std::string> wanted = {
      "  \u2022 module \"eks\" (main.zn, line 1): make the folder modules/eks, move scripts/e.sh to "
      "modules/eks/scripts/e.sh and the module \"eks\" block into modules/eks/main.zn without its count line (the "
      "new call repeats it), writing var.count_index in place of count.index there and declaring that variable in the "
      "new folder, and write in its place in main.zn:\n"
      "      module \"eks\" {\n"
      "        source      = \"./modules/eks\"\n"
      "        count       = var.clusters\n"
      "        count_index = count.index\n"
      "      }\n",
      "  \u2022 module \"db\" (main.zn, line 8): make the folder modules/db, move sql/init.sql to "
      "modules/db/sql/init.sql and the module \"db\" block into modules/db/main.zn without its for_each line (the new "
      "call repeats it), writing var.each_key in place of each.key, var.each_value in place of each.value there and "
      "declaring those variables in the new folder, and write in its place in main.zn:\n"
      "      module \"db\" {\n"
      "        source     = \"./modules/db\"\n"
      "        for_each   = toset([\"a\", \"b\"])\n"
      "        each_key   = each.key\n"
      "        each_value = each.value\n"
      "      }\n",
      "  \u2022 module \"dns\" (main.zn, line 16): make the folder modules/dns, move zones/z.txt to "
      "modules/dns/zones/z.txt and the module \"dns\" block, unchanged, into modules/dns/main.zn, and write in its "
      "place in main.zn: module \"dns\" { source = \"./modules/dns\" }\n",
  };
  for (const auto& w : wanted) EXPECT_NE(warned.find(w), std::string::npos) << w << "\n---\n" << warned;
}

// The modules of the components may call local modules of their own: each
// is copied at its relative place too, and what cannot be copied fails the
// step by name before anything is written.
TEST(ComponentsTest, FollowTheModulesThatModulesCall) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> change;
    std::vector<std::string> copies;  // empty: refused with `refusal`
    std::string refusal;
  };
  auto write = [](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  };
  auto call = [](const std::string& source) { return "module \"lib\" {\n  source = \"" + source + "\"\n}\n"; };
  const Case cases[] = {
      {"none", [](const fs::path&) {}, {"./modules/net"}, ""},
      {"beside the root's module, and on from there",
       [&](const fs::path& r) {
         write(r / "modules/net/calls.zn", call("../../shared/lib"));
         write(r / "shared/lib/main.zn", call("../../x/y"));
         write(r / "x/y/main.zn", "");
       },
       {"./modules/net", "shared/lib", "x/y"},
       ""},
      {"a folder before the folders inside it",
       [&](const fs::path& r) {
         write(r / "modules/net/calls.zn", call("../../shared/lib/inner"));
         write(r / "shared/lib/inner/main.zn", call("../"));
         write(r / "shared/lib/main.zn", "");
       },
       {"./modules/net", "shared/lib", "shared/lib/inner"},
       ""},
      {"a call out of the working directory",
       [&](const fs::path& r) { write(r / "modules/net/calls.zn", call("../../../outside")); },
       {},
       "failed to generate stacks components: the module call \"lib\" in modules/net/calls.zn, line 1, has the "
       "source \"../../../outside\", which leads outside the current working directory"},
      {"a linked file out of the working directory",
       [&](const fs::path& r) {
         write(r / "modules/net/calls.zn", call("../../shared/lib"));
         write(r / "shared/lib/main.zn", "");
         write(r.parent_path() / "elsewhere.zn", "");
         fs::create_symlink("../../../elsewhere.zn", r / "shared/lib/common.zn");
       },
       {},
       "failed to generate stacks components: @ROOT@/shared/lib/common.zn is a link to ../../../elsewhere.zn, "
       "outside the working directory"},
  };
  for (const auto& c : cases) {
    base::ScratchDir scratch;
    const fs::path root = fs::path(scratch.path()) / "root";
    fs::copy(fs::current_path() / "testdata/root", root, fs::copy_options::recursive);
    c.change(root);
    const fs::path back = fs::current_path();
    fs::current_path(root);
    runnerStore s;
    s.workingDir = root.string();
    auto [mod, diags] = znconfig::LoadModule(s.workingDir);
    s.rootModule = std::make_shared<znconfig::Module>(mod);
    Deps d;
    d.fileUtil = std::make_shared<sys::fileUtil>();
    base::Error err = NewComponentsBuilder(d)->Run(s);
    fs::current_path(back);
    if (c.copies.empty()) {
      std::string want = c.refusal;
      if (auto at = want.find("@ROOT@"); at != std::string::npos) want.replace(at, 6, root.string());
      EXPECT_EQ(err.Message(), want) << c.name;
      continue;
    }
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(s.copyModuleDirs, c.copies) << c.name;
  }
}

TEST(RenderTypeTest, RendersStateTypes) {
  const struct {
    const char* type;
    const char* want;
  } cases[] = {
      {R"("string")", "string"},
      {R"(["list","string"])", "list(string)"},
      {R"(["map",["list","number"]])", "map(list(number))"},
      {R"(["tuple",["string","bool"]])", "tuple([string, bool])"},
      {R"(["object",{"b":"number","a":"string"}])", "object({\n  a = string\n  b = number\n})"},
      {R"(["object",{"a":"string"},["a"]])", "unknown"},
      {R"(["frob","string"])", "<PLACEHOLDER>"},
      {R"({"a":1})", "<PLACEHOLDER>"},
  };
  for (const auto& c : cases) EXPECT_EQ(renderType(Json(c.type)), c.want) << c.type;
}

// The text of the one variable block of `text` with its validation blocks
// commented out, as the variables step finds them through the parser.
std::string Commented(const std::string& text) {
  auto [file, diags] = ozmsyntax::ParseConfig(text, "variables.zn", ozm::Pos{1, 1, 0});
  EXPECT_FALSE(diags.HasErrors()) << diags.Error() << "\n" << text;
  const auto& blocks = dynamic_cast<const ozmsyntax::Body*>(file->Body.get())->Blocks;
  if (blocks.size() != 1) {
    ADD_FAILURE() << "want one block: " << text;
    return "";
  }
  std::vector<TextRange> ranges;
  for (const auto& nested : blocks[0]->Body->Blocks) {
    if (nested->Type != "validation") continue;
    ranges.push_back({static_cast<size_t>(nested->Range().Start.Byte), static_cast<size_t>(nested->Range().End.Byte)});
  }
  return commentValidationBlocksIfPresent(text, ranges);
}

TEST(ValidationCommentTest, OnlyAValidationBlockIsCommented) {
  const std::string head = "  # commented by zn-migrate, as stacks does not support validation\n  # ref - "
                           "https://app.ulvzarnith.io/docs/zarnith/stacks/reference/variable\n";
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      // An attribute whose name merely begins with the word stays, and so
      // does an attribute named like the block.
      {"variable \"a\" {\n  validation_rules = {\n  }\n}", "variable \"a\" {\n  validation_rules = {\n  }\n}"},
      {"variable \"a\" {\n  validation = { x = 1 }\n}", "variable \"a\" {\n  validation = { x = 1 }\n}"},
      // A block on one line ends on that line.
      {"variable \"a\" {\n  validation { condition = true }\n  type = string\n}",
       "variable \"a\" {\n" + head + "  #   validation { condition = true }\n  type = string\n}"},
      {"variable \"a\" {\n  validation {\n    condition = {a = 1}\n  }\n  validation {\n  }\n}",
       "variable \"a\" {\n" + head + "  #   validation {\n  #     condition = {a = 1}\n  #   }\n" + head +
           "  #   validation {\n  #   }\n}"},
      // Braces in strings, heredocs and comments are not the block's own.
      {"variable \"suffix\" {\n  type = string\n  validation {\n    condition     = !endswith(var.suffix, \"}\")\n"
       "    error_message = \"no } at the end\"\n  }\n  default = \"x\"\n}",
       "variable \"suffix\" {\n  type = string\n" + head +
           "  #   validation {\n  #     condition     = !endswith(var.suffix, \"}\")\n"
           "  #     error_message = \"no } at the end\"\n  #   }\n  default = \"x\"\n}"},
      {"variable \"b\" {\n  validation {\n    condition = var.b != \"{\"\n    error_message = <<-EOT\n"
       "      not { or }}\n    EOT\n  } # the rule\n  validation { # {\n    condition = true\n  }\n}",
       "variable \"b\" {\n" + head + "  #   validation {\n  #     condition = var.b != \"{\"\n"
           "  #     error_message = <<-EOT\n  #       not { or }}\n  #     EOT\n  #   } # the rule\n" + head +
           "  #   validation { # {\n  #     condition = true\n  #   }\n}"},
  };
  for (const auto& c : cases) {
    const std::string got = Commented(c.in);
    EXPECT_EQ(got, c.want) << c.in;
    // What is written must read back.
    auto [file, diags] = ozmsyntax::ParseConfig(got, "out.zn", ozm::Pos{1, 1, 0});
    EXPECT_FALSE(diags.HasErrors()) << diags.Error() << "\n" << got;
  }
}

}  // namespace
}  // namespace stacksprep
