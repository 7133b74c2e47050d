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

// The nested address part of ReattachConfig. It is a type of its own so that the encoded form has
// an inner object with the keys Network and String.
struct ReattachConfigAddr {
  std::string Network;
  std::string String;

  ZN_DECLARE_FIELDS();
};
// The tags carry the JSON keys. Renaming a member does not require a new key, but changing a tag
// changes the text that is exchanged.
ZN_DEFINE_FIELDS(znexec_options, ReattachConfigAddr, ZN_FIELD(Network, "json:\"Network\""),
                 ZN_FIELD(String, "json:\"String\""))

// How the tool reaches a provider that is already running.
struct ReattachConfig {
  // The fields start empty, zero or false, and nothing here checks them. The caller has to fill in
  // what describes the running provider.
  std::string Protocol;
  int ProtocolVersion = 0;
  int Pid = 0;
  bool Test = false;
  // Nested by value, so copying a ReattachInfo copies the addresses too and shares nothing with
  // the caller's map.
  ReattachConfigAddr Addr;

  ZN_DECLARE_FIELDS();
};
// A member added to the struct needs an entry here as well, with the key it is to have in JSON.
ZN_DEFINE_FIELDS(znexec_options, ReattachConfig, ZN_FIELD(Protocol, "json:\"Protocol\""),
                 ZN_FIELD(ProtocolVersion, "json:\"ProtocolVersion\""), ZN_FIELD(Pid, "json:\"Pid\""),
                 ZN_FIELD(Test, "json:\"Test\""), ZN_FIELD(Addr, "json:\"Addr\""))

// Provider address to its reattach settings.
using ReattachInfo = std::map<std::string, ReattachConfig>;

// Settings of init. BuildInitArgs writes lock, lockTimeout, getPlugins and verifyPlugins only for
// older tools; dir and reattachInfo bypass it and go to BuildRunCmd.
struct InitConfig {
  bool backend = true;
  // Each entry becomes its own "-backend-config=" flag, in the order added. Two entries "a" and
  // "b" give "-backend-config=a" and then "-backend-config=b".
  std::vector<std::string> backendConfig;
  // Empty means that no directory argument is passed.
  std::string dir;
  bool forceCopy = false;
  std::string fromModule;
  // Written on each run, so the default appears as an explicit "-get=true" instead of relying on
  // the tool's own default.
  bool get = true;
  bool getPlugins = true;
  bool lock = true;
  // Kept as text and joined to the flag unparsed. For older tools the default yields
  // "-lock-timeout=0s"; an empty string drops the flag.
  std::string lockTimeout = "0s";
  std::vector<std::string> pluginDir;
  // An absent value leaves the environment map empty. A present but empty map still sets the
  // reattach variable, so the two are not interchangeable.
  std::optional<ReattachInfo> reattachInfo;
  bool reconfigure = false;
  bool upgrade = false;
  bool verifyPlugins = true;
};

// Settings of plan. This is the one record with an out path, and unlike ApplyConfig it has no
// backup or stateOut.
struct PlanConfig {
  bool allowDeferral = false;
  bool destroy = false;
  std::string dir;
  bool lock = true;
  std::string lockTimeout = "0s";
  std::string out;
  // The default applies only when no option sets it: Parallelism(0) stores 0 and does not fall
  // back to 10.
  int parallelism = 10;
  std::optional<ReattachInfo> reattachInfo;
  // Independent of refreshOnly: setting one of the two leaves the other as it was.
  bool refresh = true;
  bool refreshOnly = false;
  // Replace appends here, so Replace("x") and Replace("y") together leave both addresses, in that
  // order.
  std::vector<std::string> replaceAddrs;
  std::string state;
  std::vector<std::string> targets;
  std::vector<std::string> vars;
  std::vector<std::string> varFiles;
};

// Settings of apply. It shares most fields with PlanConfig but is a separate type, so a default
// changed in one does not carry over to the other.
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

// Settings of state mv. The state and backup paths each have an "out" partner; the four are set by
// four separate options, and none is derived from another.
struct StateMvConfig {
  std::string backup;
  std::string backupOut;
  bool dryRun = false;
  bool lock = true;
  std::string lockTimeout = "0s";
  std::string state;
  std::string stateOut;
};

// Settings of destroy. It has no replaceAddrs, refreshOnly or allowDeferral, and the matching
// options do not derive from DestroyOption, so passing one does not compile.
struct DestroyConfig {
  std::string backup;
  std::string dir;
  bool lock = true;
  std::string lockTimeout = "0s";
  int parallelism = 10;
  std::optional<ReattachInfo> reattachInfo;
  bool refresh = true;
  std::string state;
  std::string stateOut;
  std::vector<std::string> targets;
  std::vector<std::string> vars;
  std::vector<std::string> varFiles;
};

// Settings of refresh. There is no parallelism field here, and ParallelismOption accordingly does
// not implement RefreshCmdOption.
struct RefreshConfig {
  std::string backup;
  std::string dir;
  bool lock = true;
  std::string lockTimeout = "0s";
  std::optional<ReattachInfo> reattachInfo;
  std::string state;
  std::string stateOut;
  std::vector<std::string> targets;
  std::vector<std::string> vars;
  std::vector<std::string> varFiles;
};

// Settings of import. Empty strings leave their flags out, while lock is written whether true or
// false.
struct ImportConfig {
  std::string backup;
  std::string config;
  // Becomes a bare flag when true and nothing at all when false, unlike lock, which carries its
  // value.
  bool allowMissingConfig = false;
  bool lock = true;
  std::string lockTimeout = "0s";
  std::optional<ReattachInfo> reattachInfo;
  std::string state;
  std::string stateOut;
  // ImportOpts writes varFiles before vars. The order among entries of one list is kept, but the
  // order between Var and VarFile options is lost.
  std::vector<std::string> vars;
  std::vector<std::string> varFiles;
};

