/*
 * Gathers errors into one list value and turns that list back into text, an error value or a
 * chain. Both forms of Append go through AppendInto, which flattens lists and drops empty errors.
 * AsError and ErrorOrNil hand out the list itself behind an error value, while Unwrap gives out
 * copies that later appends do not reach.
 */
#include "libs/multierror/multierror.h"

#include <utility>

#include "libs/base/core/format.h"

namespace multierror {

std::string ListFormatFunc(const std::vector<base::Error>& errs) {
  if (errs.size() == 1) return base::Sprintf("1 error occurred:\n\t* %s\n\n", errs[0].Message());
  std::string items;
  for (size_t i = 0; i < errs.size(); ++i) {
    // The separator goes before each item but the first, so an empty list gives "0 errors
    // occurred:\n\t\n\n".
    if (i) items += "\n\t";
    items += "* " + errs[i].Message();
  }
  return base::Sprintf("%d errors occurred:\n\t%s\n\n", errs.size(), items);
}

std::string Error::Message() const { return ErrorFormat ? ErrorFormat(Errors) : ListFormatFunc(Errors); }

base::Error Error::Unwrap() const {
  if (Errors.empty()) return {};
  if (Errors.size() == 1) return Errors[0];
  // A Chain needs at least one error, as its Message reads the front one; here it gets two or
  // more.
  return base::Error(std::make_shared<Chain>(Errors));
}

std::string Error::DebugString() const {
  std::string out = "*multierror.Error{Errors:[";
  for (size_t i = 0; i < Errors.size(); ++i) {
    if (i) out += ' ';
    out += base::Sprintf("%q", Errors[i].Message());
  }
  out += "], ErrorFormat:";
  out += ErrorFormat ? "(func)" : "<nil>";
  out += '}';
  return out;
}

// An index out of range throws std::out_of_range here and in Less.
void Error::Swap(size_t i, size_t j) { std::swap(Errors.at(i), Errors.at(j)); }

bool Error::Less(size_t i, size_t j) const { return Errors.at(i).Message() < Errors.at(j).Message(); }

namespace {

void AppendInto(Error& list, const std::vector<base::Error>& errs) {
  for (const auto& e : errs) {
    if (!e) continue;
    // Only a list directly behind the error value is opened, and by one level; a list wrapped in
    // another error is appended as a single error.
    if (auto* nested = dynamic_cast<const Error*>(e.node())) {
      // Copy first: `nested` may be the very list being appended to.
      std::vector<base::Error> inner = nested->Errors;
      list.Errors.insert(list.Errors.end(), inner.begin(), inner.end());
    } else {
      list.Errors.push_back(e);
    }
  }
}

}  // namespace

ErrorPtr Append(ErrorPtr list, const std::vector<base::Error>& errs) {
  if (!list) list = std::make_shared<Error>();
  AppendInto(*list, errs);
  return list;
}

ErrorPtr Append(const base::Error& first, const std::vector<base::Error>& errs) {
  auto list = std::make_shared<Error>();
  if (auto* l = dynamic_cast<const Error*>(first.node())) {
    list->Errors = l->Errors;
    list->ErrorFormat = l->ErrorFormat;
  } else if (first) {
    list->Errors.push_back(first);
  }
  AppendInto(*list, errs);
  return list;
}

base::Error AsError(const ErrorPtr& list) {
  if (!list) return {};
  // Shares the list, so errors appended later through the handle show in this value too.
  return base::Error(std::shared_ptr<const base::ErrorNode>(list));
}

base::Error ErrorOrNil(const ErrorPtr& list) {
  if (!list || list->Errors.empty()) return {};
  return AsError(list);
}

std::vector<base::Error> WrappedErrors(const ErrorPtr& list) {
  return list ? list->Errors : std::vector<base::Error>{};
}

base::Error Unwrap(const ErrorPtr& list) { return list ? list->Unwrap() : base::Error(); }

std::string Chain::Message() const { return errs_.front().Message(); }

base::Error Chain::Unwrap() const {
  if (errs_.size() <= 1) return {};
  return base::Error(std::make_shared<Chain>(std::vector<base::Error>(errs_.begin() + 1, errs_.end())));
}

std::vector<base::Error> Chain::Joined() const {
  std::vector<base::Error> out{errs_.front()};
  // For a, b, c this gives a and the chain of b, c, whose own Joined gives b and the chain of c.
  if (auto rest = Unwrap()) out.push_back(rest);
  return out;
}

}  // namespace multierror
