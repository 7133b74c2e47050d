// The tool's machine-readable log: one JSON object per line, each with a
// "type" key that picks the record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/json/json.h"
#include "libs/base/time/time.h"
#include "libs/version/version.h"
#include "libs/zarnith-json/validate.h"

namespace znjson {

// As the tool writes them: "info", "error" ...
using LogMessageLevel = std::string;
using LogMessageType = std::string;

// The common view of a decoded record. Callers read level, text and time here and cast down to the
// concrete struct, chosen by UnmarshalByType, to reach the payload.
class LogMsg {
 public:
  // Records travel as LogMsg pointers, so destruction through the base must reach the derived
  // members.
  virtual ~LogMsg() = default;
  virtual LogMessageLevel Level() const = 0;
  virtual std::string Message() const = 0;
  virtual base::Time Timestamp() const = 0;
};

// The keys every message carries at the top level of its line.
struct BaseLogMessage : LogMsg {
  // Lvl and Msg differ from the accessor names because a class cannot use one name for both a data
  // member and a function.
  LogMessageLevel Lvl;
  std::string Msg;
  base::Time Time;

  LogMessageLevel Level() const override { return Lvl; }
  std::string Message() const override { return Msg; }
  base::Time Timestamp() const override { return Time; }

  ZN_DECLARE_FIELDS();
};
// The leading "@" keeps these keys apart from the payload keys, which sit at the same level of the
// line.
ZN_DEFINE_FIELDS(zarnith_json_log, BaseLogMessage, ZN_FIELD(Lvl, "json:\"@level\""), ZN_FIELD(Msg, "json:\"@message\""),
                 ZN_FIELD(Time, "json:\"@timestamp\""))

struct LogMessage : BaseLogMessage {
  ZN_DECLARE_FIELDS();
};
// ZN_BASE brings in the base record's fields. A new message type that leaves it out would decode
// its payload but leave level, text and time at their defaults.
ZN_DEFINE_FIELDS(zarnith_json_log, LogMessage, ZN_BASE(BaseLogMessage, ""))

struct VersionLogMessage : BaseLogMessage {
  // Both versions go through the codec that UnmarshalByType registers, so code that decodes this
  // struct by another path must register it first. An empty optional means no version was given,
  // which differs from any parsed version.
  std::optional<version::Version> Zarnith;
  std::optional<version::Version> UI;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_log, VersionLogMessage, ZN_BASE(BaseLogMessage, ""),
                 ZN_FIELD(Zarnith, "json:\"zarnith\""), ZN_FIELD(UI, "json:\"ui\""))

struct DiagnosticLogMessage : BaseLogMessage {
  // The type is qualified because the member takes the same name and hides it inside the struct.
  znjson::Diagnostic Diagnostic;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_log, DiagnosticLogMessage, ZN_BASE(BaseLogMessage, ""),
                 ZN_FIELD(Diagnostic, "json:\"diagnostic\""))

struct ListStartData {
  std::string Address;
  std::string ResourceType;
  // Values stay generic JSON, since the set of arguments and their types vary with the resource
  // type.
  std::map<std::string, base::json::Value> InputConfig;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_log, ListStartData, ZN_FIELD(Address, "json:\"address\""),
                 ZN_FIELD(ResourceType, "json:\"resource_type\""),
                 ZN_FIELD(InputConfig, "json:\"input_config,omitempty\""))

struct ListResourceFoundData {
  std::string Address;
  std::string DisplayName;
  std::map<std::string, base::json::Value> Identity;
  // Written even when it is 0, as its tag has no omitempty, unlike ResourceObject and the two
  // configuration texts below.
  int64_t IdentityVersion = 0;
  std::string ResourceType;
  std::map<std::string, base::json::Value> ResourceObject;
  std::string Config;
  std::string ImportConfig;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_log, ListResourceFoundData, ZN_FIELD(Address, "json:\"address\""),
                 ZN_FIELD(DisplayName, "json:\"display_name\""), ZN_FIELD(Identity, "json:\"identity\""),
                 ZN_FIELD(IdentityVersion, "json:\"identity_version\""),
                 ZN_FIELD(ResourceType, "json:\"resource_type\""),
                 ZN_FIELD(ResourceObject, "json:\"resource_object,omitempty\""),
                 ZN_FIELD(Config, "json:\"config,omitempty\""),
                 ZN_FIELD(ImportConfig, "json:\"import_config,omitempty\""))

struct ListCompleteData {
  std::string Address;
  std::string ResourceType;
  // Starts at 0, so a line without "total" looks the same as one that reports 0.
  int Total = 0;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_log, ListCompleteData, ZN_FIELD(Address, "json:\"address\""),
                 ZN_FIELD(ResourceType, "json:\"resource_type\""), ZN_FIELD(Total, "json:\"total\""))

struct ListStartMessage : BaseLogMessage {
  // The payload is nested under its own key, "list_start", while the base keys stay at the top
  // level of the line.
  ListStartData ListStart;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_log, ListStartMessage, ZN_BASE(BaseLogMessage, ""),
                 ZN_FIELD(ListStart, "json:\"list_start\""))

struct ListResourceFoundMessage : BaseLogMessage {
  ListResourceFoundData ListResourceFound;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_log, ListResourceFoundMessage, ZN_BASE(BaseLogMessage, ""),
                 ZN_FIELD(ListResourceFound, "json:\"list_resource_found\""))

struct ListCompleteMessage : BaseLogMessage {
  ListCompleteData ListComplete;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_log, ListCompleteMessage, ZN_BASE(BaseLogMessage, ""),
                 ZN_FIELD(ListComplete, "json:\"list_complete\""))

// Any other type, or none.
struct UnknownLogMessage : BaseLogMessage {
  ZN_DECLARE_FIELDS();
};
// With the base fields alone listed, the payload of an unknown type is not kept. Whoever needs it
// must hold on to the original line.
ZN_DEFINE_FIELDS(zarnith_json_log, UnknownLogMessage, ZN_BASE(BaseLogMessage, ""))

// Decodes one line. A line that is not an object with a text "type" gives
// no message; a known type whose body does not fit gives the partly filled
// record together with the error.
base::Result<std::shared_ptr<LogMsg>> UnmarshalLogMessage(std::string_view line);
// For callers that already know the type. It is not compared with the line's own "type" key, so a
// wrong argument picks the wrong record.
base::Result<std::shared_ptr<LogMsg>> UnmarshalByType(std::string_view type, std::string_view line);

}  // namespace znjson