// Settings of query. It has no lock or state fields, so Lock and State are not accepted for this
// command.
struct QueryConfig {
  std::string dir;
  std::string generateConfig;
  std::optional<ReattachInfo> reattachInfo;
  std::vector<std::string> vars;
  std::vector<std::string> varFiles;
};

// Declared ahead because ShowConfig points to this type, while its definition needs ShowOption,
// which in turn takes a ShowConfig.
struct UseJSONNumberOption;

// Settings of show. A null jsonNumber means the option was not passed, which stays distinct from
// one that was passed with false.
struct ShowConfig {
  std::optional<ReattachInfo> reattachInfo;
  // The number option passed, if any; it outlives the call that reads it.
  const UseJSONNumberOption* jsonNumber = nullptr;
};

// Settings of output. An empty state means that no option chose a path.
struct OutputConfig {
  std::string state;
};

// Settings of graph. With all three at their defaults, GraphOpts makes no version check and runs
// plain "graph".
struct GraphConfig {
  // When set, GraphOpts looks at the tool version to choose between a flag and a bare argument.
  std::string plan;
  bool drawCycles = false;
  // Not checked against a list of types here. A value that is not empty triggers the version gate
  // and is passed on as "-type=" plus the text.
  std::string graphType;
};

// Settings of providers lock. The two mirror fields do not exclude each other: setting one leaves
// the other untouched.
struct ProvidersLockConfig {
  std::string fsMirror;
  std::string netMirror;
  std::vector<std::string> platforms;
  std::vector<std::string> providers;
};

// Settings of fmt, where an empty dir means that no directory was chosen.
struct FormatConfig {
  bool recursive = false;
  std::string dir;
};

// Settings of the get command, not to be confused with the get field of InitConfig, which is a
// switch of init.
struct GetCmdConfig {
  std::string dir;
  bool update = false;
};

// Settings of test. An empty testsDirectory means that the option was not given or was given an
// empty path.
struct TestConfig {
  std::string testsDirectory;
};

// Settings of the 0.12 upgrade command. It has force, which Upgrade013Config lacks, so Force is
// rejected at compile time for the 0.13 upgrade.
struct Upgrade012Config {
  std::string dir;
  bool force = false;
  std::optional<ReattachInfo> reattachInfo;
};

// Kept apart from Upgrade012Config so that each upgrade command accepts just its own options.
struct Upgrade013Config {
  std::string dir;
  std::optional<ReattachInfo> reattachInfo;
};

// Settings of state pull. Reattach is the one option that fills it.
struct StatePullConfig {
  std::optional<ReattachInfo> reattachInfo;
};

// Settings of state push.
struct StatePushConfig {
  bool force = false;
  // The one lock default in these records that starts false. A push that should use locking needs
  // Lock(true), whereas other commands need Lock(false) to turn it off.
  bool lock = false;
  std::string lockTimeout = "0s";
};

// Settings of state rm. Fields and defaults match StateMvConfig, but the types are separate, so a
// change to one has to be repeated in the other if they are to stay alike.
struct StateRmConfig {
  std::string backup;
  std::string backupOut;
  bool dryRun = false;
  bool lock = true;
  std::string lockTimeout = "0s";
  std::string state;
  std::string stateOut;
};

// Taint and untaint share their settings.
struct TaintConfig {
  // UntaintConfig is an alias of this type, so a field or default changed here changes both
  // commands.
  std::string state;
  bool allowMissing = false;
  bool lock = true;
  // Empty by default, as in ApplyConfig; the other records with a lock timeout start at "0s".
  std::string lockTimeout;
};
using UntaintConfig = TaintConfig;

// Settings of force-unlock. Tools from 0.15.0 on refuse a directory argument, so dir is of use
// only with older ones.
struct ForceUnlockConfig {
  std::string dir;
};

// Settings of workspace delete. The version gates for lock options are separate for delete and
// new, so the two records are kept apart.
struct WorkspaceDeleteConfig {
  bool lock = true;
  std::string lockTimeout = "0s";
  bool force = false;
};

// Settings of workspace new.
struct WorkspaceNewConfig {
  bool lock = true;
  std::string lockTimeout = "0s";
  // Empty means that no state was named to copy.
  std::string copyState;
};

