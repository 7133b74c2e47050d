// The field descriptions of the records in this library's headers are compiled here, once.
#define ZN_FIELDS_IN_zarnith_json_log 1
#define ZN_FIELDS_IN_zarnith_json_plan 1
// Each name ends in the group that a header passes first to ZN_DEFINE_FIELDS, such as
// zarnith_json_schemas in schemas.h. The macros have to stand above the includes, because a header
// can only see what is defined before it is read.
#define ZN_FIELDS_IN_zarnith_json_schemas 1
#define ZN_FIELDS_IN_zarnith_json_state 1
#define ZN_FIELDS_IN_zarnith_json_validate 1
#define ZN_FIELDS_IN_zarnith_json_version_output 1
#include <mutex>

#include "libs/base/core/format.h"
#include "libs/base/json/json.h"
#include "libs/dynval/jsonform.h"
#include "libs/zarnith-json/log.h"
#include "libs/zarnith-json/plan.h"
#include "libs/zarnith-json/schemas.h"
#include "libs/zarnith-json/state.h"
#include "libs/zarnith-json/validate.h"
#include "libs/zarnith-json/version_output.h"

namespace znjson {
namespace {

namespace json = base::json;

// The last text is a format with two quoted slots, filled with the version and then the
// constraint. A plan of version "2.0" misses the upper bound and is reported as "2.0.0".
constexpr FormatVersionRule kPlanRule{"plan is nil", "unexpected plan input, format version is missing",
                                      ">= 0.1, < 2.0", "unsupported plan format version: %q does not satisfy %q"};
constexpr FormatVersionRule kStateRule{"state is nil", "unexpected state input, format version is missing",
                                       ">= 0.1, < 2.0", "unsupported state format version: %q does not satisfy %q"};
constexpr FormatVersionRule kProviderSchemasRule{
    "provider schema data is nil", "unexpected provider schema data, format version is missing", ">= 0.1, < 2.0",
    "unsupported provider schema format version: %q does not satisfy %q"};
// Narrower than the other three rules: "~> 1.0" accepts 1.0 and 1.9 but refuses both 0.9 and 2.0.
constexpr FormatVersionRule kMetadataFunctionsRule{
    "metadata functions data is nil", "unexpected metadata functions data, format version is missing", "~> 1.0",
    "unsupported metadata functions format version: %q does not satisfy %q"};

// The plain object form of an expression's data.
struct ExpressionObject {
  json::Value ConstantValue;
  std::vector<std::string> References;

