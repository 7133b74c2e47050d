// The migration configuration directory: the built-in templates and the
// generated `variables.zn` that declares their inputs with what `prepare`
// found.
#include <map>
#include <set>

#include "cli_errors/cli_errors.h"
#include "commands/prepare/prepare.h"
#include "commands/prepare/text.h"
#include "constants/constants.h"
#include "constants/dirs.h"
#include "libs/base/core/format.h"
#include "libs/base/core/unicode.h"
#include "libs/base/os/embed.h"
#include "libs/base/os/files.h"
#include "libs/base/os/signal.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmwrite/ast.h"
#include "libs/zne/variables.h"

// Embeds the template tree, renders the variables file in memory and puts both into the migration
// configuration directory. generateMigrationConfigFiles drives it: GenerateMigrationVariables
// refuses clashing names, sets mode and working directory on the shared workspace records and
// builds one variable block per input; WriteMigrationConfigDir then writes the templates and that
// text. The modes have to be set before WorkspaceMap reads them. The writing forks on whether the
// directory was there at the start: it is updated in place, on some branches after a backup, or
// staged and put in place whole.
ZN_EMBEDDED_TREE(migration_templates);

namespace prepare {

// The same tree feeds the copy into the folder and the table in Outputs(), so a template added to
// it reaches both without a change here.
const base::embed::FS& MigrationTemplates() { return zn_embed_migration_templates(); }

namespace {

using dynval::Value;
using Attrs = std::map<std::string, Value>;

// Normalizes to NFC, so an "e" followed by a combining acute accent and the single composed letter
// give the same text. Map keys do not pass through here and are normalized where they are built.
Value Str(const std::string& s) { return dynval::StringVal(base::NFC(s)); }

// The map hands its entries over sorted by key, so their order does not depend on how a caller
// wrote its attributes.
Value Obj(const Attrs& attrs) {
  std::vector<std::pair<std::string, Value>> v(attrs.begin(), attrs.end());
  return dynval::ObjectVal(std::move(v));
}

Value ListValue(const std::vector<std::string>& items) {
  // With no items there is no element to take a type from, so the string type is named outright.
  if (items.empty()) return dynval::ListValEmpty(dynval::String);
  std::vector<Value> v;
  for (const auto& s : items) v.push_back(Str(s));
  return dynval::ListVal(std::move(v));
}

// A search from the end that starts at position 0 can match only there, so the rest of the string
// is not scanned. An empty prefix matches.
bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

// The key and working directory of one migration directory.
std::pair<std::string, std::string> UnitKey(const std::string& cwd, const std::string& dir) {
  // "." is no usable key, so the working directory's own name stands in: under "/work/app", "."
  // gives "app" and "/work/app", while "net" gives "net" and "/work/app/net". A subdirectory
  // called "app" would then share the first key, which CheckMigrationKeys refuses.
  if (dir == ".") return {text::LastElement(cwd), cwd};
  return {dir, cwd + "/" + dir};
}

Value VariableAttributes(const entities::Variable& v) {
  // An environment value is text whatever the declared type: sent as
  // configuration-language text it would reach the workspace's environment
  // with the quotes of its encoding.
  const bool text = v.SourceType == entities::kValueSourceEnv;
  // Ends up inverted as `ozm`. A string variable gives false and a list gives true, as does one
  // with no known type; one from the environment gives false even when declared as a list.
  const bool primitive = text || (!v.Type.IsNil() && v.Type.IsPrimitiveType());
  // A value that was not set and one that is null both come out as a null of no particular type,
  // so the attribute is present either way.
  Value value = v.Value.IsNil() || v.Value.IsNull() ? dynval::NullVal(dynval::DynamicPseudoType) : v.Value;
  return Obj({{"description", Str(v.Description)},
              {"sensitive", dynval::BoolVal(v.Sensitive)},
              {"name", Str(v.Name)},
              {"source_type", Str(v.SourceType)},
              {"value", value},
              {"ozm", dynval::BoolVal(!primitive)}});
}

// Keyed by the local workspace name, with the hosted name inside. Reads WorkspaceMode and
// ZneWorkingDir, so it must run after GenerateMigrationVariables has set them.
Value WorkspaceMap(const entities::ZncConfig& cfg) {
  Attrs out;
  for (const auto& ws : cfg.Workspaces) {
    Attrs vars;
    // A workspace without variables still gets a `variables_map`, an empty one.
    if (ws->Variables) {
      for (const auto& [key, var] : ws->Variables->VariablesBlocks) {
        if (var) vars[base::NFC(key)] = VariableAttributes(*var);
      }
    }
    Attrs w{{"workspace_mode", Str(ws->WorkspaceMode)},
            {"znc_workspace_name", Str(ws->ZncName)},
            {"variables_map", Obj(vars)}};
    // The attribute is left out altogether in the other mode, not set to an empty string. One run
    // gives its workspaces a single mode, so their objects agree on having it.
    if (ws->WorkspaceMode == entities::kWorkspaceModeVcs) w["zne_working_directory"] = Str(ws->ZneWorkingDir);
    out[base::NFC(ws->LocalName)] = Obj(w);
  }
  return Obj(out);
}

// Returns a complete heredoc, opening and closing marker included, to be inserted as it stands. A
// null entry in the table makes an empty line without the indent, and the last entry is two
// adjacent literals that join into one line.
std::string MigrationDirectoriesDescription() {
  static const char* const kLines[] = {
      "This contains the map with all the information required to create Ulv Zarnith / ZNE workspaces.",
      "The key is indicative of the folder which contains the configs.",
      "The individual parameters are described below:",
      nullptr,
      "backend_file_name - Contains the name of the zn-file that has the backend block",
      "current_backend - Indicates the current backend",
      "project_name - Name of Project under which the workspaces will be created in Ulv zarnith / ZNE",
      "tags - Tags that get created when there are multiple zarnith workspaces",
      "working_directory - The directory path where the configs are detected",
      "workspace_map - The mapping of the local workspace to the ZNE / Ulv Zarnith workspace that is going to be "
      "created.",
  };
  std::string s = "<<-EOT\n";
  for (const char* l : kLines) s += l ? std::string("    ") + l + "\n" : "\n";
  return s + "EOT";
}

// Stops at the first failure and may leave a block half filled. The caller then gives up the whole
// file, so such a body is not rendered.
base::Error Append(ozmwrite::Body& body, const std::string& name, const Value& description, const Value& def) {
  auto [block, err] = body.AppendNewBlock("variable", {name});
  if (err) return err;
  if (auto r = block->Body()->SetAttributeValue("description", description); r.err) return r.err;
  if (auto r = block->Body()->SetAttributeValue("default", def); r.err) return r.err;
  return {};
}

}  // namespace

base::Error CheckMigrationKeys(const MigrationData& data) {
  // Each map leads from a name to its first holder. `emplace` leaves an entry that is already
  // there untouched, so on a clash `it->second` is the earlier holder and the error can name both.
  std::map<std::string, std::string> keys, projects, hosted;
  for (const auto& cfg : data.ZncConfigs) {
    const std::string dir = cfg->DirectoryPath;
    // Must be built just as the key of `units` is, normalization included; otherwise two
    // directories could pass here and then overwrite each other there. Under "/work/app", "." and
    // "app" both give "app" and are refused.
    const std::string key = base::NFC(UnitKey(data.Cwd, dir).first);
    if (auto [it, fresh] = keys.emplace(key, dir); !fresh) {
      return base::Errorf("directories %q and %q would both be migrated under the key %q", it->second, dir, key);
    }
    if (auto [it, fresh] = projects.emplace(cfg->ProjectName, dir); !fresh) {
      return base::Errorf("directories %q and %q would both be migrated to the project %q", it->second, dir,
                          cfg->ProjectName);
    }
    for (const auto& ws : cfg->Workspaces) {
      // Names the directory too, because `hosted` spans the whole run: the two workspaces in a
      // clash may have the same local name in different directories.
      const std::string who = base::Sprintf("workspace %q of directory %q", ws->LocalName, dir);
      if (auto [it, fresh] = hosted.emplace(ws->ZncName, who); !fresh) {
        return base::Errorf("%s and %s would both be migrated to the workspace %q", it->second, who, ws->ZncName);
      }
    }
  }
  return {};
}

base::Result<std::string> GenerateMigrationVariables(MigrationData& data, const std::vector<std::string>& skipped) {
  // Comes before the workspaces are changed, so a refusal leaves `data` as it was.
  if (auto err = CheckMigrationKeys(data)) return err;
  // One token ID decides the mode for the whole run; an empty one means the CLI mode.
  const bool vcs = !data.VcsOAuthTokenID.empty();
  for (const auto& cfg : data.ZncConfigs) {
    for (const auto& ws : cfg->Workspaces) {
      ws->WorkspaceMode = vcs ? entities::kWorkspaceModeVcs : entities::kWorkspaceModeCli;
      // The root directory is written as an empty path here, while a subdirectory such as
      // "net/prod" keeps its relative path.
      ws->ZneWorkingDir = cfg->DirectoryPath == "." ? "" : cfg->DirectoryPath;
    }
  }
  // Without git data a default-made record stands in, so the rows below need no null checks.
  const entities::GitData git = data.GitData ? *data.GitData : entities::GitData{};
  auto file = ozmwrite::NewEmptyFile();
  auto& body = *file->Body();
  const std::string service = data.HostName == constants::kDefaultHostname ? "Ulv Zarnith" : "Zarnith Enterprise";
  const bool on_migration_branch = StartsWith(git.CurrentBranch, kMigrationBranchPrefix);

  struct Var {
    const char* name;
    const char* description;
    Value def;
  };
  // The blocks appear in the file in this order. Pushing is allowed with a VCS connection or on a
  // migration branch, whereas a pull request needs a migration branch, a source branch and the
  // user's request together: with a token but a branch lacking the prefix, `allow_commit_push` is
  // true and `create_pr` false.
  const Var vars[] = {
      {"organization_name", "Ulv Zarnith / ZNE organization name in which the workspaces will be migrated",
       Str(data.OrgName)},
      {"zne_hostname", "Zarnith Enterprise hostname to create resources", Str(data.HostName)},
      {"zn_version", "Zarnith version to be used for migration", Str(data.ZnVersion)},
      {"vcs_oauth_token_id",
       "OAuth token ID for the VCS provider. This is used to create the VCS connection in ZNE / Ulv Zarnith",
       Str(data.VcsOAuthTokenID)},
      {"git_migration_branch", "Branch to which the migration changes will be pushed", Str(git.CurrentBranch)},
      {"git_remote", "Name of the GitHub Remote Stream to which the changes will be pushed e.g Origin",
       Str(git.RemoteName)},
      {"git_source_branch", "Base branch to which the pull request will be opened", Str(git.SourceBranch)},
      {"github_identifier", "GitHub repository identifier in the form of <ORG/REPO_NAME> ", Str(git.RepoIdentifier)},
      {"git_commit_message", "The commit message to be used for creating the git commit with migration changes",
       Str(base::Sprintf("[skip ci] Migrating local Workspaces from %s to %s", text::LastElement(data.Cwd), service))},
      {"allow_commit_push", "Allow commit push to the git repo", dynval::BoolVal(vcs || on_migration_branch)},
      {"create_pr", "Create a pull request for the changes",
       dynval::BoolVal(!git.SourceBranch.empty() && on_migration_branch && git.CreatePullRequest)},
      {"skipped_zn_dirs", "List of directories that are skipped from migration", ListValue(skipped)},
  };
  for (const auto& v : vars) {
    if (auto err = Append(body, v.name, Str(v.description), v.def)) return err;
  }

  Attrs units;
  for (const auto& cfg : data.ZncConfigs) {
    const auto [key, wd] = UnitKey(data.Cwd, cfg->DirectoryPath);
    std::string backend = cfg->BackendFileName;
    // A back-end file inside the directory is stored relative to it: "/work/app/net/main.zn" under
    // "/work/app/net" becomes "main.zn". Other paths stay as they are.
    if (backend != wd && base::files::Within(backend, wd)) backend = base::files::Rel(wd, backend).value;
    units[base::NFC(key)] = Obj({{"backend_file_name", Str(backend)},
                                 {"current_backend", Str(cfg->CurrentBackend)},
                                 {"working_directory", Str(wd)},
                                 {"project_name", Str(cfg->ProjectName)},
                                 {"tags", ListValue({cfg->ProjectName})},
                                 {"workspace_map", WorkspaceMap(*cfg)}});
  }
  // Not made through Append, because this description is a heredoc and goes in as a raw token
  // instead of a value.
  auto [block, err] = body.AppendNewBlock("variable", {"migration_directories"});
  if (err) return err;
  auto raw = ozmwrite::Tokens{ozmwrite::MakeToken(ozmsyntax::TokenOHeredoc, MigrationDirectoriesDescription())};
  if (auto r = block->Body()->SetAttributeRaw("description", raw); r.err) return r.err;
  if (auto r = block->Body()->SetAttributeValue("default", Obj(units)); r.err) return r.err;
  return file->Bytes();
}

// The first name where nothing stands, not even a dangling link or a file,
// which the copy would otherwise be refused at.
sys::OutputPath PrepCmdHelper::getBackupFolderName() {
  // Has no upper limit: with the names for 0 and 1 taken, it returns the one for 2. Names come
  // from the outputs table, so a backup is an output that the table knows.
  for (int n = 0;; ++n) {
    sys::OutputPath name = Outputs().Backup(constants::kMigrationConfigsDir, n);
    if (!fileUtil->DirectoryExists(name.Path()) && !base::files::Exists(name.Path())) return name;
  }
}

base::Error PrepCmdHelper::generateMigrationConfigFiles(MigrationData& data, const std::vector<std::string>& skipped) {
  // Everything is generated first, so that a refusal writes nothing.
  auto [text, gen_err] = GenerateMigrationVariables(data, skipped);
  // The refusals of CheckMigrationKeys arrive here, which is why the remedy speaks of renaming or
  // skipping.
  if (gen_err) {
    logAndDisplayMsg(base::Sprintf("%v. No migration config will be generated.", gen_err),
                     "Rename one of the directories or workspaces, or leave one out with -skip-dir.",
                     qvlog::Level::kError);
    return gen_err;
  }
  // Already reported by the callee; a second message here would show the failure twice.
  if (auto err = WriteMigrationConfigDir(data, text)) return err;
  const std::string path = base::files::Join(constants::kMigrationConfigsDir, kVariablesFile);
  ui->Output(base::Sprintf("%s Migration config generation completed", helper::CheckMark()));
  ui->Output(
      base::Sprintf("%s holds the collected variable values, sensitive ones included; it is readable by you "
                    "alone. Do not commit or share it.",
                    path));
  return {};
}

base::Error PrepCmdHelper::WriteMigrationConfigDir(MigrationData& data, const std::string& text) {
  // Read once, before anything is written, since the writing itself creates the directory. The
  // backup, the kind of output path and the way of writing all follow this one answer.
  const bool existed = fileUtil->DirectoryExists(constants::kMigrationConfigsDir);
  // An existing directory is brought up to date in place, so that the
  // tool's own files in it stay; an interrupt waits until that is done, as
  // it does for a new one, written under a staging name and put in place
  // once complete: `execute` never meets a part of one. An interrupt that
  // came meanwhile ends the run when the hold ends, before the next line.
  base::SignalHold hold;
  if (existed) {
    // Creating refuses a directory that a link stands for (a repository may
    // hold one leading out of it), before anything is copied from it or
    // written into it.
    if (auto err = fileUtil->CreateDirectory(constants::kMigrationConfigsDir)) {
      Report().Fail(base::Sprintf("Error creating directory %s: %v", constants::kMigrationConfigsDir, err),
                    base::Sprintf("error creating directory %s: %v", constants::kMigrationConfigsDir, err));
      return err;
    }
    // The conditional yields a temporary string, not the field itself; binding it to a const
    // reference keeps it alive to the end of the block.
    const std::string& branch = data.GitData ? data.GitData->CurrentBranch : std::string();
    // A backup is made on a migration branch or when no branch is known. On another named branch
    // the directory is updated without one.
    if (branch.empty() || StartsWith(branch, kMigrationBranchPrefix)) {
      const sys::OutputPath backup = getBackupFolderName();
      // The tool's plugin links in this folder lead out of it: kept as links.
      auto copy = [&](const std::vector<sys::OutputPath>& staged) {
        return fileUtil->CopyDir(constants::kMigrationConfigsDir, staged[0].Path(), sys::Links::kKeep);
      };
      // A failed backup ends the run here, before a file in the existing directory is overwritten.
      if (auto err = fileUtil->WriteDirectoriesWhole({backup}, copy)) {
        auto e = base::Errorf("error copying directory %s: %v", constants::kMigrationConfigsDir, err);
        logAndDisplayMsg(e.Message(), text::ReadTreeRemedy(constants::kMigrationConfigsDir, err), qvlog::Level::kError);
        return e;
      }
      ui->Output(base::Sprintf(
          "%s The migration configuration directory already exists. Zarnith Migrate is copying the directory to %s.",
          helper::CheckMark(), backup.Path()));
    }
  }
  // Reports its own failures; the writer's own (the folder could not be
  // staged or put in place) are reported below.
  auto write = [&](const sys::OutputPath& dir) -> base::Error {
    auto copy_err = fileUtil->CopyDirFromEmbeddedFs(MigrationTemplates(), ".", dir.Path());
    animation->Stop();
    if (copy_err) {
      Report().Fail(base::Sprintf("Error copying directory %s: %v", "workspace_variables_module", copy_err),
                    base::Sprintf("error copying directory %s: %v", "workspace_variables_module", copy_err));
      return copy_err;
    }
    // In the folder in place a listed output, in a staging folder a file
    // of a folder not yet there.
    const sys::OutputPath target =
        existed ? Outputs().File(base::files::Join(dir.Path(), kVariablesFile)) : dir.Inside(kVariablesFile);
    const std::string& path = target.Path();
    // It holds the collected values, secrets included: readable by its
    // owner alone.
    auto write_err = fileUtil->WritePrivateFile(target, text);
    if (write_err) {
      Report().Fail(base::Sprintf("Error writing file %s: %v", path, write_err),
                    base::Sprintf("error writing file %s: %v", path, write_err));
    }
    return write_err;
  };
  const sys::OutputPath folder = Outputs().Folder(constants::kMigrationConfigsDir);
  // Only the new directory goes through staging. Writing an existing one whole would replace it,
  // and with it the files that are to stay.
  base::Error err = existed
                        ? write(folder)
                        : fileUtil->WriteDirectoriesWhole(
                              {folder}, [&](const std::vector<sys::OutputPath>& staged) { return write(staged[0]); });
  // The test keeps out what `write` has already reported, so that each failure is shown once.
  if (base::Is(err, base::files::ErrStaging)) {
    Report().Fail(base::Sprintf("Error creating directory %s: %v", constants::kMigrationConfigsDir, err),
                  base::Sprintf("error creating directory %s: %v", constants::kMigrationConfigsDir, err));
  }
  return err;
}

}  // namespace prepare
