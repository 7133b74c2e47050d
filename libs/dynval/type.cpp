/*
 * Builds the immutable nodes behind type handles and answers questions about them. A constructor
 * checks its parts, fills a fresh TypeNode and hands it to TypeAccess::Make, which derives the
 * summaries from those already stored in the children. Types are thus built from the inside out,
 * and a node must be complete before that call. Equality uses the stored hash to reject differing
 * types early, and object lookup relies on attributes being sorted. Accessors for one kind of type
 * stop the program on another, except the extension data query, which answers with nothing.
 */
#include "libs/dynval/type.h"

#include <algorithm>
#include <optional>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"
#include "libs/dynval/text_internal.h"
#include "libs/dynval/type_internal.h"

namespace dynval {

// One struct serves all kinds; the fields that do not belong to a node's kind keep their defaults.
// Handles hold the node as const, so it must not change once Make has returned, or the stored hash
// would no longer match.
struct TypeNode {
  TypeKind kind = TypeKind::Nil;
  Type elem;                                        // list, set, map
  std::vector<std::pair<std::string, Type>> attrs;  // object, sorted by name
  std::vector<std::string> optional;                // object, sorted
  std::vector<Type> elems;                          // tuple
  std::string capsule_name;
  // This is optional because std::type_index has no default constructor; only Capsule sets it.
  std::optional<std::type_index> payload;
  CapsuleOps ops;
  // Summaries of the whole subtree, filled once when the node is made so that
  // the deep questions below cost the same at every level of a deep type.
  size_t hash = 0;            // equal types have equal hashes
  bool has_dynamic = false;   // the dynamic pseudo-type occurs somewhere
  std::optional<Type> bare;   // the type without optional attributes; none: this one
};

// Type names this struct as a friend, which gives Make access to the private constructor and to
// the nodes of child types.
struct TypeAccess {
  static Type Make(std::shared_ptr<TypeNode> n);
};

namespace {

// Declared ahead because it and Make call each other: Make needs it to build the optional-free
// form of a collection.
Type MakeCollection(TypeKind kind, Type elem);

// The running hash is shifted and added in at each step, so the order of the parts matters and a
// tuple of string and number can hash differently from one of number and string.
size_t Mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

}  // namespace

// Fills the subtree summaries from those of the children.
Type TypeAccess::Make(std::shared_ptr<TypeNode> n) {
  // Seeding with the kind lets a list of string and a set of string hash apart although their
  // element is the same.
  size_t h = Mix(0, static_cast<size_t>(n->kind));
  bool bare = true;
  // Folds one child into the three summaries using only what the child has stored, so no subtree
  // is walked again. The child must not be the absent type, since its node is read directly; the
  // constructors check for that.
  auto child = [&](const Type& t) {
    h = Mix(h, t.node_->hash);
    n->has_dynamic = n->has_dynamic || t.node_->has_dynamic;
    bare = bare && !t.node_->bare;
  };
  switch (n->kind) {
    case TypeKind::Dynamic:
      n->has_dynamic = true;
      break;
    case TypeKind::List:
    case TypeKind::Set:
    case TypeKind::Map:
      child(n->elem);
      // The recursion ends after one step: the element's stripped form has no stripped form of its
      // own, so the nested Make leaves this field empty.
      if (!bare) n->bare = MakeCollection(n->kind, *n->elem.node_->bare);
      break;
    case TypeKind::Object: {
      for (const auto& [name, t] : n->attrs) {
        h = Mix(h, std::hash<std::string>{}(name));
        child(t);
      }
      // Adding 1 keeps an optional name from contributing the same amount as the equal attribute
      // name. The optional list has to count, because Equals treats a required and an optional
      // attribute as different.
      for (const auto& o : n->optional) h = Mix(h, std::hash<std::string>{}(o) + 1);
      if (!bare || !n->optional.empty()) {
        std::vector<std::pair<std::string, Type>> attrs;
        attrs.reserve(n->attrs.size());
        // Stripping leaves names and their order untouched, so the copy is still sorted and can
        // skip the checks of the public constructor.
        for (const auto& [name, t] : n->attrs) attrs.emplace_back(name, t.WithoutOptionalAttributesDeep());
        n->bare = internal::ObjectFromSorted(std::move(attrs));
      }
      break;
    }
    case TypeKind::Tuple: {
      for (const auto& t : n->elems) child(t);
      if (!bare) {
        std::vector<Type> elems;
        elems.reserve(n->elems.size());
        for (const auto& t : n->elems) elems.push_back(t.WithoutOptionalAttributesDeep());
        n->bare = Tuple(std::move(elems));
      }
      break;
    }
    case TypeKind::Capsule:
      // Capsule types are equal only by identity, so the node's address serves as their hash.
      h = Mix(h, std::hash<const void*>{}(n.get()));
      break;
    default:
      break;
  }
  n->hash = h;
  return Type(std::move(n));
}

namespace {

// The accessors share this check. The text in `what` goes into the message, as in "element types
// of a list of string type", and the returned node is owned by the handle passed in.
const TypeNode& Need(const Type& t, TypeKind kind, const char* what) {
  if (t.Kind() != kind) base::Stop(base::Sprintf("dynval: %s of a %s type", what, t.FriendlyName()));
  return *t.node();
}

Type MakeCollection(TypeKind kind, Type elem) {
  // Without this stop, Make would read through the null node of the absent type.
  if (elem.IsNil()) base::Stop("dynval: a collection of the absent type");
  auto n = std::make_shared<TypeNode>();
  n->kind = kind;
  n->elem = std::move(elem);
  return TypeAccess::Make(std::move(n));
}

}  // namespace

// The absent type has no node, so this test lets the kind queries work on it too.
TypeKind Type::Kind() const { return node_ ? node_->kind : TypeKind::Nil; }

bool Type::IsPrimitiveType() const {
  TypeKind k = Kind();
  return k == TypeKind::String || k == TypeKind::Number || k == TypeKind::Bool;
}

bool Type::IsCollectionType() const {
  TypeKind k = Kind();
  return k == TypeKind::List || k == TypeKind::Set || k == TypeKind::Map;
}

const Type& Type::ElementType() const {
  if (!IsCollectionType()) base::Stop(base::Sprintf("dynval: element type of a %s type", FriendlyName()));
  return node_->elem;
}

const std::vector<std::pair<std::string, Type>>& Type::AttributeTypes() const {
  return Need(*this, TypeKind::Object, "attribute types").attrs;
}

namespace {

// The binary search needs the attributes in ascending order and compares raw bytes. Stored names
// are in normalisation form C, so a name in another form is not found.
const Type* FindAttr(const std::vector<std::pair<std::string, Type>>& attrs, std::string_view name) {
  auto it = std::lower_bound(attrs.begin(), attrs.end(), name,
                             [](const auto& a, std::string_view n) { return a.first < n; });
  if (it == attrs.end() || it->first != name) return nullptr;
  return &it->second;
}

}  // namespace

bool Type::HasAttribute(std::string_view name) const {
  return FindAttr(Need(*this, TypeKind::Object, "attributes").attrs, name) != nullptr;
}

const Type& Type::AttributeType(std::string_view name) const {
  const Type* t = FindAttr(Need(*this, TypeKind::Object, "attribute type").attrs, name);
  if (!t) base::Stop(base::Sprintf("dynval: the object type has no attribute %q", name));
  return *t;
}

bool Type::AttributeOptional(std::string_view name) const {
  const auto& opt = Need(*this, TypeKind::Object, "optional attributes").optional;
  return std::binary_search(opt.begin(), opt.end(), name, std::less<>());
}

const std::vector<std::string>& Type::OptionalAttributes() const {
  return Need(*this, TypeKind::Object, "optional attributes").optional;
}

const std::vector<Type>& Type::TupleElementTypes() const {
  return Need(*this, TypeKind::Tuple, "element types").elems;
}

const std::string& Type::CapsuleName() const { return Need(*this, TypeKind::Capsule, "capsule name").capsule_name; }

std::type_index Type::CapsulePayloadType() const {
  // The kind check comes first and guarantees that the optional holds a value, as only capsule
  // nodes have one.
  return *Need(*this, TypeKind::Capsule, "capsule payload").payload;
}

const CapsuleOps& Type::CapsuleOperations() const {
  return Need(*this, TypeKind::Capsule, "capsule operations").ops;
}

std::any Type::CapsuleExtensionData(const void* key) const {
  if (!IsCapsuleType() || !node_->ops.extension_data) return {};
  return node_->ops.extension_data(key);
}

bool Type::HasDynamicTypes() const { return node_ && node_->has_dynamic; }

// A type with nothing to strip returns a handle to its own node, so no new node is made.
Type Type::WithoutOptionalAttributesDeep() const { return node_ && node_->bare ? *node_->bare : *this; }

bool Type::Equals(const Type& o) const {
  if (node_ == o.node_) return true;
  // Differing hashes prove that the types differ. Equal hashes prove nothing, so the structure is
  // still compared below.
  if (!node_ || !o.node_ || node_->kind != o.node_->kind || node_->hash != o.node_->hash) return false;
  switch (node_->kind) {
    case TypeKind::List:
    case TypeKind::Set:
    case TypeKind::Map:
      return node_->elem.Equals(o.node_->elem);
    case TypeKind::Object:
      // The optional lists can be compared directly because they are stored sorted and without
      // duplicates. An object with an optional attribute is therefore unequal to the same object
      // with it required.
      if (node_->attrs.size() != o.node_->attrs.size() || node_->optional != o.node_->optional) return false;
      for (size_t i = 0; i < node_->attrs.size(); ++i) {
        if (node_->attrs[i].first != o.node_->attrs[i].first) return false;
        if (!node_->attrs[i].second.Equals(o.node_->attrs[i].second)) return false;
      }
      return true;
    case TypeKind::Tuple:
      if (node_->elems.size() != o.node_->elems.size()) return false;
      for (size_t i = 0; i < node_->elems.size(); ++i) {
        if (!node_->elems[i].Equals(o.node_->elems[i])) return false;
      }
      return true;
    case TypeKind::Capsule:
      return false;  // distinct nodes are distinct capsule types
    default:
      return true;  // primitives and the dynamic pseudo-type
  }
}

std::string Type::FriendlyName() const {
  switch (Kind()) {
    case TypeKind::Nil:
      return "no type";
    case TypeKind::String:
      return "string";
    case TypeKind::Number:
      return "number";
    case TypeKind::Bool:
      return "bool";
    case TypeKind::Dynamic:
      return "dynamic";
    case TypeKind::List:
      return "list of " + node_->elem.FriendlyName();
    case TypeKind::Set:
      return "set of " + node_->elem.FriendlyName();
    case TypeKind::Map:
      return "map of " + node_->elem.FriendlyName();
    case TypeKind::Object:
      return "object";
    case TypeKind::Tuple:
      return "tuple";
    case TypeKind::Capsule:
      return node_->capsule_name;
  }
  // No kind reaches this line, as each one returns from the switch.
  return "";
}

std::string Type::DebugString() const {
  switch (Kind()) {
    case TypeKind::Nil:
      return "dynval.NilType";
    case TypeKind::String:
      return "dynval.String";
    case TypeKind::Number:
      return "dynval.Number";
    case TypeKind::Bool:
      return "dynval.Bool";
    case TypeKind::Dynamic:
      return "dynval.DynamicPseudoType";
    case TypeKind::List:
      return "dynval.List(" + node_->elem.DebugString() + ")";
    case TypeKind::Set:
      return "dynval.Set(" + node_->elem.DebugString() + ")";
    case TypeKind::Map:
      return "dynval.Map(" + node_->elem.DebugString() + ")";
    case TypeKind::Object: {
      // An object without attributes has no optional ones either, since each optional name must be
      // an attribute.
      if (node_->attrs.empty()) return "dynval.EmptyObject";
      std::string out = node_->optional.empty() ? "dynval.Object({" : "dynval.ObjectWithOptionalAttrs({";
      for (size_t i = 0; i < node_->attrs.size(); ++i) {
        if (i) out += ", ";
        out += '{';
        out += base::Quote(node_->attrs[i].first);
        out += ", ";
        out += node_->attrs[i].second.DebugString();
        out += '}';
      }
      out += "}";
      if (!node_->optional.empty()) {
        out += ", {";
        for (size_t i = 0; i < node_->optional.size(); ++i) {
          if (i) out += ", ";
          out += base::Quote(node_->optional[i]);
        }
        out += "}";
      }
      return out + ")";
    }
    case TypeKind::Tuple: {
      if (node_->elems.empty()) return "dynval.EmptyTuple";
      std::string out = "dynval.Tuple({";
      for (size_t i = 0; i < node_->elems.size(); ++i) {
        if (i) out += ", ";
        out += node_->elems[i].DebugString();
      }
      return out + "})";
    }
    case TypeKind::Capsule:
      if (node_->ops.type_debug) return node_->ops.type_debug();
      return "dynval.Capsule(" + base::Quote(node_->capsule_name) + ")";
  }
  return "";
}

Type List(Type elem) { return MakeCollection(TypeKind::List, std::move(elem)); }
Type Set(Type elem) { return MakeCollection(TypeKind::Set, std::move(elem)); }
Type Map(Type elem) { return MakeCollection(TypeKind::Map, std::move(elem)); }

Type ObjectWithOptionalAttrs(std::vector<std::pair<std::string, Type>> attrs, std::vector<std::string> optional) {
  auto n = std::make_shared<TypeNode>();
  n->kind = TypeKind::Object;
  for (auto& [name, t] : attrs) {
    if (t.IsNil()) base::Stop(base::Sprintf("dynval: attribute %q of the absent type", name));
    // Names are normalised before sorting and the duplicate check, as this can change their order
    // or make two equal: "e" with a combining accent and the composed letter become one name, and
    // the program stops.
    internal::NormaliseInPlace(name);
  }
  std::sort(attrs.begin(), attrs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // After the sort equal names are neighbours, so comparing each with the one before finds every
  // duplicate.
  for (size_t i = 1; i < attrs.size(); ++i) {
    if (attrs[i].first == attrs[i - 1].first) base::Stop(base::Sprintf("dynval: duplicate attribute %q", attrs[i].first));
  }
  for (auto& o : optional) {
    o = internal::NFC(o);
    // The lookup is a binary search, so it must come after the attributes are normalised and
    // sorted.
    if (!FindAttr(attrs, o)) base::Stop(base::Sprintf("dynval: optional attribute %q is not an attribute", o));
  }
  std::sort(optional.begin(), optional.end());
  // Naming an optional attribute twice is harmless: the repeat is removed here, and {"b", "a",
  // "b"} is stored as {"a", "b"}. Removal works only on the sorted list.
  optional.erase(std::unique(optional.begin(), optional.end()), optional.end());
  n->attrs = std::move(attrs);
  n->optional = std::move(optional);
  return TypeAccess::Make(std::move(n));
}

namespace internal {

Type ObjectFromSorted(std::vector<std::pair<std::string, Type>> attrs) {
  auto n = std::make_shared<TypeNode>();
  n->kind = TypeKind::Object;
  n->attrs = std::move(attrs);
  return TypeAccess::Make(std::move(n));
}

}  // namespace internal

Type Object(std::vector<std::pair<std::string, Type>> attrs) { return ObjectWithOptionalAttrs(std::move(attrs), {}); }

Type Tuple(std::vector<Type> elems) {
  for (const auto& t : elems) {
    if (t.IsNil()) base::Stop("dynval: a tuple element of the absent type");
  }
  auto n = std::make_shared<TypeNode>();
  n->kind = TypeKind::Tuple;
  n->elems = std::move(elems);
  return TypeAccess::Make(std::move(n));
}

// Each call makes a new type, even for the same name and payload. Code that needs one capsule type
// in several places must keep and copy the handle.
Type Capsule(std::string name, std::type_index payload, CapsuleOps ops) {
  auto n = std::make_shared<TypeNode>();
  n->kind = TypeKind::Capsule;
  n->capsule_name = std::move(name);
  n->payload = payload;
  n->ops = std::move(ops);
  return TypeAccess::Make(std::move(n));
}

Type MakePrimitiveType(TypeKind kind) {
  auto make = [](TypeKind k) {
    auto n = std::make_shared<TypeNode>();
    n->kind = k;
    return TypeAccess::Make(std::move(n));
  };
  // Function-local statics are made on the first call, so header constants of any translation unit
  // can use them during start-up. All handles of a kind then share one node, and Equals settles
  // them by pointer.
  static const Type s = make(TypeKind::String), num = make(TypeKind::Number), b = make(TypeKind::Bool),
                    d = make(TypeKind::Dynamic);
  switch (kind) {
    case TypeKind::String:
      return s;
    case TypeKind::Number:
      return num;
    case TypeKind::Bool:
      return b;
    case TypeKind::Dynamic:
      return d;
    default:
      base::Stop("dynval: MakePrimitiveType of a kind that is not primitive");
  }
}

}  // namespace dynval
