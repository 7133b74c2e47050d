/*
 * Turns the migration config file into checked settings, and reads the cloud organization from a
 * root configuration file. parseStackConfig decodes the file against a fixed schema, and
 * decodeStackConfig takes that value, checks the fields one after another and hands each workspace
 * to DecodeEntry. The first failure ends the decoding, so a returned configuration has passed
 * every check here. parseCloudSettings is a separate path that shares only the environment lookup,
 * where a given getter replaces the process environment.
 */
#include "commands/stacks/prepare/config_file.h"

#include <cstdlib>
#include <set>

#include "helper/config_file_decode.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/json/fields.h"
#include "libs/base/os/files.h"
#include "libs/dynval/type.h"
#include "libs/ozm/v2/ozmdec/ozmdec.h"
#include "libs/ozm/v2/ozmparse/ozmparse.h"
#include "libs/ozm/v2/ozmstruct/ozmstruct.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace stacksprep {
namespace {

// These names serve both the schema and the later reads of the decoded value, so the two cannot
// drift apart.
constexpr const char* kOrganizationName = "organization_name";
constexpr const char* kStackName = "stack_name";
constexpr const char* kStackProjectName = "stack_project_name";
constexpr const char* kWorkspaceConfig = "workspace_config";
constexpr const char* kExistingProject = "existing_project";
constexpr const char* kDeploymentName = "deployment_name";
constexpr const char* kEnvVars = "env_vars";
constexpr const char* kZnVarsFile = "zn_vars_file";
constexpr const char* kDocsConfigLink = "https://app.ulvzarnith.io/docs/zn-migrate/stacks/configuration";

// Built once before any command runs, then only read.
const ozmdec::ObjectSpec& FileSpec() {
  static const ozmdec::ObjectSpec spec = [] {
    // All three attributes of an entry are optional, so {} is a valid entry. One that is left out
    // arrives as null, which DecodeEntry tests before reading it.
    dynval::Type entry = dynval::ObjectWithOptionalAttrs({{kDeploymentName, dynval::String},
                                                          {kEnvVars, dynval::List(dynval::String)},
                                                          {kZnVarsFile, dynval::List(dynval::String)}},
                                                         {kDeploymentName, kEnvVars, kZnVarsFile});
    ozmdec::ObjectSpec s;
    s[kOrganizationName] = std::make_shared<ozmdec::AttrSpec>(kOrganizationName, dynval::String, true);
    s[kStackName] = std::make_shared<ozmdec::AttrSpec>(kStackName, dynval::String, true);
    s[kStackProjectName] = std::make_shared<ozmdec::AttrSpec>(kStackProjectName, dynval::String, true);
    // A map rather than an object, because the keys are workspace names that the schema cannot
    // know.
    s[kWorkspaceConfig] = std::make_shared<ozmdec::AttrSpec>(kWorkspaceConfig, dynval::Map(entry), true);
    // The one attribute that may be missing; decodeStackConfig then takes it as false.
    s[kExistingProject] = std::make_shared<ozmdec::AttrSpec>(kExistingProject, dynval::Bool, false);
    return s;
  }();
  return spec;
}

// A required text: null and blank are refused with the field's own texts.
base::Result<std::string> RequiredText(const dynval::Value& file, const char* name) {
  dynval::Value v = file.GetAttr(name);
  if (v.IsNull()) return base::Errorf("%s is required", name);
  // The trimmed text is what callers get, so their length limits do not count outer blanks: "  ab
  // " comes back as two characters.
  std::string s(base::TrimSpace(v.AsString()));
  if (s.empty()) return base::Errorf("%s cannot be empty", name);
  return s;
}

// A list of texts of one entry; a null element is refused rather than read.
base::Result<std::vector<std::string>> Texts(const dynval::Value& list, const std::string& ws, const char* name) {
  std::vector<std::string> out;
  for (const dynval::Value& e : list.AsValueSlice()) {
    if (e.IsNull())
      return base::Errorf("%s of workspace '%s' holds a null entry: give a text", name, base::Bounded(ws));
    out.push_back(e.AsString());
  }
  return out;
}

// Decodes one workspace entry, which must not be null. The deployments set is shared by all
// entries of a file, and each call adds its name to it, which is how a name used twice is noticed.
base::Result<WorkspaceConfig> DecodeEntry(const std::string& ws, const dynval::Value& entry, const EnvGetter& env,
                                          const std::string& workingDir, std::set<std::string>& deployments) {
  WorkspaceConfig wc;
  dynval::Value dn = entry.GetAttr(kDeploymentName);
  // The workspace name stands in for a missing deployment name and then faces the same checks. A
  // workspace called "my app" therefore needs an explicit deployment_name, as the blank is not
  // allowed in an identifier.
  wc.DeploymentName = dn.IsNull() ? ws : dn.AsString();
  if (!deployments.insert(wc.DeploymentName).second) {
    return base::Errorf("deployment_name '%s' is used by multiple workspaces", base::Bounded(wc.DeploymentName));
  }
  // The name becomes an identifier of the generated configuration, where
  // anything else would not parse (or would inject text).
  if (!ozmsyntax::ValidIdentifier(wc.DeploymentName)) {
    return {{},
            base::Errorf("deployment_name '%s' of workspace '%s' is not a valid identifier: use letters, digits, "
                         "underscores and dashes, beginning with a letter or an underscore",
                         base::Bounded(wc.DeploymentName), base::Bounded(ws))};
  }
  if (dynval::Value ev = entry.GetAttr(kEnvVars); !ev.IsNull()) {
    auto [names, err] = Texts(ev, ws, kEnvVars);
    if (err) return err;
    for (const auto& name : names) {
      // The prefix is checked before the lookup, so a variable without it is refused whether or
      // not it is set.
      if (!name.starts_with(kEnvVarPrefix)) {
        return {{},
                base::Errorf("unsupported environment variable, must have %s prefix: %s", kEnvVarPrefix,
                             base::Bounded(name))};
      }
      // No value means that the variable is not set, while a set but blank one is a separate error
      // below.
      std::optional<std::string> value = env ? env(name) : ProcessEnv(name);
      if (!value) return base::Errorf("environment variable %s not found on the local machine", base::Bounded(name));
      if (base::TrimSpace(*value).empty()) {
        return base::Errorf("environment variable %s cannot have empty value", base::Bounded(name));
      }
      // The key loses its prefix: if the prefix were P_, P_region would be stored as region. The
      // value is stored untrimmed, since trimming served only the blank check.
      wc.EnvVars[name.substr(std::string_view(kEnvVarPrefix).size())] = *value;
    }
  }
  if (dynval::Value fv = entry.GetAttr(kZnVarsFile); !fv.IsNull()) {
    auto [paths, err] = Texts(fv, ws, kZnVarsFile);
    if (err) return err;
    for (const auto& p : paths) {
      // The comparison is case sensitive and looks at the end of the path only.
      if (!p.ends_with(".znvars") && !p.ends_with(".znvars.json")) {
        return base::Errorf("unsupported extension for zn_vars_file: %s", base::Bounded(p));
      }
      // A relative path is taken from workingDir, or from the process's current directory when
      // workingDir is empty. The joined path serves the existence check alone.
      const std::string abs = p.starts_with("/") || workingDir.empty() ? p : base::files::Join(workingDir, p);
      if (!base::files::Exists(abs, base::files::ExistsMode::kTarget))
        return base::Errorf("zn_vars_file %s does not exist", base::Bounded(p));
      // The path is stored as the user wrote it, so whoever opens it later has to resolve it
      // against the same directory.
      wc.ZnVarsFile.push_back(p);
    }
  }
  return wc;
}

// The parts of a root file that the cloud settings need.
struct workspacesBlock {
  std::optional<std::string> Name;
  // Held as an unevaluated expression, so its type is not fixed here.
  ozm::ExprPtr Tags;
  // Takes whatever else the block contains, so that other settings do not make the decoding fail.
  // The enclosing structs use the same field for the same reason.
  ozm::BodyPtr Rest;
  ZN_FIELDS(workspacesBlock, ZN_FIELD(Name, "ozm:\"name,optional\""), ZN_FIELD(Tags, "ozm:\"tags,optional\""),
            ZN_FIELD(Rest, "ozm:\",remain\""))
};
struct cloudBlock {
  std::optional<std::string> Organization;
  // Only the presence of this block is passed on, as hasWorkspaces; its name and tags are not read
  // further here.
  std::optional<workspacesBlock> Workspaces;
  ozm::BodyPtr Rest;
  ZN_FIELDS(cloudBlock, ZN_FIELD(Organization, "ozm:\"organization,optional\""),
            ZN_FIELD(Workspaces, "ozm:\"workspaces,block\""), ZN_FIELD(Rest, "ozm:\",remain\""))
};
struct zarnithBlock {
  std::optional<cloudBlock> Cloud;
  ozm::BodyPtr Rest;
  ZN_FIELDS(zarnithBlock, ZN_FIELD(Cloud, "ozm:\"cloud,block\""), ZN_FIELD(Rest, "ozm:\",remain\""))
};
struct configFile {
  std::optional<zarnithBlock> Zarnith;
  ozm::BodyPtr Rest;
  ZN_FIELDS(configFile, ZN_FIELD(Zarnith, "ozm:\"zarnith,block\""), ZN_FIELD(Rest, "ozm:\",remain\""))
};

}  // namespace

