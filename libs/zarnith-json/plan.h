// The tool's JSON plan (what "show -json" prints for a saved plan), with the
// configuration part it carries and its expressions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/json/json.h"
#include "libs/zarnith-json/state.h"

namespace znjson {

// ---------------------------------------------------------------------------
// Configuration.

// Stands for a constant that cannot be known because the expression has
// references.
struct UnknownConstantValue {
  // The marker has no state, so any two are equal. Comparing two ConstantValue variants needs this
  // operator.
  friend bool operator==(const UnknownConstantValue&, const UnknownConstantValue&) = default;
};

// The two types refer to each other. Expression holds an optional ExpressionData, which must be
// complete, so ExpressionData comes first and can only name Expression here.
class Expression;

// The decoded content of one expression, in one of two shapes. The type does not enforce the
// choice, so code that fills NestedBlocks has to leave the other two fields alone.
struct ExpressionData {
  // A JSON value, or the unknown marker.
  std::variant<base::json::Value, UnknownConstantValue> ConstantValue;
  std::vector<std::string> References;
  // Set instead of the two above for an expression that is a list of nested
  // blocks; never a key of its own.
  std::vector<std::map<std::string, Expression>> NestedBlocks;

  // False on a default record, because a variant starts out with its first alternative, the JSON
  // value. For nested blocks the answer therefore says nothing about the expression; look at
  // NestedBlocks first.
  bool ConstantIsUnknown() const { return std::holds_alternative<UnknownConstantValue>(ConstantValue); }
};

// An expression in its own JSON form: an object with "constant_value" and
// "references", or a list of objects, each a nested block of expressions.
class Expression {
 public:
  // Empty on a default-constructed expression, so test it before reading the constant or the
  // references.
  std::optional<ExpressionData> Data;

