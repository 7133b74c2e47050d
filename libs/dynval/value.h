// Dynamic values: a Value is a small handle to a shared immutable node that
// holds a type and either a known value, null, or an unknown (optionally
// refined), possibly with marks. Values are cheap to copy and safe to read
// from several threads.
//
// Marks: a marked value wraps the plain value with a mark set. Queries of the
// kind of a value (Type, IsNull, IsKnown, Range) look through marks; the
// operations that look inside a value (Length, HasIndex, Index, GetAttr,
// Equals, arithmetic and comparisons) take the marks off, work on the plain
// values and put the union of the marks on their result; the accessors of
// plain contents (AsString, AsBigFloat, True, LengthInt, element iteration)
// stop the program on a marked value, so that no mark is lost unnoticed.
//
// Misuse (asking a value for what its type or state cannot give, such as
// AsString of a number or Index with a key that is absent) stops the program;
// callers test first (Type, IsKnown, IsNull, HasIndex).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/core/stop.h"
#include "libs/dynval/bigfloat.h"
#include "libs/dynval/mark.h"
#include "libs/dynval/type.h"

namespace dynval {

struct ValueNode;
class ElementIterator;
class RefinementBuilder;
class ValueRange;

class Value {
 public:
  // NilVal: no value at all (not even null); its type is NilType.
  Value() = default;

  dynval::Type Type() const;
  bool IsNil() const { return node_ == nullptr; }
  // True for a null value, marked or not; false for unknowns.
  bool IsNull() const;
  // False for an unknown value (marked or not); elements are not looked at.
  bool IsKnown() const;
  // Known, and so is every element and attribute at every depth.
  bool IsWhollyKnown() const;

  // Marks.
  bool IsMarked() const;
  bool HasMark(dynval::Mark m) const;
  // The marks on the value itself (not those of its elements).
  MarkSet Marks() const;
  // Whether the value or anything inside it carries a mark.
  bool ContainsMarked() const;
  Value Mark(dynval::Mark m) const;
  Value WithMarks(const MarkSet& marks) const;
  // The union of all the sets goes onto the value.
  Value WithMarks(std::initializer_list<MarkSet> sets) const;
  // The plain value and the marks that were on it.
  std::pair<Value, MarkSet> Unmark() const;
  // The value with every mark removed at every depth, and their union.
  std::pair<Value, MarkSet> UnmarkDeep() const;

  // Plain contents of a known, non-null, unmarked value of the right type.
  const std::string& AsString() const;
  const BigFloat& AsBigFloat() const;
  // The bool of a known, non-null, unmarked bool value.
  bool True() const;
  // Number tests: whole number, sign (-1, 0, +1), the int64 when whole and in range.
  bool IsWholeNumber() const;
  int NumberSign() const;
  std::optional<int64_t> AsInt64() const;
  // The elements of a known list, set or tuple, in element order.
  const std::vector<Value>& AsValueSlice() const;
  // The elements of a known map or the attributes of a known object, in
  // ascending byte order of their keys.
  const std::vector<std::pair<std::string, Value>>& AsValueMap() const;
  // Whether a known map has the key.
  bool HasKey(std::string_view key) const;

  // The number of elements of an unmarked collection, tuple or object. For a
  // set holding unknown elements this counts what is stored, which may be
  // more than the set will hold once known. Stops for an unknown list, set or
  // map.
  int64_t LengthInt() const;
  // The length as a number value: exact when it is known; otherwise unknown,
  // refined not null and to the bounds that are known. Carries the marks.
  Value Length() const;
  // Whether `key` selects an element: a Bool value, unknown when that cannot
  // be told yet. Lists and tuples take whole numbers, maps strings, sets
  // elements; a key of another type gives false.
  Value HasIndex(const Value& key) const;
  // The element at `key` (HasIndex must be true or unknown), carrying the
  // element's own marks and those of the collection and of the key.
  Value Index(const Value& key) const;
  // The attribute `name` of an object value (the type must have it),
  // carrying the object's marks.
  Value GetAttr(std::string_view name) const;

  // Lists, sets, tuples, maps and objects can be iterated (also when unknown:
  // then only the type is there, so test IsKnown before iterating).
  bool CanIterateElements() const;
  // Iterates a known, unmarked value: lists and tuples by position (key: the
  // position as a number), maps and objects in ascending byte order of keys
  // (key: a string), sets in the library's set order (key: the element).
  ElementIterator Elements() const;

  // Equality as the language sees it: a Bool value, unknown when either side
  // is unknown; null equals null; values of different types are unequal.
  // Carries the marks of both sides. Fails for capsule values, which have no
  // equality.
  base::Result<Value> Equals(const Value& o) const;
  // Exact sameness of type, state, contents, refinements and marks.
  bool RawEquals(const Value& o) const;

  // Number arithmetic; both operands must be numbers (or the dynamic unknown)
  // and not null. An unknown operand gives an unknown number. Fails on a zero
  // divisor and when the result leaves the range of numbers.
  base::Result<Value> Add(const Value& o) const;
  base::Result<Value> Subtract(const Value& o) const;
  base::Result<Value> Multiply(const Value& o) const;
  base::Result<Value> Divide(const Value& o) const;
  base::Result<Value> Modulo(const Value& o) const;
  Value Negate() const;
  // Number comparisons: a Bool value, unknown when either side is unknown.
  Value LessThan(const Value& o) const;
  Value LessThanOrEqualTo(const Value& o) const;
  Value GreaterThan(const Value& o) const;
  Value GreaterThanOrEqualTo(const Value& o) const;

