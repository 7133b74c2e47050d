#include "util/logging/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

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

namespace {

// The directories and files hold working directories and error texts of the
// user's runs: only the user may read them.
constexpr int kDirMode = 0700;
constexpr int kFileMode = 0600;

base::Error ErrnoError(const std::string& what) { return base::Error::New(what + ": " + std::strerror(errno)); }

class RealSys : public System {
 public:
  base::Result<std::string> Getwd() override { return base::files::WorkingDir(); }
  base::Result<std::string> HomeDir() override { return base::files::HomeDir(); }

  bool Exists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

  base::Error MkdirAll(const std::string& path, int mode) override {
    return base::files::MkdirAll(path, static_cast<mode_t>(mode));
  }

  base::Result<std::shared_ptr<qvlog::Writer>> OpenAppend(const std::string& path, int mode) override {
    // Close-on-exec: the tools the commands run must not inherit the log.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return {nullptr, ErrnoError("open " + path)};
    return {std::make_shared<qvlog::FdWriter>(fd, true), {}};
  }

  base::Clock& Clock() override { return base::SystemClock(); }

  base::Result<std::string> NewUUID() override {
    uuid_t id;
    uuid_generate_time(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return {std::string(text), {}};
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
  if (err) return {"", base::Errorf("failed to get the user home directory: %v", err)};
  std::string dir = LogDirPath(home, log_name);
  if (!Sys().Exists(dir)) {
    if (auto merr = Sys().MkdirAll(dir, kDirMode)) {
      return {"", base::Errorf("failed to create the log directory: %v", merr)};
    }
  }
  return {dir, {}};
}

qvlog::LoggerPtr CreateFileLogger(std::string_view log_name, const std::string& wd, const std::string& dir,
                                  qvlog::Level level) {
  auto [file, err] = Sys().OpenAppend(LogFilePath(dir), kFileMode);
  if (err) {
    qvlog::LineLogger(qvlog::Stderr(), "", qvlog::LineLogger::kDate | qvlog::LineLogger::kTime)
        .Fatal(base::Sprintf("Failed to open log file: %v", err));
  }
  const std::string id = GenerateUUIDForPath(wd);
  auto logger = MakeLogger(file, level, log_name, id);
  logger->Info("starting command", "command", log_name, "directory", wd);
  return logger;
}

base::Result<qvlog::LoggerPtr> GetFileLogger(const base::Context& ctx, qvlog::Level level) {
  auto [wd, err] = Sys().Getwd();
  if (err) return {nullptr, base::Errorf("failed to get the current working directory: %v", err)};
  const std::string* name = ctx.Value(kCommandNameKey);
  const std::string log_name = name ? *name : "";
  auto [dir, derr] = CreateCommandLogDir(log_name);
  if (derr) return {nullptr, base::Errorf("failed to create the log directory: %v", derr)};
  return {CreateFileLogger(log_name, wd, dir, level), {}};
}

void Warn(const std::string& text) {
  std::cerr << "Warning: could not write the closing log line: " << text << std::endl;
}

}  // namespace

System& RealSystem() {
  static auto* s = new RealSys;
  return *s;
}

System* SetSystem(System* sys) { return g_system.exchange(sys); }

bool IsFinalLogCommand(std::string_view name) {
  return name == "prepare" || name == "execute" || name == "modules-create";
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
  return {l, {}};
}

void PrintFinalLog(std::string_view log_name) {
  if (log_name.empty() || !FileLoggingOn() || !IsFinalLogCommand(log_name)) return;
  auto [home, herr] = Sys().HomeDir();
  if (herr) return Warn(base::Sprintf("Failed to get the user's home directory: %v", herr));
  const std::string dir = LogDirPath(home, log_name);
  const std::string path = LogFilePath(dir);
  auto [wd, werr] = Sys().Getwd();
  if (werr) return Warn(base::Sprintf("Failed to get the current working directory: %v", werr));
  if (!Sys().Exists(dir)) {
    if (auto err = Sys().MkdirAll(dir, kDirMode)) {
      return Warn(base::Sprintf("Failed to create the log directory: %v", err));
    }
  }
  auto [file, ferr] = Sys().OpenAppend(path, kFileMode);
  if (ferr) return Warn(base::Sprintf("Failed to open log file: %v", ferr));
  auto logger = MakeLogger(file, GetLogLevel(), log_name, ExecutionId(wd));
  logger->Info("stopping command", "command", log_name, "directory", wd);
}

base::Result<std::string> SetZnLogForZarnithCommand() {
  std::string previous = Getenv(kZnLogEnv);
  if (FileLoggingOn()) {
    const std::string level = qvlog::String(GetLogLevel());
    if (::setenv(std::string(kZnLogEnv).c_str(), level.c_str(), 1) != 0) {
      return {"", ErrnoError("setenv " + std::string(kZnLogEnv))};
    }
  }
  return {previous, {}};
}

}  // namespace logging
