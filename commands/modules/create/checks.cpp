// The steps that guard the writing of the modularized configuration: the
// configuration file, the validation of the root configuration, the root
// files, and the confirmation with the workspaces.
#include <climits>
#include <cstdlib>
#include <optional>
#include <set>

#include "cli_errors/cli_errors.h"
#include "commands/modules/create/create.h"
#include "constants/constants.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/json/fields.h"
#include "libs/base/os/files.h"
#include "libs/zne/config.h"
#include "libs/zne/workspaces.h"

namespace modcreate {

namespace files = base::files;

namespace {

// The tags decide which mistakes the decoder reports itself. organization_name has no optional
// mark, so a file without that key fails in DecodeOzmFile and gets the long remedy. The two lists
// are optional, so a missing workspaces key arrives as an empty optional, and parseConfigFile
// answers it with a shorter message of its own.
struct configFileSchema {
  std::string OrganizationName;
  std::optional<std::vector<std::string>> Workspaces;
  std::optional<std::vector<std::string>> AdditionalDirectoriesToCopy;
  ZN_FIELDS(configFileSchema, ZN_FIELD(OrganizationName, "ozm:\"organization_name\""),
            ZN_FIELD(Workspaces, "ozm:\"workspaces,optional\""),
            ZN_FIELD(AdditionalDirectoriesToCopy, "ozm:\"additional_directories_to_copy,optional\""))
};

constexpr const char* kDocsLink = "https://app.ulvzarnith.io/docs/zn-migrate/modules";

// Takes three arguments in this order: the decoder's message, then the path twice, once for the
// file to open and once for the command to run again. parseConfigFile appends kDocsLink after the
// formatting, so the text must end where the link is to follow. A new percent sign in it would
// have to be doubled.
constexpr const char* kDecodeRemedy =
    "What happened\n  \u2022 The file exists, but contains invalid OZM syntax.\n  \u2022 Zarnith parser error:\n      "
    "%s\n\nHow to fix it\n  \u2022 Open \"%s\" and correct any syntax errors.\n  \u2022 The file must use valid OZM "
    "and include the following keys:\n\n      organization_name = \"my-org\"\n      workspaces        = "
    "[\"my-workspace\"]\n\n  Example:\n\n      # zn-migrate.ozm\n      organization_name = \"my-org\"\n      "
    "workspaces        = [\"my-workspace-a\", \"my-workspace-b\"]\n\n  Then re-run:\n      zn-migrate modules "
    "create --config-file=\"%s\"\n\nMore information\n  See the configuration reference at:\n  ";

// Shown for a failure of either way to get workspaces, so it has steps for a run with a
// configuration file and for one without. It is passed on as it stands, not through Sprintf.
constexpr const char* kSelectRemedy =
    "1. Make sure you have a stable internet connection\n2. If you have a supported backend block and is not using a "
    "config file, make sure zarnith workspace list returns at least one workspace.\n3. If using a config file "
    "confirm the following:\n   a. You have run zarnith login before running zn-migrate modules create command.\n   "
    "b. Check that Zarnith migrate can access the credentials file at: "
    "/Users/redacted/.zarnith.d/credentials.znrc.json, and that it\u2019s valid JSON.\n   c. Make sure the config "
    "file provided to the zn-migrate modules create command includes an organization and at list one workspace "
    "name key in the workspace_config that exist in Ulv Zarnith.\n4. If none of the above options work, you can try "
    "reaching out to Quorvane support for assistance.";

// Shared by both ways to get workspaces: the CLI gave an empty list, or not one of the names in
// the configuration file could be read through the API.
constexpr const char* kNoWorkspaces =
    "no Ulv Zarnith workspaces were found associated with the configuration, stopping the modularization process";

// The canonical form of an existing path; empty when it cannot be resolved.
std::string RealPath(const std::string& path) {
  // realpath writes up to PATH_MAX bytes into a buffer given by the caller, so the array may not
  // be made smaller.
  char buf[PATH_MAX];
  // realpath also fails for a path that does not exist, not just for one that cannot be read.
  // Callers therefore have to treat the empty result as "unknown" and choose a fallback.
  if (!::realpath(path.c_str(), buf)) return "";
  return buf;
}

}  // namespace

// Judges an entry twice: first by its text, then by the place it leads to once links are followed.
// Both passes are needed. The text pass refuses "../w/a" even when it leads back into the
// directory w, and the second pass catches a link whose name looks harmless. Absolute entries are
// refused earlier, by parseConfigFile.
base::Error CheckAdditionalDirectory(const std::string& cwd, const std::string& entry) {
  const std::string rel = files::Clean(entry);
  // The root is resolved as well, because it is compared with resolved entries below. If the
  // working directory were itself reached through a link, an unresolved root would make each entry
  // in it look as if it lay outside.
  const std::string root = RealPath(cwd).empty() ? files::Clean(cwd) : RealPath(cwd);
  auto refuse = [&](const char* why) {
    return cli_errors::ModularizationError(
               base::Sprintf("additional directory to copy %s %s", entry, why))
        .Err();
  };
  // Clean has already folded the entry, so "./" and "a/.." both arrive here as ".". Copying the
  // working directory would mean copying it into a folder of its own.
  if (rel == "." ) return refuse("is the current working directory itself");
  if (files::LeavesDir(rel)) return refuse("lies outside the current working directory");
  const std::string target = files::Join(root, kModularizedConfigDir);
  // Links are followed, so that an entry that reaches the working
  // directory or the output through one is refused as well.
  std::string resolved = RealPath(files::Join(root, rel));
  // An entry that cannot be resolved is judged by its joined path, so the comparisons below still
  // have a full path to work on.
  if (resolved.empty()) resolved = files::Join(root, rel);
  // Has to come before the Within test, which counts a directory as within itself and would let
  // the root pass.
  if (resolved == root) return refuse("is the current working directory itself");
  if (!files::Within(resolved, root)) return refuse("lies outside the current working directory");
  // Refuses the output directory itself and what lies below it, for example "modularized_config/x"
  // or a link "out" that points to it. The message is a temporary string, which lives until refuse
  // has returned, long enough for its c_str() to be read.
  if (files::Within(resolved, target))
    return refuse(base::Sprintf("lies in the %s directory", kModularizedConfigDir).c_str());
  return {};
}

// The new root passes each variable to the module call as an argument of the same name, so a
// variable called "count" would be taken for the call's own count. The check ends at the first
// reserved name it meets; a second one shows up on the next run, after the first is renamed.
base::Error CheckVariableNamesForModuleCall(const znconfig::Module& m) {
  static const std::set<std::string> kReserved = {"source", "version", "count", "for_each", "providers",
                                                  "depends_on"};
  for (const auto& [name, v] : m.Variables) {
    if (kReserved.count(name)) {
      return cli_errors::ModularizationError(base::Sprintf(
                 "root variable %q cannot be passed to the module call, since %s is an argument of every module block",
                 name, name))
          .Err();
    }
  }
  return {};
}

// Gathers every such variable before it refuses, so one message names them all, each with its
// file: a variable extra in extra.zn.json is listed as "extra (extra.zn.json)". The file comes
// from the position that the inspector recorded with the declaration.
base::Error CheckVariablesDeclaredInJsonFiles(const znconfig::Module& m) {
  std::vector<std::string> found;
  for (const auto& [name, v] : m.Variables) {
    if (v.Pos.Filename.ends_with(".json")) found.push_back(base::Sprintf("%s (%s)", name, files::Base(v.Pos.Filename)));
  }
  if (found.empty()) return {};
  std::string list;
  for (const auto& f : found) list += (list.empty() ? "" : ", ") + f;
  return cli_errors::ModularizationError(
             base::Sprintf("root variables declared in JSON-syntax files cannot be carried into the modularized "
                           "root: %s",
                           list))
      .Err();
}

// ---- configuration file -------------------------------------------------

base::Error configFileParser::Work(createModContext& c) {
  // A run without a configuration file is a normal one: the step succeeds and leaves the context
  // alone. workspaceFinder later tests the same field to choose between the CLI and the API.
  if (c.configFile.empty()) {
    c.logger->Info("No configuration file provided, skipping config file parsing.");
    return {};
  }
  c.logger->Debug("Parsing configuration file", "file", c.configFile);
  c.animation->PrintMessage("Parsing configuration file...");
  c.animation->Start();
  // Both results are needed here: the error ends the chain, and the remedy is shown to the user
  // with it. The animation is stopped before either outcome is printed.
  auto [remedy, err] = parseConfigFile(c);
  c.animation->Stop();
  if (err) {
    c.logAndDisplayMsg(err.Message(), remedy, qvlog::Level::kError);
    return err;
  }
  c.logger->Info("Configuration file parsed successfully", "organization", c.ulvCloudBlock->OrganizationAttribute,
                 "workspaces", base::Sprintf("%v", c.workspacesList));
  c.ui->Output(base::Sprintf("%s Configuration file parsed successfully", helper::CheckMark()));
  return {};
}

// Returns the remedy and the error together; on success both are empty. The checks run from the
// file as a whole to its single entries, and the first failure ends them. The context is filled
// along the way: organization, workspaces and host name are set before the directories are
// checked, so an error about a directory leaves those three in place, while additionalDirsToCopy
// is set at the very end.
std::pair<std::string, base::Error> configFileParser::parseConfigFile(createModContext& c) {
  const std::string& path = c.configFile;
  if (!s_.fileUtil->FileExists(path)) {
    return {"Please ensure the configuration file path is correct.",
            base::Errorf("configuration file %s does not exist", path)};
  }
  configFileSchema cfg;
  // Covers bad syntax and a missing organization_name alike, since the schema makes that key
  // mandatory.
  if (auto err = s_.fileUtil->DecodeOzmFile(path, &cfg)) {
    return {base::Sprintf(kDecodeRemedy, err.Message(), path, path) + kDocsLink, err};
  }
  // A missing key has failed in the decoder already; this catches organization_name = "", which
  // decodes without complaint.
  if (cfg.OrganizationName.empty()) {
    return {"Please ensure the organization_name is specified in the configuration file is a non empty string.",
            base::Errorf("organization_name is not specified in the configuration file %s", path)};
  }
  // The optional is tested before it is dereferenced: the key may be absent, or present as an
  // empty list. Both mean there is nothing to modularize for.
  if (!cfg.Workspaces || cfg.Workspaces->empty()) {
    return {"Please provide a non-empty workspace list via the workspaces field in the configuration file.",
            base::Errorf("workspaces must be specified in the configuration file %s", path)};
  }
  // The file has no key for a host name, so a run with a configuration file uses the default one.
  // getWorkspacesUsingApi builds its address from it and takes the organization and the names from
  // the fields set here.
  c.ulvCloudBlock->OrganizationAttribute = cfg.OrganizationName;
  c.workspacesList = *cfg.Workspaces;
  c.ulvCloudBlock->HostnameAttribute = constants::kDefaultHostname;

  if (cfg.AdditionalDirectoriesToCopy) {
    // The refusals below need the working directory before the validator
    // stores it: nothing may be copied over the user's own files.
    auto [cwd, cwdErr] = s_.fileUtil->GetCurrentWorkingDirectory();
    if (cwdErr) return {"Check that you have read permissions in the current directory.", cwdErr};
    std::set<std::string> seen;
    std::vector<std::string> dirs;
    for (const std::string& entry : *cfg.AdditionalDirectoriesToCopy) {
      // Tested before the entry is joined to the working directory, so that an absolute path gets
      // a message that says what is wrong with it.
      if (entry.starts_with("/")) {
        return {base::Sprintf("Additional directory to copy %s must be a relative path, not an absolute path", entry),
                base::Errorf("additional directory to copy %s must be a relative path", entry)};
      }
      // Entries are compared as written, not in their cleaned form: "a" given twice is kept once,
      // but "a" and "./a" both stay in the list. A repeated entry is no error, just a note to the
      // log and the user.
      if (seen.count(entry)) {
        c.logger->Info("Skipping duplicate additional directory", "directory", entry);
        c.ui->Info(base::Sprintf("Skipping duplicate additional directory: %s", entry));
        continue;
      }
      seen.insert(entry);
      // The empty entry is tested by itself, since joined to the working directory it names no
      // directory below it. This check comes before CheckAdditionalDirectory, so an entry that
      // leads outside to a place that does not exist is reported as missing rather than as
      // outside.
      if (entry.empty() || !s_.fileUtil->DirectoryExists(files::Join(cwd, entry))) {
        return {base::Sprintf("Additional directory to copy %s does not exist in the current working directory", entry),
                base::Errorf("additional directory to copy %s does not exist in the current working directory", entry)};
      }
      if (auto err = CheckAdditionalDirectory(cwd, entry)) {
        return {base::Sprintf("Name a directory below the current working directory, other than %s, in "
                              "additional_directories_to_copy.",
                              kModularizedConfigDir),
                err};
      }
      // The entry goes in as the user wrote it and in the order of the file; the cleaned and
      // resolved forms were for the checks alone.
      dirs.push_back(entry);
    }
    c.additionalDirsToCopy = dirs;
  }
  return {};
}

// ---- validation ---------------------------------------------------------

LocalModules validateLocallyRefencedMoulesIsUnderRoot(sys::FileUtil& fu, const createModContext& c) {
  // The result carries three things for CheckLocalModules: calls that lead outside, the top
  // folders to copy, and the exact directories called. On an error the two lists are still empty,
  // so the caller has to look at err first.
  LocalModules out;
  if (!c.inspectionData || c.inspectionData->ModuleCalls.empty()) {
    c.logger->Debug("No locally referenced modules found in the root module");
    return out;
  }
  // Sets, because several calls may share a folder. Calls of "./modules/db" and "./modules/vpc"
  // give the one folder "modules" but two called directories, and the lists built from them come
  // out sorted and without repeats.
  std::set<std::string> folders, called;
  for (const auto& [name, call] : c.inspectionData->ModuleCalls) {
    const std::string& src = call.Source;
    // Sources that are not local paths, such as "acme/net/aws" from a registry, have no folder to
    // copy and are passed over.
    if (!helper::IsLocalModuleSource(src)) continue;
    // A call that leads outside is noted rather than returned at once, so that the user sees all
    // of them in one table.
    if (!fu.IsLocalModuleSourceInsideCurrentWorkingDir(src)) {
      out.outside[name] = src;
    } else {
      called.insert(files::Clean(src));
    }
    auto [folder, err] = fu.GetFolderNameFromLocalModuleSourceInsideRootDir(c.cwd, src);
    if (err) {
      out.err = base::Errorf("err resolving file path for module %s from source %s, err: %v", name, src, err);
      return out;
    }
    folders.insert(folder);
  }
  out.folders.assign(folders.begin(), folders.end());
  out.calledDirs.assign(called.begin(), called.end());
  return out;
}

// Extends the root's own folders with the directories their modules reach through further calls.
// The given folders keep their place at the front; what is new follows in the order in which it
// was reached. The inspector is passed in, so the walk does not depend on the services of the
// validator.
base::Result<std::vector<std::string>> WithCalledModules(const helper::ModuleInspector& inspect, const std::string& cwd,
                                                         std::vector<std::string> folders,
                                                         const std::vector<std::string>& calledDirs) {
  auto [reached, err] = helper::FollowLocalModuleCalls(inspect, cwd, calledDirs);
  if (err) return err;
  // "." stands for the root's own entry and is left out here: every directory lies within it, so
  // counting it would make each reached module look copied already, and none would be added.
  auto held = [&](const std::string& dir) {
    for (const auto& f : folders) {
      if (f != "." && files::Within(dir, f)) return true;
    }
    return false;
  };
  std::vector<std::string> added;
  for (const auto& dir : reached) {
    if (!held(dir)) added.push_back(dir);
  }
  // A called folder that holds another one is copied whole, once.
  for (const auto& dir : added) {
    // With "shared/lib" and "shared" both reached, "shared/lib" lies within "shared" and is
    // dropped. The test for inequality is needed because Within is also true of a directory and
    // itself; without it, each one would be dropped.
    bool inner = false;
    for (const auto& other : added) inner = inner || (dir != other && files::Within(dir, other));
    if (!inner) folders.push_back(dir);
  }
  return folders;
}

// Tells a call that leaves the working directory, which the user mends by moving a module, from
// other failures such as a module that cannot be read. It needs the error as WithCalledModules
// returned it, before it is turned into plain text.
std::string CalledModulesRemedy(const base::Error& err) {
  if (base::Is(err, helper::ErrCallLeavesWorkingDir)) {
    return "Please ensure that every module called by a local path, also from inside another module, is located "
           "within the current working directory where Zarnith Migrate is being run.";
  }
  return "Please check the configuration and try again.";
}

// The order matters. FindWorkingDirectory stores cwd, which the next two steps use;
// InspectConfiguration stores inspectionData, which CheckVariables dereferences without a test and
// CheckLocalModules reads. The cheap look at the directory comes before the configuration is
// validated and read.
base::Error modularizedValidator::Work(createModContext& c) {
  c.animation->PrintMessage("Checking compatibility of current zarnith configuration...");
  c.animation->Start();
  if (auto err = FindWorkingDirectory(c)) return err;
  if (auto err = CheckWorkingDirectory(c)) return err;
  if (auto err = InspectConfiguration(c)) return err;
  if (auto err = CheckVariables(c)) return err;
  if (auto err = CheckLocalModules(c)) return err;
  c.logger->Info("Modularized configuration validated successfully");
  return {};
}

base::Error modularizedValidator::FindWorkingDirectory(createModContext& c) {
  auto [cwd, cwdErr] = s_.fileUtil->GetCurrentWorkingDirectory();
  if (cwdErr) {
    c.logAndDisplayMsg(
        base::Sprintf("Error getting current directory, err: %v. No migration config will be generated.", cwdErr),
        "Check that you have read permissions in the current directory.", qvlog::Level::kError);
    return cwdErr;
  }
  c.cwd = cwd;
  c.logger->Debug("Current working directory", "cwd", cwd);
  return {};
}

// The lock file is there and no earlier run's output is in the way.
base::Error modularizedValidator::CheckWorkingDirectory(createModContext& c) {
  if (!s_.fileUtil->FileExists(files::Join(c.cwd, kLockFile))) {
    c.animation->Stop();
    std::string msg = base::Sprintf("Zarnith lock file (%s) not found in the current working directory", kLockFile);
    c.logAndDisplayMsg(msg,
                       "Please ensure that the Zarnith lock file is present in the current working directory by "
                       "running zarnith init and try again.",
                       qvlog::Level::kError);
    return base::Error::New(msg);
  }
  // Shows nothing on the terminal itself: it logs, sets modularizedConfigDirExists and returns the
  // error, so that the case can be told apart from other configuration errors later on.
  if (s_.fileUtil->DirectoryExists(files::Join(c.cwd, kModularizedConfigDir))) {
    c.animation->Stop();
    c.modularizedConfigDirExists = true;
    c.logger->Error(base::Sprintf("%s directory already exists", kModularizedConfigDir));
    return cli_errors::ZncConfigError(
        base::Sprintf("a directory named %s already exists in the current working directory", kModularizedConfigDir));
  }
  return {};
}

// The configuration is valid, is read into `inspectionData`, and has
// resources of its own left to move into a module.
base::Error modularizedValidator::InspectConfiguration(createModContext& c) {
  // Validation comes before inspection, so a broken configuration is reported with Zarnith's own
  // message and the advice to run zarnith validate.
  if (auto err = s_.znOps->ValidateFiles(".")) {
    c.animation->Stop();
    base::Error wrapped = base::Errorf("error validating zarnith configuration: %w", err);
    c.logAndDisplayMsg(wrapped.Message(),
                       "Please check if your configuration is valid by running zarnith validate command and try "
                       "again.",
                       qvlog::Level::kError);
    return wrapped;
  }
  auto [mod, inspectErr] = s_.znFileOps->InspectZarnithConfig(c.cwd);
  // An answer without a module is treated like an error, with "no data found" as its cause,
  // because the steps that follow dereference the module.
  if (inspectErr || !mod) {
    c.animation->Stop();
    base::Error wrapped = base::Errorf("error validating zarnith configuration: %w",
                                       inspectErr ? inspectErr : base::Error::New("no data found"));
    c.logAndDisplayMsg(wrapped.Message(), "Please check the configuration and try again.", qvlog::Level::kError);
    return wrapped;
  }
  c.inspectionData = mod;
  // Data sources count as well: a root that has no managed resource but one data source still goes
  // on. If there are neither, nothing is left to move, and the user is told so with a check mark,
  // though an error is returned to end the chain.
  if (mod->ManagedResources.empty() && mod->DataResources.empty()) {
    c.animation->Stop();
    const char* text =
        "Zarnith configuration is fully modularized please make sure there are no local blocks in your root "
        "configuration if you wish to migrate to stacks";
    c.logger->Info(text);
    c.ui->Output(base::Sprintf("%s %s. No changes were made.", helper::CheckMark(), text));
    return cli_errors::ModularizationError("Root module is fully modularized");
  }
  return {};
}

// The root's variables can be handed on to the module call as they are.
base::Error modularizedValidator::CheckVariables(createModContext& c) {
  // Relies on InspectConfiguration having succeeded, which guarantees that the pointer is set.
  const znconfig::Module& mod = *c.inspectionData;
  if (auto err = CheckVariableNamesForModuleCall(mod)) {
    c.logAndDisplayMsg(err.Message(),
                       "Rename the variable (and its references) in the root configuration, or remove it, and try "
                       "again.",
                       qvlog::Level::kError);
    return err;
  }
  if (auto err = CheckVariablesDeclaredInJsonFiles(mod)) {
    c.animation->Stop();
    c.logAndDisplayMsg(err.Message(),
                       "Move these variable blocks into a .zn file of the root configuration (written in the native "
                       "syntax) and try again.",
                       qvlog::Level::kError);
    return err;
  }
  return {};
}

// Every module called by a local path, also from inside another module,
// lies inside the working directory; their folders go into `moduleDirs`.
base::Error modularizedValidator::CheckLocalModules(createModContext& c) {
  // First looks at the root's own calls. Calls made from inside those modules are followed further
  // down, once it is certain that the root's calls stay inside.
  LocalModules local = validateLocallyRefencedMoulesIsUnderRoot(*s_.fileUtil, c);
  if (local.err) {
    c.logAndDisplayMsg(local.err.Message(), "Please check file system permissions and try again",
                       qvlog::Level::kError);
    return local.err;
  }
  if (!local.outside.empty()) {
    c.animation->Stop();
    c.Report().Warn(
        cmdcommon::WarnLog::kNone,
        "We have found the following locally referenced modules that are not under the current working directory:");
    std::vector<std::vector<std::string>> rows;
    for (const auto& [name, src] : local.outside) rows.push_back({name, src});
    s_.tablePrinter->PrintListAsTableWithMultipleCols(rows, {"Module Name", " Source"});
    c.ui->Output("\n");
    const char* text = "Locally referenced modules are not under the current working directory";
    c.logger->Error(text);
    c.logAndDisplayMsg(text,
                       "Please ensure that all locally referenced modules are located within the current working "
                       "directory where Zarnith Migrate is being run.",
                       qvlog::Level::kError);
    return cli_errors::ModularizationError(text);
  }
  // The modules the root calls may call modules of their own: those are
  // copied too, and one that lies outside is refused before anything is
  // written.
  helper::ModuleInspector inspect = [this](const std::string& dir) { return s_.znFileOps->InspectZarnithConfig(dir); };
  // The walk starts from the exact directories called, not from the top folders: "modules" may
  // hold modules that nothing calls, and their calls are of no interest.
  auto [dirs, nestedErr] = WithCalledModules(inspect, c.cwd, local.folders, local.calledDirs);
  if (nestedErr) {
    c.animation->Stop();
    // The remedy is chosen from nestedErr itself. The error returned below is built from its
    // message alone and would no longer match ErrCallLeavesWorkingDir.
    c.logAndDisplayMsg(nestedErr.Message(), CalledModulesRemedy(nestedErr), qvlog::Level::kError);
    return cli_errors::ModularizationError(nestedErr.Message());
  }
  c.moduleDirs = dirs;
  return {};
}

// ---- root files ---------------------------------------------------------

base::Error znFilesFinder::Work(createModContext& c) {
  c.animation->PrintMessage("Locating Zarnith files in the current working directory...");
  c.animation->Start();
  // Looks at the root directory alone, not at its subfolders, whose files belong to modules of
  // their own.
  auto [found, err] = s_.fileUtil->GetFilesByExtensionFromRootDirOnly(".", ".zn");
  c.animation->Stop();
  if (err) {
    c.logAndDisplayMsg(
        base::Sprintf("Error while locating Zarnith files in the current working directory. err: %v", err),
        constants::kContactSupportRemedy, qvlog::Level::kError);
    return err;
  }
  // Only the .zn files count here. A root written wholly in JSON syntax stops at this point, even
  // though the inspector could read it.
  if (found.empty()) {
    c.Report().Warn("No Zarnith files found in the current working directory, modularization cannot be performed.",
                    {"Please ensure you have zarnith files in the directory where you are running this tool."});
    return cli_errors::ZncConfigError("no zarnith files found in directory");
  }
  // Sorted so that later steps meet the files in the same order on every run, whatever order the
  // directory listing had.
  std::sort(found.begin(), found.end());
  c.znFiles = found;
  // The JSON-syntax files belong to the root as well (the inspector read
  // them): without them the child would lack what they declare.
  auto [json, jerr] = s_.fileUtil->GetFilesByExtensionFromRootDirOnly(".", ".json");
  if (jerr) {
    c.logAndDisplayMsg(
        base::Sprintf("Error while locating Zarnith files in the current working directory. err: %v", jerr),
        constants::kContactSupportRemedy, qvlog::Level::kError);
    return jerr;
  }
  c.znJsonFiles.clear();
  // The search by ".json" also returns files that are not configuration, such as a package.json.
  // Just those ending in ".zn.json" are kept, so main.zn.json stays and package.json goes.
  for (const auto& f : json) {
    if (f.ends_with(".zn.json")) c.znJsonFiles.push_back(f);
  }
  std::sort(c.znJsonFiles.begin(), c.znJsonFiles.end());
  c.logger->Info(base::Sprintf("Found %d Zarnith files in the current working directory", found.size()));
  c.ui->Output(base::Sprintf("%s Found %d zarnith files in the root directory", helper::CheckMark(), found.size()));
  return {};
}

// ---- confirmation and workspaces ----------------------------------------

base::Error workspaceFinder::Work(createModContext& c) {
  // The notes come before the question, so the user has read what will be created and copied by
  // the time they answer. The format takes the output folder's name three times.
  c.Report().Warn(
      cmdcommon::WarnLog::kNone,
      base::Sprintf(
          "You're about to begin the modularization process.\nPlease read the following important notes "
          "carefully:\n\n  1. A folder named \"%s\" will be created to store the new modularized\n     configuration "
          "generated from your current setup.\n  2. All directories containing locally referenced modules will be "
          "copied into the\n     \"%s\" folder.\n  3. The \"%s\" folder must not already exist in the current working "
          "directory.\n  4. All required providers must be referenced exclusively from a variable block\n  5. All "
          "folders for locally referenced modules must be located within the current working\n     directory where "
          "zn-migrate is being run.\n",
          kModularizedConfigDir, kModularizedConfigDir, kModularizedConfigDir));
  ui::YesNoPrompt prompt{"Confirmation required", "proceed with the modularization process.", "cancel and abort.", ""};
  // Nothing has been written yet, so a refusal needs no clean-up. ErrStopChain ends the steps that
  // would follow, and modulesCreateAborted records that the user chose this, which lets the run
  // end with status 0 instead of as a failure.
  if (!s_.ynUtil->ProvideYesNoPrompt(prompt)) {
    c.ui->Output(
        "You chose not to proceed with the modularization process.\nOperation canceled \u2014 no changes were made.");
    c.modulesCreateAborted = true;
    return cmdcommon::ErrStopChain;
  }
  c.logger->Info("Finding workspaces associated with the config");
  c.animation->PrintMessage("Finding workspaces associated with the config...");
  c.animation->Start();
  // On success this has replaced workspacesList, so the counts logged and printed below are of the
  // workspaces found, not of those asked for.
  base::Error err = selectWorkspaces(c);
  c.animation->Stop();
  if (err) {
    c.logAndDisplayMsg(base::Sprintf("Error while selecting Ulv workspaces %v", err), kSelectRemedy,
                       qvlog::Level::kError);
    return err;
  }
  c.logger->Info(
      base::Sprintf("selected %d workspaces associated with the config for modularization", c.workspacesList.size()));
  c.ui->Output(base::Sprintf("%s Found %d Ulv Zarnith workspaces associated with the configuration.",
                             helper::CheckMark(), c.workspacesList.size()));
  return {};
}

// The choice depends on the configuration file alone. With one, its names are candidates that are
// checked one by one through the API; without one, the CLI lists what belongs to the current
// directory.
base::Error workspaceFinder::selectWorkspaces(createModContext& c) {
  if (c.configFile.empty()) return getWorkspacesUsingCli(c);
  c.logger->Debug("config file provided, fetching workspaces");
  return getWorkspacesUsingApi(c);
}

base::Error workspaceFinder::getWorkspacesUsingCli(createModContext& c) {
  c.logger->Debug("getting workspaces using cli");
  auto [list, err] = s_.znOps->GetWorkspaces(".");
  // An empty list without an error is a failure too, since the steps after this one have nothing
  // to work on. In both cases workspacesList is left as it was.
  if (err || list.empty()) {
    base::Error e = err ? err : base::Error::New(kNoWorkspaces);
    c.logger->Error("Error while getting workspaces using cli: %v", "error", e);
    return e;
  }
  c.logger->Info(base::Sprintf("found %d workspaces associated with the zarnith config", list.size()));
  c.workspacesList = list;
  return {};
}

// Reads each name of workspacesList and then puts those that were found in its place. One failure
// does not end the run: with "a" found and "b" refused, the user sees a table with the row for
// "b", and the run goes on with "a" alone. An error is returned just when no client could be made
// or no name was found.
base::Error workspaceFinder::getWorkspacesUsingApi(createModContext& c) {
  zne::Config cfg;
  cfg.Address = base::Sprintf("%s://%s", "https", c.ulvCloudBlock->HostnameAttribute);
  cfg.Token = c.ulvCloudBlock->TokenAttribute;
  cfg.RetryServerErrors = true;
  auto [client, cerr] = s_.znOps->NewZncClient(cfg);
  if (cerr || !client) {
    c.animation->Stop();
    return base::Errorf("error while creating ZNC client: %v", cerr ? cerr : base::Error::New("no client"));
  }
  std::vector<std::string> found;
  std::vector<std::vector<std::string>> failed;
  for (const std::string& name : c.workspacesList) {
    c.logger->Debug(base::Sprintf("fetching workspace %s using api", name));
    auto [ws, err] = s_.zncOps->ReadWorkspace(*client, c.ulvCloudBlock->OrganizationAttribute, name);
    // An answer without a workspace is handled as a failure of that name, so ws can be
    // dereferenced below.
    if (err || !ws) {
      std::string text = base::Sprintf("Error while fetching workspace %s using api: %v", name,
                                       err ? err : base::Error::New("empty answer"));
      c.logger->Error(text);
      failed.push_back({name, text});
      continue;
    }
    found.push_back(ws->Name);
  }
  // Stopped here so that the table is not printed into a running animation. Work stops it once
  // more after the return, so Stop has to bear being called twice.
  c.animation->Stop();
  if (!failed.empty()) {
    c.Report().Warn(cmdcommon::WarnLog::kNone, "The following workspaces could not be backed up:");
    s_.tablePrinter->PrintListAsTableWithMultipleCols(failed, {"Workspace", "Error Message"});
    c.ui->Output("\n");
  }
  // Comes after the table, so when every name failed the user still sees the reason for each
  // before the general message.
  if (found.empty()) return base::Error::New(kNoWorkspaces);
  c.workspacesList = found;
  return {};
}

}  // namespace modcreate
