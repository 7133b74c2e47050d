// The driver of the Zarnith command-line tool: one per working directory and
// executable. Each command method runs the tool once, as a child process with
// a controlled environment, after the version gates that the command needs.
//
//   auto [tf, err] = znexec::NewZarnith(dir, "zarnith");
//   if (!err) err = tf->Init(ctx);
//   auto [changes, perr] = tf->PlanJSON(ctx, writer);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "libs/base/sync/context.h"
#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/json/json.h"
#include "libs/base/core/format.h"
#include "libs/base/core/io.h"
#include "libs/base/time/time.h"
#include "libs/version/version.h"
#include "libs/zarnith-exec/znexec/errors.h"
#include "libs/zarnith-exec/znexec/options.h"
#include "libs/zarnith-json/plan.h"
#include "libs/zarnith-json/schemas.h"
#include "libs/zarnith-json/state.h"
#include "libs/zarnith-json/validate.h"

namespace znjson {
class LogMsg;
}

namespace znexec {

// The driver's own version, sent in its product token.
inline constexpr std::string_view kDriverVersion = "0.24.0";

// Receives copies of the tool's output, one whole line per write.
using Writer = base::Writer;

// The logger that receives the line each run writes before it starts.
class Printfer {
 public:
  virtual ~Printfer() = default;
  virtual void Printf(std::string_view format, std::span<const base::FmtArg> args) = 0;
};

using EnvMap = std::map<std::string, std::string>;
using ProviderVersions = std::map<std::string, version::Version>;

// One step of a machine-readable log stream: a message, or at the end no
// message and the run's error (if any).
struct NextMessage {
  std::shared_ptr<znjson::LogMsg> Msg;
  base::Error Err;
};

struct VersionResult {
  std::optional<version::Version> version;
  ProviderVersions providers;
  base::Error err;
};

// One output of the output command.
struct OutputMeta {
  bool Sensitive = false;
  base::json::RawMessage Type;
  base::json::RawMessage Value;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(znexec_zarnith, OutputMeta, ZN_FIELD(Sensitive, "json:\"sensitive\""), ZN_FIELD(Type, "json:\"type\""),
                 ZN_FIELD(Value, "json:\"value\""))

struct FormatCheckResult {
  bool formatted = false;
  std::vector<std::string> files;  // in the tool's order
};

struct WorkspaceListResult {
  std::vector<std::string> names;
  std::string current;
  base::Error err;
};

class Zarnith;
struct ZarnithCmd;
enum class Gate;

// The reattach set as the tool reads it from ZN_REATTACH_PROVIDERS.
base::Result<std::string> EncodeReattachInfo(const ReattachInfo& info);

base::Result<std::unique_ptr<Zarnith>> NewZarnith(std::string working_dir, std::string exec_path);

// The names of `env` that callers may not set, in the map's order.
std::vector<std::string> ProhibitedEnv(const EnvMap& env);

class Zarnith {
 public:
  Zarnith(const Zarnith&) = delete;
  Zarnith& operator=(const Zarnith&) = delete;

  // Setters take effect from the next run on.
  // The map itself is kept, so later changes to it reach later runs.
  base::Error SetEnv(std::shared_ptr<EnvMap> env);
  void SetLogger(std::shared_ptr<Printfer> logger);
  void SetStdout(std::shared_ptr<Writer> w);
  void SetStderr(std::shared_ptr<Writer> w);
  base::Error SetLog(std::string level);
  base::Error SetLogCore(std::string level);
  base::Error SetLogProvider(std::string level);
  base::Error SetLogPath(std::string path);
  base::Error SetAppendUserAgent(std::string ua);
  base::Error SetDisablePluginTLS(bool disable);
  base::Error SetSkipProviderVerify(bool skip);
  base::Error SetWaitDelay(base::Duration delay);
  base::Error SetEnableLegacyPipeClosing(bool enable);

  const std::string& WorkingDir() const { return working_dir_; }
  const std::string& ExecPath() const { return exec_path_; }

  // The tool's version and its provider versions, detected once per driver
  // (again when `skip_cache` is set).
  VersionResult Version(const base::Context& ctx, bool skip_cache);

