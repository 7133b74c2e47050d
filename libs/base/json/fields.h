// Record field descriptors: the stand-in for reflection over tagged record
// fields. A record publishes the ordered list of its fields once, beside its
// members:
//
//   struct Workspace {
//     std::string id;
//     std::string name;
//     std::optional<Org> org;
//     ZN_FIELDS(Workspace,
//               ZN_FIELD(id, "jsonapi:\"primary,workspaces\""),
//               ZN_FIELD(name, "jsonapi:\"attr,name\" json:\"name\""),
//               ZN_FIELD(org, "jsonapi:\"relation,org\""))
//   };
//
// (a record declared in a header uses the two-step form at the end of this
// file, so that its description is compiled in one source only).
//
// Decoders and encoders then walk any described record through TypeInfo,
// which reads and assigns values through untyped pointers: scalars by kind,
// lists and maps through their elements, optional values and pointers
// through the value they hold, records through their fields.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "libs/base/time/time.h"

namespace base {

namespace json {
class Value;
}

class RecordInfo;

// What a value is. Int, Uint and Float come with their width in bits.
enum class Kind : uint8_t {
  kBool,
  kInt,       // int8_t ... int64_t, and enumerations with a signed base
  kUint,      // uint8_t ... uint64_t, and enumerations with an unsigned base
  kFloat,     // float, double
  kString,    // std::string, or a type with a TextTraits specialisation
  kTime,      // base::Time
  kDuration,  // base::Duration
  kList,      // std::vector<X>, or a class derived from one
  kMap,       // std::map<std::string, X>, keys in byte order
  kOptional,  // std::optional<X>, std::unique_ptr<X>, std::shared_ptr<X>
  kRecord,    // a type with ZN_FIELDS
  kJson,      // base::json::Value, a dynamic JSON value
  kOther,     // anything else (a configuration value, a choice ...): compare
              // cpp_type() and cast the pointer
};

// "bool", "int", "list" ...: the kind's name, for messages.
std::string_view KindName(Kind k);

// Describes one C++ type and accesses objects of it through untyped
// pointers. Calling an operation that does not fit the kind stops the
// program. Obtain it with TypeOf<T>().
class TypeInfo {
 public:
  virtual ~TypeInfo() = default;

  Kind kind() const { return kind_; }
  // Width in bits of kInt, kUint and kFloat; 0 for others.
  int bits() const { return bits_; }
  const std::type_info& cpp_type() const { return *cpp_; }
  // For kOptional: true for a pointer (unique_ptr, shared_ptr), false for
  // std::optional.
  bool pointer() const { return pointer_; }
  // The word for the type's kind that decoding error messages print:
  // "bool", "int32", "uint8", "float64" (the width in bits), "string",
  // "struct" (records, times), "int64" (durations), "slice", "map", "ptr"
  // (optionals), "interface" (dynamic JSON) or "struct" for other kinds.
  std::string KindWord() const;
  // The type's name as error messages print it:
  // "string", "int32", "[]string", "map[string]int64", "*Org", "Org",
  // "time.Time", "interface {}".
  virtual std::string Name() const = 0;

  // kList, kMap, kOptional: the element type.
  virtual const TypeInfo& Elem() const;
  // kRecord: the record's fields.
  virtual const RecordInfo& Record() const;

  // True for a value that an "omitempty" tag option leaves out: false, 0,
  // "", an empty list or map,
  // an absent optional, a null dynamic JSON value. Records, times and
  // kOther are never empty, except kOther with an EmptyTraits.
  virtual bool IsEmpty(const void* v) const = 0;
  // Sets the value back to its default (T{}).
  virtual void Reset(void* v) const = 0;

