#include "util/logging/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "libs/base/os/files.h"
#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/sync/sync.h"
#include "libs/base/core/text.h"

namespace logging {

const base::Error ErrRefused = base::Error::New("not a file or directory of the user");

namespace {

// The directories and files hold working directories and error texts of the
// user's runs: only the user may read them.
constexpr int kDirMode = 0700;
constexpr int kFileMode = 0600;

base::Error ErrnoError(const std::string& what) { return base::Error::New(what + ": " + std::strerror(errno)); }

base::Error Refused(const std::string& path, const std::string& why) {
  return base::Error::Wrap(path + ": " + why + ", refused", ErrRefused);
}

// A directory of the log path: the user's own, not a link, with `mode`.
base::Error SecureDir(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return ErrnoError("stat " + path);
  if (S_ISLNK(st.st_mode)) return Refused(path, "a symbolic link");
  if (!S_ISDIR(st.st_mode)) return base::files::MakePathError("mkdir", path, ENOTDIR);
  if (st.st_uid != ::geteuid()) return Refused(path, "owned by another user");
  if ((st.st_mode & 07777) != mode) return base::files::Chmod(path, mode);
  return {};
}

class RealSys : public System {
 public:
  base::Result<std::string> Getwd() override { return base::files::WorkingDir(); }
  base::Result<std::string> HomeDir() override { return base::files::HomeDir(); }

  bool Exists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

  base::Error MkdirAll(const std::string& path, int mode) override {
    // The log directory and those above it up to .zn-migrate (never the
    // home directory itself), top down.
    std::vector<std::string> chain;
    for (std::string d = base::files::Clean(path); chain.size() < 3; d = base::files::Dir(d)) {
      chain.insert(chain.begin(), d);
      if (base::files::Base(d) == ".zn-migrate" || d == "/" || d == ".") break;
    }
    if (base::files::Base(chain.front()) != ".zn-migrate") chain = {chain.back()};
    // Checked before anything is made, so that nothing is created through a
    // link; made with the final mode, then checked again.
    for (const auto& d : chain) {
      if (!base::files::Exists(d)) break;
      if (auto err = SecureDir(d, static_cast<mode_t>(mode))) return err;
    }
    if (auto err = base::files::MkdirAll(path, static_cast<mode_t>(mode))) return err;
    for (const auto& d : chain) {
      if (auto err = SecureDir(d, static_cast<mode_t>(mode))) return err;
    }
    return {};
  }

  base::Result<std::shared_ptr<qvlog::Writer>> OpenAppend(const std::string& path, int mode) override {
    // Close-on-exec (added by OpenRegular): the tools the commands run must
    // not inherit the log. No link is followed, so a line never lands in
    // whatever a planted link points at.
    auto [fd, err] = base::files::OpenRegular(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW,
                                              static_cast<mode_t>(mode), /*own=*/true);
    if (err) {
      if (base::Is(err, base::files::ErrNotRegular)) return Refused(path, "not a regular file");
      if (base::Is(err, base::files::ErrNotOwned)) return Refused(path, "owned by another user");
      const auto* pe = base::As<base::files::PathError>(err);
      if (pe && pe->errnum() == ELOOP) return Refused(path, "a symbolic link");
      return err;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != static_cast<mode_t>(mode)) {
      (void)::fchmod(fd, static_cast<mode_t>(mode));  // best effort: the file is the user's and still usable
    }
    return {std::make_shared<qvlog::FdWriter>(fd, true), {}};
  }

  base::Clock& Clock() override { return base::SystemClock(); }