  template <class... O>
  base::Error Init(const base::Context& ctx, const O&... opts) {
    return InitOpts(ctx, List<InitOption>(opts...));
  }
  template <class... O>
  base::Error InitJSON(const base::Context& ctx, std::shared_ptr<Writer> w, const O&... opts) {
    return InitJSONOpts(ctx, std::move(w), List<InitOption>(opts...));
  }
  // True when the plan has changes (the tool's exit status 2).
  template <class... O>
  base::Result<bool> Plan(const base::Context& ctx, const O&... opts) {
    return PlanOpts(ctx, List<PlanOption>(opts...));
  }
  template <class... O>
  base::Result<bool> PlanJSON(const base::Context& ctx, std::shared_ptr<Writer> w, const O&... opts) {
    return PlanJSONOpts(ctx, std::move(w), List<PlanOption>(opts...));
  }
  template <class... O>
  base::Error Apply(const base::Context& ctx, const O&... opts) {
    return ApplyOpts(ctx, List<ApplyOption>(opts...));
  }
  template <class... O>
  base::Error ApplyJSON(const base::Context& ctx, std::shared_ptr<Writer> w, const O&... opts) {
    return ApplyJSONOpts(ctx, std::move(w), List<ApplyOption>(opts...));
  }
  template <class... O>
  base::Error StateMv(const base::Context& ctx, std::string source, std::string destination, const O&... opts) {
    return StateMvOpts(ctx, std::move(source), std::move(destination), List<StateMvCmdOption>(opts...));
  }