// One interface per command; an option record implements those of every
// command that accepts it.
class InitOption {
 public:
  // The virtual destructor also makes the type polymorphic, which the dynamic_cast checks in
  // init.cpp rely on.
  virtual ~InitOption() = default;
  // Const, so applying an option changes only the settings record and the same option object can
  // serve several calls.
  virtual void ConfigureInit(InitConfig& conf) const = 0;
};
// A command takes pointers to its own interface, so an option that does not fit the command is a
// compile error and not a run-time one.
class PlanOption {
 public:
  virtual ~PlanOption() = default;
  virtual void ConfigurePlan(PlanConfig& conf) const = 0;
};
// Separate from PlanOption although many options implement both: Out, for example, fits plan but
// not apply.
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
class DestroyOption {
 public:
  virtual ~DestroyOption() = default;
  virtual void ConfigureDestroy(DestroyConfig& conf) const = 0;
};
class RefreshCmdOption {
 public:
  virtual ~RefreshCmdOption() = default;
  virtual void ConfigureRefresh(RefreshConfig& conf) const = 0;
};
class ImportOption {
 public:
  virtual ~ImportOption() = default;
  virtual void ConfigureImport(ImportConfig& conf) const = 0;
};
// Only directory, reattach, variable and generated-config options implement this interface.
class QueryOption {
 public:
  virtual ~QueryOption() = default;
  virtual void ConfigureQuery(QueryConfig& conf) const = 0;
};
class ShowOption {
 public:
  virtual ~ShowOption() = default;
  virtual void ConfigureShow(ShowConfig& conf) const = 0;
};
class OutputOption {
 public:
  virtual ~OutputOption() = default;
  virtual void ConfigureOutput(OutputConfig& conf) const = 0;
};
class GraphOption {
 public:
  virtual ~GraphOption() = default;
  virtual void ConfigureGraph(GraphConfig& conf) const = 0;
};
class ProvidersLockOption {
 public:
  virtual ~ProvidersLockOption() = default;
  virtual void ConfigureProvidersLock(ProvidersLockConfig& conf) const = 0;
};
class FormatOption {
 public:
  virtual ~FormatOption() = default;
  virtual void ConfigureFormat(FormatConfig& conf) const = 0;
};
// The interface of the get command's options. The similarly named GetOption is an init option and
// does not implement it.
class GetCmdOption {
 public:
  virtual ~GetCmdOption() = default;
  virtual void ConfigureGet(GetCmdConfig& conf) const = 0;
};
class TestOption {
 public:
  virtual ~TestOption() = default;
  virtual void ConfigureTest(TestConfig& conf) const = 0;
};
class Upgrade012Option {
 public:
  virtual ~Upgrade012Option() = default;
  virtual void ConfigureUpgrade012(Upgrade012Config& conf) const = 0;
};
class Upgrade013Option {
 public:
  virtual ~Upgrade013Option() = default;
  virtual void ConfigureUpgrade013(Upgrade013Config& conf) const = 0;
};
class StatePullOption {
 public:
  virtual ~StatePullOption() = default;
  // Shares its name with ShowOption's method. The parameter types differ, so a class that derives
  // from both overrides each one separately.
  virtual void ConfigureShow(StatePullConfig& conf) const = 0;
};
class StatePushCmdOption {
 public:
  virtual ~StatePushCmdOption() = default;
  virtual void ConfigureStatePush(StatePushConfig& conf) const = 0;
};
class StateRmCmdOption {
 public:
  virtual ~StateRmCmdOption() = default;
  virtual void ConfigureStateRm(StateRmConfig& conf) const = 0;
};
// Taint and untaint use the same record but have separate interfaces, so an option must derive
// from both to be accepted by both.
class TaintOption {
 public:
  virtual ~TaintOption() = default;
  virtual void ConfigureTaint(TaintConfig& conf) const = 0;
};
class UntaintOption {
 public:
  virtual ~UntaintOption() = default;
  virtual void ConfigureUntaint(UntaintConfig& conf) const = 0;
};
class ForceUnlockOption {
 public:
  virtual ~ForceUnlockOption() = default;
  virtual void ConfigureForceUnlock(ForceUnlockConfig& conf) const = 0;
};
class WorkspaceDeleteCmdOption {
 public:
  virtual ~WorkspaceDeleteCmdOption() = default;
  virtual void ConfigureWorkspaceDelete(WorkspaceDeleteConfig& conf) const = 0;
};
class WorkspaceNewCmdOption {
 public:
  virtual ~WorkspaceNewCmdOption() = default;
  virtual void ConfigureWorkspaceNew(WorkspaceNewConfig& conf) const = 0;
};

// A directory argument (or, for apply, a directory or plan file).
struct DirOption : InitOption,
                   PlanOption,
                   ApplyOption,
                   DestroyOption,
                   RefreshCmdOption,
                   QueryOption,
                   FormatOption,
                   GetCmdOption,
                   Upgrade012Option,
                   Upgrade013Option,
                   ForceUnlockOption {
  // Explicit, so a plain string never turns into an option unnoticed.
  explicit DirOption(std::string v) : path(std::move(v)) {}
  void ConfigureInit(InitConfig& c) const override { c.dir = path; }
  void ConfigurePlan(PlanConfig& c) const override { c.dir = path; }
  // Apply has a single positional value, so the path lands in dirOrPlan and is not told apart here
  // as a directory or a plan.
  void ConfigureApply(ApplyConfig& c) const override { c.dirOrPlan = path; }
  void ConfigureDestroy(DestroyConfig& c) const override { c.dir = path; }
  void ConfigureRefresh(RefreshConfig& c) const override { c.dir = path; }
  void ConfigureQuery(QueryConfig& c) const override { c.dir = path; }
  void ConfigureFormat(FormatConfig& c) const override { c.dir = path; }
  void ConfigureGet(GetCmdConfig& c) const override { c.dir = path; }
  void ConfigureUpgrade012(Upgrade012Config& c) const override { c.dir = path; }
  void ConfigureUpgrade013(Upgrade013Config& c) const override { c.dir = path; }
  void ConfigureForceUnlock(ForceUnlockConfig& c) const override { c.dir = path; }
  // Kept exactly as given. Dir("") restores the empty default and so cancels an earlier Dir in the
  // same list.
  std::string path;
};

// The three accepting commands share the default of 10, and the option overwrites it with no range
// check.
struct ParallelismOption : PlanOption, ApplyOption, DestroyOption {
  explicit ParallelismOption(int v) : parallelism(v) {}
  void ConfigurePlan(PlanConfig& c) const override { c.parallelism = parallelism; }
  void ConfigureApply(ApplyConfig& c) const override { c.parallelism = parallelism; }
  void ConfigureDestroy(DestroyConfig& c) const override { c.parallelism = parallelism; }
  int parallelism;
};

