// The field descriptions of the records in zarnith.h and options.h are compiled here, once.
#define ZN_FIELDS_IN_znexec_zarnith 1
#define ZN_FIELDS_IN_znexec_options 1
#include "libs/zarnith-exec/znexec/zarnith.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "libs/base/os/process.h"
#include "libs/base/core/text.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {
namespace {

// Variables that the driver sets itself.
constexpr std::string_view kManualEnvVars[] = {
    "ZN_CLI_ARGS",  "ZN_INPUT",          "ZN_IN_AUTOMATION",      "ZN_LOG",
    "ZN_LOG_CORE",  "ZN_LOG_PATH",       "ZN_LOG_PROVIDER",       "ZN_REATTACH_PROVIDERS",
    "ZN_APPEND_USER_AGENT", "ZN_WORKSPACE", "ZN_DISABLE_PLUGIN_TLS", "ZN_SKIP_PROVIDER_VERIFY",
};
// Matched with the underscore included, so ZN_VAR_region is caught and ZN_VARIANT is not.
constexpr std::string_view kManualEnvPrefixes[] = {"ZN_VAR_", "ZN_CLI_ARGS_"};

bool Prohibited(std::string_view name) {
  for (auto n : kManualEnvVars) {
    if (name == n) return true;
  }
  for (auto p : kManualEnvPrefixes) {
    if (name.substr(0, p.size()) == p) return true;
  }
  return false;
}

class DiscardLogger : public Printfer {
 public:
  void Printf(std::string_view, std::span<const base::FmtArg>) override {}
};

EnvMap ProcessEnv() {
  EnvMap m;
  for (const auto& entry : base::Environ()) {
    // Splitting at the first '=' keeps values that contain one: A=b=c gives the name A and the
    // value b=c.
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      m[entry] = "";
    } else {
      m[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  return m;
}

// Joins the trimmed arguments with single spaces in the order given, dropping blank ones and later
// repeats. Arguments are compared whole, so a product inside a longer argument is not recognised
// as a repeat.
std::string MergeUserAgent(std::initializer_list<std::string_view> uas) {
  std::vector<std::string_view> taken;
  std::string out;
  for (auto ua : uas) {
    ua = base::TrimSpace(ua);
    if (ua.empty()) continue;
    bool seen = false;
    for (auto t : taken) seen = seen || t == ua;
    if (seen) continue;
    taken.push_back(ua);
    if (!out.empty()) out += ' ';
    out += ua;
  }
  return out;
}

}  // namespace

// The directory is checked first, so its error wins when both arguments are bad. The executable is
// only checked for being non-empty; a path that cannot be run shows up at the first run.
base::Result<std::unique_ptr<Zarnith>> NewZarnith(std::string working_dir, std::string exec_path) {
  if (working_dir.empty()) {
    return base::Error::New("Zarnith cannot be initialised with empty workdir");
  }
  struct stat st;
  if (::stat(working_dir.c_str(), &st) != 0) {
    // Saved at once, because the string work that follows may change errno.
    const int e = errno;
    std::string why = std::strerror(e);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return base::Errorf("error initialising Zarnith with workdir %s: stat %s: %s", working_dir, working_dir, why);
  }
  if (exec_path.empty()) {
    return base::Error(std::make_shared<ErrNoSuitableBinary>(
        base::Error::New("the path of a Zarnith executable must be given as the executable path")));
  }
  // The constructor is private and open to this friend only, which rules out std::make_unique.
  std::unique_ptr<Zarnith> tf(new Zarnith());
  tf->working_dir_ = std::move(working_dir);
  tf->exec_path_ = std::move(exec_path);
  tf->logger_ = std::make_shared<DiscardLogger>();
  return tf;
}

std::vector<std::string> ProhibitedEnv(const EnvMap& env) {
  std::vector<std::string> out;
  for (const auto& [name, value] : env) {
    if (Prohibited(name)) out.push_back(name);
  }
  return out;
}

// A null map returns the driver to the process environment. When a name is refused, the earlier
// map stays in force and the error names the first bad entry in map order.
base::Error Zarnith::SetEnv(std::shared_ptr<EnvMap> env) {
  if (env) {
    auto bad = ProhibitedEnv(*env);
    if (!bad.empty()) return base::Error(std::make_shared<ErrManualEnvVar>(bad.front()));
  }
  env_ = std::move(env);
  return {};
}

// A null logger is replaced by one that discards, so logger_ is never null after construction.
void Zarnith::SetLogger(std::shared_ptr<Printfer> logger) {
  logger_ = logger ? std::move(logger) : std::make_shared<DiscardLogger>();
}
void Zarnith::SetStdout(std::shared_ptr<Writer> w) { stdout_ = std::move(w); }
void Zarnith::SetStderr(std::shared_ptr<Writer> w) { stderr_ = std::move(w); }

// The gate comes before the assignment, so a refused call leaves the old level in place. It uses
// the background context because the setter is given none.
base::Error Zarnith::SetLog(std::string level) {
  if (auto err = Compatible(base::Background(), &gates::V0_15_0(), nullptr)) return err;
  log_ = std::move(level);
  return {};
}
base::Error Zarnith::SetLogCore(std::string level) {
  if (auto err = Compatible(base::Background(), &gates::V0_15_0(), nullptr)) return err;
  log_core_ = std::move(level);
  return {};
}
base::Error Zarnith::SetLogProvider(std::string level) {
  if (auto err = Compatible(base::Background(), &gates::V0_15_0(), nullptr)) return err;
  log_provider_ = std::move(level);
  return {};
}
// The outcome depends on the order of calls: with WARN set by SetLogCore beforehand, log_ stays
// empty, while a path set first makes log_ TRACE and a later SetLogCore leaves that as it is.
base::Error Zarnith::SetLogPath(std::string path) {
  log_path_ = std::move(path);
  // A log file without any level would stay empty.
  if (log_.empty() && log_core_.empty() && log_provider_.empty()) log_ = "TRACE";
  return {};
}
base::Error Zarnith::SetAppendUserAgent(std::string ua) {
  append_user_agent_ = std::move(ua);
  return {};
}
base::Error Zarnith::SetDisablePluginTLS(bool disable) {
  disable_plugin_tls_ = disable;
  return {};
}
base::Error Zarnith::SetSkipProviderVerify(bool skip) {
  if (auto err = Compatible(base::Background(), nullptr, &gates::V0_13_0())) return err;
  skip_provider_verify_ = skip;
  return {};
}
base::Error Zarnith::SetWaitDelay(base::Duration delay) {
  wait_delay_ = delay;
  return {};
}
base::Error Zarnith::SetEnableLegacyPipeClosing(bool enable) {
  enable_legacy_pipe_closing_ = enable;
  return {};
}

// Builds the environment in layers: the caller's map or else the process environment, then
// `extra`, then the driver's own entries, which win over both. Working on a map keeps each name
// unique in the result.
std::vector<std::string> Zarnith::BuildEnv(const EnvMap& extra) const {
  EnvMap env = env_ ? *env_ : ProcessEnv();
  for (const auto& [k, v] : extra) env[k] = v;

  // A caller's map without this entry still picks up the setting of this process.
  if (!env.contains("WAYMARK_DISABLE")) {
    const char* w = std::getenv("WAYMARK_DISABLE");
    env["WAYMARK_DISABLE"] = w ? w : "";
  }

  // Read from this process rather than from `env`, so an entry in the caller's map is overwritten
  // below.
  const char* ua = std::getenv("ZN_APPEND_USER_AGENT");
  const std::string own = base::Sprintf("Quorvane-zarnith-exec/%s", kDriverVersion);
  env["ZN_APPEND_USER_AGENT"] = MergeUserAgent({ua ? ua : "", append_user_agent_, own});

  // Without a log file the tool must not write its log into the captured
  // error output, whatever this process's environment says.
  if (!log_path_.empty()) {
    env["ZN_LOG"] = log_;
    env["ZN_LOG_CORE"] = log_core_;
    env["ZN_LOG_PATH"] = log_path_;
    env["ZN_LOG_PROVIDER"] = log_provider_;
  } else {
    env["ZN_LOG"] = "";
    env["ZN_LOG_CORE"] = "";
    env["ZN_LOG_PATH"] = "";
    env["ZN_LOG_PROVIDER"] = "";
  }

  env["ZN_IN_AUTOMATION"] = "1";
  // Removed altogether, not blanked like the log entries, so the child sees no such variable.
  env.erase("ZN_WORKSPACE");
  if (disable_plugin_tls_) env["ZN_DISABLE_PLUGIN_TLS"] = "1";
  if (skip_provider_verify_) env["ZN_SKIP_PROVIDER_VERIFY"] = "1";

  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace znexec