  ZN_FIELDS(ExpressionObject, ZN_FIELD(ConstantValue, "json:\"constant_value,omitempty\""),
            ZN_FIELD(References, "json:\"references,omitempty\""))
};

base::Error ExpressionFromValue(const json::Value& j, Expression& out);

// Chooses the JSON form from the data: null without data, an array for nested blocks, otherwise
// the plain object. It calls itself for the members of a block, and the first member that fails
// ends the whole encoding.
base::Result<json::Value> ExpressionToValue(const Expression& e) {
  using R = base::Result<json::Value>;
  if (!e.Data) return R{json::Value(), {}};
  const ExpressionData& d = *e.Data;
  // Nested blocks take precedence, so references and a constant held next to them are not written.
  if (!d.NestedBlocks.empty()) {
    json::Value blocks = json::Value::Array();
    for (const auto& block : d.NestedBlocks) {
      json::Value obj = json::Value::Object();
      for (const auto& [name, member] : block) {  // ascending names
        auto [v, err] = ExpressionToValue(member);
        if (err) return R{json::Value(), err};
        obj.Members().push_back({name, std::move(v)});
      }
      blocks.Append(std::move(obj));
    }
    return R{std::move(blocks), {}};
  }
  ExpressionObject obj;
  obj.References = d.References;
  // std::get throws if the variant holds the unknown marker, so the check has to come first. An
  // unknown constant leaves obj.ConstantValue at its default, and omitempty then drops the key.
  if (!d.ConstantIsUnknown()) obj.ConstantValue = std::get<json::Value>(d.ConstantValue);
  return json::ToValue(base::ConstRef::To(obj));
}

// A list whose items are all objects (or null) is a list of nested blocks.
bool IsBlockList(const json::Value& j) {
  if (!j.IsArray()) return false;
  // An empty array passes as a list without blocks. An array such as [1] does not, and goes on to
  // the object decoder, which rejects it.
  for (const auto& item : j.Items()) {
    if (!item.IsObject() && !item.IsNull()) return false;
  }
  return true;
}

// The inverse of ExpressionToValue. The data is collected in a local and moved to `out` at the
// end, so an error at any depth leaves `out` as it was.
base::Error ExpressionFromValue(const json::Value& j, Expression& out) {
  ExpressionData d;
  if (IsBlockList(j)) {
    for (const auto& item : j.Items()) {
      std::map<std::string, Expression> block;
      if (item.IsObject()) {
        for (const auto& m : item.Members()) {
          Expression member;
          if (auto err = ExpressionFromValue(m.value, member)) return err;
          // If a key is repeated among the members, the later one replaces the earlier.
          block[m.key] = std::move(member);
        }
      }
      // A null item still adds an empty block, which keeps the positions of the blocks after it.
      d.NestedBlocks.push_back(std::move(block));
    }
    out.Data = std::move(d);
    return {};
  }
  ExpressionObject obj;
  if (auto err = json::FromValue(j, base::Ref::To(obj))) return err;
  d.References = std::move(obj.References);
  // A constant that depends on references is not known before the run.
  if (!d.References.empty()) {
    // For {"constant_value":"x","references":["var.a"]} the "x" is discarded here and only the
    // marker is kept.
    d.ConstantValue = UnknownConstantValue{};
  } else {
    // Without a "constant_value" key this stores a default value, which still counts as known
    // rather than unknown.
    d.ConstantValue = std::move(obj.ConstantValue);
  }
  out.Data = std::move(d);
  return {};
}

// The record's encoding with its "type" member written only for a type that
// is set and encodes: a copy without the type is encoded, then the member is
// filled in or dropped.
template <class R>
base::Result<json::Value> WithOptionalType(const R& rec, dynval::Type R::*member) {
  // The record is const, so the type is cleared on a copy. This function is itself the body of the
  // record's codec, which is why it calls the field-by-field RecordToValue.
  R copy = rec;
  copy.*member = dynval::Type();
  auto [obj, err] = json::RecordToValue(base::ConstRef::To(copy));
  if (err) return {json::Value(), err};
  auto& members = obj.Members();
  // The cleared type has left a "type" member at its place in the field order. Filling it in there
  // keeps that order: after "value" for StateOutput, before "required" for SchemaAttribute.
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->key != "type") continue;
    const dynval::Type& t = rec.*member;
    if (t.IsNil()) {
      // Erasing invalidates the iterator, so the loop has to be left at once.
      members.erase(it);
      break;
    }
    auto [tj, terr] = dynval::TypeToJSONDoc(t);
    if (terr) {
      members.erase(it);  // a type without a JSON form is left out
    } else {
      it->value = std::move(tj);
    }
    break;
  }
  return std::move(obj);
}

// A codec sets only the direction that needs special handling. State has its own decoding,
// StateOutput and SchemaAttribute have their own encoding, and the opposite direction follows the
// field descriptions.
void Register() {
  json::Codec type_codec;
  type_codec.to_json = [](const void* v) -> base::Result<json::Value> {
    const auto& t = *static_cast<const dynval::Type*>(v);
    // A nil type becomes JSON null, and the decoder below turns null back into a nil type.
    if (t.IsNil()) return json::Value();
    return dynval::TypeToJSONDoc(t);
  };
  type_codec.from_json = [](const json::Value& j, void* v) -> base::Error {
    auto& t = *static_cast<dynval::Type*>(v);
    if (j.IsNull()) {
      t = dynval::Type();
      return {};
    }
    // The target is assigned only after parsing succeeds, so a bad type leaves the old one in
    // place.
    auto [parsed, err] = dynval::TypeFromJSONDoc(j);
    if (err) return err;
    t = std::move(parsed);
    return {};
  };
  json::RegisterCodec(typeid(dynval::Type), type_codec);

  json::Codec expr_codec;
  expr_codec.to_json = [](const void* v) { return ExpressionToValue(*static_cast<const Expression*>(v)); };
  expr_codec.from_json = [](const json::Value& j, void* v) {
    Expression fresh;
    if (auto err = ExpressionFromValue(j, fresh)) return err;
    *static_cast<Expression*>(v) = std::move(fresh);
    return base::Error();
  };
  json::RegisterCodec(typeid(Expression), expr_codec);

  // A nested state is decoded on its own, with its own check.
  json::Codec state_codec;
  // No decode options are passed on, so a state nested in a plan loses the number mode of that
  // plan. The target is filled before the version check, whose error then fails the decoding of
  // the enclosing record.
  state_codec.from_json = [](const json::Value& j, void* v) -> base::Error {
    State fresh;
    if (auto err = json::RecordFromValue(j, base::Ref::To(fresh))) return err;
    auto& out = *static_cast<State*>(v);
    out = std::move(fresh);
    return out.Validate();
  };
  json::RegisterCodec(typeid(State), state_codec);

  json::Codec output_codec;
  output_codec.to_json = [](const void* v) {
    return WithOptionalType(*static_cast<const StateOutput*>(v), &StateOutput::Type);
  };
  json::RegisterCodec(typeid(StateOutput), output_codec);

  json::Codec attr_codec;
  attr_codec.to_json = [](const void* v) {
    return WithOptionalType(*static_cast<const SchemaAttribute*>(v), &SchemaAttribute::AttributeType);
  };
  json::RegisterCodec(typeid(SchemaAttribute), attr_codec);
}