  // Scalars.
  virtual bool GetBool(const void* v) const;
  virtual void SetBool(void* v, bool b) const;
  virtual int64_t GetInt(const void* v) const;
  // The value must fit bits() (check with FitsInt).
  virtual void SetInt(void* v, int64_t i) const;
  virtual uint64_t GetUint(const void* v) const;
  virtual void SetUint(void* v, uint64_t u) const;
  virtual double GetFloat(const void* v) const;
  virtual void SetFloat(void* v, double f) const;
  virtual std::string GetString(const void* v) const;
  virtual void SetString(void* v, std::string s) const;
  virtual Time GetTime(const void* v) const;
  virtual void SetTime(void* v, Time t) const;
  virtual Duration GetDuration(const void* v) const;
  virtual void SetDuration(void* v, Duration d) const;
  // True when `i` (or `u`, or `f`) is in range of this kInt/kUint/kFloat.
  bool FitsInt(int64_t i) const;
  bool FitsUint(uint64_t u) const;
  bool FitsFloat(double f) const;

  // kList.
  virtual size_t Len(const void* v) const;
  virtual void* At(void* v, size_t i) const;
  const void* At(const void* v, size_t i) const { return At(const_cast<void*>(v), i); }
  // Appends a default element and returns it. Earlier element pointers may
  // be invalidated.
  virtual void* Append(void* v) const;
  // Cuts the list to `n` elements or pads it with default ones.
  virtual void Resize(void* v, size_t n) const;

  // kMap (also Len).
  virtual std::vector<std::string> Keys(const void* v) const;  // byte order
  virtual const void* Find(const void* v, std::string_view key) const;  // nullptr if absent
  // The element under `key`, created with its default when absent.
  virtual void* Insert(void* v, std::string key) const;

  // kOptional.
  virtual bool Has(const void* v) const;
  // The held value; nullptr when absent.
  virtual void* Get(void* v) const;
  const void* Get(const void* v) const { return Get(const_cast<void*>(v)); }
  // The held value, created with its default when absent.
  virtual void* Emplace(void* v) const;

 protected:
  TypeInfo(Kind kind, int bits, const std::type_info& cpp, bool pointer = false)
      : kind_(kind), bits_(bits), cpp_(&cpp), pointer_(pointer) {}
  [[noreturn]] void Misuse(const char* op) const;

 private:
  Kind kind_;
  int bits_;
  const std::type_info* cpp_;
  bool pointer_;
};

// The descriptor of T (a single shared value).
template <class T>
const TypeInfo& TypeOf();

// Specialise for a named text type (an enumeration kept as its text, for
// example) to make it a kString:
//   template <> struct base::TextTraits<Status> {
//     static std::string Get(const Status& s);
//     static void Set(Status& s, std::string text);
//   };
template <class T>
struct TextTraits;

// Specialise to give a type of kind kOther an empty value for omitempty
// (otherwise such values are never empty):
//   template <> struct base::EmptyTraits<Raw> {
//     static bool IsEmpty(const Raw& r);
//   };
template <class T>
struct EmptyTraits;

// One field of a record: its declared name, type, tag text and access.
class FieldInfo {
 public:
  using Access = void* (*)(void*);
  using TypeFn = const TypeInfo& (*)();

  // Use ZN_FIELD / ZN_EMBED rather than this.
  FieldInfo(std::string name, std::string_view tag, TypeFn type, Access access, bool embedded);

  // The member's name as declared.
  const std::string& name() const { return name_; }
  const TypeInfo& type() const { return type_(); }
  // A record included by ZN_EMBED, without a field name: its fields count
  // as the outer record's fields where the codec says so.
  bool embedded() const { return embedded_; }
  // The whole tag text, e.g. `json:"name,omitempty" url:"name"`.
  const std::string& tag() const { return tag_; }

  // The text under `key` ("" when absent; the first of repeated keys).
  std::string_view Tag(std::string_view key) const;
  // Whether the tag has `key` at all (an empty text counts).
  bool HasTag(std::string_view key) const;
  // The text under `key` before the first comma.
  std::string_view TagName(std::string_view key) const;
  // The comma-separated parts after the first one.
  std::vector<std::string_view> TagOptions(std::string_view key) const;
  // Whether `option` is one of TagOptions(key).
  bool HasOption(std::string_view key, std::string_view option) const;

