// The three-state attribute holder of JSON:API records, in a header of its
// own so that records name it without the whole document codec.
#pragma once

#include <cstdint>
#include <utility>

#include "libs/base/core/error.h"

namespace jsonapi {

// An attribute holder with three states: not specified, explicit null, a
// value. Supported value types: std::string, base::Time, bool, int64_t,
// double.
template <class T>
class NullableAttr {
 public:
  void Set(T v) {
    state_ = kValue;
    value_ = std::move(v);
  }
  // As Set; the value must be of the holder's value type.
  void SetInterface(const T& v) { Set(v); }
  void SetNull() {
    state_ = kNull;
    value_ = T{};
  }
  void SetUnspecified() {
    state_ = kUnspecified;
    value_ = T{};
  }
  base::Result<T> Get() const {
    if (state_ == kNull) return {T{}, base::Error::New("value is null")};
    if (state_ == kUnspecified) return {T{}, base::Error::New("value is not specified")};
    return value_;
  }
  bool IsNull() const { return state_ == kNull; }
  bool IsSpecified() const { return state_ != kUnspecified; }

  // For the codec.
  T* mutable_value() { return &value_; }
  const T* value() const { return &value_; }
  friend bool operator==(const NullableAttr&, const NullableAttr&) = default;

 private:
  enum State : uint8_t { kUnspecified, kNull, kValue };
  State state_ = kUnspecified;
  T value_{};
};

}  // namespace jsonapi