  base::Result<std::string> NewUUID() override {
    uuid_t id;
    uuid_generate_time(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return std::string(text);
  }
};

std::atomic<System*> g_system{nullptr};

System& Sys() {
  System* s = g_system.load();
  return s ? *s : RealSystem();
}

std::string Getenv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

bool FileLoggingOn() { return Getenv(kEnableLogEnv) == "true"; }

base::ConcurrentMap<std::string, std::string>& ExecIds() {
  static auto* m = new base::ConcurrentMap<std::string, std::string>;
  return *m;
}

std::string GenerateUUIDForPath(const std::string& path) {
  auto [id, err] = Sys().NewUUID();
  if (err) base::Stop("failed to generate UUID from bytes error: " + err.Message());
  ExecIds().Store(path, id);
  return id;
}

std::string LogDirPath(const std::string& home, std::string_view log_name) {
  return home + "/.zn-migrate/logs/" + std::string(log_name);
}

std::string LogFilePath(const std::string& dir) { return dir + "/" + Sys().Clock().Now().Format("01-02-2006") + ".log"; }

// Writes a warning on standard error; `now`: only what it takes at once.
void Warning(const std::string& text, bool now) {
  const std::string line = "Warning: " + text + "\n";
  if (now) {
    (void)base::files::WriteNow(STDERR_FILENO, line);
  } else {
    (void)base::files::WriteAll(STDERR_FILENO, line);
  }
}

// The log file as the logger sees it: a failed write (a full disk) is said
// once on standard error, as the logger itself never reports its output's
// failures.
class WarningWriter : public qvlog::Writer {
 public:
  WarningWriter(std::shared_ptr<qvlog::Writer> out, std::string what, bool now)
      : out_(std::move(out)), what_(std::move(what)), now_(now) {}
  base::Result<size_t> Write(std::string_view data) override {
    auto r = out_->Write(data);
    if (r.err && !warned_.exchange(true)) Warning(what_ + ": " + r.err.Message(), now_);
    return r;
  }