  // The field inside the record object `record`.
  void* Ptr(void* record) const { return access_(record); }
  const void* Ptr(const void* record) const { return access_(const_cast<void*>(record)); }

 private:
  std::string name_;
  std::string tag_;
  std::vector<std::pair<std::string, std::string>> tags_;  // parsed once
  TypeFn type_;
  Access access_;
  bool embedded_;
};

// One entry of a record's field list as the describing macros write it: a
// constant, so that a description compiles to a table in read-only data
// rather than to code that builds each field (which made the sources of
// large records the slowest of the build).
struct FieldSpec {
  std::string_view name;
  std::string_view tag;
  FieldInfo::TypeFn type = nullptr;
  FieldInfo::Access access = nullptr;
  bool embedded = false;

  template <auto P>
  static constexpr FieldSpec Of(std::string_view name, std::string_view tag);
  template <auto P>
  static constexpr FieldSpec Embed(std::string_view name, std::string_view tag);
  template <class C, class B>
  static constexpr FieldSpec Base(std::string_view name, std::string_view tag);
};

// The ordered fields of a record type.
class RecordInfo {
 public:
  RecordInfo(std::string name, const std::type_info& cpp, std::vector<FieldInfo> fields);
  // From the first `n` entries of a constant table.
  RecordInfo(std::string_view name, const std::type_info& cpp, const FieldSpec* specs, size_t n);

  // The record's name, as given to ZN_FIELDS.
  const std::string& name() const { return name_; }
  const std::type_info& cpp_type() const { return *cpp_; }
  const std::vector<FieldInfo>& fields() const { return fields_; }
  // The field declared as `member`, or nullptr.
  const FieldInfo* Find(std::string_view member) const;

 private:
  std::string name_;
  const std::type_info* cpp_;
  std::vector<FieldInfo> fields_;
};

// A typed pointer: an object and its descriptor, for walking values of
// types known only at run time.
struct Ref {
  const TypeInfo* type = nullptr;
  void* ptr = nullptr;

  template <class T>
  static Ref To(T& v) {
    static_assert(!std::is_const_v<T>, "use ConstRef for a const value");
    return Ref{&TypeOf<T>(), &v};
  }
  Kind kind() const { return type->kind(); }
  // The field `f` of this record.
  Ref Field(const FieldInfo& f) const { return Ref{&f.type(), f.Ptr(ptr)}; }
  // Casts to T; stops the program when T is not the described type.
  template <class T>
  T& As() const;
};

// The const form of Ref.
struct ConstRef {
  const TypeInfo* type = nullptr;
  const void* ptr = nullptr;