// A variable set to an empty text gives an empty string, not a missing value, and callers depend
// on that difference. The text is copied at once because a later change of the environment may
// invalidate the pointer.
std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The result is shaped by FileSpec, which decodeStackConfig relies on when it reads attributes by
// name. Attributes may still be null, so that is checked there.
base::Result<dynval::Value> parseStackConfig(const std::string& path) {
  // A blank path names no file; reading nothing would leave every later
  // check without a value.
  if (base::TrimSpace(path).empty()) {
    return {{}, base::Error::New("the configuration file path is blank: give the path of the stack migration "
                                 "configuration file")};
  }
  return helper::DecodeConfigFile(path, FileSpec());
}

// Accepts 1 to 90 characters from the ASCII letters, digits, dash and underscore. Messages show
// the name in bounded form.
base::Error validateStackName(const std::string& name) {
  const std::string shown = base::Bounded(name);
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) {
      return base::Errorf(
          "stack_name '%s' contains invalid characters. Only letters, numbers, dashes (-), and underscores (_) are "
          "allowed",
          shown);
    }
  }
  // The loop above has nothing to reject in an empty name, so it needs a check of its own.
  // decodeStackConfig refuses blank names earlier, which leaves this one for direct callers.
  if (name.empty()) {
    return base::Errorf(
        "stack_name '%s' contains invalid characters. Only letters, numbers, dashes (-), and underscores (_) are "
        "allowed",
        shown);
  }
  // A name of 90 passes and one of 91 is refused. Only ASCII gets this far, so bytes and
  // characters are the same count.
  if (name.size() > 90) {
    return base::Errorf("stack_name '%s' is %d characters long. We recommend using 90 characters or less", shown,
                        static_cast<int>(name.size()));
  }
  return {};
}