  // Hand-written instead of a field list, because the JSON may be an object or a list:
  // {"references": ["var.a"]} fills References, while [{"size": {"constant_value": 1}}] gives one
  // nested block with the key "size".
  base::Error UnmarshalJSON(std::string_view data);
  base::Result<std::string> MarshalJSON() const;
};

struct ConfigOutput {
  bool Sensitive = false;
  // Qualified because the member hides the class name from here on in this struct. The same holds
  // for the other members below that are named after their type.
  std::optional<znjson::Expression> Expression;
  std::string Description;
  std::vector<std::string> DependsOn;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, ConfigOutput, ZN_FIELD(Sensitive, "json:\"sensitive,omitempty\""),
                 ZN_FIELD(Expression, "json:\"expression,omitempty\""),
                 ZN_FIELD(Description, "json:\"description,omitempty\""),
                 ZN_FIELD(DependsOn, "json:\"depends_on,omitempty\""))

struct ConfigProvisioner {
  std::string Type;
  // A std::map iterates in key order, so the order in which the expressions stood in the JSON is
  // lost. Provisioners, held in a vector, keep theirs.
  std::map<std::string, Expression> Expressions;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, ConfigProvisioner, ZN_FIELD(Type, "json:\"type,omitempty\""),
                 ZN_FIELD(Expressions, "json:\"expressions,omitempty\""))

struct ConfigResource {
  std::string Address;
  ResourceMode Mode;
  std::string Type;
  std::string Name;
  std::string ProviderConfigKey;
  std::vector<ConfigProvisioner> Provisioners;
  std::map<std::string, Expression> Expressions;
  // The one field here without omitempty: version 0 is still written, while empty texts and lists
  // are dropped.
  uint64_t SchemaVersion = 0;
  // Absence has two levels here: the optional is empty when the resource has no such expression,
  // and a present Expression may still have empty Data. Check both before reading.
  std::optional<Expression> CountExpression;
  std::optional<Expression> ForEachExpression;
  std::vector<std::string> DependsOn;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, ConfigResource, ZN_FIELD(Address, "json:\"address,omitempty\""),
                 ZN_FIELD(Mode, "json:\"mode,omitempty\""), ZN_FIELD(Type, "json:\"type,omitempty\""),
                 ZN_FIELD(Name, "json:\"name,omitempty\""),
                 ZN_FIELD(ProviderConfigKey, "json:\"provider_config_key,omitempty\""),
                 ZN_FIELD(Provisioners, "json:\"provisioners,omitempty\""),
                 ZN_FIELD(Expressions, "json:\"expressions,omitempty\""),
                 ZN_FIELD(SchemaVersion, "json:\"schema_version\""),
                 ZN_FIELD(CountExpression, "json:\"count_expression,omitempty\""),
                 ZN_FIELD(ForEachExpression, "json:\"for_each_expression,omitempty\""),
                 ZN_FIELD(DependsOn, "json:\"depends_on,omitempty\""))

struct ConfigVariable {
  // Generic JSON, because a default can be of any type.
  base::json::Value Default;
  std::string Description;
  bool Sensitive = false;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, ConfigVariable, ZN_FIELD(Default, "json:\"default,omitempty\""),
                 ZN_FIELD(Description, "json:\"description,omitempty\""),
                 ZN_FIELD(Sensitive, "json:\"sensitive,omitempty\""))

struct ModuleCall;

// One module of the configuration tree. Its calls may each hold a further module, so a full walk
// is recursive: handle Resources, then descend through ModuleCalls into each Module that is set.
struct ConfigModule {
  std::map<std::string, ConfigOutput> Outputs;
  std::vector<ConfigResource> Resources;
  // ModuleCall is only declared at this point. It cannot be defined earlier, since it holds an
  // optional ConfigModule and that needs this struct complete.
  std::map<std::string, ModuleCall> ModuleCalls;
  std::map<std::string, ConfigVariable> Variables;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, ConfigModule, ZN_FIELD(Outputs, "json:\"outputs,omitempty\""),
                 ZN_FIELD(Resources, "json:\"resources,omitempty\""),
                 ZN_FIELD(ModuleCalls, "json:\"module_calls,omitempty\""),
                 ZN_FIELD(Variables, "json:\"variables,omitempty\""))

struct ModuleCall {
  std::string Source;
  std::map<std::string, Expression> Expressions;
  std::optional<Expression> CountExpression;
  std::optional<Expression> ForEachExpression;
  // May be empty, so a walk down the tree must test it before descending.
  std::optional<ConfigModule> Module;
  // Kept as the constraint's text; nothing here parses it or checks a version against it.
  std::string VersionConstraint;
  std::vector<std::string> DependsOn;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, ModuleCall, ZN_FIELD(Source, "json:\"source,omitempty\""),
                 ZN_FIELD(Expressions, "json:\"expressions,omitempty\""),
                 ZN_FIELD(CountExpression, "json:\"count_expression,omitempty\""),
                 ZN_FIELD(ForEachExpression, "json:\"for_each_expression,omitempty\""),
                 ZN_FIELD(Module, "json:\"module,omitempty\""),
                 ZN_FIELD(VersionConstraint, "json:\"version_constraint,omitempty\""),
                 ZN_FIELD(DependsOn, "json:\"depends_on,omitempty\""))

struct ProviderConfig {
  std::string Name;
  std::string FullName;
  std::string Alias;
  std::string ModuleAddress;
  std::map<std::string, Expression> Expressions;
  std::string VersionConstraint;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, ProviderConfig, ZN_FIELD(Name, "json:\"name,omitempty\""),
                 ZN_FIELD(FullName, "json:\"full_name,omitempty\""), ZN_FIELD(Alias, "json:\"alias,omitempty\""),
                 ZN_FIELD(ModuleAddress, "json:\"module_address,omitempty\""),
                 ZN_FIELD(Expressions, "json:\"expressions,omitempty\""),
                 ZN_FIELD(VersionConstraint, "json:\"version_constraint,omitempty\""))

struct Config {
  // The JSON key is the singular "provider_config", although it holds a map of them.
  std::map<std::string, ProviderConfig> ProviderConfigs;
  // The root of the module tree and the starting point for a walk over all configured resources.
  std::optional<ConfigModule> RootModule;

