// Command settings records and the options that fill them. A command starts
// from a fresh copy of its defaults and applies the options in the order
// given, so a later option of the same kind wins.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/json/fields.h"

namespace znexec {

struct ReattachConfigAddr {
  std::string Network;
  std::string String;

  ZN_FIELDS(ReattachConfigAddr, ZN_FIELD(Network, "json:\"Network\""), ZN_FIELD(String, "json:\"String\""))
};

// How the tool reaches a provider that is already running.
struct ReattachConfig {
  std::string Protocol;
  int ProtocolVersion = 0;
  int Pid = 0;
  bool Test = false;
  ReattachConfigAddr Addr;

  ZN_FIELDS(ReattachConfig,
            ZN_FIELD(Protocol, "json:\"Protocol\""),
            ZN_FIELD(ProtocolVersion, "json:\"ProtocolVersion\""),
            ZN_FIELD(Pid, "json:\"Pid\""),
            ZN_FIELD(Test, "json:\"Test\""),
            ZN_FIELD(Addr, "json:\"Addr\""))
};

// Provider address to its reattach settings.
using ReattachInfo = std::map<std::string, ReattachConfig>;

struct InitConfig {
  bool backend = true;
  std::vector<std::string> backendConfig;
  std::string dir;
  bool forceCopy = false;
  std::string fromModule;
  bool get = true;
  bool getPlugins = true;
  bool lock = true;
  std::string lockTimeout = "0s";
  std::vector<std::string> pluginDir;
  std::optional<ReattachInfo> reattachInfo;
  bool reconfigure = false;
  bool upgrade = false;
  bool verifyPlugins = true;
};

struct PlanConfig {
  bool allowDeferral = false;
  bool destroy = false;
  std::string dir;
  bool lock = true;
  std::string lockTimeout = "0s";
  std::string out;
  int parallelism = 10;
  std::optional<ReattachInfo> reattachInfo;
  bool refresh = true;
  bool refreshOnly = false;
  std::vector<std::string> replaceAddrs;
  std::string state;
  std::vector<std::string> targets;
  std::vector<std::string> vars;
  std::vector<std::string> varFiles;
};

struct ApplyConfig {
  bool allowDeferral = false;
  std::string backup;
  bool destroy = false;
  // A directory or a saved plan file.
  std::string dirOrPlan;
  bool lock = true;
  std::string lockTimeout;  // empty by default, unlike plan and init
  int parallelism = 10;
  std::optional<ReattachInfo> reattachInfo;
  bool refresh = true;
  bool refreshOnly = false;
  std::vector<std::string> replaceAddrs;
  std::string state;
  std::string stateOut;
  std::vector<std::string> targets;
  std::vector<std::string> vars;
  std::vector<std::string> varFiles;
};

struct StateMvConfig {
  std::string backup;
  std::string backupOut;
  bool dryRun = false;
  bool lock = true;
  std::string lockTimeout = "0s";
  std::string state;
  std::string stateOut;
};

// One interface per command; an option record implements those of every
// command that accepts it.
class InitOption {
 public:
  virtual ~InitOption() = default;
  virtual void ConfigureInit(InitConfig& conf) const = 0;
};
class PlanOption {
 public:
  virtual ~PlanOption() = default;
  virtual void ConfigurePlan(PlanConfig& conf) const = 0;
};
class ApplyOption {
 public:
  virtual ~ApplyOption() = default;
  virtual void ConfigureApply(ApplyConfig& conf) const = 0;
};
class StateMvCmdOption {
 public:
  virtual ~StateMvCmdOption() = default;
  virtual void ConfigureStateMv(StateMvConfig& conf) const = 0;
};

// A directory argument (init, plan) or directory or plan file (apply).
struct DirOption : InitOption, PlanOption, ApplyOption {
  explicit DirOption(std::string p) : path(std::move(p)) {}
  void ConfigureInit(InitConfig& c) const override { c.dir = path; }
  void ConfigurePlan(PlanConfig& c) const override { c.dir = path; }
  void ConfigureApply(ApplyConfig& c) const override { c.dirOrPlan = path; }
  std::string path;
};

struct ParallelismOption : PlanOption, ApplyOption {
  explicit ParallelismOption(int n) : parallelism(n) {}
  void ConfigurePlan(PlanConfig& c) const override { c.parallelism = parallelism; }
  void ConfigureApply(ApplyConfig& c) const override { c.parallelism = parallelism; }
  int parallelism;
};

struct LockOption : InitOption, PlanOption, ApplyOption, StateMvCmdOption {
  explicit LockOption(bool l) : lock(l) {}
  void ConfigureInit(InitConfig& c) const override { c.lock = lock; }
  void ConfigurePlan(PlanConfig& c) const override { c.lock = lock; }
  void ConfigureApply(ApplyConfig& c) const override { c.lock = lock; }
  void ConfigureStateMv(StateMvConfig& c) const override { c.lock = lock; }
  bool lock;
};

struct LockTimeoutOption : InitOption, PlanOption, ApplyOption, StateMvCmdOption {
  explicit LockTimeoutOption(std::string t) : timeout(std::move(t)) {}
  void ConfigureInit(InitConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigurePlan(PlanConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureApply(ApplyConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureStateMv(StateMvConfig& c) const override { c.lockTimeout = timeout; }
  std::string timeout;
};

struct GetPluginsOption : InitOption {
  explicit GetPluginsOption(bool g) : getPlugins(g) {}
  void ConfigureInit(InitConfig& c) const override { c.getPlugins = getPlugins; }
  bool getPlugins;
};

struct VerifyPluginsOption : InitOption {
  explicit VerifyPluginsOption(bool v) : verifyPlugins(v) {}
  void ConfigureInit(InitConfig& c) const override { c.verifyPlugins = verifyPlugins; }
  bool verifyPlugins;
};

struct BackendOption : InitOption {
  explicit BackendOption(bool b) : backend(b) {}
  void ConfigureInit(InitConfig& c) const override { c.backend = backend; }
  bool backend;
};

struct BackendConfigOption : InitOption {
  explicit BackendConfigOption(std::string p) : path(std::move(p)) {}
  void ConfigureInit(InitConfig& c) const override { c.backendConfig.push_back(path); }
  std::string path;
};

struct FromModuleOption : InitOption {
  explicit FromModuleOption(std::string s) : source(std::move(s)) {}
  void ConfigureInit(InitConfig& c) const override { c.fromModule = source; }
  std::string source;
};

struct GetOption : InitOption {
  explicit GetOption(bool g) : get(g) {}
  void ConfigureInit(InitConfig& c) const override { c.get = get; }
  bool get;
};

struct PluginDirOption : InitOption {
  explicit PluginDirOption(std::string p) : pluginDir(std::move(p)) {}
  void ConfigureInit(InitConfig& c) const override { c.pluginDir.push_back(pluginDir); }
  std::string pluginDir;
};

struct ForceCopyOption : InitOption {
  explicit ForceCopyOption(bool f) : forceCopy(f) {}
  void ConfigureInit(InitConfig& c) const override { c.forceCopy = forceCopy; }
  bool forceCopy;
};

struct ReconfigureOption : InitOption {
  explicit ReconfigureOption(bool r) : reconfigure(r) {}
  void ConfigureInit(InitConfig& c) const override { c.reconfigure = reconfigure; }
  bool reconfigure;
};

struct UpgradeOption : InitOption {
  explicit UpgradeOption(bool u) : upgrade(u) {}
  void ConfigureInit(InitConfig& c) const override { c.upgrade = upgrade; }
  bool upgrade;
};

struct ReattachOption : InitOption, PlanOption, ApplyOption {
  explicit ReattachOption(ReattachInfo i) : info(std::move(i)) {}
  void ConfigureInit(InitConfig& c) const override { c.reattachInfo = info; }
  void ConfigurePlan(PlanConfig& c) const override { c.reattachInfo = info; }
  void ConfigureApply(ApplyConfig& c) const override { c.reattachInfo = info; }
  ReattachInfo info;
};

struct RefreshOption : PlanOption, ApplyOption {
  explicit RefreshOption(bool r) : refresh(r) {}
  void ConfigurePlan(PlanConfig& c) const override { c.refresh = refresh; }
  void ConfigureApply(ApplyConfig& c) const override { c.refresh = refresh; }
  bool refresh;
};

struct RefreshOnlyOption : PlanOption, ApplyOption {
  explicit RefreshOnlyOption(bool r) : refreshOnly(r) {}
  void ConfigurePlan(PlanConfig& c) const override { c.refreshOnly = refreshOnly; }
  void ConfigureApply(ApplyConfig& c) const override { c.refreshOnly = refreshOnly; }
  bool refreshOnly;
};

struct ReplaceOption : PlanOption, ApplyOption {
  explicit ReplaceOption(std::string a) : address(std::move(a)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.replaceAddrs.push_back(address); }
  void ConfigureApply(ApplyConfig& c) const override { c.replaceAddrs.push_back(address); }
  std::string address;
};

struct DestroyFlagOption : PlanOption, ApplyOption {
  explicit DestroyFlagOption(bool d) : destroy(d) {}
  void ConfigurePlan(PlanConfig& c) const override { c.destroy = destroy; }
  void ConfigureApply(ApplyConfig& c) const override { c.destroy = destroy; }
  bool destroy;
};

struct AllowDeferralOption : PlanOption, ApplyOption {
  explicit AllowDeferralOption(bool a) : allowDeferral(a) {}
  void ConfigurePlan(PlanConfig& c) const override { c.allowDeferral = allowDeferral; }
  void ConfigureApply(ApplyConfig& c) const override { c.allowDeferral = allowDeferral; }
  bool allowDeferral;
};

struct TargetOption : PlanOption, ApplyOption {
  explicit TargetOption(std::string t) : target(std::move(t)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.targets.push_back(target); }
  void ConfigureApply(ApplyConfig& c) const override { c.targets.push_back(target); }
  std::string target;
};

struct VarOption : PlanOption, ApplyOption {
  explicit VarOption(std::string a) : assignment(std::move(a)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.vars.push_back(assignment); }
  void ConfigureApply(ApplyConfig& c) const override { c.vars.push_back(assignment); }
  std::string assignment;
};

struct VarFileOption : PlanOption, ApplyOption {
  explicit VarFileOption(std::string p) : path(std::move(p)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.varFiles.push_back(path); }
  void ConfigureApply(ApplyConfig& c) const override { c.varFiles.push_back(path); }
  std::string path;
};

struct OutOption : PlanOption {
  explicit OutOption(std::string p) : path(std::move(p)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.out = path; }
  std::string path;
};

struct StateOption : PlanOption, ApplyOption, StateMvCmdOption {
  explicit StateOption(std::string p) : path(std::move(p)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.state = path; }
  void ConfigureApply(ApplyConfig& c) const override { c.state = path; }
  void ConfigureStateMv(StateMvConfig& c) const override { c.state = path; }
  std::string path;
};

struct StateOutOption : ApplyOption, StateMvCmdOption {
  explicit StateOutOption(std::string p) : path(std::move(p)) {}
  void ConfigureApply(ApplyConfig& c) const override { c.stateOut = path; }
  void ConfigureStateMv(StateMvConfig& c) const override { c.stateOut = path; }
  std::string path;
};

struct BackupOption : ApplyOption, StateMvCmdOption {
  explicit BackupOption(std::string p) : path(std::move(p)) {}
  void ConfigureApply(ApplyConfig& c) const override { c.backup = path; }
  void ConfigureStateMv(StateMvConfig& c) const override { c.backup = path; }
  std::string path;
};

struct BackupOutOption : StateMvCmdOption {
  explicit BackupOutOption(std::string p) : path(std::move(p)) {}
  void ConfigureStateMv(StateMvConfig& c) const override { c.backupOut = path; }
  std::string path;
};

struct DryRunOption : StateMvCmdOption {
  explicit DryRunOption(bool d) : dryRun(d) {}
  void ConfigureStateMv(StateMvConfig& c) const override { c.dryRun = dryRun; }
  bool dryRun;
};

inline DirOption Dir(std::string path) { return DirOption(std::move(path)); }
inline ParallelismOption Parallelism(int n) { return ParallelismOption(n); }
inline LockOption Lock(bool lock) { return LockOption(lock); }
inline LockTimeoutOption LockTimeout(std::string timeout) { return LockTimeoutOption(std::move(timeout)); }
inline GetPluginsOption GetPlugins(bool g) { return GetPluginsOption(g); }
inline VerifyPluginsOption VerifyPlugins(bool v) { return VerifyPluginsOption(v); }
inline BackendOption Backend(bool b) { return BackendOption(b); }
inline BackendConfigOption BackendConfig(std::string p) { return BackendConfigOption(std::move(p)); }
inline FromModuleOption FromModule(std::string s) { return FromModuleOption(std::move(s)); }
inline GetOption Get(bool g) { return GetOption(g); }
inline PluginDirOption PluginDir(std::string p) { return PluginDirOption(std::move(p)); }
inline ForceCopyOption ForceCopy(bool f) { return ForceCopyOption(f); }
inline ReconfigureOption Reconfigure(bool r) { return ReconfigureOption(r); }
inline UpgradeOption Upgrade(bool u) { return UpgradeOption(u); }
inline ReattachOption Reattach(ReattachInfo i) { return ReattachOption(std::move(i)); }
inline RefreshOption Refresh(bool r) { return RefreshOption(r); }
inline RefreshOnlyOption RefreshOnly(bool r) { return RefreshOnlyOption(r); }
inline ReplaceOption Replace(std::string a) { return ReplaceOption(std::move(a)); }
inline DestroyFlagOption Destroy(bool d) { return DestroyFlagOption(d); }
inline AllowDeferralOption AllowDeferral(bool a) { return AllowDeferralOption(a); }
inline TargetOption Target(std::string t) { return TargetOption(std::move(t)); }
inline VarOption Var(std::string a) { return VarOption(std::move(a)); }
inline VarFileOption VarFile(std::string p) { return VarFileOption(std::move(p)); }
inline OutOption Out(std::string p) { return OutOption(std::move(p)); }
inline StateOption State(std::string p) { return StateOption(std::move(p)); }
inline StateOutOption StateOut(std::string p) { return StateOutOption(std::move(p)); }
inline BackupOption Backup(std::string p) { return BackupOption(std::move(p)); }
inline BackupOutOption BackupOut(std::string p) { return BackupOutOption(std::move(p)); }
inline DryRunOption DryRun(bool d) { return DryRunOption(d); }

}  // namespace znexec
