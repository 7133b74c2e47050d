// Fakes of the services `prepare` talks to, shared by its test programs:
// scripted yes/no answers, a logger into a captured log, and the service
// interfaces answering from tables.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commands/prepare/prepare.h"
#include "libs/base/core/format.h"
#include "libs/qvlog/qvlog.h"

namespace prepare::testing {

// Answers yes/no questions from a script; an unscripted question fails the
// test through `unexpected`.
class ScriptedYesNo : public ui::YesNoUiInterface {
 public:
  std::deque<bool> answers;
  std::vector<std::string> asked;
  bool ProvideYesNoPrompt(ui::YesNoPrompt& p) override {
    asked.push_back(p.PromptText);
    if (answers.empty()) {
      unexpected.push_back(p.PromptText);
      return false;
    }
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<std::string> unexpected;
};

// A logger at trace, without time, into `out`.
inline qvlog::LoggerPtr NewCapturingLogger(std::shared_ptr<base::Writer> out) {
  qvlog::LoggerOptions o;
  o.Level = qvlog::Level::kTrace;
  o.Output = std::move(out);
  o.DisableTime = true;
  return qvlog::New(o);
}

class NullAnimation : public ui::Animation {
 public:
  NullAnimation() : spinner_(ui::Spinner::Options{{"."}, 70, [](const std::string&) {}, [] { return false; }}) {}
  ui::Spinner& GetAnimator() override { return spinner_; }
  void PrintMessage(const std::string&) override {}
  void Start() override {}
  void Stop() override {}

 private:
  ui::Spinner spinner_;
};

// A parsed value that fails or succeeds as told.
class FakeValue : public UnparsedValue {
 public:
  FakeValue(dynval::Value v, std::string source, std::string failure = "")
      : v_(std::move(v)), source_(std::move(source)), failure_(std::move(failure)) {}
  std::pair<entities::InputValue, ozm::Diagnostics> ParseVariableValue() override {
    ozm::Diagnostics d;
    if (!failure_.empty()) {
      ozm::Diagnostic diag;
      diag.Severity = ozm::DiagError;
      diag.Summary = failure_;
      d.Append(diag);
      return {{}, d};
    }
    entities::InputValue in;
    in.Value = v_;
    in.SourceType = source_;
    return {in, d};
  }

 private:
  dynval::Value v_;
  std::string source_, failure_;
};

// The examination's services over tables: per directory its back end (or
// failure), its init failure, its workspaces, its declared variables and
// the values supplied. Tool runs take `delay` each and are counted, so
// tests can see how many ran at once.
class FakeProject : public sys::ZarnithOperations, public ConfigFileOps, public VariableOps {
 public:
  struct Dir {
    std::string backend = "s3";
    std::shared_ptr<entities::ZncConfigErrorData> backend_err;
    std::string init_err;
    std::vector<std::string> workspaces = {"default"};
    std::vector<entities::Variable> declared;  // in source order
    // Declarations that do not decode: name to the summary and detail of
    // their one diagnostic.
    std::map<std::string, std::pair<std::string, std::string>> undecodable;
    std::map<std::string, std::shared_ptr<UnparsedValue>> values;
    std::chrono::milliseconds delay{0};
  };
  std::string cwd;
  std::map<std::string, Dir> dirs;  // by directory relative to cwd

  std::atomic<int> running{0}, most{0}, calls{0};

  // The directory a full path names.
  const Dir& Of(const std::string& full) const {
    std::string rel = full == cwd ? "." : full.substr(cwd.size() + 1);
    auto it = dirs.find(rel);
    if (it == dirs.end()) base::Stop("fake project: unknown directory " + full);
    return it->second;
  }
  base::Error Run(const std::string& full) {
    calls++;
    int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(Of(full).delay);
    --running;
    return {};
  }

  base::Result<std::vector<std::string>> GetWorkspaces(const std::string& dir) override {
    (void)Run(dir);  // the fake's own bookkeeping never fails
    return Of(dir).workspaces;
  }
  base::Result<std::vector<std::string>> GetWorkspacesUsingCmdLine(const std::string& dir) override {
    return GetWorkspaces(dir);
  }
  base::Error InitializeZarnith(const std::string& dir) override {
    (void)Run(dir);  // as above
    if (!Of(dir).init_err.empty()) return base::Error::New(Of(dir).init_err);
    return {};
  }
  bool IsPreReleaseVersion(const version::Version&) override { return false; }
  base::Result<bool> MinVersionMet(const version::Version&, const std::string&) override { return {true, {}}; }
  base::Result<std::unique_ptr<zne::Client>> NewZncClient(const zne::Config&) override {
    return base::Error::New("no client in this test");
  }
  base::Result<std::string> ReadZncToken(const std::string&) override { return {}; }
  base::Result<std::vector<std::string>> ZarnithStateList(const std::string&, const std::string&) override {
    return {{}, {}};
  }
  base::Error ValidateFiles(const std::string& dir) override { return Run(dir); }
  base::Error ValidateFilesCommandLine(const std::string& dir) override { return Run(dir); }
  base::Result<version::Version> Version() override { return {{}, base::Error::New("no version")}; }