  // Decodes without a check.
  base::Error UnmarshalJSON(std::string_view data);
  // Nothing to check on a present record.
  base::Error Validate() const { return {}; }

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, Config, ZN_FIELD(ProviderConfigs, "json:\"provider_config,omitempty\""),
                 ZN_FIELD(RootModule, "json:\"root_module,omitempty\""))

// ---------------------------------------------------------------------------
// Plan.

// "no-op", "create", "read", "update", "delete", "forget".
using Action = std::string;

// The actions of one change, in the tool's order.
class Actions : public std::vector<Action> {
 public:
  using std::vector<Action>::vector;

  // These tests match the whole list, not membership. For ["delete", "create"] Replace() is true
  // while Delete() and Create() are both false, so code looking for everything that gets destroyed
  // must test Replace() as well. An empty list matches none of them.
  bool NoOp() const { return One("no-op"); }
  bool Create() const { return One("create"); }
  bool Read() const { return One("read"); }
  bool Update() const { return One("update"); }
  bool Delete() const { return One("delete"); }
  bool Forget() const { return One("forget"); }
  // The order of the two entries is the only difference between this and CreateBeforeDestroy, so
  // the list must never be sorted or rebuilt in another order.
  bool DestroyBeforeCreate() const { return Two("delete", "create"); }
  bool CreateBeforeDestroy() const { return Two("create", "delete"); }
  bool Replace() const { return DestroyBeforeCreate() || CreateBeforeDestroy(); }