// The project, stack and organization names are checked before the workspaces, so a mistake in
// them is reported before any environment variable or variable file is looked up.
base::Result<StackConfig> decodeStackConfig(const dynval::Value& file, const EnvGetter& env,
                                            const std::string& workingDir) {
  StackConfig cfg;
  auto [project, perr] = RequiredText(file, kStackProjectName);
  if (perr) return perr;
  // Both limits are inclusive, so 3 and 40 pass, counted after trimming.
  if (project.size() < 3 || project.size() > 40) {
    return base::Error::New("stack_project_name must be between 3 and 40 characters");
  }
  auto [stack, serr] = RequiredText(file, kStackName);
  if (serr) return serr;
  if (auto err = validateStackName(stack)) return err;
  auto [org, oerr] = RequiredText(file, kOrganizationName);
  if (oerr) return oerr;

  dynval::Value wsc = file.GetAttr(kWorkspaceConfig);
  if (wsc.IsNull()) return base::Error::New("workspace_config is required: give at least one workspace");
  // One set for the whole file: workspace a with the default name and workspace b with
  // deployment_name "a" collide.
  std::set<std::string> deployments;
  for (const auto& [ws, entry] : wsc.AsValueMap()) {
    if (entry.IsNull()) {
      return {
          {},
          base::Errorf("workspace_config entry '%s' is null: give an object, {} for the defaults", base::Bounded(ws))};
    }
    auto [wc, err] = DecodeEntry(ws, entry, env, workingDir, deployments);
    if (err) return err;
    cfg.WorkspaceConfig[ws] = std::move(wc);
  }
  dynval::Value ep = file.GetAttr(kExistingProject);
  // Missing, null and unknown all count as false. The order matters, as the value is read only
  // once it is known to be there.
  cfg.IsExistingProject = !ep.IsNull() && ep.IsKnown() && ep.True();
  cfg.OrganizationName = org;
  cfg.StackName = stack;
  cfg.StackProjectName = project;
  return cfg;
}

