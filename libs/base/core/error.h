// Errors as values: an Error is either empty (no error) or shares an immutable
// node holding a message, an optional cause and an optional list of joined
// errors. Fixed errors are single shared values compared by identity.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

class Error;

// What an error is made of. Subclass it for typed errors that callers find
// with As<T>(); override Matches() for errors that compare by value.
class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  virtual std::string Message() const = 0;
  // The error this one wraps (empty when none).
  virtual Error Cause() const;
  // The errors this one joins (empty when it joins none).
  virtual std::vector<Error> Joined() const;
  // True when this node stands for the same error as `target`; the default
  // is identity.
  virtual bool Matches(const ErrorNode& target) const { return this == &target; }
};

// Must-use: dropping a returned error is a compile error; where ignoring one
// is right, cast it to void and say why.
class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  // A new error with the text `message` and no cause.
  static Error New(std::string message);
  // A new error with the text `message` that wraps `cause`.
  static Error Wrap(std::string message, Error cause);

  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }
  // The message; "<nil>" for no error.
  std::string Message() const;
  Error Cause() const;
  std::vector<Error> Joined() const;
  const ErrorNode* node() const { return node_.get(); }

  // Identity: the same node. Use Is() to look through wrapping.
  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

// Several errors as one: the message is their messages, one a line. Empty
// errors are dropped; none left gives no error.
Error Join(std::vector<Error> errs);

// True when `err` or an error it wraps or joins matches `target`.
bool Is(const Error& err, const Error& target);

// The first error of type T along the chain of `err` (wraps and joined lists,
// depth first), or nullptr.
template <class T>
const T* As(const Error& err) {
  if (!err) return nullptr;
  if (auto* t = dynamic_cast<const T*>(err.node())) return t;
  if (auto c = err.Cause()) {
    if (auto* t = As<T>(c)) return t;
  }
  for (const auto& e : err.Joined()) {
    if (auto* t = As<T>(e)) return t;
  }
  return nullptr;
}

// The error that `err` wraps directly (empty when none).
inline Error Unwrap(const Error& err) { return err.Cause(); }

// A value or an error: `auto [v, err] = F();`. Built from what a function
// has: `return v;`, `return err;`, or both, `return {v, err};`.
template <class T>
struct [[nodiscard]] Result {
  Result() = default;
  Result(T v) : value(std::move(v)) {}      // NOLINT: implicit on purpose
  Result(Error e) : err(std::move(e)) {}    // NOLINT: implicit on purpose
  Result(T v, Error e) : value(std::move(v)), err(std::move(e)) {}

  T value{};
  Error err;
};

}  // namespace base