  template <class... O>
  base::Error Destroy(const base::Context& ctx, const O&... opts) {
    return DestroyOpts(ctx, List<DestroyOption>(opts...));
  }
  template <class... O>
  base::Error DestroyJSON(const base::Context& ctx, std::shared_ptr<Writer> w, const O&... opts) {
    return DestroyJSONOpts(ctx, std::move(w), List<DestroyOption>(opts...));
  }
  template <class... O>
  base::Error Refresh(const base::Context& ctx, const O&... opts) {
    return RefreshOpts(ctx, List<RefreshCmdOption>(opts...));
  }
  template <class... O>
  base::Error RefreshJSON(const base::Context& ctx, std::shared_ptr<Writer> w, const O&... opts) {
    return RefreshJSONOpts(ctx, std::move(w), List<RefreshCmdOption>(opts...));
  }
  template <class... O>
  base::Error Import(const base::Context& ctx, std::string address, std::string id, const O&... opts) {
    return ImportOpts(ctx, std::move(address), std::move(id), List<ImportOption>(opts...));
  }
  // Hands each message of the tool's machine-readable output to `yield`
  // while the tool runs, then one step without message that carries the
  // run's error; stops early when `yield` returns false. Errors before the
  // run (the gate, the reattach set) are returned instead.
  template <class... O>
  base::Error QueryJSON(const base::Context& ctx, const std::function<bool(const NextMessage&)>& yield,
                        const O&... opts) {
    return QueryJSONOpts(ctx, yield, List<QueryOption>(opts...));
  }
  template <class... O>
  base::Result<znjson::State> Show(const base::Context& ctx, const O&... opts) {
    return ShowOpts(ctx, List<ShowOption>(opts...));
  }
  template <class... O>
  base::Result<znjson::State> ShowStateFile(const base::Context& ctx, std::string state_path, const O&... opts) {
    return ShowStateFileOpts(ctx, std::move(state_path), List<ShowOption>(opts...));
  }
  template <class... O>
  base::Result<znjson::Plan> ShowPlanFile(const base::Context& ctx, std::string plan_path, const O&... opts) {
    return ShowPlanFileOpts(ctx, std::move(plan_path), List<ShowOption>(opts...));
  }
  // The tool's human-readable rendering of a saved plan.
  template <class... O>
  base::Result<std::string> ShowPlanFileRaw(const base::Context& ctx, std::string plan_path, const O&... opts) {
    return ShowPlanFileRawOpts(ctx, std::move(plan_path), List<ShowOption>(opts...));
  }
  template <class... O>
  base::Result<std::map<std::string, OutputMeta>> Output(const base::Context& ctx, const O&... opts) {
    return OutputOpts(ctx, List<OutputOption>(opts...));
  }
  template <class... O>
  base::Result<std::string> Graph(const base::Context& ctx, const O&... opts) {
    return GraphOpts(ctx, List<GraphOption>(opts...));
  }
  template <class... O>
  base::Error ProvidersLock(const base::Context& ctx, const O&... opts) {
    return ProvidersLockOpts(ctx, List<ProvidersLockOption>(opts...));
  }
  // Writes the configuration in the tool's standard layout in place.
  template <class... O>
  base::Error FormatWrite(const base::Context& ctx, const O&... opts) {
    return FormatWriteOpts(ctx, List<FormatOption>(opts...));
  }
  // Whether everything is formatted already, and otherwise the files that
  // are not.
  template <class... O>
  base::Result<FormatCheckResult> FormatCheck(const base::Context& ctx, const O&... opts) {
    return FormatCheckOpts(ctx, List<FormatOption>(opts...));
  }
  template <class... O>
  base::Error Get(const base::Context& ctx, const O&... opts) {
    return GetOpts(ctx, List<GetCmdOption>(opts...));
  }
  template <class... O>
  base::Error Test(const base::Context& ctx, std::shared_ptr<Writer> w, const O&... opts) {
    return TestOpts(ctx, std::move(w), List<TestOption>(opts...));
  }
  template <class... O>
  base::Error Upgrade012(const base::Context& ctx, const O&... opts) {
    return Upgrade012Opts(ctx, List<Upgrade012Option>(opts...));
  }
  template <class... O>
  base::Error Upgrade013(const base::Context& ctx, const O&... opts) {
    return Upgrade013Opts(ctx, List<Upgrade013Option>(opts...));
  }
  // The state as the tool prints it.
  template <class... O>
  base::Result<std::string> StatePull(const base::Context& ctx, const O&... opts) {
    return StatePullOpts(ctx, List<StatePullOption>(opts...));
  }
  template <class... O>
  base::Error StatePush(const base::Context& ctx, std::string path, const O&... opts) {
    return StatePushOpts(ctx, std::move(path), List<StatePushCmdOption>(opts...));
  }
  template <class... O>
  base::Error StateRm(const base::Context& ctx, std::string address, const O&... opts) {
    return StateRmOpts(ctx, std::move(address), List<StateRmCmdOption>(opts...));
  }
  template <class... O>
  base::Error Taint(const base::Context& ctx, std::string address, const O&... opts) {
    return TaintOpts(ctx, std::move(address), List<TaintOption>(opts...));
  }
  template <class... O>
  base::Error Untaint(const base::Context& ctx, std::string address, const O&... opts) {
    return UntaintOpts(ctx, std::move(address), List<UntaintOption>(opts...));
  }
  template <class... O>
  base::Error ForceUnlock(const base::Context& ctx, std::string lock_id, const O&... opts) {
    return ForceUnlockOpts(ctx, std::move(lock_id), List<ForceUnlockOption>(opts...));
  }
  template <class... O>
  base::Error WorkspaceDelete(const base::Context& ctx, std::string name, const O&... opts) {
    return WorkspaceDeleteOpts(ctx, std::move(name), List<WorkspaceDeleteCmdOption>(opts...));
  }
  template <class... O>
  base::Error WorkspaceNew(const base::Context& ctx, std::string name, const O&... opts) {
    return WorkspaceNewOpts(ctx, std::move(name), List<WorkspaceNewCmdOption>(opts...));
  }

  // The configuration's validation; an invalid configuration is a record
  // with diagnostics, not an error.
  base::Result<znjson::ValidateOutput> Validate(const base::Context& ctx);
  WorkspaceListResult WorkspaceList(const base::Context& ctx);
  base::Result<znjson::ProviderSchemas> ProvidersSchema(const base::Context& ctx);
  base::Result<znjson::MetadataFunctions> MetadataFunctions(const base::Context& ctx);
  // Formats configuration text given on the tool's standard input; the
  // result goes to `w`.
  base::Error Format(const base::Context& ctx, std::string unformatted, std::shared_ptr<Writer> w);
  base::Result<std::string> FormatString(const base::Context& ctx, std::string config);
  base::Error WorkspaceSelect(const base::Context& ctx, std::string name);
  // The current workspace's name.
  base::Result<std::string> WorkspaceShow(const base::Context& ctx);

