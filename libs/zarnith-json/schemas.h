// The tool's provider schemas ("providers schema -json") and function
// signatures ("metadata functions -json").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/dynval/type.h"

namespace znjson {

// Texts as the tool writes them: "single", "list", "set", "map", "group";
// "plain", "markdown".
using SchemaNestingMode = std::string;
using SchemaDescriptionKind = std::string;

// Describes both the positional parameters and the variadic one of a FunctionSignature.
struct FunctionParameter {
  std::string Name;
  std::string Description;
  bool IsNullable = false;
  // Its key has no omitempty, so a nil type is written as null instead of being left out.
  dynval::Type Type;

  ZN_DECLARE_FIELDS();
};
// Each ZN_FIELD ties a member to its JSON key, and members are written in the order listed. With
// omitempty an empty text, false, zero or empty container is dropped, so a reader can't tell it
// from a missing key.
ZN_DEFINE_FIELDS(zarnith_json_schemas, FunctionParameter, ZN_FIELD(Name, "json:\"name,omitempty\""),
                 ZN_FIELD(Description, "json:\"description,omitempty\""),
                 ZN_FIELD(IsNullable, "json:\"is_nullable,omitempty\""), ZN_FIELD(Type, "json:\"type\""))

struct FunctionSignature {
  std::string Description;
  std::string Summary;
  std::string DeprecationMessage;
  // Written even when nil, as null. A text that names no type, such as "nonsense", fails the
  // decoding of the whole document.
  dynval::Type ReturnType;
  // In call order. The variadic parameter is held apart and is not part of this list.
  std::vector<FunctionParameter> Parameters;
  // Empty for a function that takes no variadic arguments.
  std::optional<FunctionParameter> VariadicParameter;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_schemas, FunctionSignature, ZN_FIELD(Description, "json:\"description,omitempty\""),
                 ZN_FIELD(Summary, "json:\"summary,omitempty\""),
                 ZN_FIELD(DeprecationMessage, "json:\"deprecation_message,omitempty\""),
                 ZN_FIELD(ReturnType, "json:\"return_type\""), ZN_FIELD(Parameters, "json:\"parameters,omitempty\""),
                 ZN_FIELD(VariadicParameter, "json:\"variadic_parameter,omitempty\""))

struct MetadataFunctions {
  std::string FormatVersion;
  // Function name to its signature, kept and written in ascending order of the names.
  std::map<std::string, FunctionSignature> Signatures;

  // Decodes the whole of `data` and checks the format version ("~> 1.0").
  base::Error UnmarshalJSON(std::string_view data);
  // Looks only at FormatVersion, and a missing version is an error. UnmarshalJSON calls it last,
  // after the members have been replaced, so a failed check leaves the new data in the record.
  base::Error Validate() const;

  ZN_DECLARE_FIELDS();
};
// The version is written even when empty, unlike that of ProviderSchemas below.
ZN_DEFINE_FIELDS(zarnith_json_schemas, MetadataFunctions, ZN_FIELD(FormatVersion, "json:\"format_version\""),
                 ZN_FIELD(Signatures, "json:\"function_signatures,omitempty\""))

struct SchemaAttribute;

// Refers to SchemaAttribute and is held by it in turn. The optional in SchemaAttribute needs this
// type complete, so this struct has to come first and rely on the forward declaration above.
struct SchemaNestedAttributeType {
  std::map<std::string, SchemaAttribute> Attributes;
  SchemaNestingMode NestingMode;
  // Zero is left out of the encoding, so a limit of zero and a missing limit are the same to a
  // reader.
  uint64_t MinItems = 0;
  uint64_t MaxItems = 0;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_schemas, SchemaNestedAttributeType, ZN_FIELD(Attributes, "json:\"attributes,omitempty\""),
                 ZN_FIELD(NestingMode, "json:\"nesting_mode,omitempty\""),
                 ZN_FIELD(MinItems, "json:\"min_items,omitempty\""), ZN_FIELD(MaxItems, "json:\"max_items,omitempty\""))

// One attribute. Its encoding writes "type" only for a type that is set
// and encodes.
struct SchemaAttribute {
  // Nil when the attribute is described by AttributeNestedType, as for {"nested_type":{...}}
  // without a "type" key.
  dynval::Type AttributeType;
  std::optional<SchemaNestedAttributeType> AttributeNestedType;
  std::string Description;
  SchemaDescriptionKind DescriptionKind;
  // The flags are written only when true. An attribute with nothing but Required set encodes as
  // {"required":true}.
  bool Deprecated = false;
  bool Required = false;
  bool Optional = false;
  bool Computed = false;
  bool Sensitive = false;
  bool WriteOnly = false;

