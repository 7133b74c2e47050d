// Types of dynamic values: primitives, the dynamic pseudo-type, collections
// (list, set, map), structural types (object, tuple), capsules and the
// absent type. A Type is a small handle to a shared immutable node: cheap to
// copy and safe to read from several threads.
#pragma once

#include <any>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

namespace dynval {

class Value;

enum class TypeKind { Nil, String, Number, Bool, Dynamic, List, Set, Map, Object, Tuple, Capsule };

// The optional operations of a capsule type; each may be left empty.
// Capsule values have no value equality and no conversions.
struct CapsuleOps {
  // Extension data under `key` (keys are addresses of objects owned by the
  // package that defines the extension); an empty std::any when there is none.
  std::function<std::any(const void* key)> extension_data;
  // The type's source-like debug text.
  std::function<std::string()> type_debug;
  // A value's source-like debug text, given the value's payload.
  std::function<std::string(const void* payload)> value_debug;
  // Raw equality of two payloads; without it payloads are compared by identity.
  std::function<bool(const void* a, const void* b)> raw_equals;
};

struct TypeNode;

class Type {
 public:
  // The absent type (NilType): no type at all.
  Type() = default;

  TypeKind Kind() const;
  bool IsNil() const { return node_ == nullptr; }
  bool IsPrimitiveType() const;  // string, number or bool
  bool IsDynamic() const { return Kind() == TypeKind::Dynamic; }
  bool IsListType() const { return Kind() == TypeKind::List; }
  bool IsSetType() const { return Kind() == TypeKind::Set; }
  bool IsMapType() const { return Kind() == TypeKind::Map; }
  bool IsCollectionType() const;  // list, set or map
  bool IsObjectType() const { return Kind() == TypeKind::Object; }
  bool IsTupleType() const { return Kind() == TypeKind::Tuple; }
  bool IsCapsuleType() const { return Kind() == TypeKind::Capsule; }

  // The element type of a list, set or map type.
  const Type& ElementType() const;

  // Object types: attributes in ascending byte order of their names.
  const std::vector<std::pair<std::string, Type>>& AttributeTypes() const;
  bool HasAttribute(std::string_view name) const;
  // The type of attribute `name`; stops the program when there is none.
  const Type& AttributeType(std::string_view name) const;
  bool AttributeOptional(std::string_view name) const;
  // The optional attribute names, in ascending byte order.
  const std::vector<std::string>& OptionalAttributes() const;

  // Tuple types: the element types in order.
  const std::vector<Type>& TupleElementTypes() const;

  // Capsule types.
  const std::string& CapsuleName() const;
  std::type_index CapsulePayloadType() const;
  const CapsuleOps& CapsuleOperations() const;
  // Extension data under `key`, or an empty std::any (also for non-capsules).
  std::any CapsuleExtensionData(const void* key) const;

  // Whether the dynamic pseudo-type appears anywhere in the type.
  bool HasDynamicTypes() const;
  // The type with every object attribute made required, at every depth.
  Type WithoutOptionalAttributesDeep() const;

  // Structural equality; capsule types are equal only to themselves, the
  // absent type only to itself.
  bool Equals(const Type& o) const;
  friend bool operator==(const Type& a, const Type& b) { return a.Equals(b); }

  // "string", "number", "bool", "dynamic", "list of string", "set of ...",
  // "map of ...", "object", "tuple", a capsule's name, "no type".
  std::string FriendlyName() const;
  std::string String() const { return FriendlyName(); }
  // Source-like debug text: dynval.List(dynval.String).
  std::string DebugString() const;

  const TypeNode* node() const { return node_.get(); }

 private:
  friend struct TypeAccess;
  explicit Type(std::shared_ptr<const TypeNode> n) : node_(std::move(n)) {}
  std::shared_ptr<const TypeNode> node_;
};

Type List(Type elem);
Type Set(Type elem);
Type Map(Type elem);
// An object type; attribute names are NFC-normalised. Duplicate names stop.
Type Object(std::vector<std::pair<std::string, Type>> attrs);
// An object type whose attributes named in `optional` are optional. A name
// not among the attributes stops the program.
Type ObjectWithOptionalAttrs(std::vector<std::pair<std::string, Type>> attrs, std::vector<std::string> optional);
Type Tuple(std::vector<Type> elems);
// A capsule type: values carry a payload of the C++ type `payload`.
Type Capsule(std::string name, std::type_index payload, CapsuleOps ops = {});

// The primitive and fixed types, made before any code of a translation unit
// that includes this header uses them.
Type MakePrimitiveType(TypeKind kind);
inline const Type String = MakePrimitiveType(TypeKind::String);
inline const Type Number = MakePrimitiveType(TypeKind::Number);
inline const Type Bool = MakePrimitiveType(TypeKind::Bool);
inline const Type DynamicPseudoType = MakePrimitiveType(TypeKind::Dynamic);
inline const Type EmptyObject = Object({});
inline const Type EmptyTuple = Tuple({});
inline const Type NilType = Type();

}  // namespace dynval
