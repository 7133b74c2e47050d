// The tool's JSON state (what "show -json" prints for a state), and the
// check results that states and plans share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/json/json.h"
#include "libs/dynval/type.h"

namespace znjson {

// Texts as the tool writes them: "managed", "data"; "resource", "output",
// "check"; "pass", "fail", "error", "unknown".
using ResourceMode = std::string;
using CheckKind = std::string;
using CheckStatus = std::string;

struct CheckStaticAddress {
  std::string ToDisplay;
  CheckKind Kind;
  std::string Module;
  ResourceMode Mode;
  std::string Type;
  std::string Name;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_state, CheckStaticAddress, ZN_FIELD(ToDisplay, "json:\"to_display\""),
                 ZN_FIELD(Kind, "json:\"kind\""), ZN_FIELD(Module, "json:\"module,omitempty\""),
                 ZN_FIELD(Mode, "json:\"mode,omitempty\""), ZN_FIELD(Type, "json:\"type,omitempty\""),
                 ZN_FIELD(Name, "json:\"name,omitempty\""))

struct CheckDynamicAddress {
  std::string ToDisplay;
  std::string Module;
  base::json::Value InstanceKey;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_state, CheckDynamicAddress, ZN_FIELD(ToDisplay, "json:\"to_display\""),
                 ZN_FIELD(Module, "json:\"module,omitempty\""),
                 ZN_FIELD(InstanceKey, "json:\"instance_key,omitempty\""))

struct CheckResultProblem {
  std::string Message;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_state, CheckResultProblem, ZN_FIELD(Message, "json:\"message\""))

struct CheckResultDynamic {
  CheckDynamicAddress Address;
  CheckStatus Status;
  std::vector<CheckResultProblem> Problems;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_state, CheckResultDynamic, ZN_FIELD(Address, "json:\"address\""),
                 ZN_FIELD(Status, "json:\"status\""), ZN_FIELD(Problems, "json:\"problems,omitempty\""))

struct CheckResultStatic {
  CheckStaticAddress Address;
  CheckStatus Status;
  std::vector<CheckResultDynamic> Instances;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_state, CheckResultStatic, ZN_FIELD(Address, "json:\"address\""),
                 ZN_FIELD(Status, "json:\"status\""), ZN_FIELD(Instances, "json:\"instances,omitempty\""))

struct StateResource {
  std::string Address;
  ResourceMode Mode;
  std::string Type;
  std::string Name;
  base::json::Value Index;
  std::string ProviderName;
  uint64_t SchemaVersion = 0;
  std::map<std::string, base::json::Value> AttributeValues;
  base::json::RawMessage SensitiveValues;
  std::vector<std::string> DependsOn;
  bool Tainted = false;
  std::string DeposedKey;
  std::optional<uint64_t> IdentitySchemaVersion;
  std::map<std::string, base::json::Value> IdentityValues;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_state, StateResource, ZN_FIELD(Address, "json:\"address,omitempty\""),
                 ZN_FIELD(Mode, "json:\"mode,omitempty\""), ZN_FIELD(Type, "json:\"type,omitempty\""),
                 ZN_FIELD(Name, "json:\"name,omitempty\""), ZN_FIELD(Index, "json:\"index,omitempty\""),
                 ZN_FIELD(ProviderName, "json:\"provider_name,omitempty\""),
                 ZN_FIELD(SchemaVersion, "json:\"schema_version\""),
                 ZN_FIELD(AttributeValues, "json:\"values,omitempty\""),
                 ZN_FIELD(SensitiveValues, "json:\"sensitive_values,omitempty\""),
                 ZN_FIELD(DependsOn, "json:\"depends_on,omitempty\""), ZN_FIELD(Tainted, "json:\"tainted,omitempty\""),
                 ZN_FIELD(DeposedKey, "json:\"deposed_key,omitempty\""),
                 ZN_FIELD(IdentitySchemaVersion, "json:\"identity_schema_version,omitempty\""),
                 ZN_FIELD(IdentityValues, "json:\"identity,omitempty\""))

struct StateModule {
  std::vector<StateResource> Resources;
  std::string Address;
  std::vector<StateModule> ChildModules;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_state, StateModule, ZN_FIELD(Resources, "json:\"resources,omitempty\""),
                 ZN_FIELD(Address, "json:\"address,omitempty\""),
                 ZN_FIELD(ChildModules, "json:\"child_modules,omitempty\""))

// An output value. Its encoding writes "type" only for a type that is set
// and encodes.
struct StateOutput {
  bool Sensitive = false;
  base::json::Value Value;
  dynval::Type Type;

  base::Result<std::string> MarshalJSON() const;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_state, StateOutput, ZN_FIELD(Sensitive, "json:\"sensitive\""),
                 ZN_FIELD(Value, "json:\"value,omitempty\""), ZN_FIELD(Type, "json:\"type,omitempty\""))

struct StateValues {
  std::map<std::string, StateOutput> Outputs;
  std::optional<StateModule> RootModule;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_state, StateValues, ZN_FIELD(Outputs, "json:\"outputs,omitempty\""),
                 ZN_FIELD(RootModule, "json:\"root_module,omitempty\""))

struct State {
  std::string FormatVersion;
  std::string ZarnithVersion;
  std::optional<StateValues> Values;
  std::vector<CheckResultStatic> Checks;

  // Numbers inside values of any kind keep their exact decimal text when
  // set before decoding; otherwise they pass through a double.
  void UseJSONNumber(bool on) { useJSONNumber = on; }
  bool UsesJSONNumber() const { return useJSONNumber; }

  // Decodes the first JSON value of `data` and checks the format version.
  // On a decode error the record stays as it was. A state nested in another
  // record (a plan's prior state) is decoded the same way, with its own
  // check, but without the number mode.
  base::Error UnmarshalJSON(std::string_view data);
  base::Error Validate() const;

  ZN_DECLARE_FIELDS();

 private:
  bool useJSONNumber = false;
};
ZN_DEFINE_FIELDS(zarnith_json_state, State, ZN_FIELD(FormatVersion, "json:\"format_version,omitempty\""),
                 ZN_FIELD(ZarnithVersion, "json:\"zarnith_version,omitempty\""),
                 ZN_FIELD(Values, "json:\"values,omitempty\""), ZN_FIELD(Checks, "json:\"checks,omitempty\""))

}  // namespace znjson
