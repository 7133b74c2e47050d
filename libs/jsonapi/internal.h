// Shared pieces of the encoder and the decoder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "libs/base/json/fields.h"
#include "libs/jsonapi/jsonapi.h"

namespace jsonapi::internal {

inline constexpr std::string_view kPrimary = "primary";
inline constexpr std::string_view kClientID = "client-id";
inline constexpr std::string_view kAttr = "attr";
inline constexpr std::string_view kRelation = "relation";
inline constexpr std::string_view kPolyRelation = "polyrelation";
inline constexpr std::string_view kLinks = "links";
// The time layout of the iso8601 option.
inline constexpr std::string_view kISO8601Layout = "2006-01-02T15:04:05Z";

// The codec tag split at every comma, untrimmed; empty when the field has
// none.
std::vector<std::string> SplitTag(const base::FieldInfo& f);
// client-id stands alone; every other annotation needs one more element.
bool ShapeOK(const std::vector<std::string>& tag);
bool HasOption(const std::vector<std::string>& tag, std::string_view opt);

// The held value of a NullableAttr, and its state.
base::Ref NullableValue(base::Ref n);
base::ConstRef NullableValue(base::ConstRef n);
bool NullableIsNull(base::ConstRef n);
bool NullableIsSpecified(base::ConstRef n);
void NullableSetValue(base::Ref n);  // the state only; fill NullableValue first
void NullableSetNull(base::Ref n);

const Hooks* FindHooks(const std::type_info& t);

// Whether a record type has at least one field with a non-empty codec tag.
bool HasCodecTags(const base::TypeInfo& record);

base::json::Value LinksToJSON(const Links& l);
base::json::Value MetaToJSON(const Meta& m);

}  // namespace jsonapi::internal