 private:
  // The size test comes first and short-circuits, so an empty list is never indexed.
  bool One(std::string_view a) const { return size() == 1 && (*this)[0] == a; }
  // A list of three or more entries fails even if it starts with the pair.
  bool Two(std::string_view a, std::string_view b) const { return size() == 2 && (*this)[0] == a && (*this)[1] == b; }
};

struct Importing {
  std::string ID;
  bool Unknown = false;
  // Generic JSON, as the parts of an identity are not fixed by this header.
  base::json::Value Identity;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, Importing, ZN_FIELD(ID, "json:\"id,omitempty\""),
                 ZN_FIELD(Unknown, "json:\"unknown,omitempty\""), ZN_FIELD(Identity, "json:\"identity,omitempty\""))

struct Change {
  znjson::Actions Actions;
  // Written even when it holds null, since its tag has no omitempty, whereas After and the values
  // below it may be left out. The values of a change are untyped JSON trees, so check the kind of
  // a node before descending into it.
  base::json::Value Before;
  base::json::Value After;
  base::json::Value AfterUnknown;
  base::json::Value BeforeSensitive;
  base::json::Value AfterSensitive;
  // Set only for a change that carries import details; test it before reading the ID.
  std::optional<znjson::Importing> Importing;
  std::string GeneratedConfig;
  // Each entry is one path as generic JSON, not a joined text.
  std::vector<base::json::Value> ReplacePaths;
  base::json::Value BeforeIdentity;
  base::json::Value AfterIdentity;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, Change, ZN_FIELD(Actions, "json:\"actions,omitempty\""),
                 ZN_FIELD(Before, "json:\"before\""), ZN_FIELD(After, "json:\"after,omitempty\""),
                 ZN_FIELD(AfterUnknown, "json:\"after_unknown,omitempty\""),
                 ZN_FIELD(BeforeSensitive, "json:\"before_sensitive,omitempty\""),
                 ZN_FIELD(AfterSensitive, "json:\"after_sensitive,omitempty\""),
                 ZN_FIELD(Importing, "json:\"importing,omitempty\""),
                 ZN_FIELD(GeneratedConfig, "json:\"generated_config,omitempty\""),
                 ZN_FIELD(ReplacePaths, "json:\"replace_paths,omitempty\""),
                 ZN_FIELD(BeforeIdentity, "json:\"before_identity,omitempty\""),
                 ZN_FIELD(AfterIdentity, "json:\"after_identity,omitempty\""))

struct ResourceChange {
  std::string Address;
  std::string PreviousAddress;
  std::string ModuleAddress;
  ResourceMode Mode;
  std::string Type;
  std::string Name;
  // Held as JSON instead of an integer, so that a text key keeps its type and "0" stays distinct
  // from 0.
  base::json::Value Index;
  std::string ProviderName;
  // The JSON key is "deposed", not the member's name.
  std::string DeposedKey;
  // Test this before reading the actions; the record can be present without a change.
  std::optional<znjson::Change> Change;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, ResourceChange, ZN_FIELD(Address, "json:\"address,omitempty\""),
                 ZN_FIELD(PreviousAddress, "json:\"previous_address,omitempty\""),
                 ZN_FIELD(ModuleAddress, "json:\"module_address,omitempty\""),
                 ZN_FIELD(Mode, "json:\"mode,omitempty\""), ZN_FIELD(Type, "json:\"type,omitempty\""),
                 ZN_FIELD(Name, "json:\"name,omitempty\""), ZN_FIELD(Index, "json:\"index,omitempty\""),
                 ZN_FIELD(ProviderName, "json:\"provider_name,omitempty\""),
                 ZN_FIELD(DeposedKey, "json:\"deposed,omitempty\""), ZN_FIELD(Change, "json:\"change,omitempty\""))

struct DeferredResourceChange {
  std::string Reason;
  // Wraps a whole change record. Reaching the actions takes two tests, first this optional and
  // then the Change inside it.
  std::optional<znjson::ResourceChange> ResourceChange;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, DeferredResourceChange, ZN_FIELD(Reason, "json:\"reason,omitempty\""),
                 ZN_FIELD(ResourceChange, "json:\"resource_change,omitempty\""))

struct PlanVariable {
  // The wrapper mirrors the JSON, where each variable is an object of its own: {"region":
  // {"value": "north"}} becomes the map entry "region" whose Value is "north".
  base::json::Value Value;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, PlanVariable, ZN_FIELD(Value, "json:\"value,omitempty\""))

struct ResourceAttribute {
  std::string Resource;
  // Each step of the path is kept as raw JSON, so a path such as ["disk", 0, "size"] can mix texts
  // and numbers. The caller has to decode each step to tell them apart.
  std::vector<base::json::RawMessage> Attribute;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, ResourceAttribute, ZN_FIELD(Resource, "json:\"resource\""),
                 ZN_FIELD(Attribute, "json:\"attribute\""))

struct LifecycleActionTrigger {
  std::string TriggeringResourceAddress;
  std::string ActionTriggerEvent;
  // Both indexes are written without omitempty, because 0 is a valid position and dropping it
  // would hide the first entry.
  int ActionTriggerBlockIndex = 0;
  int ActionsListIndex = 0;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, LifecycleActionTrigger,
                 ZN_FIELD(TriggeringResourceAddress, "json:\"triggering_resource_address,omitempty\""),
                 ZN_FIELD(ActionTriggerEvent, "json:\"action_trigger_event,omitempty\""),
                 ZN_FIELD(ActionTriggerBlockIndex, "json:\"action_trigger_block_index\""),
                 ZN_FIELD(ActionsListIndex, "json:\"actions_list_index\""))

struct InvokeActionTrigger {
  // Has no fields: its presence is the whole message, carried by the optional in ActionInvocation.
  // The declaration is still needed for it to take part in decoding.
  ZN_DECLARE_FIELDS();
};
// The trailing comma passes an empty field list to the macro.
ZN_DEFINE_FIELDS(zarnith_json_plan, InvokeActionTrigger, )

struct ActionInvocation {
  std::string Address;
  std::string Type;
  std::string Name;
  base::json::Value ConfigValues;
  base::json::Value ConfigSensitive;
  base::json::Value ConfigUnknown;
  std::string ProviderName;
  // What set off the action is told by which of these two optionals is set. The type allows both
  // or neither, so test each one.
  std::optional<znjson::LifecycleActionTrigger> LifecycleActionTrigger;
  std::optional<znjson::InvokeActionTrigger> InvokeActionTrigger;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_plan, ActionInvocation, ZN_FIELD(Address, "json:\"address,omitempty\""),
                 ZN_FIELD(Type, "json:\"type,omitempty\""), ZN_FIELD(Name, "json:\"name,omitempty\""),
                 ZN_FIELD(ConfigValues, "json:\"config_values,omitempty\""),
                 ZN_FIELD(ConfigSensitive, "json:\"config_sensitive,omitempty\""),
                 ZN_FIELD(ConfigUnknown, "json:\"config_unknown,omitempty\""),
                 ZN_FIELD(ProviderName, "json:\"provider_name,omitempty\""),
                 ZN_FIELD(LifecycleActionTrigger, "json:\"lifecycle_action_trigger,omitempty\""),
                 ZN_FIELD(InvokeActionTrigger, "json:\"invoke_action_trigger,omitempty\""))

struct Plan {
  // The version of the JSON layout, which Validate checks. ZarnithVersion is a separate text with
  // its own key.
  std::string FormatVersion;
  std::string ZarnithVersion;
  std::map<std::string, PlanVariable> Variables;
  std::optional<StateValues> PlannedValues;
  // Drift and planned changes share one record type but sit under separate keys, so code that
  // wants both must read both lists.
  std::vector<ResourceChange> ResourceDrift;
  std::vector<ResourceChange> ResourceChanges;
  std::vector<DeferredResourceChange> DeferredChanges;
  // Has three states: a missing key is not the same as false. Test has_value() first, as a plain
  // truth test on the optional only tells whether the key was there.
  std::optional<bool> Complete;
  // Outputs use the same Change record as resources, held directly and not as an optional, so the
  // entry itself shows that a change exists.
  std::map<std::string, znjson::Change> OutputChanges;
  std::optional<State> PriorState;
  // The JSON key is "configuration", not the member's name.
  std::optional<znjson::Config> Config;
  std::vector<ResourceAttribute> RelevantAttributes;
  std::vector<CheckResultStatic> Checks;
  // Kept as text; unlike the timestamp of a log message, it is not decoded into a base::Time.
  std::string Timestamp;
  std::vector<ActionInvocation> ActionInvocations;