  // Gives the same text as the generic Marshal, since both run the codec registered for this
  // record. Decoding has no counterpart here and follows the field descriptions.
  base::Result<std::string> MarshalJSON() const;

  ZN_DECLARE_FIELDS();
};
// The encoder in records.cpp looks for the key "type" by name, so renaming it here would stop the
// type from being filled in or dropped.
ZN_DEFINE_FIELDS(zarnith_json_schemas, SchemaAttribute, ZN_FIELD(AttributeType, "json:\"type,omitempty\""),
                 ZN_FIELD(AttributeNestedType, "json:\"nested_type,omitempty\""),
                 ZN_FIELD(Description, "json:\"description,omitempty\""),
                 ZN_FIELD(DescriptionKind, "json:\"description_kind,omitempty\""),
                 ZN_FIELD(Deprecated, "json:\"deprecated,omitempty\""),
                 ZN_FIELD(Required, "json:\"required,omitempty\""), ZN_FIELD(Optional, "json:\"optional,omitempty\""),
                 ZN_FIELD(Computed, "json:\"computed,omitempty\""), ZN_FIELD(Sensitive, "json:\"sensitive,omitempty\""),
                 ZN_FIELD(WriteOnly, "json:\"write_only,omitempty\""))

struct SchemaBlockType;

// Blocks nest through SchemaBlockType, which adds the nesting mode and the limits to an inner
// block. The recursion ends at a block whose NestedBlocks is empty.
struct SchemaBlock {
  std::map<std::string, SchemaAttribute> Attributes;
  std::map<std::string, SchemaBlockType> NestedBlocks;
  std::string Description;
  SchemaDescriptionKind DescriptionKind;
  bool Deprecated = false;