  ConstRef() = default;
  ConstRef(const TypeInfo* t, const void* p) : type(t), ptr(p) {}
  ConstRef(Ref r) : type(r.type), ptr(r.ptr) {}  // NOLINT: implicit on purpose
  template <class T>
  static ConstRef To(const T& v) {
    return ConstRef{&TypeOf<T>(), &v};
  }
  Kind kind() const { return type->kind(); }
  ConstRef Field(const FieldInfo& f) const { return ConstRef{&f.type(), f.Ptr(ptr)}; }
  template <class T>
  const T& As() const;
};

[[noreturn]] void FieldsMisuse(const std::string& msg);
std::string DemangledName(const std::type_info& t);

// ---------------------------------------------------------------------------
// Implementation.

namespace fields_internal {

template <class T>
concept Described = requires {
  { T::Fields() } -> std::same_as<const RecordInfo&>;
};

template <class T>
struct IsVector : std::false_type {};
template <class X, class A>
struct IsVector<std::vector<X, A>> : std::true_type {
  using Elem = X;
};
// A class derived from a vector, to add operations to a list type, is a
// list as well.
template <class T>
  requires(std::is_class_v<T> && requires { typename T::value_type; } &&
           std::is_base_of_v<std::vector<typename T::value_type>, T> &&
           !std::is_same_v<T, std::vector<typename T::value_type>>)
struct IsVector<T> : std::true_type {
  using Elem = typename T::value_type;
};
template <class T>
struct IsMap : std::false_type {};
template <class X, class C, class A>
struct IsMap<std::map<std::string, X, C, A>> : std::true_type {
  using Elem = X;
};
template <class T>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {
  using Elem = X;
  static constexpr bool kPointer = false;
};
template <class X>
struct IsOptional<std::unique_ptr<X>> : std::true_type {
  using Elem = X;
  static constexpr bool kPointer = true;
};
template <class X>
struct IsOptional<std::shared_ptr<X>> : std::true_type {
  using Elem = X;
  static constexpr bool kPointer = true;
};

template <class T>
concept TextLike = requires(const T& c, T& m, std::string s) {
  { TextTraits<T>::Get(c) } -> std::convertible_to<std::string>;
  TextTraits<T>::Set(m, std::move(s));
};

template <class T>
concept HasEmptyTraits = requires(const T& c) {
  { EmptyTraits<T>::IsEmpty(c) } -> std::convertible_to<bool>;
};

template <class T>
constexpr Kind KindOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return Kind::kBool;
  } else if constexpr (TextLike<T>) {
    return Kind::kString;
  } else if constexpr (std::is_enum_v<T>) {
    return std::is_signed_v<std::underlying_type_t<T>> ? Kind::kInt : Kind::kUint;
  } else if constexpr (std::is_integral_v<T>) {
    return std::is_signed_v<T> ? Kind::kInt : Kind::kUint;
  } else if constexpr (std::is_floating_point_v<T>) {
    return Kind::kFloat;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Kind::kString;
  } else if constexpr (std::is_same_v<T, Time>) {
    return Kind::kTime;
  } else if constexpr (std::is_same_v<T, Duration>) {
    return Kind::kDuration;
  } else if constexpr (IsVector<T>::value) {
    return Kind::kList;
  } else if constexpr (IsMap<T>::value) {
    return Kind::kMap;
  } else if constexpr (IsOptional<T>::value) {
    return Kind::kOptional;
  } else if constexpr (std::is_same_v<T, json::Value>) {
    return Kind::kJson;
  } else if constexpr (Described<T>) {
    return Kind::kRecord;
  } else {
    return Kind::kOther;
  }
}

// Names of scalar kinds as Name() prints them: "int32", "uint8", "float64"
// (with the width in bits), "bool", "string", "time.Time", "time.Duration";
// other kinds by KindName.
std::string ScalarName(Kind k, int bits);
bool JsonValueIsNull(const void* v);

// The descriptor of T is built in layers: what every kind has (its name,
// emptiness, reset), then only the operations of T's own kind; the others
// are the base's, which stop the program. A descriptor is instantiated for
// every field type of every described record, so each one holding only
// its kind's few functions keeps the records' sources quick to compile.
template <class T>
class TypeInfoCommon : public TypeInfo {
 protected:
  static constexpr Kind kKind = KindOf<T>();

 public:
  TypeInfoCommon() : TypeInfo(kKind, BitsOf(), typeid(T), PointerOf()) {}

  static constexpr int BitsOf() {
    if constexpr (kKind == Kind::kInt || kKind == Kind::kUint || kKind == Kind::kFloat) {
      return int(sizeof(T) * 8);
    } else {
      return 0;
    }
  }
  static constexpr bool PointerOf() {
    if constexpr (kKind == Kind::kOptional) {
      return IsOptional<T>::kPointer;
    } else {
      return false;
    }
  }