// Accepted by each command whose record has a lock field. Which flag is written, if any, is up to
// the command.
struct LockOption : InitOption,
                    PlanOption,
                    ApplyOption,
                    StateMvCmdOption,
                    DestroyOption,
                    RefreshCmdOption,
                    ImportOption,
                    StatePushCmdOption,
                    StateRmCmdOption,
                    TaintOption,
                    UntaintOption,
                    WorkspaceDeleteCmdOption,
                    WorkspaceNewCmdOption {
  explicit LockOption(bool v) : lock(v) {}
  // Passing this to init makes InitCmd check the legacy gate first, whatever the value is.
  void ConfigureInit(InitConfig& c) const override { c.lock = lock; }
  void ConfigurePlan(PlanConfig& c) const override { c.lock = lock; }
  void ConfigureApply(ApplyConfig& c) const override { c.lock = lock; }
  void ConfigureStateMv(StateMvConfig& c) const override { c.lock = lock; }
  void ConfigureDestroy(DestroyConfig& c) const override { c.lock = lock; }
  void ConfigureRefresh(RefreshConfig& c) const override { c.lock = lock; }
  void ConfigureImport(ImportConfig& c) const override { c.lock = lock; }
  // Lock(false) changes nothing here unless an earlier option turned locking on, since this record
  // starts with false.
  void ConfigureStatePush(StatePushConfig& c) const override { c.lock = lock; }
  void ConfigureStateRm(StateRmConfig& c) const override { c.lock = lock; }
  void ConfigureTaint(TaintConfig& c) const override { c.lock = lock; }
  // Has the same body as ConfigureTaint, but is required because UntaintOption declares its own
  // pure virtual method.
  void ConfigureUntaint(UntaintConfig& c) const override { c.lock = lock; }
  void ConfigureWorkspaceDelete(WorkspaceDeleteConfig& c) const override { c.lock = lock; }
  void ConfigureWorkspaceNew(WorkspaceNewConfig& c) const override { c.lock = lock; }
  bool lock;
};