  // Refinements of unknown values.
  RefinementBuilder Refine() const;
  ValueRange Range() const;

  // The payload of a known capsule value.
  const void* CapsulePayload() const;
  template <class T>
  const T& CapsuleAs() const {
    if (Type().CapsulePayloadType() != typeid(T)) base::Stop("dynval: capsule payload of another type");
    return *static_cast<const T*>(CapsulePayload());
  }

  // Source-like debug text, as %#v prints it: dynval.StringVal("a").
  std::string DebugString() const;
  std::string String() const { return DebugString(); }

  const ValueNode* node() const { return node_.get(); }

 private:
  friend struct ValueAccess;
  explicit Value(std::shared_ptr<const ValueNode> n) : node_(std::move(n)) {}
  std::shared_ptr<const ValueNode> node_;
};

// Constructors. Strings are NFC-normalised; map keys and object attribute
// names too (when two keys normalise alike, the later one wins).
Value StringVal(std::string_view s);
Value NumberVal(BigFloat f);
Value NumberIntVal(int64_t v);
Value NumberUintVal(uint64_t v);
// Keeps the double's 53 bits of precision, which decides its text. NaN and
// infinities stop the program: numbers are finite (see bigfloat.h), and -0
// becomes 0.
Value NumberFloatVal(double v);
// Decimal text as BigFloat::Parse reads it.
base::Result<Value> ParseNumberVal(std::string_view text);
// As ParseNumberVal; stops the program on a bad text (for fixed texts in code).
Value MustParseNumberVal(std::string_view text);
Value BoolVal(bool b);
Value NullVal(dynval::Type t);
Value UnknownVal(dynval::Type t);
// Lists and sets need at least one element, all of the same type.
Value ListVal(std::vector<Value> elems);
Value ListValEmpty(dynval::Type elem);
// Set elements are put in the set order and duplicates dropped; the marks
// of elements (at any depth) are moved onto the set.
Value SetVal(std::vector<Value> elems);
Value SetValEmpty(dynval::Type elem);
Value MapVal(std::vector<std::pair<std::string, Value>> elems);
Value MapValEmpty(dynval::Type elem);
Value TupleVal(std::vector<Value> elems);
Value ObjectVal(std::vector<std::pair<std::string, Value>> attrs);
// A value of capsule type `t` whose payload is `payload` (of t's payload type).
Value CapsuleVal(dynval::Type t, std::shared_ptr<const void> payload);
template <class T>
Value CapsuleVal(dynval::Type t, std::shared_ptr<const T> payload) {
  if (!t.IsCapsuleType() || t.CapsulePayloadType() != typeid(T)) base::Stop("dynval: capsule payload of another type");
  return CapsuleVal(std::move(t), std::shared_ptr<const void>(std::move(payload)));
}

inline const Value True = BoolVal(true);
inline const Value False = BoolVal(false);
// The unknown value of the dynamic pseudo-type, without refinements.
inline const Value DynamicVal = UnknownVal(DynamicPseudoType);
inline const Value EmptyTupleVal = TupleVal({});
inline const Value EmptyObjectVal = ObjectVal({});
inline const Value NilVal = Value();

class ElementIterator {
 public:
  // Moves to the next element; false when there is none.
  bool Next();
  // The key and the value of the current element.
  std::pair<Value, Value> Element() const;
  // The value of the current element alone (cheaper: no key is made).
  const Value& ElementValue() const;

 private:
  friend class Value;
  explicit ElementIterator(Value v);
  Value coll_;
  size_t pos_ = 0;  // one past the current element
};

// A bound of a number range.
struct NumberBound {
  Value value;  // a known number
  bool inclusive = false;
};

// What is known about a value: exact for known values, the refinements for
// unknown ones. Looks through marks.
class ValueRange {
 public:
  dynval::Type TypeConstraint() const { return v_.Type(); }
  bool CouldBeNull() const;
  bool DefinitelyNotNull() const { return !CouldBeNull(); }
  // Empty when there is no bound.
  std::optional<NumberBound> NumberLowerBound() const;
  std::optional<NumberBound> NumberUpperBound() const;
  // Collection length bounds; the upper bound is the largest int64 when there is none.
  int64_t LengthLowerBound() const;
  int64_t LengthUpperBound() const;
  // A text every possible string value begins with ("" when nothing is known).
  std::string StringPrefix() const;

 private:
  friend class Value;
  explicit ValueRange(Value v) : v_(std::move(v)) {}
  Value v_;  // unmarked
};

// Builds a refined unknown: Refine(), then the constraints, then NewValue().
// Refining a known value checks that it meets the constraints and gives it
// back unchanged; refining a value of the dynamic pseudo-type does nothing.
// A constraint that contradicts what is already known stops the program.
class RefinementBuilder {
 public:
  RefinementBuilder& NotNull();
  RefinementBuilder& NumberRangeLowerBound(const Value& bound, bool inclusive);
  RefinementBuilder& NumberRangeUpperBound(const Value& bound, bool inclusive);
  RefinementBuilder& CollectionLengthLowerBound(int64_t n);
  RefinementBuilder& CollectionLengthUpperBound(int64_t n);
  // The prefix is NFC-normalised and loses its last grapheme cluster, which
  // a combining character after it could still change.
  RefinementBuilder& StringPrefix(std::string_view prefix);
  Value NewValue() const;

  struct Data;

 private:
  friend class Value;
  explicit RefinementBuilder(Value v);
  Value v_;  // unmarked
  MarkSet marks_;
  std::shared_ptr<Data> data_;
  bool active_ = false;  // an unknown of a type other than the dynamic pseudo-type
};

}  // namespace dynval