  std::string Name() const override {
    if constexpr (kKind == Kind::kList) {
      return "[]" + TypeOf<typename IsVector<T>::Elem>().Name();
    } else if constexpr (kKind == Kind::kMap) {
      return "map[string]" + TypeOf<typename IsMap<T>::Elem>().Name();
    } else if constexpr (kKind == Kind::kOptional) {
      return "*" + TypeOf<typename IsOptional<T>::Elem>().Name();
    } else if constexpr (kKind == Kind::kRecord) {
      return T::Fields().name();
    } else if constexpr (kKind == Kind::kJson) {
      return "interface {}";
    } else if constexpr (kKind == Kind::kOther || std::is_enum_v<T> || TextLike<T>) {
      return DemangledName(typeid(T));
    } else {
      return ScalarName(kKind, BitsOf());
    }
  }

  static const T& C(const void* v) { return *static_cast<const T*>(v); }
  static T& M(void* v) { return *static_cast<T*>(v); }

  bool IsEmpty(const void* v) const override {
    if constexpr (kKind == Kind::kBool) {
      return !C(v);
    } else if constexpr (kKind == Kind::kInt || kKind == Kind::kUint || kKind == Kind::kFloat) {
      return C(v) == T{};
    } else if constexpr (kKind == Kind::kDuration) {
      return C(v).Nanoseconds() == 0;
    } else if constexpr (kKind == Kind::kString && !std::is_same_v<T, std::string>) {
      return TextTraits<T>::Get(C(v)).empty();
    } else if constexpr (kKind == Kind::kString || kKind == Kind::kList || kKind == Kind::kMap) {
      return C(v).empty();
    } else if constexpr (kKind == Kind::kOptional) {
      return !static_cast<bool>(C(v));
    } else if constexpr (kKind == Kind::kJson) {
      return JsonValueIsNull(v);
    } else if constexpr (HasEmptyTraits<T>) {
      return EmptyTraits<T>::IsEmpty(C(v));
    } else {
      return false;
    }
  }
  void Reset(void* v) const override {
    if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<T>) {
      M(v) = T{};
    } else {
      Misuse("Reset");
    }
  }
};

// The operations of one kind; kinds without operations of their own (dynamic
// JSON, other types) have none beyond the common ones.
template <class T, Kind K>
class TypeInfoOfKind : public TypeInfoCommon<T> {};

template <class T>
class TypeInfoOfKind<T, Kind::kBool> : public TypeInfoCommon<T> {
  using B = TypeInfoCommon<T>;

 public:
  bool GetBool(const void* v) const override { return B::C(v); }
  void SetBool(void* v, bool b) const override { B::M(v) = b; }
};

template <class T>
class TypeInfoOfKind<T, Kind::kInt> : public TypeInfoCommon<T> {
  using B = TypeInfoCommon<T>;

 public:
  int64_t GetInt(const void* v) const override { return static_cast<int64_t>(B::C(v)); }
  void SetInt(void* v, int64_t i) const override { B::M(v) = static_cast<T>(i); }
};

template <class T>
class TypeInfoOfKind<T, Kind::kUint> : public TypeInfoCommon<T> {
  using B = TypeInfoCommon<T>;

 public:
  uint64_t GetUint(const void* v) const override { return static_cast<uint64_t>(B::C(v)); }
  void SetUint(void* v, uint64_t u) const override { B::M(v) = static_cast<T>(u); }
};

template <class T>
class TypeInfoOfKind<T, Kind::kFloat> : public TypeInfoCommon<T> {
  using B = TypeInfoCommon<T>;

 public:
  double GetFloat(const void* v) const override { return static_cast<double>(B::C(v)); }
  void SetFloat(void* v, double f) const override { B::M(v) = static_cast<T>(f); }
};

template <class T>
class TypeInfoOfKind<T, Kind::kString> : public TypeInfoCommon<T> {
  using B = TypeInfoCommon<T>;

 public:
  std::string GetString(const void* v) const override {
    if constexpr (std::is_same_v<T, std::string>) {
      return B::C(v);
    } else {
      return TextTraits<T>::Get(B::C(v));
    }
  }
  void SetString(void* v, std::string s) const override {
    if constexpr (std::is_same_v<T, std::string>) {
      B::M(v) = std::move(s);
    } else {
      TextTraits<T>::Set(B::M(v), std::move(s));
    }
  }
};