// Covers the same commands as LockOption and is independent of it: a timeout does not turn locking
// on.
struct LockTimeoutOption : InitOption,
                           PlanOption,
                           ApplyOption,
                           StateMvCmdOption,
                           DestroyOption,
                           RefreshCmdOption,
                           ImportOption,
                           StatePushCmdOption,
                           StateRmCmdOption,
                           TaintOption,
                           UntaintOption,
                           WorkspaceDeleteCmdOption,
                           WorkspaceNewCmdOption {
  // The text is not parsed. For import, LockTimeout("10s") ends up as "-lock-timeout=10s".
  explicit LockTimeoutOption(std::string v) : timeout(std::move(v)) {}
  void ConfigureInit(InitConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigurePlan(PlanConfig& c) const override { c.lockTimeout = timeout; }
  // Replaces an empty default here and for taint; elsewhere it replaces "0s".
  void ConfigureApply(ApplyConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureStateMv(StateMvConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureDestroy(DestroyConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureRefresh(RefreshConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureImport(ImportConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureStatePush(StatePushConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureStateRm(StateRmConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureTaint(TaintConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureUntaint(UntaintConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureWorkspaceDelete(WorkspaceDeleteConfig& c) const override { c.lockTimeout = timeout; }
  void ConfigureWorkspaceNew(WorkspaceNewConfig& c) const override { c.lockTimeout = timeout; }
  std::string timeout;
};

// One of the legacy init options, so InitCmd checks the version before applying it.
struct GetPluginsOption : InitOption {
  explicit GetPluginsOption(bool v) : getPlugins(v) {}
  void ConfigureInit(InitConfig& c) const override { c.getPlugins = getPlugins; }
  bool getPlugins;
};

// Also a legacy init option: passing it with either value triggers the gate, while leaving it out
// does not.
struct VerifyPluginsOption : InitOption {
  explicit VerifyPluginsOption(bool v) : verifyPlugins(v) {}
  void ConfigureInit(InitConfig& c) const override { c.verifyPlugins = verifyPlugins; }
  bool verifyPlugins;
};

// Backend(false) gives "-backend=false"; the flag is written for true as well.
struct BackendOption : InitOption {
  explicit BackendOption(bool v) : backend(v) {}
  void ConfigureInit(InitConfig& c) const override { c.backend = backend; }
  bool backend;
};

// Carries one backend setting. The text is placed after "-backend-config=" unchanged.
struct BackendConfigOption : InitOption {
  explicit BackendConfigOption(std::string v) : path(std::move(v)) {}
  // Appends, so repeated options add up and a later one does not replace an earlier one.
  void ConfigureInit(InitConfig& c) const override { c.backendConfig.push_back(path); }
  std::string path;
};

// Unlike the list options, a second FromModule replaces the first. An empty source leaves the flag
// out.
struct FromModuleOption : InitOption {
  explicit FromModuleOption(std::string v) : source(std::move(v)) {}
  void ConfigureInit(InitConfig& c) const override { c.fromModule = source; }
  std::string source;
};

// Controls the "-get" flag of init and has no effect on the separate get command, whose options
// derive from GetCmdOption.
struct GetOption : InitOption {
  explicit GetOption(bool v) : get(v) {}
  void ConfigureInit(InitConfig& c) const override { c.get = get; }
  bool get;
};

struct PluginDirOption : InitOption {
  explicit PluginDirOption(std::string v) : pluginDir(std::move(v)) {}
  // Each use adds a directory, and the order of the options is the order of the "-plugin-dir="
  // flags.
  void ConfigureInit(InitConfig& c) const override { c.pluginDir.push_back(pluginDir); }
  std::string pluginDir;
};

// ForceCopy(false) writes no flag; it is useful only to undo an earlier ForceCopy(true).
struct ForceCopyOption : InitOption {
  explicit ForceCopyOption(bool v) : forceCopy(v) {}
  void ConfigureInit(InitConfig& c) const override { c.forceCopy = forceCopy; }
  bool forceCopy;
};

// Reconfigure is a bare flag too: true writes "-reconfigure" and false writes nothing.
struct ReconfigureOption : InitOption {
  explicit ReconfigureOption(bool v) : reconfigure(v) {}
  void ConfigureInit(InitConfig& c) const override { c.reconfigure = reconfigure; }
  bool reconfigure;
};

// Sets the "-upgrade" flag of init, which is written with its value. It is unrelated to the
// Upgrade012 and Upgrade013 commands.
struct UpgradeOption : InitOption {
  explicit UpgradeOption(bool v) : upgrade(v) {}
  void ConfigureInit(InitConfig& c) const override { c.upgrade = upgrade; }
  bool upgrade;
};

// Tells a command about providers that are already running. For init and import the settings
// travel in the environment and not as arguments.
struct ReattachOption : InitOption,
                        PlanOption,
                        ApplyOption,
                        DestroyOption,
                        RefreshCmdOption,
                        ImportOption,
                        QueryOption,
                        ShowOption,
                        StatePullOption,
                        Upgrade012Option,
                        Upgrade013Option {
  explicit ReattachOption(ReattachInfo v) : info(std::move(v)) {}
  // Assigns the whole map. Two Reattach options do not merge: providers named only in the first
  // are gone after the second.
  void ConfigureInit(InitConfig& c) const override { c.reattachInfo = info; }
  void ConfigurePlan(PlanConfig& c) const override { c.reattachInfo = info; }
  void ConfigureApply(ApplyConfig& c) const override { c.reattachInfo = info; }
  void ConfigureDestroy(DestroyConfig& c) const override { c.reattachInfo = info; }
  void ConfigureRefresh(RefreshConfig& c) const override { c.reattachInfo = info; }
  void ConfigureImport(ImportConfig& c) const override { c.reattachInfo = info; }
  void ConfigureQuery(QueryConfig& c) const override { c.reattachInfo = info; }
  void ConfigureShow(ShowConfig& c) const override { c.reattachInfo = info; }
  // The overload for state pull. The settings type selects it, since both interfaces name their
  // method ConfigureShow.
  void ConfigureShow(StatePullConfig& c) const override { c.reattachInfo = info; }
  void ConfigureUpgrade012(Upgrade012Config& c) const override { c.reattachInfo = info; }
  void ConfigureUpgrade013(Upgrade013Config& c) const override { c.reattachInfo = info; }
  ReattachInfo info;
};

// Not accepted by the refresh command itself, whose record has no such switch.
struct RefreshOption : PlanOption, ApplyOption, DestroyOption {
  explicit RefreshOption(bool v) : refresh(v) {}
  void ConfigurePlan(PlanConfig& c) const override { c.refresh = refresh; }
  void ConfigureApply(ApplyConfig& c) const override { c.refresh = refresh; }
  void ConfigureDestroy(DestroyConfig& c) const override { c.refresh = refresh; }
  bool refresh;
};

// Leaves the refresh field alone, so Refresh and RefreshOnly can be given together in either
// order.
struct RefreshOnlyOption : PlanOption, ApplyOption {
  explicit RefreshOnlyOption(bool v) : refreshOnly(v) {}
  void ConfigurePlan(PlanConfig& c) const override { c.refreshOnly = refreshOnly; }
  void ConfigureApply(ApplyConfig& c) const override { c.refreshOnly = refreshOnly; }
  bool refreshOnly;
};

// Holds one resource address; use one option per address.
struct ReplaceOption : PlanOption, ApplyOption {
  explicit ReplaceOption(std::string v) : address(std::move(v)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.replaceAddrs.push_back(address); }
  void ConfigureApply(ApplyConfig& c) const override { c.replaceAddrs.push_back(address); }
  std::string address;
};

// Turns on destroy mode within plan or apply. The name leaves DestroyOption free for the interface
// of the destroy command, which does not accept this option.
struct DestroyFlagOption : PlanOption, ApplyOption {
  explicit DestroyFlagOption(bool v) : destroy(v) {}
  void ConfigurePlan(PlanConfig& c) const override { c.destroy = destroy; }
  void ConfigureApply(ApplyConfig& c) const override { c.destroy = destroy; }
  bool destroy;
};

// The version gate and the experiments message in gates.h belong to this setting; the option
// itself only records the choice.
struct AllowDeferralOption : PlanOption, ApplyOption {
  explicit AllowDeferralOption(bool v) : allowDeferral(v) {}
  void ConfigurePlan(PlanConfig& c) const override { c.allowDeferral = allowDeferral; }
  void ConfigureApply(ApplyConfig& c) const override { c.allowDeferral = allowDeferral; }
  bool allowDeferral;
};

// Names one target. Repeated options accumulate in the order given, and duplicates are kept.
struct TargetOption : PlanOption, ApplyOption, DestroyOption, RefreshCmdOption {
  explicit TargetOption(std::string v) : target(std::move(v)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.targets.push_back(target); }
  void ConfigureApply(ApplyConfig& c) const override { c.targets.push_back(target); }
  void ConfigureDestroy(DestroyConfig& c) const override { c.targets.push_back(target); }
  void ConfigureRefresh(RefreshConfig& c) const override { c.targets.push_back(target); }
  std::string target;
};

// The name and value stay together in one string. For import, Var("region=eu") gives the two
// arguments "-var" and "region=eu", so the value needs no quoting.
struct VarOption : PlanOption, ApplyOption, DestroyOption, RefreshCmdOption, ImportOption, QueryOption {
  explicit VarOption(std::string v) : assignment(std::move(v)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.vars.push_back(assignment); }
  void ConfigureApply(ApplyConfig& c) const override { c.vars.push_back(assignment); }
  void ConfigureDestroy(DestroyConfig& c) const override { c.vars.push_back(assignment); }
  void ConfigureRefresh(RefreshConfig& c) const override { c.vars.push_back(assignment); }
  void ConfigureImport(ImportConfig& c) const override { c.vars.push_back(assignment); }
  void ConfigureQuery(QueryConfig& c) const override { c.vars.push_back(assignment); }
  std::string assignment;
};

// One file per option. Import writes each as "-var-file=" plus the path, in the order given.
struct VarFileOption : PlanOption, ApplyOption, DestroyOption, RefreshCmdOption, ImportOption, QueryOption {
  explicit VarFileOption(std::string v) : path(std::move(v)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.varFiles.push_back(path); }
  void ConfigureApply(ApplyConfig& c) const override { c.varFiles.push_back(path); }
  void ConfigureDestroy(DestroyConfig& c) const override { c.varFiles.push_back(path); }
  void ConfigureRefresh(RefreshConfig& c) const override { c.varFiles.push_back(path); }
  void ConfigureImport(ImportConfig& c) const override { c.varFiles.push_back(path); }
  void ConfigureQuery(QueryConfig& c) const override { c.varFiles.push_back(path); }
  std::string path;
};

// Plan only. With several Out options the last path wins.
struct OutOption : PlanOption {
  explicit OutOption(std::string v) : path(std::move(v)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.out = path; }
  std::string path;
};

// Replaces the state path of each accepting command. State push and show are not among them, and
// their records have no state field.
struct StateOption : PlanOption,
                     ApplyOption,
                     StateMvCmdOption,
                     DestroyOption,
                     RefreshCmdOption,
                     ImportOption,
                     OutputOption,
                     StateRmCmdOption,
                     TaintOption,
                     UntaintOption {
  explicit StateOption(std::string v) : path(std::move(v)) {}
  void ConfigurePlan(PlanConfig& c) const override { c.state = path; }
  void ConfigureApply(ApplyConfig& c) const override { c.state = path; }
  void ConfigureStateMv(StateMvConfig& c) const override { c.state = path; }
  void ConfigureDestroy(DestroyConfig& c) const override { c.state = path; }
  void ConfigureRefresh(RefreshConfig& c) const override { c.state = path; }
  void ConfigureImport(ImportConfig& c) const override { c.state = path; }
  void ConfigureOutput(OutputConfig& c) const override { c.state = path; }
  void ConfigureStateRm(StateRmConfig& c) const override { c.state = path; }
  void ConfigureTaint(TaintConfig& c) const override { c.state = path; }
  void ConfigureUntaint(UntaintConfig& c) const override { c.state = path; }
  std::string path;
};

// Plan, taint and untaint accept State but not this option, since their records have no stateOut.
struct StateOutOption : ApplyOption, StateMvCmdOption, DestroyOption, RefreshCmdOption, ImportOption, StateRmCmdOption {
  explicit StateOutOption(std::string v) : path(std::move(v)) {}
  void ConfigureApply(ApplyConfig& c) const override { c.stateOut = path; }
  void ConfigureStateMv(StateMvConfig& c) const override { c.stateOut = path; }
  void ConfigureDestroy(DestroyConfig& c) const override { c.stateOut = path; }
  void ConfigureRefresh(RefreshConfig& c) const override { c.stateOut = path; }
  void ConfigureImport(ImportConfig& c) const override { c.stateOut = path; }
  void ConfigureStateRm(StateRmConfig& c) const override { c.stateOut = path; }
  std::string path;
};

// Sets only the backup field; for state mv and state rm the separate BackupOut sets backupOut.
struct BackupOption : ApplyOption, StateMvCmdOption, DestroyOption, RefreshCmdOption, ImportOption, StateRmCmdOption {
  explicit BackupOption(std::string v) : path(std::move(v)) {}
  void ConfigureApply(ApplyConfig& c) const override { c.backup = path; }
  void ConfigureStateMv(StateMvConfig& c) const override { c.backup = path; }
  void ConfigureDestroy(DestroyConfig& c) const override { c.backup = path; }
  void ConfigureRefresh(RefreshConfig& c) const override { c.backup = path; }
  void ConfigureImport(ImportConfig& c) const override { c.backup = path; }
  void ConfigureStateRm(StateRmConfig& c) const override { c.backup = path; }
  std::string path;
};

// Limited to the two state commands whose records have a backupOut field.
struct BackupOutOption : StateMvCmdOption, StateRmCmdOption {
  explicit BackupOutOption(std::string v) : path(std::move(v)) {}
  void ConfigureStateMv(StateMvConfig& c) const override { c.backupOut = path; }
  void ConfigureStateRm(StateRmConfig& c) const override { c.backupOut = path; }
  std::string path;
};

// Off by default for both commands; DryRun(false) undoes an earlier DryRun(true).
struct DryRunOption : StateMvCmdOption, StateRmCmdOption {
  explicit DryRunOption(bool v) : dryRun(v) {}
  void ConfigureStateMv(StateMvConfig& c) const override { c.dryRun = dryRun; }
  void ConfigureStateRm(StateRmConfig& c) const override { c.dryRun = dryRun; }
  bool dryRun;
};

// The configuration directory of import.
struct ConfigOption : ImportOption {
  explicit ConfigOption(std::string v) : path(std::move(v)) {}
  // Import uses a field called config for its directory, which is why Dir does not cover this
  // command.
  void ConfigureImport(ImportConfig& c) const override { c.config = path; }
  std::string path;
};

// Only true reaches the command line, as "-allow-missing-config".
struct AllowMissingConfigOption : ImportOption {
  explicit AllowMissingConfigOption(bool v) : allowMissingConfig(v) {}
  void ConfigureImport(ImportConfig& c) const override { c.allowMissingConfig = allowMissingConfig; }
  bool allowMissingConfig;
};

// Where query writes the configuration it generates.
struct GenerateConfigOutOption : QueryOption {
  explicit GenerateConfigOutOption(std::string v) : path(std::move(v)) {}
  // A later path replaces an earlier one, and the empty default means that no output path was
  // chosen.
  void ConfigureQuery(QueryConfig& c) const override { c.generateConfig = path; }
  std::string path;
};

// The saved plan that graph draws.
struct GraphPlanOption : GraphOption {
  // The path is stored without looking at the file; its spelling on the command line is settled by
  // GraphOpts.
  explicit GraphPlanOption(std::string v) : path(std::move(v)) {}
  void ConfigureGraph(GraphConfig& c) const override { c.plan = path; }
  std::string path;
};

// True needs the cycle-drawing gate to pass before graph runs; false adds neither a check nor a
// flag.
struct DrawCyclesOption : GraphOption {
  explicit DrawCyclesOption(bool v) : drawCycles(v) {}
  void ConfigureGraph(GraphConfig& c) const override { c.drawCycles = drawCycles; }
  bool drawCycles;
};

// An empty type acts as if the option were not given, so it also skips the gate.
struct GraphTypeOption : GraphOption {
  explicit GraphTypeOption(std::string v) : graphType(std::move(v)) {}
  void ConfigureGraph(GraphConfig& c) const override { c.graphType = graphType; }
  std::string graphType;
};

// A single path, so a repeated option replaces the earlier one, unlike platforms and providers.
struct FSMirrorOption : ProvidersLockOption {
  explicit FSMirrorOption(std::string v) : path(std::move(v)) {}
  void ConfigureProvidersLock(ProvidersLockConfig& c) const override { c.fsMirror = path; }
  std::string path;
};

// Kept in a field of its own, so it does not displace an FSMirror given in the same call.
struct NetMirrorOption : ProvidersLockOption {
  explicit NetMirrorOption(std::string v) : url(std::move(v)) {}
  void ConfigureProvidersLock(ProvidersLockConfig& c) const override { c.netMirror = url; }
  std::string url;
};

// Adds one platform per option. The text is not checked or split, so a list in one string stays
// one entry.
struct PlatformOption : ProvidersLockOption {
  explicit PlatformOption(std::string v) : platform(std::move(v)) {}
  void ConfigureProvidersLock(ProvidersLockConfig& c) const override { c.platforms.push_back(platform); }
  std::string platform;
};

// A provider address for providers lock.
struct ProviderOption : ProvidersLockOption {
  explicit ProviderOption(std::string v) : address(std::move(v)) {}
  // Appends in call order, with no check for duplicates.
  void ConfigureProvidersLock(ProvidersLockConfig& c) const override { c.providers.push_back(address); }
  std::string address;
};

// Fmt only; the setting starts out false.
struct RecursiveOption : FormatOption {
  explicit RecursiveOption(bool v) : recursive(v) {}
  void ConfigureFormat(FormatConfig& c) const override { c.recursive = recursive; }
  bool recursive;
};

// Applies to the get command. Update(true) gives "-update=true", and Upgrade is the option for
// init.
struct UpdateOption : GetCmdOption {
  explicit UpdateOption(bool v) : update(v) {}
  void ConfigureGet(GetCmdConfig& c) const override { c.update = update; }
  bool update;
};

// Replaces the empty default, and the last option given wins.
struct TestsDirectoryOption : TestOption {
  explicit TestsDirectoryOption(std::string v) : testsDirectory(std::move(v)) {}
  void ConfigureTest(TestConfig& c) const override { c.testsDirectory = testsDirectory; }
  std::string testsDirectory;
};

// One switch shared by three unrelated commands. Each record starts with false, and what force
// means is left to the command.
struct ForceOption : Upgrade012Option, StatePushCmdOption, WorkspaceDeleteCmdOption {
  explicit ForceOption(bool v) : force(v) {}
  void ConfigureUpgrade012(Upgrade012Config& c) const override { c.force = force; }
  void ConfigureStatePush(StatePushConfig& c) const override { c.force = force; }
  void ConfigureWorkspaceDelete(WorkspaceDeleteConfig& c) const override { c.force = force; }
  bool force;
};

// Both overrides write to the same record type, because UntaintConfig is TaintConfig.
struct AllowMissingOption : TaintOption, UntaintOption {
  explicit AllowMissingOption(bool v) : allowMissing(v) {}
  void ConfigureTaint(TaintConfig& c) const override { c.allowMissing = allowMissing; }
  void ConfigureUntaint(UntaintConfig& c) const override { c.allowMissing = allowMissing; }
  bool allowMissing;
};

// The state that workspace new copies into the new workspace.
struct CopyStateOption : WorkspaceNewCmdOption {
  explicit CopyStateOption(std::string v) : path(std::move(v)) {}
  // Overwrites the path, so at most one state is copied even if the option is repeated.
  void ConfigureWorkspaceNew(WorkspaceNewConfig& c) const override { c.copyState = path; }
  std::string path;
};

// Whether the show commands keep numbers as their decimal text.
struct UseJSONNumberOption : ShowOption {
  explicit UseJSONNumberOption(bool v) : useJSONNumber(v) {}
  // Stores the address of this option and not its value, so the object has to stay alive until the
  // settings have been read. A temporary made within the call expression lasts long enough. If the
  // option is repeated, the pointer refers to the last one.
  void ConfigureShow(ShowConfig& c) const override { c.jsonNumber = this; }
  bool useJSONNumber;
};

// These functions return options by value. The commands in get, graph, import and init receive
// spans of pointers, so the option objects have to live until the call returns.
inline DirOption Dir(std::string v) { return DirOption(std::move(v)); }
inline ParallelismOption Parallelism(int v) { return ParallelismOption(v); }
inline LockOption Lock(bool v) { return LockOption(v); }
inline LockTimeoutOption LockTimeout(std::string v) { return LockTimeoutOption(std::move(v)); }
// Builds a legacy init option, so using it at all asks for an older tool.
inline GetPluginsOption GetPlugins(bool v) { return GetPluginsOption(v); }
inline VerifyPluginsOption VerifyPlugins(bool v) { return VerifyPluginsOption(v); }
inline BackendOption Backend(bool v) { return BackendOption(v); }
inline BackendConfigOption BackendConfig(std::string v) { return BackendConfigOption(std::move(v)); }
inline FromModuleOption FromModule(std::string v) { return FromModuleOption(std::move(v)); }
// For init; the get command takes Dir and Update instead.
inline GetOption Get(bool v) { return GetOption(v); }
inline PluginDirOption PluginDir(std::string v) { return PluginDirOption(std::move(v)); }
inline ForceCopyOption ForceCopy(bool v) { return ForceCopyOption(v); }
inline ReconfigureOption Reconfigure(bool v) { return ReconfigureOption(v); }
inline UpgradeOption Upgrade(bool v) { return UpgradeOption(v); }
inline ReattachOption Reattach(ReattachInfo v) { return ReattachOption(std::move(v)); }
inline RefreshOption Refresh(bool v) { return RefreshOption(v); }
inline RefreshOnlyOption RefreshOnly(bool v) { return RefreshOnlyOption(v); }
inline ReplaceOption Replace(std::string v) { return ReplaceOption(std::move(v)); }
// Sets the destroy mode of plan and apply; it does not run the destroy command.
inline DestroyFlagOption Destroy(bool v) { return DestroyFlagOption(v); }
inline AllowDeferralOption AllowDeferral(bool v) { return AllowDeferralOption(v); }
inline TargetOption Target(std::string v) { return TargetOption(std::move(v)); }
inline VarOption Var(std::string v) { return VarOption(std::move(v)); }
inline VarFileOption VarFile(std::string v) { return VarFileOption(std::move(v)); }
inline OutOption Out(std::string v) { return OutOption(std::move(v)); }
inline StateOption State(std::string v) { return StateOption(std::move(v)); }
inline StateOutOption StateOut(std::string v) { return StateOutOption(std::move(v)); }
inline BackupOption Backup(std::string v) { return BackupOption(std::move(v)); }
inline BackupOutOption BackupOut(std::string v) { return BackupOutOption(std::move(v)); }
inline DryRunOption DryRun(bool v) { return DryRunOption(v); }
// For import only, where it takes the place of Dir.
inline ConfigOption Config(std::string v) { return ConfigOption(std::move(v)); }
inline AllowMissingConfigOption AllowMissingConfig(bool v) { return AllowMissingConfigOption(v); }
inline GenerateConfigOutOption GenerateConfigOut(std::string v) { return GenerateConfigOutOption(std::move(v)); }
// Names a plan for graph to read, whereas Out names the file that plan writes.
inline GraphPlanOption GraphPlan(std::string v) { return GraphPlanOption(std::move(v)); }
inline DrawCyclesOption DrawCycles(bool v) { return DrawCyclesOption(v); }
inline GraphTypeOption GraphType(std::string v) { return GraphTypeOption(std::move(v)); }
inline FSMirrorOption FSMirror(std::string v) { return FSMirrorOption(std::move(v)); }
inline NetMirrorOption NetMirror(std::string v) { return NetMirrorOption(std::move(v)); }
inline PlatformOption Platform(std::string v) { return PlatformOption(std::move(v)); }
inline ProviderOption Provider(std::string v) { return ProviderOption(std::move(v)); }
inline RecursiveOption Recursive(bool v) { return RecursiveOption(v); }
inline UpdateOption Update(bool v) { return UpdateOption(v); }
inline TestsDirectoryOption TestsDirectory(std::string v) { return TestsDirectoryOption(std::move(v)); }
inline ForceOption Force(bool v) { return ForceOption(v); }
inline AllowMissingOption AllowMissing(bool v) { return AllowMissingOption(v); }
inline CopyStateOption CopyState(std::string v) { return CopyStateOption(std::move(v)); }
// UseJSONNumber(false) still leaves a pointer in ShowConfig that is not null, so a reader has to
// look at the value as well.
inline UseJSONNumberOption UseJSONNumber(bool v) { return UseJSONNumberOption(v); }

}  // namespace znexec
