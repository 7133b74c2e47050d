// The field descriptions of the records in prepare_config.h are compiled here, once.
#define ZN_FIELDS_IN_prepare_config 1
#include "helper/prepare_config.h"

#include "helper/config_file_decode.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/dynval/native.h"
#include "libs/dynval/type.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmdec/ozmdec.h"

namespace prepare::config {

namespace {

namespace files = base::files;

// The same spellings appear in the dynval tags of prepare_config.h, so a renamed attribute has to
// change in both places.
constexpr const char* kSkipDir = "skip-dir";
constexpr const char* kProjects = "projects";
constexpr const char* kDir = "dir";
constexpr const char* kWorkspaces = "workspaces";
constexpr const char* kName = "name";
constexpr const char* kEnvVars = "env-vars";
constexpr const char* kZarnithVars = "zarnith-vars";

// Built once: the file's two attributes, neither required, and the shape
// of a project and of a workspace.
const ozmdec::ObjectSpec& FileSpec() {
  static const ozmdec::ObjectSpec spec = [] {
    // Only name is compulsory in a workspace. A missing env-vars or zarnith-vars still decodes and
    // arrives as null, which is what lets CheckShape demand at least one of the two.
    dynval::Type workspace = dynval::ObjectWithOptionalAttrs({{kName, dynval::String},
                                                              {kEnvVars, dynval::Map(dynval::String)},
                                                              {kZarnithVars, dynval::List(dynval::String)}},
                                                             {kEnvVars, kZarnithVars});
    // Both attributes must be present, so a project without dir already fails in decoding. A dir
    // that is null or "" gets through and is left to CheckShape.
    dynval::Type project = dynval::Object({{kDir, dynval::String}, {kWorkspaces, dynval::List(workspace)}});
    ozmdec::ObjectSpec s;
    s[kSkipDir] = std::make_shared<ozmdec::AttrSpec>(kSkipDir, dynval::List(dynval::String));
    s[kProjects] = std::make_shared<ozmdec::AttrSpec>(kProjects, dynval::List(project));
    return s;
  }();
  return spec;
}

// The null test comes first and short-circuits, so AsString is called only on a value that is
// there.
bool NullOrEmpty(const dynval::Value& v) { return v.IsNull() || v.AsString().empty(); }

// The checks the types cannot express, in file order; the first failure
// is the answer.
base::Error CheckShape(const dynval::Value& file) {
  dynval::Value projects = file.GetAttr(kProjects);
  // This looks for null, not for emptiness: an empty skip-dir list counts as given.
  if (file.GetAttr(kSkipDir).IsNull() && projects.IsNull()) {
    return base::Errorf("both %s and %s cannot be empty", kSkipDir, kProjects);
  }
  // A file with skip-dir alone is complete, and returning here keeps AsValueSlice from being
  // called on a null list.
  if (projects.IsNull()) return {};
  for (const dynval::Value& p : projects.AsValueSlice()) {
    dynval::Value workspaces = p.GetAttr(kWorkspaces);
    if (workspaces.IsNull()) return base::Errorf("%s are required", kWorkspaces);
    for (const dynval::Value& w : workspaces.AsValueSlice()) {
      if (NullOrEmpty(w.GetAttr(kName))) return base::Errorf("workspace name is required");
      if (w.GetAttr(kEnvVars).IsNull() && w.GetAttr(kZarnithVars).IsNull()) {
        return base::Errorf("both %s and %s cannot be empty", kEnvVars, kZarnithVars);
      }
    }
    if (NullOrEmpty(p.GetAttr(kDir))) return base::Errorf("%s is required", kDir);
  }
  return {};
}

}  // namespace

base::Result<std::optional<ConfigFile>> ParseConfig(const std::string& path) {
  // The result is then empty without an error, so a caller has to test the optional as well as the
  // error before using it.
  if (base::TrimSpace(path).empty()) return {std::nullopt, {}};
  auto [val, err] = helper::DecodeConfigFile(
      path, FileSpec(), {.parse = "unable to parse config file: %v", .decode = "unable to decode config file: %v"});
  if (err) return {std::nullopt, err};
  // This has to run before Store: ZarnithVars is a plain vector, so once stored an absent list
  // looks the same as an empty one.
  if (auto shape = CheckShape(val)) return {std::nullopt, shape};

  ConfigFile cfg;
  if (auto serr = dynval::Store(val, cfg)) {
    return {std::nullopt, base::Errorf("unable to decode config file: %v", serr)};
  }
  return {std::move(cfg), {}};
}

base::Result<std::optional<PrepConfig>> TransformAndValidateConfig(const std::string& wd, const ConfigFile& cfg) {
  PrepConfig out;
  out.SkipDirs = cfg.SkipDirs;
  for (const Project& p : cfg.Projects) {
    std::string path = p.Dir.starts_with("/") ? p.Dir : files::Join(wd, p.Dir);
    if (!files::Exists(path, files::ExistsMode::kTarget)) {
      return {std::nullopt, base::Errorf("could not find project directory: %s ", path)};
    }
    // The relative form serves as the map key, so different spellings of one directory meet: with
    // wd "/work", both "/work/net/vpc" and "./net/vpc/" give "net/vpc".
    auto [rel, rerr] = files::Rel(wd, path);
    if (rerr || files::LeavesDir(rel)) {
      return {std::nullopt, base::Errorf("could not find project : %s in the current working directory", path)};
    }
    for (const auto& skip : out.SkipDirs) {
      // The whole relative path is compared with each entry as written. With "a" listed, a project
      // at "a/" is refused because rel is "a", while one at "a/b" is not matched.
      if (rel == skip) return {std::nullopt, base::Errorf("directory is a part of skip-dir and projects: %s ", path)};
    }
    std::map<std::string, Workspace> workspaces;
    for (const Workspace& w : p.Workspaces) {
      // A repeated name overwrites the earlier entry, yet the checks below still run for both.
      // Storing before checking does no harm, since a failure returns without handing out the map.
      workspaces[w.Name] = w;
      for (const auto& f : w.ZarnithVars) {
        if (!f.ends_with(".znvars") && !f.ends_with(".znvars.json")) {
          return {std::nullopt,
                  base::Errorf("unsupported extension for zarnith variables file, must be of type .znvars or "
                               ".znvars.json: %s",
                               f)};
        }
      }
      if (w.EnvVars) {
        // The map iterates in key order, so with several bad keys the message names the one that
        // sorts first.
        for (const auto& [key, value] : *w.EnvVars) {
          if (!key.starts_with(kEnvVarPrefix)) {
            return {std::nullopt,
                    base::Errorf("unsupported environment variable, must have %s prefix: %s", kEnvVarPrefix, key)};
          }
        }
      }
    }
    // Assignment replaces the whole workspace map of a directory listed twice; the two maps are
    // not merged.
    out.Projects[rel] = std::move(workspaces);
  }
  return {std::move(out), {}};
}

}  // namespace prepare::config