template <class T>
class TypeInfoOfKind<T, Kind::kTime> : public TypeInfoCommon<T> {
  using B = TypeInfoCommon<T>;

 public:
  Time GetTime(const void* v) const override { return B::C(v); }
  void SetTime(void* v, Time t) const override { B::M(v) = t; }
};

template <class T>
class TypeInfoOfKind<T, Kind::kDuration> : public TypeInfoCommon<T> {
  using B = TypeInfoCommon<T>;

 public:
  Duration GetDuration(const void* v) const override { return B::C(v); }
  void SetDuration(void* v, Duration d) const override { B::M(v) = d; }
};

template <class T>
class TypeInfoOfKind<T, Kind::kList> : public TypeInfoCommon<T> {
  using B = TypeInfoCommon<T>;

 public:
  const TypeInfo& Elem() const override { return TypeOf<typename IsVector<T>::Elem>(); }
  size_t Len(const void* v) const override { return B::C(v).size(); }
  void* At(void* v, size_t i) const override {
    if (i >= B::M(v).size()) FieldsMisuse("list index out of range");
    return &B::M(v)[i];
  }
  void* Append(void* v) const override { return &B::M(v).emplace_back(); }
  void Resize(void* v, size_t n) const override { B::M(v).resize(n); }
};

template <class T>
class TypeInfoOfKind<T, Kind::kMap> : public TypeInfoCommon<T> {
  using B = TypeInfoCommon<T>;

 public:
  const TypeInfo& Elem() const override { return TypeOf<typename IsMap<T>::Elem>(); }
  size_t Len(const void* v) const override { return B::C(v).size(); }
  std::vector<std::string> Keys(const void* v) const override {
    std::vector<std::string> out;
    out.reserve(B::C(v).size());
    for (const auto& kv : B::C(v)) out.push_back(kv.first);
    return out;
  }
  const void* Find(const void* v, std::string_view key) const override {
    auto it = B::C(v).find(std::string(key));
    return it == B::C(v).end() ? nullptr : &it->second;
  }
  void* Insert(void* v, std::string key) const override { return &B::M(v)[std::move(key)]; }
};

template <class T>
class TypeInfoOfKind<T, Kind::kOptional> : public TypeInfoCommon<T> {
  using B = TypeInfoCommon<T>;
  using E = typename IsOptional<T>::Elem;

 public:
  const TypeInfo& Elem() const override { return TypeOf<E>(); }
  bool Has(const void* v) const override { return static_cast<bool>(B::C(v)); }
  void* Get(void* v) const override {
    // A pointer to const (std::shared_ptr<const X>, a shared read-only
    // object) is reached through the same untyped pointer; callers only
    // read through it, since such an element cannot be emplaced.
    return B::M(v) ? const_cast<std::remove_const_t<E>*>(&*B::M(v)) : nullptr;
  }
  // An optional whose element can be made from nothing (an interface
  // cannot) and filled afterwards (a pointer to const cannot).
  void* Emplace(void* v) const override {
    if constexpr (std::is_default_constructible_v<E> && !std::is_const_v<E>) {
      if (!B::M(v)) {
        if constexpr (std::is_same_v<T, std::optional<E>>) {
          B::M(v).emplace();
        } else if constexpr (std::is_same_v<T, std::unique_ptr<E>>) {
          B::M(v) = std::make_unique<E>();
        } else {
          B::M(v) = std::make_shared<E>();
        }
      }
      return &*B::M(v);
    } else {
      this->Misuse("Emplace");
    }
  }
};

template <class T>
class TypeInfoOfKind<T, Kind::kRecord> : public TypeInfoCommon<T> {
 public:
  const RecordInfo& Record() const override { return T::Fields(); }
};

template <class T>
class TypeInfoFor final : public TypeInfoOfKind<T, KindOf<T>()> {};