  // The same commands with their options as a list.
  base::Error InitOpts(const base::Context& ctx, std::span<const InitOption* const> opts);
  base::Error InitJSONOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                           std::span<const InitOption* const> opts);
  base::Result<bool> PlanOpts(const base::Context& ctx, std::span<const PlanOption* const> opts);
  base::Result<bool> PlanJSONOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                                  std::span<const PlanOption* const> opts);
  base::Error ApplyOpts(const base::Context& ctx, std::span<const ApplyOption* const> opts);
  base::Error ApplyJSONOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                            std::span<const ApplyOption* const> opts);
  base::Error StateMvOpts(const base::Context& ctx, std::string source, std::string destination,
                          std::span<const StateMvCmdOption* const> opts);
  base::Error DestroyOpts(const base::Context& ctx, std::span<const DestroyOption* const> opts);
  base::Error DestroyJSONOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                              std::span<const DestroyOption* const> opts);
  base::Error RefreshOpts(const base::Context& ctx, std::span<const RefreshCmdOption* const> opts);
  base::Error RefreshJSONOpts(const base::Context& ctx, std::shared_ptr<Writer> w,
                              std::span<const RefreshCmdOption* const> opts);
  base::Error ImportOpts(const base::Context& ctx, std::string address, std::string id,
                         std::span<const ImportOption* const> opts);
  base::Error QueryJSONOpts(const base::Context& ctx, const std::function<bool(const NextMessage&)>& yield,
                            std::span<const QueryOption* const> opts);
  base::Result<znjson::State> ShowOpts(const base::Context& ctx, std::span<const ShowOption* const> opts);
  base::Result<znjson::State> ShowStateFileOpts(const base::Context& ctx, std::string state_path,
                                                std::span<const ShowOption* const> opts);
  base::Result<znjson::Plan> ShowPlanFileOpts(const base::Context& ctx, std::string plan_path,
                                              std::span<const ShowOption* const> opts);
  base::Result<std::string> ShowPlanFileRawOpts(const base::Context& ctx, std::string plan_path,
                                                std::span<const ShowOption* const> opts);
  base::Result<std::map<std::string, OutputMeta>> OutputOpts(const base::Context& ctx,
                                                             std::span<const OutputOption* const> opts);
  base::Result<std::string> GraphOpts(const base::Context& ctx, std::span<const GraphOption* const> opts);
  base::Error ProvidersLockOpts(const base::Context& ctx, std::span<const ProvidersLockOption* const> opts);
  base::Error FormatWriteOpts(const base::Context& ctx, std::span<const FormatOption* const> opts);
  base::Result<FormatCheckResult> FormatCheckOpts(const base::Context& ctx, std::span<const FormatOption* const> opts);
  base::Error GetOpts(const base::Context& ctx, std::span<const GetCmdOption* const> opts);
  base::Error TestOpts(const base::Context& ctx, std::shared_ptr<Writer> w, std::span<const TestOption* const> opts);
  base::Error Upgrade012Opts(const base::Context& ctx, std::span<const Upgrade012Option* const> opts);
  base::Error Upgrade013Opts(const base::Context& ctx, std::span<const Upgrade013Option* const> opts);
  base::Result<std::string> StatePullOpts(const base::Context& ctx, std::span<const StatePullOption* const> opts);
  base::Error StatePushOpts(const base::Context& ctx, std::string path,
                            std::span<const StatePushCmdOption* const> opts);
  base::Error StateRmOpts(const base::Context& ctx, std::string address, std::span<const StateRmCmdOption* const> opts);
  base::Error TaintOpts(const base::Context& ctx, std::string address, std::span<const TaintOption* const> opts);
  base::Error UntaintOpts(const base::Context& ctx, std::string address, std::span<const UntaintOption* const> opts);
  base::Error ForceUnlockOpts(const base::Context& ctx, std::string lock_id,
                              std::span<const ForceUnlockOption* const> opts);
  base::Error WorkspaceDeleteOpts(const base::Context& ctx, std::string name,
                                  std::span<const WorkspaceDeleteCmdOption* const> opts);
  base::Error WorkspaceNewOpts(const base::Context& ctx, std::string name,
                               std::span<const WorkspaceNewCmdOption* const> opts);

  // Internal to the driver: its command building, runs and gates.
  std::vector<std::string> BuildEnv(const EnvMap& extra) const;
  ZarnithCmd BuildZarnithCmd(const base::Context& ctx, const EnvMap* extra, std::vector<std::string> args);
  base::Error RunZarnithCmd(const base::Context& ctx, ZarnithCmd& cmd);
  // Decodes the run's standard output (one JSON value) with `decode`.
  base::Error RunZarnithCmdJSON(const base::Context& ctx, ZarnithCmd& cmd,
                                const std::function<base::Error(std::string_view)>& decode);
  // Decodes the first JSON value of the output into `dest`, numbers in
  // dynamic values kept as their decimal text.
  base::Error RunZarnithCmdJSON(const base::Context& ctx, ZarnithCmd& cmd, base::Ref dest);
  // Hands each decoded log line to `yield` while the child runs, then one
  // result without message; stops early when `yield` returns false.
  void RunZarnithCmdJSONLog(const base::Context& ctx, ZarnithCmd& cmd,
                            const std::function<bool(const NextMessage&)>& yield);
  base::Error Compatible(const base::Context& ctx, const version::Version* min, const version::Version* max);
  base::Error ExperimentsEnabled(const base::Context& ctx);
  // The gate's range, its error wrapped in the gate's message.
  base::Error CheckGate(const base::Context& ctx, Gate g);

 private:
  friend base::Result<std::unique_ptr<Zarnith>> NewZarnith(std::string, std::string);
  Zarnith() = default;

  template <class I, class... O>
  static std::vector<const I*> List(const O&... opts) {
    static_assert((std::is_base_of_v<I, O> && ...), "option not accepted by this command");
    return std::vector<const I*>{static_cast<const I*>(&opts)...};
  }

  VersionResult DetectVersion(const base::Context& ctx);
  VersionResult VersionFromPlaintext(const base::Context& ctx);
  // True when the tool is known to be older than 0.15.0 (false also when
  // the detection fails).
  bool LegacyBefore015(const base::Context& ctx);
  base::Result<std::vector<std::string>> BuildInitArgs(const base::Context& ctx, const InitConfig& c);
  base::Result<std::vector<std::string>> BuildPlanArgs(const base::Context& ctx, const PlanConfig& c);
  base::Result<std::vector<std::string>> BuildApplyArgs(const base::Context& ctx, const ApplyConfig& c);
  base::Error InitCmd(const base::Context& ctx, std::span<const InitOption* const> opts, bool json);
  base::Result<bool> PlanCmd(const base::Context& ctx, std::span<const PlanOption* const> opts, bool json);
  base::Error ApplyCmd(const base::Context& ctx, std::span<const ApplyOption* const> opts, bool json);
  base::Error DestroyCmd(const base::Context& ctx, std::span<const DestroyOption* const> opts, bool json);
  base::Error RefreshCmd(const base::Context& ctx, std::span<const RefreshCmdOption* const> opts, bool json);
  // The fmt run with the caller's extra arguments; the settings are
  // returned for the checks that need them.
  base::Result<ZarnithCmd> FormatCmd(const base::Context& ctx, std::span<const FormatOption* const> opts,
                                     std::vector<std::string> extra);
  base::Result<ZarnithCmd> ShowCmd(const base::Context& ctx, const ShowConfig& c, std::vector<std::string> args);
  base::Error TaintCmd(const base::Context& ctx, std::string_view name, const TaintConfig& c, std::string address);

  std::string exec_path_;
  std::string working_dir_;
  std::string append_user_agent_;
  bool disable_plugin_tls_ = false;
  bool skip_provider_verify_ = false;
  std::shared_ptr<EnvMap> env_;
  std::shared_ptr<Writer> stdout_;
  std::shared_ptr<Writer> stderr_;
  std::shared_ptr<Printfer> logger_;
  std::string log_;
  std::string log_core_;
  std::string log_path_;
  std::string log_provider_;
  base::Duration wait_delay_ = base::kSecond * 60;
  bool enable_legacy_pipe_closing_ = false;

  std::mutex version_lock_;
  std::optional<version::Version> exec_version_;
  std::optional<ProviderVersions> prov_versions_;
};

// Parses the tool's plain-text version output.
struct PlaintextVersion {
  std::optional<version::Version> version;
  ProviderVersions providers;
  base::Error err;
};
PlaintextVersion ParsePlaintextVersionOutput(std::string_view out);

// Parses "workspace list" output: names in output order, the one marked "* "
// is current.
WorkspaceListResult ParseWorkspaceList(std::string_view out);

}  // namespace znexec