// The methods below call this first, since a static initialiser in another source file may use
// them before kRegistered is set. call_once lets Register complete one time, even with several
// threads.
void RegisterCodecs() {
  static std::once_flag once;
  std::call_once(once, Register);
}

// Also at start-up, for callers that encode or decode these records through
// the generic functions without calling a method of them first.
[[maybe_unused]] const bool kRegistered = (RegisterCodecs(), true);

// Decodes the first value of `data` into a fresh record that replaces `out`
// only on success.
template <class T>
base::Error DecodeFirstInto(std::string_view data, T& out, bool use_number) {
  RegisterCodecs();
  auto [j, perr] = json::ParseFirst(data);
  if (perr) return perr;
  T fresh;
  if (auto err = json::RecordFromValue(j, base::Ref::To(fresh), json::DecodeOptions{.use_number = use_number})) {
    return err;
  }
  // `fresh` replaces `out` as a whole, including its number mode. Without this line a second
  // decode into the same object would fall back to the default mode.
  fresh.UseJSONNumber(use_number);
  out = std::move(fresh);
  // The check runs after the move, so a record with a bad version returns an error but already
  // holds the new data.
  return out.Validate();
}

// Moves the members one by one instead of replacing the record. The requires test picks the map at
// compile time: Schemas for ProviderSchemas, Signatures for MetadataFunctions.
template <class T>
base::Error DecodeWholeInto(std::string_view data, T& out) {
  RegisterCodecs();
  T fresh;
  if (auto err = json::Unmarshal(data, fresh)) return err;
  out.FormatVersion = std::move(fresh.FormatVersion);
  if constexpr (requires { fresh.Schemas; }) {
    out.Schemas = std::move(fresh.Schemas);
  } else {
    out.Signatures = std::move(fresh.Signatures);
  }
  return out.Validate();
}

}  // namespace

// The mode is passed by value before the object is overwritten. UseJSONNumber therefore has to be
// called before decoding to have an effect.
base::Error State::UnmarshalJSON(std::string_view data) { return DecodeFirstInto(data, *this, useJSONNumber); }
base::Error State::Validate() const { return CheckFormatVersion(true, FormatVersion, kStateRule); }

base::Error Plan::UnmarshalJSON(std::string_view data) { return DecodeFirstInto(data, *this, useJSONNumber); }
base::Error Plan::Validate() const { return CheckFormatVersion(true, FormatVersion, kPlanRule); }

// A configuration has no format version check here, so success means only that the text was
// decoded.
base::Error Config::UnmarshalJSON(std::string_view data) {
  RegisterCodecs();
  Config fresh;
  if (auto err = json::Unmarshal(data, fresh)) return err;
  *this = std::move(fresh);
  return {};
}

base::Error ProviderSchemas::UnmarshalJSON(std::string_view data) { return DecodeWholeInto(data, *this); }
base::Error ProviderSchemas::Validate() const { return CheckFormatVersion(true, FormatVersion, kProviderSchemasRule); }

base::Error MetadataFunctions::UnmarshalJSON(std::string_view data) { return DecodeWholeInto(data, *this); }
base::Error MetadataFunctions::Validate() const {
  return CheckFormatVersion(true, FormatVersion, kMetadataFunctionsRule);
}

base::Error Expression::UnmarshalJSON(std::string_view data) {
  RegisterCodecs();
  auto [j, err] = json::Parse(data);
  if (err) return err;
  Expression fresh;
  if (auto derr = ExpressionFromValue(j, fresh)) return derr;
  *this = std::move(fresh);
  return {};
}

// An expression without data gives the text null.
base::Result<std::string> Expression::MarshalJSON() const {
  RegisterCodecs();
  auto [j, err] = ExpressionToValue(*this);
  if (err) return err;
  return json::Encode(j);
}

// Marshal finds the codec registered for StateOutput, which is what leaves out an unset type.
base::Result<std::string> StateOutput::MarshalJSON() const {
  RegisterCodecs();
  return json::Marshal(*this);
}

base::Result<std::string> SchemaAttribute::MarshalJSON() const {
  RegisterCodecs();
  return json::Marshal(*this);
}

}  // namespace znjson
