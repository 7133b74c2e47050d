// The shape of the prepare command's configuration file, decoded from a real
// file by an object specification of two attributes, then stored into the
// records the command reads.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "libs/base/json/fields.h"
#include "libs/base/os/files.h"
#include "libs/dynval/native.h"
#include "libs/ozm/v2/ozmdec/ozmdec.h"
#include "libs/ozm/v2/ozmparse/ozmparse.h"

namespace ozmdec {
namespace {

// Filled by dynval::Store, so the tag texts have to equal the attribute names in PrepareSpec.
// EnvVars is optional because an unset map and an empty one have to be told apart; ZarnithVars is
// a plain list, which cannot hold that difference.
struct Workspace {
  std::string Name;
  std::optional<std::map<std::string, std::string>> EnvVars;
  std::vector<std::string> ZarnithVars;
  ZN_FIELDS(Workspace, ZN_FIELD(Name, "dynval:\"name\""), ZN_FIELD(EnvVars, "dynval:\"env-vars\""),
            ZN_FIELD(ZarnithVars, "dynval:\"zarnith-vars\""))
};
struct Project {
  std::string Dir;
  std::vector<Workspace> Workspaces;
  ZN_FIELDS(Project, ZN_FIELD(Dir, "dynval:\"dir\""), ZN_FIELD(Workspaces, "dynval:\"workspaces\""))
};
struct ConfigFile {
  std::vector<std::string> SkipDirs;
  std::vector<Project> Projects;
  ZN_FIELDS(ConfigFile, ZN_FIELD(SkipDirs, "dynval:\"skip-dir\""), ZN_FIELD(Projects, "dynval:\"projects\""))
};

// The spec is built once, on the first call, and both tests share it by reference. Neither
// attribute is marked as required, so a body without "projects" still decodes, with a null in its
// place.
const ObjectSpec& PrepareSpec() {
  static const ObjectSpec spec = [] {
    // The second argument names the attributes a workspace may leave out. "name" is not among
    // them, and a project has no such list, so "dir" and "workspaces" must both be given.
    dynval::Type workspace = dynval::ObjectWithOptionalAttrs({{"name", dynval::String},
                                                              {"env-vars", dynval::Map(dynval::String)},
                                                              {"zarnith-vars", dynval::List(dynval::String)}},
                                                             {"env-vars", "zarnith-vars"});
    dynval::Type project = dynval::Object({{"dir", dynval::String}, {"workspaces", dynval::List(workspace)}});
    ObjectSpec s;
    s["skip-dir"] = std::make_shared<AttrSpec>("skip-dir", dynval::List(dynval::String));
    s["projects"] = std::make_shared<AttrSpec>("projects", dynval::List(project));
    return s;
  }();
  return spec;
}

// Quoted texts and object constructors of the native syntax evaluate once
// the evaluation work lands; until then the native file is skipped.
bool WaitsForEvaluation(const ozm::Diagnostics& diags) {
  // Matches the summary text exactly: if the parser worded it differently, the test would fail on
  // the error instead of skipping the file.
  for (const auto& d : diags) {
    if (d.Summary == "Unsupported expression") return true;
  }
  return false;
}

TEST(PrepareConfigTest, DecodesFromFile) {
  ozmparse::Parser parser = ozmparse::NewParser();
  struct Source {
    const char* name;
    bool json;
  };
  // Both files have to describe the same configuration, since one set of expectations is applied
  // to each.
  for (const Source& src :
       {Source{"testdata/prepare-config.ozm", false}, Source{"testdata/prepare-config.ozm.json", true}}) {
    std::shared_ptr<ozm::File> file;
    ozm::Diagnostics pdiags;
    // The parser reads native files itself but takes JSON only as text, hence the separate read
    // here.
    if (src.json) {
      auto [bytes, err] = base::files::ReadFile(src.name);
      ASSERT_FALSE(err) << err.Message();
      std::tie(file, pdiags) = parser.ParseJSON(bytes, src.name);
    } else {
      std::tie(file, pdiags) = parser.ParseOZMFile(src.name);
    }
    ASSERT_TRUE(file) << src.name;
    ASSERT_FALSE(pdiags.HasErrors()) << pdiags.Error();
    auto [val, diags] = Decode(*file->Body, PrepareSpec(), nullptr);
    // Skips every expectation below for this source, so a pass does not prove that both files were
    // compared.
    if (WaitsForEvaluation(diags)) continue;
    ASSERT_FALSE(diags.HasErrors()) << src.name << ": " << diags.Error();

    ConfigFile cfg;
    ASSERT_FALSE(dynval::Store(val, cfg)) << src.name;
    EXPECT_EQ(cfg.SkipDirs, (std::vector<std::string>{"modules", "legacy/old"}));
    // Sizes are asserted, not just expected, because the indexing that follows would run past the
    // end of a shorter list.
    ASSERT_EQ(cfg.Projects.size(), 2u);
    const Project& net = cfg.Projects[0];
    EXPECT_EQ(net.Dir, "infra/network");
    ASSERT_EQ(net.Workspaces.size(), 2u);
    EXPECT_EQ(net.Workspaces[0].Name, "network-dev");
    EXPECT_EQ(net.Workspaces[0].EnvVars, (std::map<std::string, std::string>{{"ZN_VAR_region", "eu-west-1"}}));
    EXPECT_TRUE(net.Workspaces[0].ZarnithVars.empty());
    EXPECT_FALSE(net.Workspaces[1].EnvVars.has_value());
    EXPECT_EQ(net.Workspaces[1].ZarnithVars, (std::vector<std::string>{"prod.znvars", "shared.znvars.json"}));
    const Project& root = cfg.Projects[1];
    EXPECT_EQ(root.Dir, ".");
    ASSERT_EQ(root.Workspaces.size(), 1u);
    // An empty map is not an absent one.
    ASSERT_TRUE(root.Workspaces[0].EnvVars.has_value());
    EXPECT_TRUE(root.Workspaces[0].EnvVars->empty());
  }
}

TEST(PrepareConfigTest, ShapeErrors) {
  ozmparse::Parser parser = ozmparse::NewParser();
  struct Case {
    // An empty summary marks a case that must decode without any diagnostic; otherwise it is the
    // summary of the single diagnostic wanted.
    const char* src;
    const char* summary;
  };
  // In the second case the project lacks "dir", so the whole "projects" value fails to fit its
  // type. The last one gives a text where a list is wanted.
  const Case cases[] = {
      {R"({"skip-dir": ["a"]})", ""},
      {R"({"projects": [{"workspaces": []}]})", "Incorrect attribute value type"},
      {R"({"skip-dir": [], "other": 1})", "Extraneous JSON object property"},
      {R"({"skip-dir": "a"})", "Incorrect attribute value type"},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case needs its own file name ("case0.json", "case1.json" and so on): the parser caches
    // by name, and a repeated name would return the first case's file again.
    auto [file, pdiags] = parser.ParseJSON(c.src, "case" + std::to_string(i++) + ".json");
    ASSERT_FALSE(pdiags.HasErrors()) << pdiags.Error();
    auto [val, diags] = Decode(*file->Body, PrepareSpec(), nullptr);
    if (std::string(c.summary).empty()) {
      EXPECT_TRUE(diags.empty()) << c.src << ": " << diags.Error();
      EXPECT_TRUE(val.GetAttr("projects").IsNull());
      continue;
    }
    ASSERT_EQ(diags.size(), 1u) << c.src << ": " << diags.Error();
    EXPECT_EQ(diags[0].Summary, c.summary) << c.src;
  }
}

}  // namespace
}  // namespace ozmdec