  // As State's.
  void UseJSONNumber(bool on) { useJSONNumber = on; }
  bool UsesJSONNumber() const { return useJSONNumber; }

  // Decodes the first JSON value of `data` and checks the format version;
  // a prior state is checked on its own, so one without a format version
  // fails the plan. On a decode error the record stays as it was.
  base::Error UnmarshalJSON(std::string_view data);
  base::Error Validate() const;

  ZN_DECLARE_FIELDS();

 private:
  // Left out of the field list below, so it is a setting of this object and never a key of the
  // plan's JSON.
  bool useJSONNumber = false;
};
ZN_DEFINE_FIELDS(zarnith_json_plan, Plan, ZN_FIELD(FormatVersion, "json:\"format_version,omitempty\""),
                 ZN_FIELD(ZarnithVersion, "json:\"zarnith_version,omitempty\""),
                 ZN_FIELD(Variables, "json:\"variables,omitempty\""),
                 ZN_FIELD(PlannedValues, "json:\"planned_values,omitempty\""),
                 ZN_FIELD(ResourceDrift, "json:\"resource_drift,omitempty\""),
                 ZN_FIELD(ResourceChanges, "json:\"resource_changes,omitempty\""),
                 ZN_FIELD(DeferredChanges, "json:\"deferred_changes,omitempty\""),
                 ZN_FIELD(Complete, "json:\"complete,omitempty\""),
                 ZN_FIELD(OutputChanges, "json:\"output_changes,omitempty\""),
                 ZN_FIELD(PriorState, "json:\"prior_state,omitempty\""),
                 ZN_FIELD(Config, "json:\"configuration,omitempty\""),
                 ZN_FIELD(RelevantAttributes, "json:\"relevant_attributes,omitempty\""),
                 ZN_FIELD(Checks, "json:\"checks,omitempty\""), ZN_FIELD(Timestamp, "json:\"timestamp,omitempty\""),
                 ZN_FIELD(ActionInvocations, "json:\"action_invocations,omitempty\""))

}  // namespace znjson