// The organization in the file wins, and the environment is asked only when the file gives none or
// an empty one. When neither has it, the organization comes back empty without an error, so the
// caller has to check.
base::Result<CloudSettings> parseCloudSettings(const std::string& path, const EnvGetter& env) {
  ozmparse::Parser parser = ozmparse::NewParser();
  auto [file, pdiags] = parser.ParseOZMFile(path);
  if (pdiags.HasErrors() || !file) return base::Errorf("parse error: %s", pdiags.Error());
  configFile cf;
  ozm::Diagnostics ddiags = ozmstruct::DecodeBody(file->Body, nullptr, &cf);
  if (ddiags.HasErrors()) return base::Errorf("decode error: %s", ddiags.Error());
  CloudSettings out;
  // Both levels are optional: without a cloud block the organization stays empty and hasWorkspaces
  // keeps its default.
  if (cf.Zarnith && cf.Zarnith->Cloud) {
    out.organization = cf.Zarnith->Cloud->Organization.value_or("");
    out.hasWorkspaces = cf.Zarnith->Cloud->Workspaces.has_value();
  }
  if (out.organization.empty()) {
    // A variable that is set but empty is treated like one that is not set.
    std::optional<std::string> v = env ? env("ZN_CLOUD_ORGANIZATION") : ProcessEnv("ZN_CLOUD_ORGANIZATION");
    if (v && !v->empty()) out.organization = *v;
  }
  return out;
}

// The path is used twice, for the file to open and in the command to run again, so the arguments
// must keep the order of the placeholders. The link is appended after formatting, so nothing in it
// is read as a placeholder.
std::string ConfigHelpText(const std::string& parserOutput, const std::string& path) {
  return base::Sprintf(
             "Parser output:\n  %s\n\nzn-migrate needs the following attributes to be present in your config "
             "file:\n  \u2022 organization_name  - Ulv Zarnith organization name\n  \u2022 stack_project_name - target "
             "Stack project\n  \u2022 stack_name         - desired Stack name\n  \u2022 workspace_config   - map of "
             "workspace names and settings\n\nExample format:\n\n  # zn-migrate.ozm\n  organization_name  = "
             "\"<ORG_NAME>\"\n  stack_project_name = \"<PROJECT_NAME>\"\n  stack_name         = "
             "\"<STACK_NAME>\"\n\n  workspace_config = {\n    \"<WORKSPACE_NAME>\" = {\n      deployment_name = "
             "\"<DEPLOYMENT_NAME>\"\n      zn_vars_file    = [\"vcs.auto.znvars\"]\n    }\n  }\n\nHow to fix\n  1. "
             "Open your config file: %s\n  2. Add any missing attributes shown above.\n  3. Run the command "
             "again:\n       zn-migrate stacks prepare --config-file=\"%s\"\n\nYou can check the full schema reference "
             "at:\n      ",
             parserOutput, path, path) +
         kDocsConfigLink;
}

}  // namespace stacksprep
