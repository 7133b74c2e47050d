#include "system/zarnith_operations.h"

#include <errno.h>
#include <stdlib.h>

#include "cli_errors/cli_errors.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/json/json.h"
#include "libs/base/os/files.h"
#include "libs/base/os/process.h"
#include "libs/base/sync/context.h"
#include "libs/zarnith-exec/znexec/zarnith.h"
#include "system/log.h"

namespace sys {

namespace {

const std::string kExe(kZarnithExecutable);
// What a direct run of the tool keeps of its standard output.
constexpr size_t kMaxToolOutput = 64 << 20;

// A direct run of the tool in `dir` with the process's own environment.
base::RunResult RunTool(std::vector<std::string> args, const std::string& dir, bool merge_stderr) {
  base::Command cmd;
  cmd.path = kExe;
  cmd.args = std::move(args);
  cmd.dir = dir;
  cmd.stdout_to = base::Output::Capture();
  // Far beyond any listing or report of the tool: more is no answer, and
  // is not kept.
  cmd.stdout_to.max_capture = kMaxToolOutput;
  cmd.merge_stderr = merge_stderr;
  base::RunResult r = base::RunCommand(base::Background(), cmd);
  if (!r.err && r.output_err) {
    r.err = base::Error::Wrap(base::Sprintf("the tool's %v", r.output_err), r.output_err);
    r.stdout_text.clear();
  }
  return r;
}

// The lines of a listing, trimmed; a blank line names nothing, so an empty
// listing gives no entries.
std::vector<std::string> Lines(std::string_view out, bool strip_marker) {
  std::vector<std::string> names;
  for (std::string_view raw : base::Split(base::TrimSpace(out), '\n')) {
    if (strip_marker && raw.starts_with("*")) raw.remove_prefix(1);
    std::string_view line = base::TrimSpace(raw);
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

base::Error InitError(qvlog::Logger& log, const base::Error& err) {
  log.Error(base::Sprintf("Error initializing zarnith, error: %v, details %s", err, err.Message()));
  return base::Error::Wrap(base::Sprintf("error initializing zarnith, error: %v, details %s", err, err.Message()), err);
}

}  // namespace

std::shared_ptr<znexec::VersionCache> ToolVersions() {
  static const auto cache = std::make_shared<znexec::VersionCache>();
  return cache;
}

base::Result<std::unique_ptr<znexec::Zarnith>> NewZarnithDriver(const std::string& dir) {
  auto [zn, err] = znexec::NewZarnith(dir, kExe);
  if (err) return err;
  zn->SetVersionCache(ToolVersions());
  return std::move(zn);
}

namespace {

// Whether a client made for `a` serves a caller asking for `b`: the same
// service, paths, token and headers. The HTTP client is not compared: each
// step starts from DefaultConfig, which makes a new pooled one (with the same
// settings) every time. A retry observer cannot be compared, so a
// configuration with one is never shared.
bool SameClientSettings(const zne::Config& a, const zne::Config& b) {
  return a.Address == b.Address && a.BasePath == b.BasePath && a.RegistryBasePath == b.RegistryBasePath &&
         a.Token == b.Token && a.Headers == b.Headers && a.RetryServerErrors == b.RetryServerErrors &&
         !a.RetryLogHook && !b.RetryLogHook;
}

}  // namespace

base::Result<std::shared_ptr<zne::Client>> ZncClients::Get(const zne::Config& cfg) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& [made_for, client] : clients_) {
    if (SameClientSettings(made_for, cfg)) return client;
  }
  auto [client, err] = ops_->NewZncClient(cfg);
  if (err || !client) return err;
  std::shared_ptr<zne::Client> shared(std::move(client));
  clients_.emplace_back(cfg, shared);
  return shared;
}

std::string CredentialsFilePath(std::string_view home) {
  return std::string(home) + "/" + std::string(kCredentialsFileRelPath);
}

std::string CredentialsFilePathForUser(FileUtil& fu) {
  auto [home, err] = fu.GetHomeDir();
  if (err || home.empty()) return "~/" + std::string(kCredentialsFileRelPath);
  return CredentialsFilePath(home);
}

std::string CredentialsReadRemedy(FileUtil& fu) {
  return "Zarnith Migrate cannot read " + CredentialsFilePathForUser(fu) +
         ". Verify that credentials.znrc.json is a valid JSON file.\nAlternatively, run 'zarnith login' to generate a "
         "new token.";
}

qvlog::Logger& zarnithOperations::Log() { return LoggerOrOff(logger); }

FileUtil& zarnithOperations::Files() {
  if (file_util) return *file_util;
  // Without one of its own the record reaches the real file system; this
  // one holds no state, so every task may share it.
  static fileUtil real;
  return real;
}

base::Result<std::vector<std::string>> zarnithOperations::GetWorkspaces(const std::string& dir) {
  auto [zn, err] = NewZarnithDriver(dir);
  if (err) return InitError(Log(), err);
  znexec::WorkspaceListResult r = zn->WorkspaceList(base::Background());
  return {std::move(r.names), r.err};
}

base::Result<std::vector<std::string>> zarnithOperations::GetWorkspacesUsingCmdLine(const std::string& dir) {
  base::RunResult r = RunTool({"workspace", "list"}, dir, false);
  if (r.err) {
    Log().Error(base::Sprintf("Error running zarnith workspace list command, error: %v", r.err));
    return {{},
            base::Error::Wrap(base::Sprintf("error running zarnith workspace list command, error: %v", r.err), r.err)};
  }
  return Lines(r.stdout_text, true);
}

base::Error zarnithOperations::InitializeZarnith(const std::string& dir) {
  auto [zn, err] = NewZarnithDriver(dir);
  if (err) return err;
  if (auto ierr = zn->Init(base::Background())) return InitError(Log(), ierr);
  return {};
}

bool zarnithOperations::IsPreReleaseVersion(const version::Version& v) {
  return !v.Prerelease().empty() || !v.Metadata().empty();
}

base::Result<bool> zarnithOperations::MinVersionMet(const version::Version& v, const std::string& minimum) {
  auto [min, err] = version::NewVersion(minimum);
  if (err) return {false, err};
  return v.Compare(min.Core()) >= 0;
}

base::Result<std::unique_ptr<zne::Client>> zarnithOperations::NewZncClient(const zne::Config& cfg) {
  return zne::NewClient(&cfg);
}

base::Result<std::string> zarnithOperations::ReadZncToken(const std::string& host) {
  FileUtil& fu = Files();
  auto [home, herr] = fu.GetHomeDir();
  if (herr) return herr;
  // Only a regular file, and a small one: a FIFO would hold every command
  // that needs the token, a link to a device would never end.
  auto [data, rerr] = fu.ReadFileAtMost(CredentialsFilePath(home), kMaxCredentialsFileSize);
  if (rerr) {
    if (base::Is(rerr, base::files::ErrNotExist)) {
      Log().Error("Credentials file not found");
      return {{}, cli_errors::ErrCredentialsFileNotFound};
    }
    return rerr;
  }
  auto [doc, jerr] = base::json::Parse(data);
  if (jerr) {
    // The parser's message may quote the file's content, which holds
    // tokens: only the position goes into the log.
    const auto* se = base::As<base::json::SyntaxError>(jerr);
    if (se != nullptr) {
      Log().Error(base::Sprintf("Invalid JSON in the credentials file at byte offset %d", se->offset()));
    } else {
      Log().Error("Invalid JSON in the credentials file");
    }
    return {{}, cli_errors::ErrInvalidCredentialsFile};
  }
  // The host is one member name, full stops and all.
  const base::json::Value* v = doc.Find("credentials");
  if (v != nullptr) v = v->Find(host);
  if (v != nullptr) v = v->Find("token");
  if (v == nullptr || v->IsNull()) return {};
  if (v->IsString()) return v->AsString();
  return v->String();
}

base::Result<std::vector<std::string>> zarnithOperations::ZarnithStateList(const std::string& workspace,
                                                                           const std::string& organization) {
  for (auto [name, value] : {std::pair<const char*, const std::string*>{"ZN_CLOUD_ORGANIZATION", &organization},
                             std::pair<const char*, const std::string*>{"ZN_WORKSPACE", &workspace}}) {
    if (value->empty()) continue;
    if (::setenv(name, value->c_str(), 1) != 0) {
      base::Error err = base::files::MakePathError("setenv", name, errno);
      Log().Error(base::Sprintf("Error setting environment variable %s, error: %v", name, err));
      return base::Error::Wrap(base::Sprintf("error setting environment variable %s, error: %v", name, err), err);
    }
  }
  base::RunResult r = RunTool({"state", "list"}, "", false);
  if (r.err) {
    Log().Error(base::Sprintf("Error running zarnith state list command, error: %v", r.err));
    return base::Error::Wrap(base::Sprintf("error running zarnith state list command, error: %v", r.err), r.err);
  }
  return Lines(r.stdout_text, false);
}

base::Error zarnithOperations::ValidateFiles(const std::string& dir) {
  auto [zn, err] = NewZarnithDriver(dir);
  if (err) return base::Errorf("error running NewZarnith: %s", err.Message());
  auto [out, verr] = zn->Validate(base::Background());
  if (!verr && (out.ErrorCount == 0 || out.Diagnostics.empty())) return {};
  std::string details = "[";
  for (size_t i = 0; i < out.Diagnostics.size(); ++i) {
    if (i > 0) details += " ";
    details += out.Diagnostics[i].Severity + ": " + out.Diagnostics[i].Summary;
  }
  details += "]";
  Log().Error(base::Sprintf("Error validating zarnith files, error: %v, details %s", verr, details));
  std::string msg = base::Sprintf("error validating zarnith files, error: %v, details %s", verr, details);
  return verr ? base::Error::Wrap(msg, verr) : base::Error::New(msg);
}

base::Error zarnithOperations::ValidateFilesCommandLine(const std::string& dir) {
  base::RunResult r = RunTool({"validate"}, dir, true);
  if (!r.err) return {};
  Log().Error(base::Sprintf("Error validating zarnith files, error: %v, details %s", r.err, r.stdout_text));
  return base::Error::New("\n" + r.stdout_text);
}

base::Result<version::Version> zarnithOperations::Version() {
  auto [zn, err] = NewZarnithDriver(".");
  if (err) return base::Errorf("error running NewZarnith: %s", err.Message());
  znexec::VersionResult r = zn->Version(base::Background(), true);
  if (r.err) return base::Errorf("error running Version: %s", r.err.Message());
  if (!r.version) return base::Errorf("error running Version: %s", "no version reported");
  return *r.version;
}

base::Result<bool> zarnithOperations::MoveZnState(const std::string& dir, const std::string& source,
                                                  const std::string& destination) {
  auto [zn, err] = NewZarnithDriver(dir);
  if (err) return {false, base::Errorf("error creating Zarnith instance: %v", err)};
  if (auto merr = zn->StateMv(base::Background(), source, destination)) {
    return {false, base::Errorf("error moving Zarnith state: %v", merr)};
  }
  return true;
}

}  // namespace sys