 private:
  std::shared_ptr<qvlog::Writer> out_;
  std::string what_;
  bool now_;
  std::atomic<bool> warned_{false};
};

// Set once a refused log path was reported, so that the closing line does
// not report it again.
std::atomic<bool> g_refusal_reported{false};

qvlog::LoggerPtr MakeLogger(std::shared_ptr<qvlog::Writer> out, qvlog::Level level, std::string_view log_name,
                            const std::string& id) {
  qvlog::LoggerOptions o;
  o.Name = "zn-migrate";
  o.Level = level;
  o.Output = std::move(out);
  return qvlog::New(o)->Named(log_name)->Named("exec-id: " + id);
}

base::Result<std::string> CreateCommandLogDir(std::string_view log_name) {
  auto [home, err] = Sys().HomeDir();
  if (err) return base::Errorf("failed to get the user home directory: %v", err);
  std::string dir = LogDirPath(home, log_name);
  // Also for a directory that exists: its mode and kind are checked there.
  if (auto merr = Sys().MkdirAll(dir, kDirMode)) {
    if (base::Is(merr, ErrRefused)) return merr;
    return base::Errorf("failed to create the log directory: %v", merr);
  }
  return dir;
}

// The logger of a run whose log path was refused: as with file logging off.
qvlog::LoggerPtr WithoutLogFile(const base::Context& ctx, const base::Error& why) {
  Warning("not logging to a file: " + why.Message(), false);
  g_refusal_reported = true;
  qvlog::LoggerPtr l = qvlog::FromContext(ctx);
  l->SetLevel(qvlog::Level::kOff);
  return l;
}

qvlog::LoggerPtr CreateFileLogger(const base::Context& ctx, std::string_view log_name, const std::string& wd,
                                  const std::string& dir, qvlog::Level level) {
  const std::string path = LogFilePath(dir);
  auto [opened, err] = Sys().OpenAppend(path, kFileMode);
  if (base::Is(err, ErrRefused)) return WithoutLogFile(ctx, err);
  if (err) {
    qvlog::LineLogger(qvlog::Stderr(), "", qvlog::LineLogger::kDate | qvlog::LineLogger::kTime)
        .Fatal(base::Sprintf("Failed to open log file: %v", err));
  }
  const std::string id = GenerateUUIDForPath(wd);
  auto file = std::make_shared<WarningWriter>(opened, "could not write to the log file " + path, false);
  auto logger = MakeLogger(file, level, log_name, id);
  logger->Info("starting command", "command", log_name, "directory", wd);
  return logger;
}

base::Result<qvlog::LoggerPtr> GetFileLogger(const base::Context& ctx, qvlog::Level level) {
  g_refusal_reported = false;
  auto [wd, err] = Sys().Getwd();
  if (err) return base::Errorf("failed to get the current working directory: %v", err);
  const std::string* name = ctx.Value(kCommandNameKey);
  const std::string log_name = name ? *name : "";
  auto [dir, derr] = CreateCommandLogDir(log_name);
  if (base::Is(derr, ErrRefused)) return WithoutLogFile(ctx, derr);
  if (derr) return base::Errorf("failed to create the log directory: %v", derr);
  return CreateFileLogger(ctx, log_name, wd, dir, level);
}

void FinalLog(std::string_view log_name, bool now) {
  if (log_name.empty() || !FileLoggingOn() || !IsFinalLogCommand(log_name)) return;
  auto warn = [now](const std::string& text) { Warning("could not write the closing log line: " + text, now); };
  auto [home, herr] = Sys().HomeDir();
  if (herr) return warn(base::Sprintf("Failed to get the user's home directory: %v", herr));
  const std::string dir = LogDirPath(home, log_name);
  const std::string path = LogFilePath(dir);
  auto [wd, werr] = Sys().Getwd();
  if (werr) return warn(base::Sprintf("Failed to get the current working directory: %v", werr));
  auto refused = [&](const base::Error& err) {
    if (!g_refusal_reported.exchange(true)) warn(err.Message());
  };
  if (auto err = Sys().MkdirAll(dir, kDirMode)) {
    if (base::Is(err, ErrRefused)) return refused(err);
    return warn(base::Sprintf("Failed to create the log directory: %v", err));
  }
  auto [opened, ferr] = Sys().OpenAppend(path, kFileMode);
  if (base::Is(ferr, ErrRefused)) return refused(ferr);
  if (ferr) return warn(base::Sprintf("Failed to open log file: %v", ferr));
  auto file = std::make_shared<WarningWriter>(opened, "could not write the closing log line to " + path, now);
  auto logger = MakeLogger(file, GetLogLevel(), log_name, ExecutionId(wd));
  logger->Info("stopping command", "command", log_name, "directory", wd);
}

}  // namespace

System& RealSystem() {
  static auto* s = new RealSys;
  return *s;
}

System* SetSystem(System* sys) { return g_system.exchange(sys); }

namespace {
constexpr std::string_view kFinalLogCommands[] = {"prepare", "execute", "modules-create"};
}  // namespace

bool IsFinalLogCommand(std::string_view name) {
  return std::find(std::begin(kFinalLogCommands), std::end(kFinalLogCommands), name) != std::end(kFinalLogCommands);
}

std::string ExecutionLogName(const std::vector<std::string>& args) {
  if (args.empty()) return "help";
  size_t longest = 0;
  for (auto n : kFinalLogCommands) longest = std::max(longest, n.size());
  // The prefix only grows: once it is longer than every name, no later
  // candidate can match, and the scan stops (linear in the arguments, however
  // many there are).
  std::string prefix;
  for (const auto& arg : args) {
    if (!prefix.empty()) prefix += '-';
    prefix += arg;
    if (IsFinalLogCommand(prefix)) return prefix;
    if (prefix.size() > longest) return "";
  }
  return "";
}

std::string ExecutionId(const std::string& path) { return ExecIds().Load(path).value_or(""); }

qvlog::Level GetLogLevel() {
  std::string v(base::TrimSpace(Getenv(kLogLevelEnv)));
  if (v.empty()) return qvlog::Level::kInfo;
  qvlog::Level l = qvlog::LevelFromString(base::ToUpper(v));
  return l == qvlog::Level::kNoLevel ? qvlog::Level::kInfo : l;
}

base::Result<qvlog::LoggerPtr> GetLogger(const base::Context& ctx) {
  if (FileLoggingOn()) return GetFileLogger(ctx, GetLogLevel());
  qvlog::LoggerPtr l = qvlog::FromContext(ctx);
  l->SetLevel(qvlog::Level::kOff);
  return l;
}

void PrintFinalLog(std::string_view log_name) { FinalLog(log_name, false); }
void PrintFinalLogNow(std::string_view log_name) { FinalLog(log_name, true); }

base::Result<std::string> SetZnLogForZarnithCommand() {
  std::string previous = Getenv(kZnLogEnv);
  if (FileLoggingOn()) {
    const std::string level = qvlog::String(GetLogLevel());
    if (::setenv(std::string(kZnLogEnv).c_str(), level.c_str(), 1) != 0) {
      return ErrnoError("setenv " + std::string(kZnLogEnv));
    }
  }
  return previous;
}

}  // namespace logging
