/*
 * Turns one log line into a typed record in two passes: the first reads just the type, the second
 * decodes the same line into the struct that type picks. The version codec is registered between
 * them, because VersionLogMessage holds version::Version fields.
 */
#include "libs/zarnith-json/log.h"

#include <mutex>

#include "libs/base/core/format.h"

namespace znjson {
namespace {

struct MsgType {
  LogMessageType Type;
  ZN_FIELDS(MsgType, ZN_FIELD(Type, "json:\"type\""))
};

// Versions travel as their text.
void RegisterVersionCodec() {
  // Codec registration is process-wide, so call_once keeps concurrent first calls from registering
  // twice.
  static std::once_flag once;
  std::call_once(once, [] {
    base::json::Codec codec;
    codec.to_json = [](const void* v) -> base::Result<base::json::Value> {
      return base::json::Value::String(static_cast<const version::Version*>(v)->String());
    };
    codec.from_json = [](const base::json::Value& j, void* v) -> base::Error {
      if (!j.IsString()) {
        return base::Errorf("cannot decode %s into a version (a string)", base::json::TypeWithArticle(j.type()));
      }
      return static_cast<version::Version*>(v)->UnmarshalText(j.AsString());
    };
    base::json::RegisterCodec(typeid(version::Version), codec);
  });
}

template <class T>
base::Result<std::shared_ptr<LogMsg>> Decode(std::string_view line) {
  auto msg = std::make_shared<T>();
  base::Error err = base::json::Unmarshal(line, *msg);
  // The pointer is set even when the decode failed, so callers must test the error, not the
  // pointer.
  return {std::move(msg), err};
}

}  // namespace

base::Result<std::shared_ptr<LogMsg>> UnmarshalLogMessage(std::string_view line) {
  MsgType t;
  if (auto err = base::json::UnmarshalFirst(line, t)) return err;
  return UnmarshalByType(t.Type, line);
}

base::Result<std::shared_ptr<LogMsg>> UnmarshalByType(std::string_view type, std::string_view line) {
  RegisterVersionCodec();
  if (type == "log") return Decode<LogMessage>(line);
  if (type == "version") return Decode<VersionLogMessage>(line);
  if (type == "diagnostic") return Decode<DiagnosticLogMessage>(line);
  if (type == "list_start") return Decode<ListStartMessage>(line);
  if (type == "list_complete") return Decode<ListCompleteMessage>(line);
  if (type == "list_resource_found") return Decode<ListResourceFoundMessage>(line);
  // An unlisted type is no error: the line keeps its base keys and loses its payload.
  return Decode<UnknownLogMessage>(line);
}

}  // namespace znjson