  ZN_DECLARE_FIELDS();
};
// NestedBlocks is stored under "block_types", so the member name can't be used to find it in the
// JSON.
ZN_DEFINE_FIELDS(zarnith_json_schemas, SchemaBlock, ZN_FIELD(Attributes, "json:\"attributes,omitempty\""),
                 ZN_FIELD(NestedBlocks, "json:\"block_types,omitempty\""),
                 ZN_FIELD(Description, "json:\"description,omitempty\""),
                 ZN_FIELD(DescriptionKind, "json:\"description_kind,omitempty\""),
                 ZN_FIELD(Deprecated, "json:\"deprecated,omitempty\""))

struct SchemaBlockType {
  SchemaNestingMode NestingMode;
  // The optional holds a SchemaBlock by value, which needs the complete type, so this struct has
  // to follow SchemaBlock.
  std::optional<SchemaBlock> Block;
  uint64_t MinItems = 0;
  uint64_t MaxItems = 0;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_schemas, SchemaBlockType, ZN_FIELD(NestingMode, "json:\"nesting_mode,omitempty\""),
                 ZN_FIELD(Block, "json:\"block,omitempty\""), ZN_FIELD(MinItems, "json:\"min_items,omitempty\""),
                 ZN_FIELD(MaxItems, "json:\"max_items,omitempty\""))

struct Schema {
  // Written even when zero, so version 0 stays visible in the encoding.
  uint64_t Version = 0;
  std::optional<SchemaBlock> Block;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_schemas, Schema, ZN_FIELD(Version, "json:\"version\""),
                 ZN_FIELD(Block, "json:\"block,omitempty\""))

struct ActionSchema {
  // Unlike Schema, this carries no version.
  std::optional<SchemaBlock> Block;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_schemas, ActionSchema, ZN_FIELD(Block, "json:\"block,omitempty\""))

struct IdentityAttribute {
  // No codec drops this key as is done for SchemaAttribute. A nil type is written as null, and for
  // a type without a JSON form the type codec returns an error.
  dynval::Type IdentityType;
  std::string Description;
  bool RequiredForImport = false;
  bool OptionalForImport = false;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_schemas, IdentityAttribute, ZN_FIELD(IdentityType, "json:\"type\""),
                 ZN_FIELD(Description, "json:\"description,omitempty\""),
                 ZN_FIELD(RequiredForImport, "json:\"required_for_import,omitempty\""),
                 ZN_FIELD(OptionalForImport, "json:\"optional_for_import,omitempty\""))

struct IdentitySchema {
  // Counted apart from the Version of the resource's own Schema.
  uint64_t Version = 0;
  std::map<std::string, IdentityAttribute> Attributes;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_schemas, IdentitySchema, ZN_FIELD(Version, "json:\"version\""),
                 ZN_FIELD(Attributes, "json:\"attributes,omitempty\""))

struct ProviderSchema {
  // The schema of the provider's own configuration, stored under the key "provider". It is empty
  // when that key is missing.
  std::optional<Schema> ConfigSchema;
  std::map<std::string, Schema> ResourceSchemas;
  std::map<std::string, Schema> DataSourceSchemas;
  std::map<std::string, Schema> EphemeralResourceSchemas;
  std::map<std::string, ActionSchema> ActionSchemas;
  // The same signature record that MetadataFunctions uses, so a change to it affects both
  // documents.
  std::map<std::string, FunctionSignature> Functions;
  std::map<std::string, IdentitySchema> ResourceIdentitySchemas;
  std::map<std::string, Schema> ListResourceSchemas;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_schemas, ProviderSchema, ZN_FIELD(ConfigSchema, "json:\"provider,omitempty\""),
                 ZN_FIELD(ResourceSchemas, "json:\"resource_schemas,omitempty\""),
                 ZN_FIELD(DataSourceSchemas, "json:\"data_source_schemas,omitempty\""),
                 ZN_FIELD(EphemeralResourceSchemas, "json:\"ephemeral_resource_schemas,omitempty\""),
                 ZN_FIELD(ActionSchemas, "json:\"action_schemas,omitempty\""),
                 ZN_FIELD(Functions, "json:\"functions,omitempty\""),
                 ZN_FIELD(ResourceIdentitySchemas, "json:\"resource_identity_schemas,omitempty\""),
                 ZN_FIELD(ListResourceSchemas, "json:\"list_resource_schemas,omitempty\""))

struct ProviderSchemas {
  // Decoding fails when this is missing, even if the schemas themselves are well formed.
  std::string FormatVersion;
  // Provider source address to its schema.
  std::map<std::string, ProviderSchema> Schemas;

  // Decodes the whole of `data` and checks the format version.
  base::Error UnmarshalJSON(std::string_view data);
  // Checks the version against ">= 0.1, < 2.0" and nothing else, so success says nothing about the
  // contents of Schemas.
  base::Error Validate() const;

  ZN_DECLARE_FIELDS();
};
// An empty version is dropped when encoding, and the resulting text would then fail the check on
// decoding.
ZN_DEFINE_FIELDS(zarnith_json_schemas, ProviderSchemas, ZN_FIELD(FormatVersion, "json:\"format_version,omitempty\""),
                 ZN_FIELD(Schemas, "json:\"provider_schemas,omitempty\""))

}  // namespace znjson