template <auto P>
struct Member;
template <class C, class M, M C::*P>
struct Member<P> {
  using Class = C;
  using Type = M;
  static void* Access(void* r) { return &(static_cast<C*>(r)->*P); }
};

template <class C, class B>
void* BaseAccess(void* r) {
  return static_cast<B*>(static_cast<C*>(r));
}

// Whether T is complete here, and so is every value it holds as a list, a
// map, an optional value or a pointer. A record that is only declared
// cannot show its own descriptor, so TypeOf would describe it as an opaque
// value: decoding would skip its fields, and the sources that do see the
// record would hold a second, different descriptor of it.
template <class T>
constexpr bool CompleteHere() {
  if constexpr (!requires { sizeof(T); }) {
    return false;
  } else if constexpr (IsVector<T>::value) {
    return CompleteHere<typename IsVector<T>::Elem>();
  } else if constexpr (IsMap<T>::value) {
    return CompleteHere<typename IsMap<T>::Elem>();
  } else if constexpr (IsOptional<T>::value) {
    return CompleteHere<typename IsOptional<T>::Elem>();
  } else {
    return true;
  }
}

}  // namespace fields_internal

template <class T>
const TypeInfo& TypeOf() {
  if constexpr (!fields_internal::CompleteHere<T>()) {
    static_assert(fields_internal::CompleteHere<T>(),
                  "a described field holds a record that is only declared here: include the header that defines it "
                  "in the source that describes the field");
    return TypeOf<bool>();  // not reached: the assertion stops the build
  } else if constexpr (std::is_const_v<T> || std::is_volatile_v<T>) {
    return TypeOf<std::remove_cv_t<T>>();
  } else if constexpr (requires {
                         { T::ZnType() } -> std::same_as<const TypeInfo&>;
                       }) {
    // A record described in two steps: its descriptor is compiled with its
    // field list, not in every source that walks one.
    return T::ZnType();
  } else {
    static const fields_internal::TypeInfoFor<T> info;
    return info;
  }
}

template <auto P>
constexpr FieldSpec FieldSpec::Of(std::string_view name, std::string_view tag) {
  using Mem = fields_internal::Member<P>;
  return FieldSpec{name, tag, &TypeOf<typename Mem::Type>, &Mem::Access, false};
}
template <auto P>
constexpr FieldSpec FieldSpec::Embed(std::string_view name, std::string_view tag) {
  using Mem = fields_internal::Member<P>;
  return FieldSpec{name, tag, &TypeOf<typename Mem::Type>, &Mem::Access, true};
}
template <class C, class B>
constexpr FieldSpec FieldSpec::Base(std::string_view name, std::string_view tag) {
  return FieldSpec{name, tag, &TypeOf<B>, &fields_internal::BaseAccess<C, B>, true};
}

template <class T>
T& Ref::As() const {
  if (type->cpp_type() != typeid(T)) {
    FieldsMisuse("Ref::As: " + type->Name() + " is not " + DemangledName(typeid(T)));
  }
  return *static_cast<T*>(ptr);
}
template <class T>
const T& ConstRef::As() const {
  if (type->cpp_type() != typeid(T)) {
    FieldsMisuse("ConstRef::As: " + type->Name() + " is not " + DemangledName(typeid(T)));
  }
  return *static_cast<const T*>(ptr);
}

}  // namespace base

// Records declared in a header describe their fields in two steps, so that
// the description (a template instantiation per field, the build's heaviest
// code) is compiled once, not in every source that names a record:
//
//   struct Workspace {
//     std::string id;
//     ZN_DECLARE_FIELDS();
//   };
//   ZN_DEFINE_FIELDS(zne_records, Workspace, ZN_FIELD(id, "jsonapi:\"primary,workspaces\""))
//
// The first argument names the header's unit. ZN_DEFINE_FIELDS expands to
// the out-of-line definition of Fields() only in the one source that
// defines ZN_FIELDS_IN_<unit> as 1 before including the header, and to
// nothing elsewhere:
//
//   #define ZN_FIELDS_IN_zne_records 1
//   #include "libs/zne/org_records.h"
//
// A record nested in another names its outer record too:
// ZN_DEFINE_NESTED_FIELDS(unit, Outer, Inner, ...). A record that lives in
// one source only may keep the one-step ZN_FIELDS inside its body.
#define ZN_DECLARE_FIELDS()                  \
  static const ::base::RecordInfo& Fields(); \
  static const ::base::TypeInfo& ZnType()

