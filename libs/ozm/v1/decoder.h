// The top of the legacy configuration syntax: parsing either of its forms,
// and decoding a syntax tree into described records (libs/base/json/fields.h),
// maps, lists, scalars and dynamic values. Record fields are matched by
// their "ozm" tag name, or by their own name, without regard to case.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/ozm/v1/ast/ast.h"

namespace ozm1 {

// A dynamic value: nothing, or a boolean, an integer, a float, a text, a
// list, a map, or a list of maps. A target of this type that holds nothing
// takes its shape from the syntax it is decoded from.
struct Value {
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value>;
  using MapList = std::vector<Map>;
  std::variant<std::monostate, bool, int32_t, double, std::string, List, Map, MapList> v;

  Value() = default;
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Value>)
  Value(T x) : v(std::move(x)) {}  // NOLINT: implicit on purpose

  bool empty() const { return v.index() == 0; }
  // A source-like text, for messages and tests: {a: [1, "x"]}.
  std::string String() const;
  friend bool operator==(const Value&, const Value&) = default;
};

// A field of this type receives the syntax node itself, for decoding later.
struct NodeValue {
  ast::NodePtr node;
};

// Parses a source in the native form, or in the JSON form when its first
// character that is not white space is "{".
base::Result<ast::FilePtr> Parse(std::string_view src);

// Decodes `node` (a File stands for its root) into the value `target`
// refers to. Values nested more than 600 levels deep are refused.
base::Error DecodeObject(base::Ref target, const ast::NodePtr& node);

template <class T>
base::Error DecodeObject(T* out, const ast::NodePtr& node) {
  if (!out) return base::Error::New("result must be a pointer");
  return DecodeObject(base::Ref::To(*out), node);
}

}  // namespace ozm1
