// A list of errors that is itself an error: several failures gathered into
// one value without losing any of them to the standard chain walk.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/core/error.h"

namespace multierror {

// Turns the gathered errors into the list's text.
using ErrorFormatFunc = std::function<std::string(const std::vector<base::Error>&)>;

// The default text: "1 error occurred:\n\t* a\n\n" for one error, else the
// count, "errors occurred:" and one tab-indented "* " item a line.
std::string ListFormatFunc(const std::vector<base::Error>& errs);

class Error;
// A handle of a list; a null handle is a missing list, which every free
// operation below accepts.
using ErrorPtr = std::shared_ptr<Error>;

class Error : public base::ErrorNode {
 public:
  std::vector<base::Error> Errors;
  ErrorFormatFunc ErrorFormat;  // empty: ListFormatFunc

  // The list's text.
  std::string Message() const override;
  // The chain walk (base::Is, base::As) visits the gathered errors in order.
  std::vector<base::Error> Joined() const override { return Errors; }

  // None when empty, the one error when one, else a chain over a copy.
  base::Error Unwrap() const;
  // A debugging form: "*multierror.Error{Errors:[...], ErrorFormat:...}".
  std::string DebugString() const;

  size_t Len() const { return Errors.size(); }
  void Swap(size_t i, size_t j);
  // Bytewise comparison of the two errors' texts.
  bool Less(size_t i, size_t j) const;
};

// Appends `errs` to the list `list` (a new empty one when null): nested lists
// contribute their errors, empty errors are skipped. Returns the list.
ErrorPtr Append(ErrorPtr list, const std::vector<base::Error>& errs);
// Starts from any error: a list's errors are taken over into a new list
// (error values are immutable), another error becomes the first element, an
// empty one is left out; then `errs` are appended as above.
ErrorPtr Append(const base::Error& first, const std::vector<base::Error>& errs);

// No error for a missing or empty list, else the list as an error.
base::Error ErrorOrNil(const ErrorPtr& list);
// The gathered errors; none for a missing list.
std::vector<base::Error> WrappedErrors(const ErrorPtr& list);
// As Error::Unwrap; none for a missing list.
base::Error Unwrap(const ErrorPtr& list);
// The list as an error value (no error for a missing list).
base::Error AsError(const ErrorPtr& list);

// A node of the chain that Unwrap gives: its text is its first error's; the
// chain walk goes through the first error, then the rest of the chain.
class Chain : public base::ErrorNode {
 public:
  explicit Chain(std::vector<base::Error> errs) : errs_(std::move(errs)) {}
  std::string Message() const override;
  std::vector<base::Error> Joined() const override;
  // None when only one error is left, else the chain of the remaining ones.
  base::Error Unwrap() const;

 private:
  std::vector<base::Error> errs_;
};

}  // namespace multierror