  base::Result<std::map<std::string, std::shared_ptr<const ozm::Block>>> GetAllVariablesBlockFromSingleFile(
      const std::string& file) override {
    // One block per declared variable of the file's directory; the block's
    // label carries the name for DecodeVariableBlock below.
    std::map<std::string, std::shared_ptr<const ozm::Block>> out;
    const Dir& d = Of(file.substr(0, file.rfind('/')));
    int line = 0;
    for (const auto& v : d.declared) {
      auto b = std::make_shared<ozm::Block>();
      b->Type = "variable";
      b->Labels = {v.Name};
      b->DefRange.Filename = file;
      ++line;
      b->DefRange.Start = {line, 1, 100 * line};
      out[v.Name] = b;
    }
    return out;
  }
  BackendInfo GetBackendFromASingleDir(const std::string& root, const std::string& dir,
                                       const std::vector<std::string>&) override {
    const Dir& d = Of(dir == "." ? root : root + "/" + dir);
    if (d.backend_err) return {"", "", d.backend_err};
    return {d.backend, root + "/" + dir + "/backend.zn", nullptr};
  }

  std::pair<entities::Variable, ozm::Diagnostics> DecodeVariableBlock(const ozm::Block& block, bool) override {
    const std::string file = block.DefRange.Filename;
    const Dir& d = Of(file.substr(0, file.rfind('/')));
    for (const auto& v : d.declared) {
      if (v.Name != block.Labels[0]) continue;
      ozm::Diagnostics diags;
      if (auto it = d.undecodable.find(v.Name); it != d.undecodable.end()) {
        ozm::Diagnostic diag;
        diag.Severity = ozm::DiagError;
        diag.Summary = it->second.first;
        diag.Detail = it->second.second;
        ozm::Range at = block.DefRange;
        at.Start.Column = 3;
        diag.Subject = at;
        diags.Append(diag);
      }
      return {v, std::move(diags)};
    }
    return {{}, {}};
  }
  std::pair<UnparsedValues, ozm::Diagnostics> CollectVariableValues(const std::string& dir,
                                                                    const ConfigWorkspace*) override {
    return {dirs.at(dir).values, {}};
  }
};

// Files of the fake project: every directory holds one "main.zn".
class FakeFiles : public sys::FileUtil {
 public:
  std::string cwd;
  std::vector<std::string> scanned;  // what the scan finds
  std::map<std::string, bool> existing_dirs;

  base::Error ChangeDirectory(const std::string&) override { return {}; }
  bool CommandExists(const std::string&) override { return true; }
  base::Error CopyDir(const std::string&, const std::string&, sys::Links) override { return {}; }
  base::Error CopyDirFromEmbeddedFs(const base::embed::FS&, const std::string&, const std::string&) override {
    return {};
  }
  base::Error CopyFile(const std::string&, const sys::OutputPath&, sys::Links) override { return {}; }
  base::Error CheckCopySource(const std::string&) override { return {}; }
  base::Error CopyFileFromEmbeddedFs(const base::embed::FS&, const std::string&, const std::string&) override {
    return {};
  }
  base::Error CreateDirectory(const std::string&) override { return {}; }
  base::Error DecodeOzmFile(const std::string&, base::Ref) override { return {}; }
  bool DirectoryExists(const std::string& p) override { return existing_dirs.count(p) > 0; }
  bool FileExists(const std::string&) override { return false; }
  base::Result<std::string> GetCurrentWorkingDirectory() override { return {cwd, {}}; }
  base::Result<std::vector<std::string>> GetFilesByExtensionFromPath(const std::string& root,
                                                                     const std::string&) override {
    return {{root + "/main.zn"}, {}};
  }
  base::Result<std::vector<std::string>> GetFilesByExtensionFromRootDirOnly(const std::string& dir,
                                                                            const std::string&) override {
    return {{dir + "/main.zn"}, {}};
  }
  base::Result<std::string> GetFolderNameFromLocalModuleSourceInsideRootDir(const std::string&,
                                                                            const std::string&) override {
    return {};
  }
  base::Result<std::string> GetHomeDir() override { return {"/nonexistent", {}}; }
  bool IsLocalModuleSourceInsideCurrentWorkingDir(const std::string&) override { return true; }
  base::Result<std::string> ReadFile(const std::string&) override { return {}; }
  base::Result<std::vector<std::string>> ScanForDirectoriesContainingFilesWithExtensions(
      const std::string&, const std::vector<std::string>&, const std::vector<std::string>&) override {
    return scanned;
  }
  // Writes nothing, unless `real_writes` is set: the file is then written
  // as the real file system writes it.
  base::Error WriteFile(const sys::OutputPath& path, std::string_view data) override {
    if (!real_writes) return {};
    return base::files::WriteFile(path.Path(), base::files::Write::kWhole, base::files::Links::kRefuse, data,
                                  sys::kFileMode);
  }
  bool real_writes = false;
  base::Error WritePrivateFile(const sys::OutputPath&, std::string_view) override { return {}; }
  // Nothing is on disk to stage: the folders are filled where they stand.
  base::Error StageDirectoriesWhole(const std::vector<std::string>& paths, const sys::FillStaged& fill) override {
    return fill(paths);
  }
};

}  // namespace prepare::testing
