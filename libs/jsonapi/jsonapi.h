// JSON:API documents ("application/vnd.api+json") written from and read into
// records described by base field descriptors. Each taking-part field carries
// a tag under "jsonapi": `primary,<type>`, `client-id`, `attr,<name>[,opts]`,
// `relation,<name>[,omitempty]`, `polyrelation,<name>[,omitempty]` or
// `links,...`. Attribute options: omitempty, iso8601, rfc3339.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/base/json/json.h"
#include "libs/base/time/time.h"
#include "libs/jsonapi/nullable.h"  // IWYU pragma: export

namespace jsonapi {

inline constexpr std::string_view MediaType = "application/vnd.api+json";

// Fixed errors, compared by identity.
extern const base::Error ErrBadJSONAPIStructTag;  // "Bad jsonapi struct tag format"
extern const base::Error ErrBadJSONAPIID;         // "id should be either string, int(8,16,32,64) or uint(8,16,32,64)"
extern const base::Error ErrNoPrimaryAnnotation;  // "no primary type annotation found on model"
extern const base::Error ErrInvalidType;          // "Invalid type provided"
extern const base::Error ErrUnknownFieldNumberType;  // "The struct field was not of a known number type"
extern const base::Error ErrInvalidTime;             // "Only numbers can be parsed as dates, unix timestamps"
extern const base::Error ErrInvalidISO8601;          // "Only strings can be parsed as dates, ISO8601 timestamps"
extern const base::Error ErrInvalidRFC3339;          // "Only strings can be parsed as dates, RFC3339 timestamps"
extern const base::Error ErrUnexpectedType;          // "models should be a struct pointer or slice of struct pointers"
extern const base::Error ErrUnexpectedNil;           // "slice of struct pointers cannot contain nil"

// A JSON value that cannot be stored in an optional field.
class ErrUnsupportedPtrType : public base::ErrorNode {
 public:
  ErrUnsupportedPtrType(std::string value, std::string kind, std::string field, std::string target)
      : value_(std::move(value)), kind_(std::move(kind)), field_(std::move(field)), target_(std::move(target)) {}
  std::string Message() const override;

 private:
  std::string value_, kind_, field_, target_;
};

using Meta = std::map<std::string, base::json::Value>;

struct Link {
  std::string href;
  Meta meta;
  friend bool operator==(const Link&, const Link&) = default;
};

// A links member: a text, a Link, or (as read from a document) any other
// JSON value, which validate refuses.
using LinkValue = std::variant<std::string, Link, base::json::Value>;
using Links = std::map<std::string, LinkValue>;

// Every member must be a text or a Link: "The %s member of the links object
// was not a string or link object".
base::Error validate(const Links& links);

// Document model.
struct Node;
using NodePtr = std::shared_ptr<Node>;

struct RelationshipOneNode {
  NodePtr data;  // null when unset
  std::optional<Links> links;
  std::optional<Meta> meta;
};
struct RelationshipManyNode {
  std::vector<NodePtr> data;
  std::optional<Links> links;
  std::optional<Meta> meta;
};
using Relationship = std::variant<RelationshipOneNode, RelationshipManyNode>;

struct Node {
  std::string type;
  std::string id;
  std::string client_id;
  std::map<std::string, base::json::Value> attributes;
  std::map<std::string, Relationship> relationships;
  std::optional<Links> links;
  std::optional<Meta> meta;
};

// The common face of OnePayload and ManyPayload.
class Payloader {
 public:
  virtual ~Payloader() = default;
  virtual void clearIncluded() = 0;
  // The document as JSON (members in the model's order, maps sorted).
  virtual base::json::Value ToJSON() const = 0;
};

struct OnePayload : Payloader {
  NodePtr data;
  std::vector<NodePtr> included;
  std::optional<Links> links;
  std::optional<Meta> meta;
  void clearIncluded() override { included.clear(); }
  base::json::Value ToJSON() const override;
};

struct ManyPayload : Payloader {
  std::vector<NodePtr> data;  // an unset member is a null entry
  std::vector<NodePtr> included;
  std::optional<Links> links;
  std::optional<Meta> meta;
  void clearIncluded() override { included.clear(); }
  base::json::Value ToJSON() const override;
};

struct ErrorSource {
  std::string pointer;
  std::string parameter;
  std::string header;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(jsonapi, ErrorSource, ZN_FIELD(pointer, "json:\"pointer,omitempty\""),
                 ZN_FIELD(parameter, "json:\"parameter,omitempty\""), ZN_FIELD(header, "json:\"header,omitempty\""))

struct ErrorObject {
  std::string id;
  std::string title;
  std::string detail;
  std::string status;
  std::string code;
  std::optional<ErrorSource> source;
  std::optional<std::map<std::string, base::json::Value>> meta;
  // "Error: <title> <detail>\n".
  std::string Error() const;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(jsonapi, ErrorObject, ZN_FIELD(id, "json:\"id,omitempty\""),
                 ZN_FIELD(title, "json:\"title,omitempty\""), ZN_FIELD(detail, "json:\"detail,omitempty\""),
                 ZN_FIELD(status, "json:\"status,omitempty\""), ZN_FIELD(code, "json:\"code,omitempty\""),
                 ZN_FIELD(source, "json:\"source,omitempty\""), ZN_FIELD(meta, "json:\"meta,omitempty\""))

struct ErrorsPayload {
  std::vector<ErrorObject> errors;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(jsonapi, ErrorsPayload, ZN_FIELD(errors, "json:\"errors\""))

// Optional hooks of a record type or of a list type of records, offered by
// registering them for the C++ type. An unset function is a hook not
// offered.
struct Hooks {
  std::function<Links(const void*)> links;                                                  // Linkable
  std::function<Meta(const void*)> meta;                                                    // Metable
  std::function<std::optional<Links>(const void*, const std::string&)> relationship_links;  // RelationshipLinkable
  std::function<std::optional<Meta>(const void*, const std::string&)> relationship_meta;    // RelationshipMetable
};
void RegisterHooks(const std::type_info& type, Hooks hooks);

// Encoding.

// A document for a record (or an optional/pointer to one: unset gives
// "data": null), or for a list of records or optional records.
base::Result<std::shared_ptr<Payloader>> Marshal(base::ConstRef v);
// Marshal without the included list, written compactly plus a line break.
base::Error MarshalPayloadWithoutIncluded(std::string* out, base::ConstRef v);
template <class T>
base::Error MarshalPayloadWithoutIncluded(std::string* out, const T& v) {
  return MarshalPayloadWithoutIncluded(out, base::ConstRef::To(v));
}

// Decoding.

// Decodes a single-resource document into a record (or into an optional
// record, which is then set).
base::Error UnmarshalPayload(std::string_view data, base::Ref target);
template <class T>
base::Error UnmarshalPayload(std::string_view data, T& target) {
  return UnmarshalPayload(data, base::Ref::To(target));
}
// Decodes a list document into `list`, a list of records or optional
// records, replacing its contents; on a failure the list is left empty.
base::Error UnmarshalManyPayload(std::string_view data, base::Ref list);
template <class T>
base::Error UnmarshalManyPayload(std::string_view data, std::vector<T>& list) {
  return UnmarshalManyPayload(data, base::Ref::To(list));
}

// The JSON:API type of a record type: its first `primary` field's type name.
base::Result<std::string> PrimaryType(const base::TypeInfo& record);

// Whether `t` is one of the NullableAttr instantiations the codec knows.
bool IsNullable(const base::TypeInfo& t);

}  // namespace jsonapi