#define ZN_DEFINE_FIELDS(Unit, Type, ...) \
  ZN_FIELDS_CAT_(ZN_FIELDS_DEF_, ZN_FIELDS_IS_ONE_(ZN_FIELDS_IN_##Unit))(Type, Type, #Type, __VA_ARGS__)
#define ZN_DEFINE_NESTED_FIELDS(Unit, Outer, Type, ...) \
  ZN_FIELDS_CAT_(ZN_FIELDS_DEF_, ZN_FIELDS_IS_ONE_(ZN_FIELDS_IN_##Unit))(Outer::Type, Type, #Type, __VA_ARGS__)

// 1 when the argument expands to 1, 0 for an undefined name.
#define ZN_FIELDS_CAT2_(a, b) a##b
#define ZN_FIELDS_CAT_(a, b) ZN_FIELDS_CAT2_(a, b)
#define ZN_FIELDS_PROBE_1 ~, 1
#define ZN_FIELDS_SECOND2_(a, b, ...) b
#define ZN_FIELDS_SECOND_(...) ZN_FIELDS_SECOND2_(__VA_ARGS__)
#define ZN_FIELDS_IS_ONE_(x) ZN_FIELDS_SECOND_(ZN_FIELDS_CAT_(ZN_FIELDS_PROBE_, x), 0, ~)

#define ZN_FIELDS_DEF_0(Qualified, Type, Name, ...)
#define ZN_FIELDS_DEF_1(Qualified, Type, Name, ...)                       \
  const ::base::RecordInfo& Qualified::Fields() {                         \
    using ZnSelf = Qualified;                                             \
    ZN_FIELDS_TABLE_(Name, __VA_ARGS__)                                   \
  }                                                                       \
  const ::base::TypeInfo& Qualified::ZnType() {                           \
    static const ::base::fields_internal::TypeInfoFor<Qualified> zn_type; \
    return zn_type;                                                       \
  }

// The body of Fields(): the constant table (with an empty end entry, so
// that a record without fields has one too) and the record built from it.
#define ZN_FIELDS_TABLE_(Name, ...)                                                                 \
  static constexpr ::base::FieldSpec zn_specs[] = {__VA_ARGS__ __VA_OPT__(, )::base::FieldSpec{}};  \
  static const ::base::RecordInfo zn_info(Name, typeid(ZnSelf), zn_specs, std::size(zn_specs) - 1); \
  return zn_info;

// Declares and defines `static const base::RecordInfo& Fields()` inside a
// record type in one step (for records of a single source). The arguments
// after the type are ZN_FIELD / ZN_EMBED / ZN_BASE entries, in the order
// the codecs should see them.
#define ZN_FIELDS(Type, ...)                  \
  static const ::base::RecordInfo& Fields() { \
    using ZnSelf = Type;                      \
    ZN_FIELDS_TABLE_(#Type, __VA_ARGS__)      \
  }

// A member with its tag text, e.g. ZN_FIELD(name, "json:\"name,omitempty\"").
#define ZN_FIELD(member, tag) ::base::FieldSpec::Of<&ZnSelf::member>(#member, tag)
// A member that stands for an embedded record (its fields promoted).
#define ZN_EMBED(member, tag) ::base::FieldSpec::Embed<&ZnSelf::member>(#member, tag)
// A base class, treated as an embedded record.
#define ZN_BASE(BaseType, tag) ::base::FieldSpec::Base<ZnSelf, BaseType>(#BaseType, tag)
