// Finding the configuration directories and examining them several at once:
// back end, init, validate, workspaces, declared variables and their values.
#include <algorithm>
#include <set>
#include <thread>

#include "cli_errors/cli_errors.h"
#include "commands/prepare/prepare.h"
#include "commands/prepare/text.h"
#include "constants/dirs.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/core/utf8.h"
#include "libs/base/os/files.h"
#include "libs/base/sync/channel.h"
#include "libs/base/sync/sync.h"
#include "libs/multierror/multierror.h"
#include "util/string/string.h"

namespace prepare {

namespace {

using entities::ZncConfigErrorData;
using ErrPtr = std::shared_ptr<ZncConfigErrorData>;

// Throughout the examination a null ErrPtr means success. The kind given here later decides,
// through IsSkipKind, whether the directory is listed as skipped or shown in the failure table.
ErrPtr Fail(const cli_errors::ZncConfigError& kind, std::string details) {
  return std::make_shared<ZncConfigErrorData>(ZncConfigErrorData{kind, std::move(details)});
}

// One problem of a declaration, for the failure table: the variable, where
// it stands (the directory is in the table's own column) and what is wrong,
// the detail on a line of its own so that the table's column keeps it whole.
std::string DeclarationProblem(const std::string& name, const std::string& file, const ozm::Block& block,
                               const ozm::Diagnostic& d) {
  // A diagnostic without a subject of its own is placed at the start of the declaration, so the
  // text always has a position, as in: variable "region" (vars.zn:3,1).
  const ozm::Pos at = d.Subject ? d.Subject->Start : block.DefRange.Start;
  std::string out =
      base::Sprintf("variable \"%s\" (%s:%d,%d): %s", name, text::LastElement(file), at.Line, at.Column, d.Summary);
  if (!d.Detail.empty()) out += "\n  " + d.Detail;
  return out;
}

// One worker's result with the warnings it has for the screen.
struct DirResult {
  entities::ZncConfigData Data;
  std::vector<std::string> Warnings;
};

// These two kinds mean there is nothing to migrate rather than something to correct. A kind added
// here leaves the failure table and counts towards the "every directory skipped" answer of
// ReportSkipped.
bool IsSkipKind(const cli_errors::ZncConfigError& kind) {
  return kind == cli_errors::ErrNoBackendBlock || kind == cli_errors::ErrBackendNotSupported;
}

// The name a directory is shown and filed under.
std::pair<std::string, size_t> FindRelPathWithLen(const std::string& cwd, const std::string& dir) {
  std::string name;
  if (dir == cwd || dir == ".") {
    name = text::LastElement(cwd);
  } else {
    name = stringutil::RemoveSubString(dir, cwd);
    if (!name.empty() && name[0] == '/') name = name.substr(1);
  }
  // The size is in bytes, not screen columns: a name with an accented letter in UTF-8 asks for a
  // slightly wider table column than it fills.
  return {name, name.size()};
}

}  // namespace

// When the snake-case form comes out empty, the plain lower-case name is used instead, so that a
// non-empty name does not turn into an empty project or workspace name.
std::string ConvertName(const std::string& name) {
  std::string snake = base::SnakeCase(name, "?");
  if (snake.empty()) return base::ToLower(name);
  return base::ToLower(snake);
}

// The root directory "." has no name of its own and takes the last element of cwd. For others any
// slash left becomes an underscore, so net/prod gives net_prod.
std::string ProjectName(const std::string& cwd, const std::string& dir) {
  if (dir == ".") return ConvertName(text::LastElement(cwd));
  std::string name = ConvertName(dir);
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

base::Result<std::vector<std::string>> PrepCmdHelper::findZnDirs(const std::string& cwd,
                                                                 const std::vector<std::string>& skip) {
  // The scan starts at ".", while cwd only serves the names shown, so both must stand for the same
  // place. The paths found here are later used unchanged as keys: for the config file's projects
  // and for the skip check.
  auto [dirs, err] = fileUtil->ScanForDirectoriesContainingFilesWithExtensions(".", skip, {".zn"});
  if (err) {
    auto e = base::Errorf(
        "unable to find directories containing zarnith files, err %v. zarnith migrate will not generate migration "
        "configuration.",
        err);
    logAndDisplayMsg(e.Message(), text::ReadTreeRemedy(".", err), qvlog::Level::kError);
    return e;
  }
  // The configuration is UTF-8 text: a name that is not would be written
  // with its bytes replaced, naming a folder that does not exist.
  std::erase_if(dirs, [&](const std::string& d) {
    // Removal comes before the emptiness test below, so a tree whose only directories have such
    // names ends with ErrNoZarnithDirectories and not with an empty success.
    if (base::utf8::Valid(d)) return false;
    Report().Warn(
        base::Sprintf("The directory %q is left out of the migration: its name is not valid UTF-8, which the migration "
                      "configuration cannot hold. Rename it to migrate it.",
                      d));
    return true;
  });
  if (dirs.empty()) {
    logAndDisplayMsg(base::Sprintf("No directories containing Zarnith files found in %s, err: %v. Zarnith Migrate "
                                   "will not generate migration configuration.",
                                   text::LastElement(cwd), cli_errors::ErrNoZarnithDirectories.Err()),
                     "Ensure your Zarnith configuration exists in the current directory or subdirectories",
                     qvlog::Level::kError);
    return {{}, cli_errors::ErrNoZarnithDirectories};
  }
  // The column is at least as wide as its heading, 24 characters, and grows to the longest name.
  size_t width = std::string("Zarnith File Directories").size();
  std::vector<std::string> names;
  for (const auto& d : dirs) {
    auto [name, len] = FindRelPathWithLen(cwd, d);
    names.push_back(name);
    width = std::max(width, len);
  }
  ui->Output(
      base::Sprintf("%s Found %d directories with Zarnith files", helper::CheckMark(), static_cast<int>(dirs.size())));
  Tables()->PrintListAsTable(names, "Zarnith File Directories", width);
  return dirs;
}

// Turns the raw results of ExamineDirs into the final answer: the skipped are reported, then the
// failed, and what is left is returned. When Err is set, Configs and Skipped are left empty, so a
// caller must look at Err first.
PrepCmdHelper::Examination PrepCmdHelper::zncCfgFinder(const std::string& cwd, const std::vector<std::string>& dirs,
                                                       const std::vector<std::string>& skip) {
  Examination out;
  Gathered found = ExamineDirs(cwd, dirs);
  if (found.Err) {
    out.Err = found.Err;
    return out;
  }
  // The skip list's own entries first, then the directories skipped for
  // their back end; shown and kept in sorted order.
  std::vector<std::string> skipped(skip.begin(), skip.end());
  skipped.insert(skipped.end(), found.Skipped.begin(), found.Skipped.end());
  const std::string all_skipped = base::Sprintf(
      "All %d directories either have errors or do not have a supported backend to migrate. No migration config will "
      "be generated.",
      static_cast<int>(dirs.size()));
  // ReportSkipped runs only when the list has entries, and it sorts that list in place; the
  // Skipped returned at the end relies on this for its order.
  if (!skipped.empty() && ReportSkipped(dirs, skipped)) {
    Report().Fail(all_skipped);
    out.Err = cli_errors::ErrAllDirectoriesSkipped;
    return out;
  }
  if (!found.Failures.empty()) ReportFailures(found.Failures);
  // No directory gave a configuration: everything scanned was skipped or
  // failed. Decided from the configurations themselves rather than from a
  // count that the skip list's own entries (never scanned) would upset.
  if (found.Configs.empty()) {
    // Reached for mixtures the check above lets through: with directory a skipped and b failed,
    // not every directory is in the skip list, yet there is still nothing to migrate.
    ui->Error(all_skipped);
    out.Err = cli_errors::ErrAllDirectoriesSkipped;
    return out;
  }
  out.Configs = std::move(found.Configs);
  out.Skipped = std::move(skipped);
  return out;
}

// Workers take directories from one queue and send what they find to two others, each emptied by a
// collector thread of its own. No lock guards found or errors, because each is written by one
// collector only and read here after both have been joined.
PrepCmdHelper::Gathered PrepCmdHelper::ExamineDirs(const std::string& cwd, const std::vector<std::string>& dirs) {
  Gathered found;
  multierror::ErrorPtr errors;

  // Below one worker nothing would be examined; the flag is refused before
  // this, and this keeps a direct caller from hanging.
  const size_t slots = static_cast<size_t>(std::max(1, maxParallel));
  // Every directory is queued at once, in order; `slots` workers take them
  // one at a time, so at most that many examinations (and tool runs) are
  // under way and no thread waits for a turn.
  base::Channel<std::string> dir_queue(dirs.size());
  // The queue has room for every directory, so these sends need no worker running yet. Closing it
  // is what ends the workers' loops once the queue is empty.
  for (const auto& dir : dirs) (void)dir_queue.Send(dir);
  dir_queue.Close();
  base::Channel<DirResult> results;
  base::Channel<base::Error> error_queue;

  animation->PrintMessage("Fetching migration configuration for Zarnith directories");
  logger->Info("fetching migration configuration for zarnith directories ...");
  animation->Start();

  // With 8 slots and 3 directories only 3 threads start. The same number goes to the wait group
  // before the first thread exists, so Wait cannot return too early.
  const size_t worker_count = std::min(slots, dirs.size());
  base::WaitGroup workers;
  std::vector<std::thread> threads;
  threads.reserve(worker_count);
  workers.Add(static_cast<int>(worker_count));
  for (size_t i = 0; i < worker_count; ++i) {
    // The channels are captured by copy and the code relies on the copies sharing one queue with
    // the originals. The wait group is captured by reference and must outlive the threads, which
    // the join below ensures.
    threads.emplace_back([this, &workers, dir_queue, results, error_queue, cwd] {
      while (auto dir = dir_queue.Recv()) {
        auto [abs, abs_err] = base::files::Abs(cwd);
        if (abs_err) {
          // This error concerns the whole run: one entry in error_queue makes ExamineDirs return
          // Err. A problem within a single directory travels in the result's own Err instead and
          // leaves the others alone.
          logger->Info(base::Sprintf("error getting absolute path of : %s %s", cwd, *dir));
          (void)error_queue.Send(abs_err);
          continue;
        }
        // Each result owns its warnings, so workers share no list. The absolute path is used for
        // the work, while the Cwd recorded below is the one the caller gave.
        DirResult data;
        data.Data = processEachDirForZnConfig(abs, *dir, &data.Warnings);
        data.Data.Cwd = cwd;
        (void)results.Send(std::move(data));
      }
      workers.Done();
    });
  }

  // The collectors must be running before the wait below: a worker whose send has to wait for a
  // receiver would otherwise never finish, and neither would the wait.
  base::WaitGroup collectors;
  collectors.Add(2);
  std::thread error_collector([&] {
    while (auto e = error_queue.Recv()) errors = multierror::Append(errors, {*e});
    collectors.Done();
  });
  std::thread result_collector([&] {
    while (auto got = results.Recv()) Gather(cwd, got->Data, got->Warnings, found);
    collectors.Done();
  });

  // The order is fixed. The result queues may close only when no worker can send any more, and the
  // collectors end only once those queues are closed; waiting for the collectors first would block
  // for ever.
  workers.Wait();
  for (auto& t : threads) t.join();
  results.Close();
  error_queue.Close();
  collectors.Wait();
  error_collector.join();
  result_collector.join();

  if (errors && errors->Len() > 0) {
    animation->Stop();
    found.Err = base::Error(errors);
    return found;
  }
  // Workers finish in no fixed order, so sorting by path keeps the outcome the same from run to
  // run. Failures needs no sorting as it is a map, and ReportSkipped sorts the skipped ones.
  std::sort(found.Configs.begin(), found.Configs.end(),
            [](const auto& a, const auto& b) { return a->DirectoryPath < b->DirectoryPath; });
  animation->Stop();
  logger->Info("completed fetching migration configuration for zarnith directories ...");
  return found;
}

// Called on the result collector's thread alone, which is why it may change found without a lock.
// The animation is stopped around each message so that the two do not mix on the terminal.
void PrepCmdHelper::Gather(const std::string& cwd, const entities::ZncConfigData& r,
                           const std::vector<std::string>& warnings, Gathered& found) {
  // Warnings are shown even if the directory failed: one workspace may have left a warning before
  // a later one ended the examination.
  if (!warnings.empty()) {
    animation->Stop();
    for (const auto& w : warnings) Report().Warn(w);
    animation->Start();
  }
  if (r.Err) {
    animation->Stop();
    logger->Error(base::Sprintf("error while processing directory %s err: %s", r.Dir, r.Err->ErrDetails));
    if (IsSkipKind(r.Err->ErrType)) {
      // The path is kept as it was scanned, "." included, because ReportSkipped compares it with
      // the entries of dirs. Failures are only displayed, so there "." is replaced by the folder's
      // name.
      found.Skipped.push_back(r.Dir);
    } else {
      found.Failures[r.Dir == "." ? text::LastElement(cwd) : r.Dir] = r.Err;
    }
    animation->Start();
  } else if (r.Config) {
    found.Configs.push_back(r.Config);
  }
}

// Returns true when every scanned directory is in the skipped list, which tells zncCfgFinder to
// stop. The caller's list is left sorted.
bool PrepCmdHelper::ReportSkipped(const std::vector<std::string>& dirs, std::vector<std::string>& skipped) {
  std::sort(skipped.begin(), skipped.end());
  std::string list;
  for (const auto& s : skipped) list += base::Sprintf("  \u2022  %s \n", s);
  Report().Warn(cmdcommon::WarnLog::kNone,
                base::Sprintf("The following %d directories were skipped:\n\n%s\n\nas they either have no backend, no "
                              "supported backend to migrate or were excluded based on user-specified skip-dir "
                              "arguments.\n",
                              static_cast<int>(skipped.size()), list));
  // Membership is tested, not the count. With a and b scanned and the list holding b and a user's
  // entry named old, both sides count 2, yet a is still to be migrated and the answer is false.
  const std::set<std::string> skip_set(skipped.begin(), skipped.end());
  bool every = true;
  for (const auto& d : dirs) every = every && skip_set.count(d) > 0;
  return every;
}

void PrepCmdHelper::ReportFailures(const std::map<std::string, std::shared_ptr<ZncConfigErrorData>>& failures) {
  Report().Warn(cmdcommon::WarnLog::kNone,
                base::Sprintf("No migration config will be generated for the following %d directories as they have "
                              "errors.",
                              static_cast<int>(failures.size())));
  // The starting widths are the lengths of the headings "Dirs" and "Migration Warnings"; longer
  // entries widen them. Details and mitigation have fixed widths of 80 and 60 below.
  size_t dir_w = 4, type_w = 18;
  for (const auto& [k, f] : failures) {
    dir_w = std::max(dir_w, k.size());
    type_w = std::max(type_w, f->ErrType.Text().size());
  }
  Tables()->PrintZnDirectoriesWithErrors(
      failures,
      {ui::CenterTitle("Sl No", 5), ui::CenterTitle("Dirs", dir_w), ui::CenterTitle("Migration Warnings", type_w),
       ui::CenterTitle("Details", 80), ui::CenterTitle("Possible Mitigation", 60)});
}

// Runs on a worker thread. The result has either Err or Config set, never both, and Gather depends
// on that to file the directory in one place.
entities::ZncConfigData PrepCmdHelper::processEachDirForZnConfig(const std::string& cwd, const std::string& dir,
                                                                 std::vector<std::string>* warnings) {
  const std::string full = base::files::Join(cwd, dir);
  logger->Info(base::Sprintf("processing directory: %s", full));
  entities::ZncConfigData data;
  data.Dir = dir;
  std::shared_ptr<entities::ZncConfig> cfg_out;
  auto err = getZncConfig(cwd, dir, full, &cfg_out, warnings);
  logger->Info(base::Sprintf("finished processing directory: %s", dir));
  if (err) {
    data.Err = err;
  } else {
    data.Config = cfg_out;
  }
  return data;
}

// The steps stop at the first error and leave *out untouched, so a configuration is handed over
// only when complete. The back end is read from the files before the tool is started, so a
// directory that will be skipped costs no init or validate. Several workers run this at once:
// members may be read here, but not changed.
ErrPtr PrepCmdHelper::getZncConfig(const std::string& cwd, const std::string& dir, const std::string& full,
                                   std::shared_ptr<entities::ZncConfig>* out, std::vector<std::string>* warnings) {
  logger->Info(base::Sprintf("getting zarnith files in directory: %s", dir));
  auto [files, files_err] = fileUtil->GetFilesByExtensionFromPath(full, ".zn");
  if (files_err) {
    logger->Error(base::Sprintf("error fetching files form %s, err: %s", dir, files_err.Message()));
    return Fail(cli_errors::ErrFetchZarnithFiles,
                base::Sprintf("err fetching files form %s, err: %s", dir, files_err.Message()));
  }
  logger->Info(base::Sprintf("getting backend configuration from zarnith files in directory: %s", dir));
  auto backend = znFileOps->GetBackendFromASingleDir(cwd, dir, files);
  if (backend.Err) {
    logger->Error(base::Sprintf("error getting backend configuration from zarnith files in directory: %s, err: %s", dir,
                                backend.Err->ErrDetails));
    // Passed on as it is, because its kind tells IsSkipKind whether the directory was skipped or
    // has failed.
    return backend.Err;
  }
  if (auto err = znOps->InitializeZarnith(full)) {
    logger->Error(base::Sprintf("error initializing zarnith in directory: %s, err: %s", dir, err.Message()));
    return Fail(cli_errors::ErrInitZarnith, err.Message());
  }
  if (auto err = znOps->ValidateFiles(full)) {
    logger->Error(base::Sprintf("invalid zarnith files found in directory: %s, err: %s", dir, err.Message()));
    return Fail(cli_errors::ErrInvalidZarnithFiles, err.Message());
  }
  // The cwd here is the absolute path from the worker, so "." gets the real folder name even if
  // the run was started with a relative path.
  const std::string project = ProjectName(cwd, dir);

  std::vector<std::shared_ptr<entities::ZncWorkspaceData>> workspaces;
  if (auto err = ListWorkspaces(dir, full, project, &workspaces)) return err;
  std::map<std::string, entities::Variable> declared;
  if (auto err = DeclaredVariables(cwd, dir, files, &declared)) return err;

  const std::map<std::string, ConfigWorkspace>* entries = nullptr;
  // Looked up with find because operator[] would insert a missing project, changing a map that
  // other workers are reading at the same moment.
  if (auto it = cfg.Projects.find(dir); it != cfg.Projects.end()) {
    entries = &it->second;
  } else {
    logger->Debug(base::Sprintf("project configuration does not exist on config file for: %s", dir));
  }
  for (const auto& ws : workspaces) {
    const ConfigWorkspace* entry = nullptr;
    if (entries) {
      if (auto it = entries->find(ws->LocalName); it != entries->end()) {
        logger->Debug(base::Sprintf("workspace config found for workspace on config file: %s", ws->LocalName));
        entry = &it->second;
      }
    }
    // A null entry means that the config file says nothing about this workspace; its variables are
    // still collected. One workspace's error fails the whole directory.
    if (auto err = WorkspaceVariables(dir, entry, declared, *ws, warnings)) return err;
  }

  auto cfg_out = std::make_shared<entities::ZncConfig>();
  cfg_out->BackendFileName = backend.File;
  cfg_out->CurrentBackend = backend.Kind;
  cfg_out->DirectoryPath = dir;
  cfg_out->ProjectName = project;
  cfg_out->Workspaces = std::move(workspaces);
  *out = cfg_out;
  return nullptr;
}

// LocalName keeps the workspace's name as the tool gave it, since the config file's entries are
// looked up by it. ZncName joins the project and the converted name: net_prod and blue give
// net_prod_blue.
ErrPtr PrepCmdHelper::ListWorkspaces(const std::string& dir, const std::string& full, const std::string& project,
                                     std::vector<std::shared_ptr<entities::ZncWorkspaceData>>* out) {
  auto [names, ws_err] = znOps->GetWorkspaces(full);
  if (ws_err) {
    logger->Error(base::Sprintf("error getting workspace data for dir: %s, err: %s", dir, ws_err.Message()));
    return Fail(cli_errors::ErrGetWorkspaces, ws_err.Message());
  }
  for (const auto& n : names) {
    auto ws = std::make_shared<entities::ZncWorkspaceData>();
    ws->LocalName = n;
    ws->ZncName = base::Sprintf("%s_%s", project, ConvertName(n));
    out->push_back(ws);
  }
  return nullptr;
}

// Two kinds of trouble are treated differently: a file whose blocks cannot be read ends the search
// at once, while declarations that cannot be decoded are gathered over all files first. A name
// declared more than once keeps the declaration read last.
ErrPtr PrepCmdHelper::DeclaredVariables(const std::string& cwd, const std::string& dir,
                                        const std::vector<std::string>& files,
                                        std::map<std::string, entities::Variable>* declared) {
  // Every declaration that cannot be read is named, so that one run shows
  // all there is to correct in the directory.
  std::vector<std::string> problems;
  for (const auto& file : files) {
    // Only the files directly inside the directory, and none of the
    // migration's own.
    if (stringutil::CheckIfPathSeparatorExistsInRelativePath(cwd, file, dir)) continue;
    if (file.find(constants::kMigrationConfigsDir) != std::string::npos) continue;
    auto [blocks, berr] = znFileOps->GetAllVariablesBlockFromSingleFile(file);
    if (berr) {
      const std::string msg = base::Sprintf("error getting variable data for file: %s, err: %s", file, berr.Message());
      logger->Error(msg);
      logger->Error(base::Sprintf("error getting variable blocks for dir: %s, err: %s", dir, msg));
      return Fail(cli_errors::ErrGetVariablesFromFile, msg);
    }
    std::vector<std::shared_ptr<const ozm::Block>> ordered;
    for (const auto& [name, block] : blocks) {
      if (block) ordered.push_back(block);
    }
    // The blocks come keyed by variable name; sorting by byte offset lists the problems in the
    // order the user meets them in the file.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a->DefRange.Start.Byte < b->DefRange.Start.Byte; });
    for (const auto& block : ordered) {
      auto [var, diags] = znVariableOps->DecodeVariableBlock(*block, false);
      if (!diags.empty()) {
        logger->Error(
            base::Sprintf("error decoding variable block for variable: %s, err: %s", var.Name, diags.Error()));
        for (const auto& d : diags) problems.push_back(DeclarationProblem(var.Name, file, *block, d));
        // A declaration with any diagnostic is not stored, but the loop goes on to the next one.
        // The problems gathered fail the directory after the last file.
        continue;
      }
      (*declared)[var.Name] = var;
    }
  }
  if (!problems.empty()) {
    std::string details;
    for (const auto& p : problems) details += (details.empty() ? "" : "\n") + p;
    logger->Error(base::Sprintf("error getting variable blocks for dir: %s, err: %s", dir, details));
    return Fail(cli_errors::ErrDecodeVariableBlock, details);
  }
  return nullptr;
}

// Settles one value for each declared variable, or none. A failure to collect values fails the
// directory, but a single value that cannot be parsed only costs that variable and leaves a
// warning.
ErrPtr PrepCmdHelper::WorkspaceVariables(const std::string& dir, const ConfigWorkspace* entry,
                                         const std::map<std::string, entities::Variable>& declared,
                                         entities::ZncWorkspaceData& ws, std::vector<std::string>* warnings) {
  auto [values, diags] = znVariableOps->CollectVariableValues(dir, entry);
  if (!diags.empty()) {
    logger->Error(base::Sprintf("error getting variable values for dir: %s, err: %s", dir, diags.Error()));
    return Fail(cli_errors::ErrGetVariableValues, diags.Error());
  }
  auto vars = std::make_shared<entities::VariableData>();
  // The loop goes over the declarations, so a collected value whose variable is not declared in
  // this directory does not reach the result.
  for (const auto& [name, decl] : declared) {
    auto store = [&](const std::string& key, const std::shared_ptr<UnparsedValue>& raw, const char* what) {
      auto [input, pdiags] = raw->ParseVariableValue();
      if (!pdiags.empty()) {
        const std::string msg =
            base::Sprintf("error parsing %svariable value for variable: %s, err: %s", what, key, pdiags.Error());
        logger->Error(msg);
        // Left out of the migration, so the user must hear of it; the
        // collector shows it, as workers never write to the terminal.
        if (warnings)
          warnings->push_back(
              base::Sprintf("Warning: the value of variable %s in directory %s (workspace %s) could not be "
                            "parsed and will not be migrated: %s",
                            key, dir, ws.LocalName, pdiags.Error()));
        // This leaves only the lambda. The branch below has been chosen by then, so a value that
        // was given but cannot be parsed is not replaced by the declaration's default.
        return;
      }
      // Starts from a copy of the declaration, so its other properties are kept, and replaces just
      // the name, the value and its source. The shared declaration stays unchanged for the next
      // workspace.
      auto v = std::make_shared<entities::Variable>(decl);
      v->Name = key;
      v->Value = input.Value;
      v->SourceType = input.SourceType;
      vars->VariablesBlocks[key] = v;
    };
    // The plain name wins over the prefixed one, and both win over the default. If values holds
    // both region and ZN_VAR_region, only region is stored.
    if (auto it = values.find(name); it != values.end() && it->second) {
      store(name, it->second, "");
    } else if (auto pit = values.find("ZN_VAR_" + name); pit != values.end() && pit->second) {
      // The prefix stays in both the map key and the variable's Name, so a reader of
      // VariablesBlocks finds this one under ZN_VAR_region and not under region.
      store("ZN_VAR_" + name, pit->second, "prefixed ");
    } else if (!decl.Default.IsNil() && !decl.Default.IsNull()) {
      // Only a default that is neither nil nor null counts as a value. A variable with no value
      // from any source is simply absent from VariablesBlocks.
      auto v = std::make_shared<entities::Variable>(decl);
      v->Value = decl.Default;
      v->SourceType = entities::kValueSourceZarnith;
      vars->VariablesBlocks[name] = v;
    }
  }
  // Set even when no variable has a value, so after a success Variables is an empty set rather
  // than a null pointer.
  ws.Variables = vars;
  return nullptr;
}

}  // namespace prepare
